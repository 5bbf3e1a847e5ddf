// The data of all instances of one model in a single master document, and the model's gateway to
// XPath: loading instance data, placing each instance's top element, namespace declarations, the
// evaluator bound to the master document and the evaluations every other engine part uses.
#pragma once

#include "xforms/xpath/XXPathResult.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xalanc/XalanDOM/XalanNode.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

namespace xforms {

class HostPlatformInterface;
class XFE;
class XFEInstance;
struct InlineInstance;
class XFormsDocument;
class XXPathEvaluator;

class InstanceManager {
public:
    InstanceManager(XFormsDocument *prefixResolver, HostPlatformInterface *host);
    virtual ~InstanceManager();
    InstanceManager(const InstanceManager &) = delete;
    InstanceManager &operator=(const InstanceManager &) = delete;

    // The instance's `src` document through the host (the reset copy with reset set).
    virtual xercesc::DOMElement *loadFromURL(XFEInstance *instance, bool reset);
    // The first element inside the page's `instance` element, imported; none when there is none.
    virtual xercesc::DOMElement *importInline(XFEInstance *instance, bool unused);
    // A copy of data handed in from outside the page (saved data), placed as the instance's.
    xercesc::DOMElement *importSaved(XFEInstance *instance, const xercesc::DOMElement *data);
    virtual xercesc::DOMElement *getInstanceRoot(XFEInstance *instance) const;
    virtual xercesc::DOMElement *createEmptyInstance(XFEInstance *instance);
    // Mode 1: the whole master document; otherwise an XML declaration and the node.
    virtual std::u16string serialize(xercesc::DOMNode *node);
    // Saves the master document through the host; returns the name it was given.
    virtual std::u16string saveMasterDocument();

    [[noreturn]] virtual void raiseLinkException(const std::u16string &message) = 0;
    [[noreturn]] virtual void raiseBindingException(const std::u16string &message) = 0;
    [[noreturn]] virtual void raiseComputeException(const std::u16string &message) = 0;

    virtual void setMasterDocument(xercesc::DOMDocument *document);
    // Releases the current document and forgets its roots; in mode 2 or more makes a new wrapper root.
    virtual void replaceMasterDocument(xercesc::DOMDocument *document);
    virtual void setMode(unsigned count);
    // Binds the evaluator to the master document; its view follows the document from then on.
    virtual void initXPath();
    // Called before a subtree of the master document is released: the evaluator forgets its nodes,
    // whose memory the DOM reuses for the next nodes it makes.
    void forgetNodes(xercesc::DOMNode *node);
    virtual void adoptPageNamespaces(xercesc::DOMElement *element);
    virtual void copyInstanceNamespaces(XFEInstance *instance, xercesc::DOMElement *root);
    virtual xercesc::DOMElement *createInstanceWrapper(XFEInstance *instance);
    // element: whose binding asked for it, for the failure's message.
    virtual xercesc::DOMElement *createDefaultElement(const std::u16string &name, XFE *element = nullptr);
    virtual void registerInstanceRoot(XFEInstance *instance, xercesc::DOMElement *root);

    // Whether a binding expression already evaluated selects by the document's structure alone
    // (see XXPathEvaluator::selectsByStructure).
    bool selectsByStructure(const std::u16string &expression) const;

    std::unique_ptr<XXPathResult> evaluateXPath(XFE *element, const std::u16string &expression,
                                                xercesc::DOMNode *context);
    // The same for an expression the engine made around the one the page wrote (string(written)):
    // a failure names the written one.
    std::unique_ptr<XXPathResult> evaluateXPath(XFE *element, const std::u16string &expression,
                                                xercesc::DOMNode *context, const std::u16string &written);
    // A model item property or an expression an action evaluates over a node-set; a failure is logged
    // and gives an empty result. writtenIn is the element whose attribute holds the expression, when
    // it is not element (a bind's property evaluated for its instance).
    std::unique_ptr<XXPathResult> evaluateForBind(XFE *element, const std::u16string &expression,
                                                  xercesc::DOMNode *context,
                                                  const std::vector<xercesc::DOMNode *> &contextNodeset,
                                                  const XFE *writtenIn = nullptr);
    std::vector<xercesc::DOMNode *> &evaluateSingleNodeBinding(std::vector<xercesc::DOMNode *> &out,
                                                               XFE *element, const std::u16string &expression,
                                                               xercesc::DOMNode *context);
    std::vector<xercesc::DOMNode *> &findXPathReferencedNodes(std::vector<xercesc::DOMNode *> &out, XFE *bind,
                                                              const std::u16string &expression,
                                                              xercesc::DOMNode *context);
    xalanc::XalanNode *mapNode(xercesc::DOMNode *node) const;

    xercesc::DOMDocument *getMasterDocument() const { return master_; }
    xercesc::DOMElement *getMasterRoot() const { return masterRoot_; }
    xercesc::DOMElement *getDefaultContextElement() const { return defaultContext_; }
    unsigned getMode() const { return mode_; }
    // Whether nodes were added to or removed from the data since the flag was last cleared.
    bool hasStructureChanged() const { return structureChanged_; }
    void noteStructureChange(bool changed = true) { structureChanged_ = changed; }
    // Counts changes that gave data nodes other wrappers (insertion, deletion, wrapping, a new
    // master document): a list of nodes checked against wrappers at one count still holds at the
    // same count, and node-sets evaluated at one count saw the structure of that count.
    uint64_t getStructureEpoch() const { return structureEpoch_; }
    void bumpStructureEpoch() { ++structureEpoch_; }
    // Wrappers made, taken off their nodes (their nodes deleted, or all data discarded) and deleted,
    // as one sequence of events. A released node's memory goes only to a new node of its kind, which
    // gets a wrapper: unless a wrapper was made after one was taken off, since some point of the
    // sequence, a node found at an address remembered then is the node remembered. While no wrapper
    // was deleted, a remembered wrapper can still be asked for its node.
    uint64_t getWrapperEvents() const { return wrapperEvents_; }
    // The latest taking-off that a making followed.
    uint64_t getAddressReuseMark() const { return reuseMark_; }
    uint64_t getWrapperDeletions() const { return wrapperDeletions_; }
    void noteWrapperCreation() {
        ++wrapperEvents_;
        reuseMark_ = lastRemoval_;
    }
    void noteWrapperRemoval() { lastRemoval_ = ++wrapperEvents_; }
    void noteWrapperDeletion() {
        lastRemoval_ = ++wrapperEvents_;
        ++wrapperDeletions_;
    }

protected:
    XFormsDocument *getPrefixResolver() const { return resolver_; }
    // Evaluations given no context start here.
    void setDefaultContextElement(xercesc::DOMElement *element) { defaultContext_ = element; }
    // Puts an imported or loaded root where its mode has it, registers it as the instance's root and
    // gives it the page's namespace declarations.
    void placeRoot(XFEInstance *instance, xercesc::DOMElement *wrapper, xercesc::DOMElement *root);
    // importInline for data the page parser built into this document.
    xercesc::DOMElement *placeInline(XFEInstance *instance, xercesc::DOMElement *wrapper,
                                     InlineInstance &built);
    // Releases the master document without telling its nodes' handlers: every wrapper is gone by
    // then (XFEInstance::discardDataWithDocument), and nothing else hears of a node's release.
    void releaseMaster();
    // The evaluator and the master document go, for a model that closes.
    void closeMaster();
    void logEvaluation(const std::u16string &expression);
    // Logs, makes sure the evaluator exists, sets the prefix scope; returns the context to use.
    xercesc::DOMNode *prepareEvaluation(XFE *element, const std::u16string &expression,
                                        xercesc::DOMNode *context);
    void createWrapperRoot();

private:
    XFormsDocument *resolver_;
    HostPlatformInterface *host_;
    xercesc::DOMDocument *master_ = nullptr;
    xercesc::DOMElement *masterRoot_ = nullptr;
    xercesc::DOMElement *defaultContext_ = nullptr;
    unsigned mode_ = 0;
    bool hasEmptyInstance_ = false;
    bool structureChanged_ = false;
    uint64_t structureEpoch_ = 0;
    uint64_t wrapperEvents_ = 0;
    uint64_t lastRemoval_ = 0;
    uint64_t reuseMark_ = 0;
    uint64_t wrapperDeletions_ = 0;
    XFEInstance *emptyInstance_ = nullptr;
    std::unique_ptr<XXPathEvaluator> evaluator_;
    std::map<XFEInstance *, xercesc::DOMElement *> roots_;
};

} // namespace xforms
