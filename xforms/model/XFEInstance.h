// The engine object of one `instance` element: where its data comes from (`src`, inline content
// or an empty root), the wrapping of every data node, the dependency graph, the per-instance half of
// the model's rebuild, recalculate and revalidate steps, reset, and the bookkeeping of inserted
// and deleted nodes.
#pragma once

#include "xforms/common/BlockArena.h"
#include "xforms/common/SerialSet.h"
#include "xforms/document/XFE.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/WrapperTable.h"
#include "xforms/model/XPathInstanceFunction.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace xforms {

class DependencyGraph;
class InstanceNode;
class XFEModel;

class XFEInstance : public XFE, public AttrCollectionLinking, public XPathInstanceRoot {
public:
    XFEInstance(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                HostPlatformInterface *host);
    ~XFEInstance() override;

    XFEType getType() const override { return TYPE_INSTANCE; }
    // Loading waits for the model's construct step.
    void initialize() override {}
    void finishInitialize() override {}

    void setModel(XFEModel *model) { model_ = model; }
    XFEModel *getModel() const { return model_; }
    // The top element of the data in the model's master document; none before loading.
    xercesc::DOMElement *getDocument() const { return root_; }
    xalanc::XalanNode *getXPathRoot() override;

    void load();
    // Data that takes the place of the instance's own (a form reopened with saved data): load and
    // every reset place a copy of it, whatever the instance element says. The instance owns it.
    void setSavedData(xercesc::DOMDocument *data);
    bool hasSavedData() const { return saved_ != nullptr; }
    // Drops every wrapper and loads again the way the data was first loaded.
    void reset();
    // Detaches and deletes every wrapper while the data's document still exists (before the model
    // releases it).
    void discardData() { discard(true, false); }
    // Deletes every wrapper without taking it off its node, for a model whose data's document goes
    // next without telling its nodes' handlers (the model closes, or loads all its data again):
    // nothing reads the nodes' user data in between.
    void discardDataWithDocument() { discard(false, false); }
    // The same for a closing page, whose instance goes soon after: the wrappers that hold memory
    // outside the instance's arena are deleted, the others go with the arena's few blocks. With the
    // log at the detail level every wrapper is deleted, each logging its destruction.
    void discardDataAtClose();

    void rebuild();
    void recalculate();
    const std::vector<xercesc::DOMNode *> &revalidate();

    void markChanged(InstanceNode *node) { changed_.push_back(node); }
    // After a rebuild every node counts as changed until the next recalculation.
    bool hasChangedNodes() const { return !changed_.empty() || (allChanged_ && changedAtRebuild_ > 0); }
    void computeProperty(InstanceNode *node, int32_t code);
    // Every live wrapper, in creation order.
    const std::vector<InstanceNode *> &getAllNodes();
    // The live wrappers that hold model item properties, in creation order: the dependency graph's
    // vertices come from these alone.
    std::vector<InstanceNode *> getNodesWithProperties() const;
    // A wrapper was given a property record.
    void noteProperties(InstanceNode *node) { withProperties_.insert(node->getSerialNumber()); }
    const std::vector<InstanceNode *> &getRecalculatedNodes() const { return recalculated_; }

    // A wrapper made for a cloned node.
    void reportNewInstanceNode(InstanceNode *node);
    // A node created in the data: wraps its subtree.
    void reportNewInstanceNode(xercesc::DOMNode *node);
    void removeInstanceNode(InstanceNode *node);
    void setNodeInvalid(InstanceNode *node);
    void compact();
    const std::list<std::unique_ptr<InstanceNode>> &getRemovedNodes() const { return removed_; }

    void dispatchInsert();
    void dispatchDelete();
    void dispatchNodeEvent(InstanceNode *node, const std::u16string &name, XFE *target);
    // How the log names the instance: "Instance with ID " + its id; without one, by its src or by
    // its place among its model's instances (from 1).
    std::u16string describe() const;
    // Sends xforms-compute-exception to the model, saying what failed (see
    // XFEModel::dispatchComputeFailure).
    void raiseComputeException(const std::u16string &text);

    // Notification passes visit only the nodes queued here (by serial number), so a change costs in
    // proportion to the nodes whose states it touched.
    void queueNotification(InstanceNode *node) { pending_.insert(node->getSerialNumber()); }
    void notifyValidity();
    void notifyStates();
    // Likewise the refresh visits the nodes whose value or bound elements changed (queueRefresh),
    // and revalidation the nodes that were or become schema-invalid (noteSchemaValidity).
    void queueRefresh(InstanceNode *node) { refreshPending_.insert(node->getSerialNumber()); }
    void noteSchemaValidity(InstanceNode *node);
    // The node's value, required state or constraint result changed (see XFEModel::noteCheckDirty).
    void noteCheckDirty(InstanceNode *node);
    void refreshControls();

    bool usesXsiType() const { return usesXsiType_; }
    bool isLoadedFromSource() const { return loadedFromSource_; }
    bool isCreatedEmpty() const { return createdEmpty_; }
    DependencyGraph *getDependencyGraph() const { return graph_.get(); }
    std::u16string serialize();

    // Where this instance's wrappers and their property records are: a page's close gives their
    // memory back in the arena's few blocks, not record by record.
    BlockArena &wrapperArena() { return wrapperArena_; }
    // The instance's one copy of a bind's text, which its wrappers' records of that bind share.
    const std::u16string *sharedText(const std::u16string &text) { return &*sharedTexts_.insert(text).first; }
    // A wrapper of this instance has come to hold memory outside the arena (its own copy of a long
    // text, its bound elements): a close deletes it.
    void noteHeapWrapper(uint32_t serial);

private:
    void wrapNodes(xercesc::DOMNode *root);
    void wrapSubtree(xercesc::DOMNode *node);
    void dispatchToSelf(const char16_t *name);

    struct ReleaseDocument {
        void operator()(xercesc::DOMDocument *document) const { document->release(); }
    };

    // Before every member that holds wrappers, so that they go first.
    BlockArena wrapperArena_;
    std::unordered_set<std::u16string> sharedTexts_;
    xercesc::DOMElement *root_ = nullptr;
    std::unique_ptr<xercesc::DOMDocument, ReleaseDocument> saved_;
    bool loadedFromSource_ = false;
    bool createdEmpty_ = false;
    bool usesXsiType_ = false;
    XFEModel *model_ = nullptr;
    std::vector<InstanceNode *> recalculated_;
    std::vector<InstanceNode *> changed_;
    // Set by a rebuild, which makes every node a seed of the next recalculation: only the nodes with
    // vertices can start a computation, so they are taken from the graph instead of listing all.
    bool allChanged_ = false;
    size_t changedAtRebuild_ = 0;
    uint32_t lastSerialAtRebuild_ = 0;
    SerialSet withProperties_;
    std::vector<InstanceNode *> all_;
    // In serial order, which is creation order.
    void discard(bool detach, bool leaveToArena);

    WrapperTable nodes_;
    std::list<std::unique_ptr<InstanceNode>> removed_;
    // The serials given to noteHeapWrapper since the wrappers were last discarded, less those of
    // wrappers no longer held, which go when the list has doubled since they last went.
    std::vector<uint32_t> heapWrappers_;
    size_t heapWrappersKept_ = 0;
    std::unique_ptr<DependencyGraph> graph_;
    std::vector<xercesc::DOMNode *> invalid_;
    SerialSet pending_;
    SerialSet refreshPending_;
    SerialSet schemaInvalid_;
    // The wrappers of data nodes were replaced, added or removed.
    void noteWrapperChange();

    template <class Pass> void runNotificationPass(Pass pass);
};

} // namespace xforms
