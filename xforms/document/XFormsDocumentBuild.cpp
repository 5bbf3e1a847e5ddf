// The element classification and the two page walks of a document build: creating the element
// objects (through the element catalog), then their first initialisation.
#include "xforms/common/DOMWalk.h"
#include "xforms/common/DomParts.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/document/XFormsDocumentFilters.h"
#include "xforms/events/XFormsEventHelper.h"
#include "xforms/host/HostPlatformInterface.h"

#include <memory>
#include <vector>

#include <xercesc/dom/DOMNodeFilter.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace xforms {

namespace {

struct FactoryEntry {
    const char16_t *localName;
    XFEType type;
};

// Classified by local name alone, first match wins; "any repeat" sits between itemset and setindex.
// model and copy are handled before this table.
const FactoryEntry beforeRepeat[] = {
    {u"bind", TYPE_BIND},
    {u"instance", TYPE_INSTANCE},
    {u"submission", TYPE_SUBMISSION},
    {u"switch", TYPE_SWITCH},
    {u"case", TYPE_CASE},
    {u"toggle", TYPE_TOGGLE},
    {u"select1", TYPE_SELECT1},
    {u"select", TYPE_SELECT},
    {u"item", TYPE_ITEM},
    {u"value", TYPE_VALUE},
    {u"copy", XFEType(0)},
    {u"choices", TYPE_CHOICES},
    {u"group", TYPE_GROUP},
    {u"trigger", TYPE_TRIGGER},
    {u"input", TYPE_INPUT},
    {u"secret", TYPE_SECRET},
    {u"textarea", TYPE_TEXTAREA},
    {u"submit", TYPE_SUBMIT},
    {u"message", TYPE_MESSAGE},
    {u"label", TYPE_LABEL},
    {u"alert", TYPE_ALERT},
    {u"help", TYPE_HELP},
    {u"hint", TYPE_HINT},
    {u"refresh", TYPE_REFRESH},
    {u"revalidate", TYPE_REVALIDATE},
    {u"recalculate", TYPE_RECALCULATE},
    {u"rebuild", TYPE_REBUILD},
    {u"reset", TYPE_RESET},
    {u"output", TYPE_OUTPUT},
    {u"dispatch", TYPE_DISPATCH},
    {u"setvalue", TYPE_SETVALUE},
    {u"send", TYPE_SEND},
    {u"load", TYPE_LOAD},
    {u"action", TYPE_ACTION},
    {u"itemset", TYPE_ITEMSET},
};
const FactoryEntry afterRepeat[] = {
    {u"setindex", TYPE_SETINDEX},
    {u"insert", TYPE_INSERT},
    {u"delete", TYPE_DELETE},
    {u"extension", TYPE_EXTENSION},
};

bool qualifies(const DOMElement *element) {
    const XMLCh *ns = element->getNamespaceURI();
    if (ns && (XMLString::equals(ns, XFORMS_NAMESPACE) || XMLString::equals(ns, ANNOTATION_NAMESPACE)))
        return true;
    return isRepeatElement(element);
}

// The system's own extension elements are handled by the extension element, not the page walk.
bool isSystemExtension(const DOMElement *element) {
    const XMLCh *ns = element->getNamespaceURI();
    const XMLCh *local = element->getLocalName();
    if (!ns || !local)
        return false;
    if (XMLString::equals(ns, CLIENT_NAMESPACE))
        return XMLString::equals(local, u"save");
    if (XMLString::equals(ns, TEMPVAR_NAMESPACE))
        return XMLString::equals(local, u"addAttribute") || XMLString::equals(local, u"annotate");
    return false;
}

const FactoryEntry *findEntry(const FactoryEntry *begin, const FactoryEntry *end, const XMLCh *local) {
    for (const FactoryEntry *e = begin; e != end; ++e)
        if (XMLString::equals(local, e->localName))
            return e;
    return nullptr;
}

// The factory's classification of a qualifying element: the matching entry (copy's entry included,
// with type 0) and the type; none and 0 when the element gets no object.
const FactoryEntry *classify(const DOMElement *element, XFEType &type) {
    static const FactoryEntry model = {u"model", TYPE_MODEL};
    static const FactoryEntry repeat = {u"", TYPE_REPEAT};
    const XMLCh *local = element->getLocalName();
    if (!local)
        local = element->getTagName();
    const FactoryEntry *entry = XMLString::equals(local, model.localName)
                                    ? &model
                                    : findEntry(std::begin(beforeRepeat), std::end(beforeRepeat), local);
    if (!entry && isRepeatElement(element))
        entry = &repeat;
    if (!entry)
        entry = findEntry(std::begin(afterRepeat), std::end(afterRepeat), local);
    type = entry ? entry->type : XFEType(0);
    return entry;
}

// The nodes below a root that a filter accepts, in document order, as a tree walker over all nodes
// (entity references unexpanded) gives them: a rejected node's subtree is left out, a skipped
// node's children are still offered. Each step reads the tree as it is then, so children that the
// object of the node last given moved or added are walked.
class PageWalk {
public:
    PageWalk(DOMNode *root, DOMNodeFilter *filter) : walk_(root, false), filter_(filter) {}

    DOMNode *nextNode() {
        DOMNode *node = walk_.next();
        while (node) {
            const auto action = filter_->acceptNode(node);
            if (action == DOMNodeFilter::FILTER_ACCEPT)
                return node;
            node = action == DOMNodeFilter::FILTER_SKIP ? walk_.next() : walk_.skip();
        }
        return nullptr;
    }

private:
    SubtreeWalk<DOMNode> walk_;
    DOMNodeFilter *filter_;
};

} // namespace

XFE *XFormsDocument::createElementObject(DOMNode *node) {
    if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
        return nullptr;
    auto *element = static_cast<DOMElement *>(node);
    if (!qualifies(element))
        return nullptr;
    XFEType type = XFEType(0);
    const FactoryEntry *entry = classify(element, type);
    if (entry && type == 0)
        throw XFormsException(u"Fatal error: the copy element is unsupported", XFormsException::PROCESSING);
    if (type == 0) {
        const XMLCh *local = element->getLocalName();
        if (host_)
            host_->logString(u"XFormsDocument",
                             u"preprocessor skipping over XForms element " +
                                 std::u16string(local ? local : element->getTagName()) +
                                 u", no implementation available",
                             LogLevel::RETRIEVAL);
        return nullptr;
    }
    XFE *object = elements_.createElement(this, document_, element, host_, type);
    if (!object)
        return nullptr;
    if (type == TYPE_MODEL)
        ++modelCount_;
    setUserDataOn(element, XFORMS_USER_DATA_KEY, object, nullptr);
    return object;
}

XFEType XFormsDocument::typeOfElement(const DOMElement *element) {
    XFEType type = XFEType(0);
    if (element && qualifies(element))
        classify(element, type);
    return type;
}

void XFormsDocument::buildElements(DOMNode *start) {
    if (!start)
        return;
    size_t before = byType_.size();
    XFormsDocumentPPFilter pageFilter;
    XFormsDocumentNonModelFilter nonModelFilter;
    DOMNodeFilter *filter =
        start == documentElement_ ? static_cast<DOMNodeFilter *>(&pageFilter) : &nonModelFilter;
    PageWalk walk(start, filter);
    // The walk never yields its root; offer it to the filter like any other node.
    DOMNode *node = filter->acceptNode(start) == DOMNodeFilter::FILTER_ACCEPT ? start : walk.nextNode();
    for (; node; node = walk.nextNode()) {
        if (XFE *object = createElementObject(node)) {
            registerElement(object, false);
            continue;
        }
        if (demandsUnderstanding(node) && !isSystemExtension(static_cast<DOMElement *>(node))) {
            if (host_)
                host_->logString(u"XFormsDocument",
                                 u"Found mustUnderstand='true' on element " +
                                     std::u16string(node->getNodeName()) + u", no implementation",
                                 LogLevel::ERROR);
            throw XFormsException(u"mustUnderstand element not found", XFormsException::MUST_UNDERSTAND);
        }
    }
    if (host_) {
        WideStringStream &s = host_->beginLog(u"XFormsDocument", 0, LogLevel::PROGRESS);
        s << u"preprocess method located " << static_cast<long long>(byType_.size() - before)
          << u" xforms elements";
    }
}

void XFormsDocument::finalInitialize() {
    XFormsDocumentPPFilter filter;
    PageWalk walk(documentElement_, &filter);
    for (DOMNode *n = documentElement_; n; n = walk.nextNode())
        if (auto *object = static_cast<XFE *>(nodeUserData(n, XFORMS_USER_DATA_KEY)))
            object->initialize();
    helper_->elementsChanged();
    std::u16string name = saveSource(false);
    if (host_)
        host_->logString(u"XFormsDocument", u"Saved document after finalInitialize to file " + name,
                         LogLevel::VALUES);
}

} // namespace xforms
