// The root of the element object family: one object per recognised XForms element of a page,
// attached to its DOM element, with a process-wide numeric id that the page carries as `velto-id`.
#pragma once

#include "xforms/common/AttrCollection.h"
#include "xforms/common/XFEType.h"
#include "xforms/events/DOMEventTarget.h"

#include <cstdint>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNodeFilter.hpp>
#include <xercesc/dom/DOMUserDataHandler.hpp>

namespace xforms {

class HostPlatformInterface;
class XFormsDocument;

class XFE : public DOMEventTarget, public xercesc::DOMUserDataHandler, public AttrCollectionCommon {
public:
    // Gives the object its numeric id and writes it into the element's `velto-id` attribute.
    XFE(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
        HostPlatformInterface *host);
    ~XFE() override;
    XFE(const XFE &) = delete;
    XFE &operator=(const XFE &) = delete;

    virtual XFEType getType() const = 0;
    virtual void initialize() = 0;
    // The class's own initialisation step.
    virtual void finishInitialize() = 0;
    // Repeat items and item groups answer whether they were removed.
    virtual bool isRepeatCopy() const { return false; }

    void handle(DOMOperationType operation, const XMLCh *key, void *data, const xercesc::DOMNode *src,
                xercesc::DOMNode *dst) override;

    xercesc::DOMElement *getElement() const { return element_; }
    // The numeric id; the `id` attribute is AttrCollectionCommon::getId.
    int32_t getId() const { return id_; }
    XFormsDocument *getXFormsDocument() const { return document_; }
    xercesc::DOMDocument *getDOMDocument() const { return domDocument_; }
    HostPlatformInterface *getHost() const { return host_; }

    // The element object attached to node. For the category codes 1, 6, 15, 21 and 49 its type must
    // lie in the category; any other code (8 included) must equal its type.
    static XFE *fromNode(const xercesc::DOMNode *node, int32_t code);
    // Objects of the direct children, in document order.
    std::vector<XFE *> getChildrenOfType(int32_t code) const;
    // Objects of the descendants, in document order, not entering removed repeat items.
    std::vector<XFE *> getDescendantsOfType(int32_t code) const;

    using DOMEventTarget::dispatchEvent;
    // Dispatches the named event to this element; throws code 11 when the dispatch recorded a failure.
    bool dispatchEvent(const std::u16string &name);
    void dispatchRebuild();
    void dispatchRecalculate();
    void dispatchRevalidate();
    void dispatchRefresh();
    void dispatchReset();
    // A binding failure of this element, detail saying what failed where (attributeFault): the
    // page keeps detail for the refusal, xforms-bind-exception goes to target (the element's model,
    // whose listeners end the page; none: no event) and code 0 "xforms-bind-exception: DETAIL" is
    // thrown.
    [[noreturn]] void raiseBindingFault(const std::u16string &detail, XFE *target);
    // Dispatches xforms-bind-exception to this element while the page holds detail for the
    // listener that ends the page.
    void dispatchBindingFailure(const std::u16string &detail);

    // Skips the subtrees of repeat items that were removed.
    class DescendantFilter : public xercesc::DOMNodeFilter {
    public:
        FilterAction acceptNode(const xercesc::DOMNode *node) const override;
    };

    // The id the next element object will get (for tests of the process-wide count).
    static int32_t peekNextId();

private:
    void assignId();

    XFormsDocument *document_;
    xercesc::DOMDocument *domDocument_;
    xercesc::DOMElement *element_;
    HostPlatformInterface *host_;
    int32_t id_ = 0;
};

} // namespace xforms
