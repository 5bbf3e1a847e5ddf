// The engine's object model of one page: builds an element object for every recognised XForms
// element, keeps the registries by numeric id, type and `id` attribute, assigns bindable elements
// to their models, dispatches page notifications, holds the change list and resolves the page's
// namespace prefixes for XPath.
#pragma once

#include "xforms/common/XFEType.h"
#include "xforms/document/DocumentModel.h"
#include "xforms/document/ElementCatalog.h"
#include "xforms/document/PageLines.h"
#include "xforms/host/ChangeInstruction.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <xalanc/PlatformSupport/PrefixResolver.hpp>
#include <xalanc/XalanDOM/XalanDOMString.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

namespace xforms {

class HostPlatformInterface;
class XFE;
class XFEModel;
class XFormsEventHelper;

// An element as its page writes its start tag, attributes and all: how a person finds it again.
std::u16string startTagOf(const xercesc::DOMElement *element);
// "the expression 'E' of <element ...>": where an expression a failure is about is written.
std::u16string expressionPlace(const std::u16string &expression, const XFE *element);
// " (at line N)" for the line of the page the element begins on, or nothing where it is not known:
// the end of a message about the element.
std::u16string lineNote(const XFE *element);
// What a failure is about and why: "the NAME attribute of <element ...>: REASON (at line N)", or
// without attribute "<element ...>: REASON (at line N)".
std::u16string attributeFault(const XFE *element, const std::u16string &attribute,
                              const std::u16string &reason);

class XFormsDocument : public xalanc::PrefixResolver {
public:
    // Builds and initialises the element objects (not yet assigned to models), made by the catalog,
    // which must outlive the document. With ownsDocument the destructor releases the DOM document.
    // lines: where the parser met the page's XForms elements.
    XFormsDocument(xercesc::DOMDocument *document, HostPlatformInterface *host, bool ownsDocument,
                   const ElementCatalog &elements, PageLines lines = {});
    ~XFormsDocument() override;
    XFormsDocument(const XFormsDocument &) = delete;
    XFormsDocument &operator=(const XFormsDocument &) = delete;

    // The element factory: the object for a recognised XForms element, or none.
    XFE *createElementObject(xercesc::DOMNode *node);
    // Creates, registers and attaches the objects of the subtree at start.
    void buildElements(xercesc::DOMNode *start);

    void registerElement(XFE *element, bool notify);
    void registerId(XFE *element);
    void unregisterId(XFE *element);
    // Removes the object from every table and deletes it.
    void unregisterElement(XFE *element);
    void unregisterFromModel(XFE *element);
    XFE *getElementById(int32_t id) const;
    // The first registered object whose `id` attribute has this value.
    XFE *getElementByIdAttribute(const std::u16string &id) const;
    // The element an `id` reference written at node `from` means. The objects of repeat items are
    // not registered by `id`: each item carries the ids of its repeat's template once more. The copy
    // in from's own item (or in an item enclosing it) is meant, else the copy in the current item of
    // the repeat, through the current items of nested repeats. stable tells whether the answer lives
    // at least as long as the element at `from`, so that the reference may be kept.
    XFE *resolveIdReference(const std::u16string &id, const xercesc::DOMNode *from,
                            bool *stable = nullptr) const;
    // Recorded by a repeat of the page for each element of its template that carries an `id`.
    void declareRepeatedId(const std::u16string &id, XFE *repeat, const xercesc::DOMElement *element);
    // The repeats whose templates carry this id, in declaration order.
    std::vector<XFE *> getRepeatsDeclaring(const std::u16string &id) const;
    // The template element that carries this id in a repeat of the page, or none.
    const xercesc::DOMElement *getRepeatedIdElement(const std::u16string &id) const;
    // The type code the factory gives the element; 0 when it makes no object of it.
    static XFEType typeOfElement(const xercesc::DOMElement *element);
    // Objects of one type, in registration order (a fresh list on every call).
    std::vector<XFE *> getElementsByType(int32_t code) const;

    // Sets the default model and assigns every bindable element to its model; code 11 without models.
    void finishConstruction();
    bool assignModel(XFE *element, bool registerWithModel);
    // Dispatches a page notification; false for names outside the event registry or a recorded failure.
    bool dispatchNotification(XFE *target, const std::u16string &name);

    // The document takes ownership. A set-value that repeats the last one queued for its target,
    // with no node added or removed since, shows nothing new and is dropped: a refresh reports an
    // output both as bound to a changed node and as an output.
    void addChange(ChangeInstruction *change);
    void clearChangeList();
    const std::vector<ChangeInstruction *> &getChangeList() const { return changes_; }
    bool hasPendingRemovals() const { return pendingRemovals_; }
    void clearPendingRemovals() { pendingRemovals_ = false; }

    // Counts nodes that an insert is about to copy against MAX_INSERTED_NODES for the current page
    // event; false, with nothing counted, when they would exceed it.
    bool admitInsertion(size_t nodes);
    // Once a bound has stopped a runaway action, no further action runs for the current page event,
    // so that a cascade that fans out ends at once instead of meeting the bound again and again.
    void stopActions() { actionsStopped_ = true; }
    bool actionsStopped() const { return actionsStopped_; }
    // The facade starts each call with a new count of inserted nodes and with actions running.
    void beginPageEvent() {
        inserted_ = 0;
        actionsStopped_ = false;
    }

    // Hands a pretty-printed copy of the page to the host (without indentation when the page nests
    // deeper than 64 levels); returns the name the host gave it.
    std::u16string saveSource(bool useSaveFilter);
    void saveMasterDocuments();

    const xalanc::XalanDOMString *getNamespaceForPrefix(const xalanc::XalanDOMString &prefix) const override;
    const xalanc::XalanDOMString &getURI() const override;
    // The element whose expression is about to be evaluated (none: the document element).
    void setPrefixContext(XFE *element) { prefixContext_ = element; }
    XFE *getPrefixContext() const { return prefixContext_; }
    // Marks an expression as under evaluation for the element that holds it, for the guard's
    // lifetime (evaluations inside it stack), so that a function failing it can say where.
    class Evaluation {
    public:
        Evaluation(XFormsDocument *document, const XFE *element, const std::u16string &expression)
            : document_(document), element_(element), expression_(expression),
              outer_(document ? document->evaluation_ : nullptr) {
            if (document_)
                document_->evaluation_ = this;
        }
        ~Evaluation() {
            if (document_)
                document_->evaluation_ = outer_;
        }
        Evaluation(const Evaluation &) = delete;
        Evaluation &operator=(const Evaluation &) = delete;

    private:
        friend class XFormsDocument;
        XFormsDocument *document_;
        const XFE *element_;
        const std::u16string &expression_;
        const Evaluation *outer_;
    };
    // The place (expressionPlace) of the innermost expression under evaluation; empty outside one.
    std::u16string describeEvaluation() const;
    // The lineNote of the element whose expression is under evaluation.
    std::u16string evaluationLineNote() const;
    // What a binding failure being dispatched is about (attributeFault), for the listener that ends
    // the page with it; taking it empties it.
    void noteBindingFailure(const std::u16string &detail) { bindingFailure_ = detail; }
    std::u16string takeBindingFailure() { return std::exchange(bindingFailure_, std::u16string()); }
    // The lines of the page elements begin on; repeats copy them with their content.
    PageLines &getPageLines() { return lines_; }
    // lineNote for a page element.
    std::u16string lineNote(const xercesc::DOMElement *element) const;
    // The prefix the document element binds to the XForms namespace (not the default namespace), or none.
    const XMLCh *getXFormsPrefix() const;

    xercesc::DOMDocument *getDOMDocument() const { return document_; }
    xercesc::DOMElement *getDocumentElement() const { return documentElement_; }
    HostPlatformInterface *getHost() const { return host_; }
    XFormsEventHelper *getEventHelper() const { return helper_.get(); }
    XFEModel *getDefaultModel() const { return defaultModel_ ? defaultModel_->asModel() : nullptr; }
    int32_t getModelCount() const { return modelCount_; }

private:
    void finalInitialize();
    void destroyElements();

    xercesc::DOMDocument *document_;
    xercesc::DOMElement *documentElement_;
    bool ownsDocument_;
    HostPlatformInterface *host_;
    PageLines lines_;
    std::u16string bindingFailure_;
    std::unique_ptr<XFormsEventHelper> helper_;
    std::unordered_map<int32_t, XFE *> byId_;
    std::multimap<int32_t, XFE *> byType_;
    // Owns the element objects.
    std::multimap<std::u16string, XFE *> byIdAttribute_;
    const ElementCatalog &elements_;
    struct RepeatedId {
        XFE *repeat;
        const xercesc::DOMElement *element;
    };
    // Ids of repeated content: the page repeats whose templates carry them, in declaration order.
    std::multimap<std::u16string, RepeatedId> repeatedIds_;
    DocumentModel *defaultModel_ = nullptr;
    int32_t modelCount_ = 0;
    bool pendingRemovals_ = false;
    size_t inserted_ = 0;
    bool actionsStopped_ = false;
    std::vector<ChangeInstruction *> changes_;
    // Per target, the place in changes_ of its last set-value; and where the changes after the last
    // added or removed node begin.
    std::unordered_map<int32_t, size_t> lastValues_;
    size_t structureSettled_ = 0;
    XFE *prefixContext_ = nullptr;
    const Evaluation *evaluation_ = nullptr;
    mutable xalanc::XalanDOMString namespaceResult_;
    mutable xalanc::XalanDOMString uriResult_;
};

} // namespace xforms
