// Element identity, numeric ids, child lookups and event dispatch shared by every element object.
#include "xforms/document/XFE.h"

#include "xforms/common/DOMWalk.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/host/HostPlatformInterface.h"

#include <memory>

#include <xercesc/dom/DOMAttr.hpp>

using namespace xercesc;

namespace xforms {

namespace {

// Process-wide and never reset: ids stay unique across the pages of one process.
int64_t nextId = 0;

// A page-supplied id is taken only when it is plain decimal and small enough that the counter can
// be moved past it without running out of ids.
constexpr int64_t MAX_PAGE_ID = 0x3FFFFFFF;

bool parsePageId(const std::u16string &text, int64_t &value) {
    if (text.empty() || text.size() > 10)
        return false;
    int64_t v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    if (v > MAX_PAGE_ID)
        return false;
    value = v;
    return true;
}

} // namespace

int32_t XFE::peekNextId() {
    return static_cast<int32_t>(nextId);
}

XFE::XFE(XFormsDocument *document, DOMDocument *domDocument, DOMElement *element, HostPlatformInterface *host)
    : DOMEventTarget(element), AttrCollectionCommon(element), document_(document), domDocument_(domDocument),
      element_(element), host_(host) {
    assignId();
}

XFE::~XFE() {
    clearNodeUserData(element_, XFORMS_USER_DATA_KEY, this);
}

void XFE::assignId() {
    id_ = static_cast<int32_t>(nextId++);
    if (!element_)
        return;
    const XMLCh *attr = element_->getAttributeNS(ANNOTATION_NAMESPACE, VELTO_ID_ATTRIBUTE);
    if (attr && *attr) {
        // A page saved from an earlier rendering keeps its ids, but a page-supplied id never takes
        // over the id of an object already registered in this document, and the counter moves
        // past it so that later objects do not collide with it either.
        int64_t pageId;
        if (parsePageId(attr, pageId) &&
            !(document_ && document_->getElementById(static_cast<int32_t>(pageId)))) {
            id_ = static_cast<int32_t>(pageId);
            if (nextId <= pageId)
                nextId = pageId + 1;
            return;
        }
    }
    std::u16string qname = std::u16string(ANNOTATION_PREFIX) + u":" + VELTO_ID_ATTRIBUTE;
    element_->setAttributeNS(ANNOTATION_NAMESPACE, qname.c_str(), toWide(id_).c_str());
}

void XFE::handle(DOMOperationType operation, const XMLCh *, void *, const DOMNode *, DOMNode *) {
    if (host_ && host_->isLogLevel(LogLevel::OPERATIONS)) {
        WideStringStream &s = host_->beginLog(u"XFE", 0, LogLevel::OPERATIONS);
        s << u"DOMUserDataHandler::handle called to process request of type " << static_cast<int>(operation)
          << u" on node called " << (element_ ? element_->getNodeName() : u"")
          << u" -- default handler does nothing";
    }
}

XFE *XFE::fromNode(const DOMNode *node, int32_t code) {
    if (!node)
        return nullptr;
    auto *object = static_cast<XFE *>(nodeUserData(node, XFORMS_USER_DATA_KEY));
    if (!object)
        return nullptr;
    switch (code) {
    case CATEGORY_MODEL_SECTION:
    case CATEGORY_INSTANCE_BINDABLE:
    case CATEGORY_BODY:
    case CATEGORY_UI_AND_ACTIONS:
    case CATEGORY_ACTIONS:
        return isTypeInCategory(object->getType(), code) ? object : nullptr;
    default:
        return object->getType() == code ? object : nullptr;
    }
}

std::vector<XFE *> XFE::getChildrenOfType(int32_t code) const {
    std::vector<XFE *> out;
    for (DOMNode *n = element_ ? element_->getFirstChild() : nullptr; n; n = n->getNextSibling())
        if (XFE *o = fromNode(n, code))
            out.push_back(o);
    return out;
}

std::vector<XFE *> XFE::getDescendantsOfType(int32_t code) const {
    std::vector<XFE *> out;
    if (!element_ || !domDocument_)
        return out;
    DescendantFilter filter;
    SubtreeWalk<DOMNode> walk(element_, false);
    for (DOMNode *n = walk.next(); n;) {
        if (n->getNodeType() != DOMNode::ELEMENT_NODE) {
            n = walk.next();
        } else if (filter.acceptNode(n) == DOMNodeFilter::FILTER_REJECT) {
            n = walk.skip();
        } else {
            if (XFE *o = fromNode(n, code))
                out.push_back(o);
            n = walk.next();
        }
    }
    return out;
}

DOMNodeFilter::FilterAction XFE::DescendantFilter::acceptNode(const DOMNode *node) const {
    XFE *object = static_cast<XFE *>(nodeUserData(node, XFORMS_USER_DATA_KEY));
    if (object && object->isRepeatCopy())
        return FILTER_REJECT;
    return FILTER_ACCEPT;
}

bool XFE::dispatchEvent(const std::u16string &name) {
    DOMEventHelper *helper = getEventHelper();
    if (!helper)
        throw XFormsException(u"Event dispatch failed for event " + name, XFormsException::PROCESSING);
    // Failures recorded by earlier dispatches do not count against this one.
    size_t before = helper->exceptionCount();
    helper->dispatchEvent(helper->createEvent(name, this));
    if (helper->exceptionCount() > before)
        throw XFormsException(u"Event dispatch failed for event " + name, XFormsException::PROCESSING);
    return true;
}

void XFE::dispatchRebuild() {
    dispatchEvent(events::REBUILD);
}
void XFE::dispatchRecalculate() {
    dispatchEvent(events::RECALCULATE);
}
void XFE::dispatchRevalidate() {
    dispatchEvent(events::REVALIDATE);
}
void XFE::dispatchRefresh() {
    dispatchEvent(events::REFRESH);
}
void XFE::dispatchReset() {
    dispatchEvent(events::RESET);
}

void XFE::raiseBindingFault(const std::u16string &detail, XFE *target) {
    if (target)
        target->dispatchBindingFailure(detail);
    throw XFormsException(std::u16string(events::BIND_EXCEPTION) + u": " + detail, XFormsException::BINDING);
}

void XFE::dispatchBindingFailure(const std::u16string &detail) {
    if (document_)
        document_->noteBindingFailure(detail);
    if (DOMEventHelper *helper = getEventHelper())
        helper->dispatchEvent(helper->createEvent(std::u16string(events::BIND_EXCEPTION), this));
    // Not taken (no listener ended the page): it is not left for another failure.
    if (document_)
        document_->takeBindingFailure();
}

} // namespace xforms
