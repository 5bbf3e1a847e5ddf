// The engine object of a `model` element: gathers its instances, binds and submissions, and runs
// the XForms processing cycle in answer to its own events (construct, construct-done, ready,
// rebuild, recalculate, revalidate, refresh, reset). It holds the instance data (instance
// manager), the shared node-sets (node-set manager) and does node insertion and deletion.
#pragma once

#include "xforms/document/DocumentModel.h"
#include "xforms/events/DOMEventListener.h"
#include "xforms/model/InstanceManager.h"
#include "xforms/model/InstanceNodesetManager.h"
#include "xforms/validation/InstanceValidator.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace xforms {

class InstanceNode;
class XFEBind;
class XFEInstance;
class XFEInstanceBindable;

class XFEModel : public DocumentModel,
                 public InstanceNodesetManager,
                 public InstanceManager,
                 public DOMEventListener {
public:
    // The schemas and datatypes of this model's instances.
    InstanceValidator &getValidator() { return validator_; }
    XFEModel(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
             HostPlatformInterface *host);
    ~XFEModel() override;

    XFEType getType() const override { return TYPE_MODEL; }
    void initialize() override;
    // Reads `schema` and `functions`; any named extension function is refused (code 4).
    void finishInitialize() override;
    void handleEvent(DOMEvent *event) override;

    bool isConstructed() const { return constructed_; }
    XFEModel *asModel() override { return this; }
    void registerBoundElement(XFE *element) override;
    void unregisterBoundElement(XFE *element) override;
    void forgetElement(XFE *element) override;
    void saveLoadedMasterDocument() override;
    // In registration order.
    const std::vector<XFE *> &getBoundElements() const;
    XFE *getSubmission(const std::u16string &id) const;
    // True when a recalculation is pending or any instance has changed nodes (which makes it pending).
    bool needsRecalculate();
    // Wrappers whose value, required state or constraint result changed since the last revalidation:
    // the binds' checks look at these alone when their node-sets did not change.
    void noteCheckDirty(InstanceNode *node) {
        if (checkDirtySet_.insert(node).second)
            checkDirty_.push_back(node);
    }
    const std::vector<InstanceNode *> &getCheckDirty() const { return checkDirty_; }
    // Revalidations begun so far.
    uint64_t getRevalidationCount() const { return revalidations_; }
    void markModelChanged() {
        recalculationPending_ = true;
        rootsMayMove_ = true;
    }
    // The data a submission sends: the first node its `ref` (from the default instance's root) or
    // its `bind` selects, else the default instance's root; none when it selects nothing or when,
    // after a revalidation, a node of that subtree is invalid. A null submission means the root.
    xercesc::DOMNode *validateForSubmission(XFE *submission);
    // The node validateForSubmission checks and answers, before any check.
    xercesc::DOMNode *submissionNode(XFE *submission);
    // The wrapper of the default instance's root, or none.
    InstanceNode *getDefaultContextNode() const;

    std::u16string evaluateString(XFE *element, const std::u16string &expression, InstanceNode *context);
    double evaluateNumber(XFE *element, const std::u16string &expression, InstanceNode *context);
    void evaluateNodeset(std::vector<xercesc::DOMNode *> &out, XFE *element, const std::u16string &expression,
                         InstanceNode *context);
    void evaluateNodeset(std::vector<xercesc::DOMNode *> &out, XFE *element, const std::u16string &expression,
                         xercesc::DOMNode *context) override;

    // The processing steps, also called directly by the actions of the same names.
    void construct();
    void constructDone();
    void ready();
    void rebuild();
    void recalculate();
    void revalidate();
    void refresh();
    void reset();

    // Clones the last node of the node-set next to the node at index (1-based, clamped).
    void insertNode(ManagedNodeset *nodeset, uint32_t index, bool after);
    // Removes the node at index (1-based, clamped).
    void deleteNode(ManagedNodeset *nodeset, uint32_t index);
    void insertNodeByExpression(XFE *action, const std::u16string &expression, InstanceNode *context,
                                uint32_t index, bool after) override;
    void insertNodeByBind(XFE *action, const std::u16string &bindId, uint32_t index, bool after) override;
    void deleteNodeByExpression(XFE *action, const std::u16string &expression, InstanceNode *context,
                                uint32_t index) override;
    void deleteNodeByBind(XFE *action, const std::u16string &bindId, uint32_t index) override;
    [[noreturn]] void raiseNodesetBindingException(const std::u16string &detail) override;
    void compact() override;

    [[noreturn]] void raiseLinkException(const std::u16string &text) override;
    // Logs text, dispatches xforms-bind-exception with it (see XFE::dispatchBindingFailure) and
    // throws code 0 with text.
    [[noreturn]] void raiseBindingException(const std::u16string &text) override;
    [[noreturn]] void raiseComputeException(const std::u16string &text) override;
    // Dispatches xforms-compute-exception to the model with what it is about (text, the failure's
    // place and reason), which the processor takes for its exception; logs nothing and throws
    // nothing itself.
    void dispatchComputeFailure(const std::u16string &text);
    // What the compute exception being dispatched is about (the expression, its element, the
    // parser's message), taken by the processor for its exception; empty when it was not said.
    std::u16string takeComputeFailure() { return std::exchange(computeFailure_, std::u16string()); }
    // What failed to load while the link exception is dispatched (an instance's address and why),
    // taken by the processor likewise.
    std::u16string takeLinkFailure() { return std::exchange(linkFailure_, std::u16string()); }

    // Registers this model's listener for the model events (capture false).
    void registerModelListeners();

    const std::map<std::u16string, XFEInstance *> &getInstances() const { return instances_; }
    XFEInstance *getInstance(const std::u16string &key) const;
    XFEInstance *getDefaultInstance() const { return defaultInstance_; }
    const std::vector<XFEBind *> &getBinds() const { return binds_; }
    const std::vector<xercesc::DOMNode *> &getInvalidNodes() const { return invalidNodes_; }
    // Called by an instance that is destroyed before its model.
    void forgetInstance(XFEInstance *instance);

private:
    std::u16string computeFailure_;
    std::u16string linkFailure_;
    InstanceValidator validator_;
    void loadSchemas();
    void applyBinds();
    void useDefaultInstanceAsContext();
    void rebuildSubtreeRoots();
    xercesc::DOMDocument *newMasterDocument() const;
    XFEInstance *instanceOf(xercesc::DOMNode *node) const;

    std::map<std::u16string, XFEInstance *> instances_;
    XFEInstance *defaultInstance_ = nullptr;
    // Every instance this model was set on, those whose id a later instance took in the map
    // included: each is told when the model goes.
    std::vector<XFEInstance *> attached_;
    void attachInstance(XFEInstance *instance);
    std::vector<XFEBind *> binds_;
    std::map<std::u16string, XFE *> submissions_;
    std::u16string schemaList_;
    std::u16string extensionFunctions_;
    bool recalculationPending_ = false;
    bool constructed_ = false;
    std::vector<xercesc::DOMNode *> invalidNodes_;
    bool revalidated_ = false;
    bool readyForRefresh_ = false;
    // Something other than values changed since the last pass over the subtree roots (a rebuild, a
    // change of structure, an explicit change such as a repeat index): every root is bound again.
    bool rootsMayMove_ = true;
    std::vector<InstanceNode *> checkDirty_;
    std::unordered_set<InstanceNode *> checkDirtySet_;
    uint64_t revalidations_ = 0;
    // The structure count up to which every change is recorded with the node-set manager or
    // covered by its last re-evaluation.
    uint64_t accountedEpoch_ = UINT64_MAX;
    void reevaluateAfterStructureChange();
    // After an insertion or deletion: node-sets and repeats brought up to date now.
    void followStructureChange();

    // The bound elements by registration number (their order), with their bindable side cast once.
    // Repeat items register and leave in numbers, so the subtree roots and the outputs, which the
    // cycle visits every time, are kept as lists of their own instead of being picked out of all.
    struct BoundEntry {
        XFE *element;
        XFEInstanceBindable *bindable;
    };
    std::map<uint64_t, BoundEntry> bound_;
    std::unordered_map<XFE *, std::vector<uint64_t>> boundNumbers_;
    uint64_t nextBoundNumber_ = 0;
    // Whether an element has a bindable parent is known once it is initialised, which for a spawned
    // element follows its registration: new entries are sorted out at the next pass over the roots.
    std::vector<uint64_t> unsorted_;
    std::map<uint64_t, XFEInstanceBindable *> roots_;
    // Roots taken out of roots_ by the last full pass: nothing but a change of structure, a rebuild
    // or an explicit change can make them bind differently.
    std::map<uint64_t, XFEInstanceBindable *> settledRoots_;
    std::map<uint64_t, XFEInstanceBindable *> outputs_;
    mutable std::vector<XFE *> boundList_;
    mutable bool boundListStale_ = false;
    std::vector<XFEInstanceBindable *> snapshotBindables() const;
    // In registration order; all roots, or those not set aside as settled.
    std::vector<std::pair<uint64_t, XFEInstanceBindable *>> currentRoots(bool unsettledOnly);
};

} // namespace xforms
