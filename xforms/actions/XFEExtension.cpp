// Creation, initialisation and running of the extension element's children.
#include "xforms/actions/XFEExtension.h"

#include "xforms/actions/XFEExtTempActions.h"
#include "xforms/actions/XFEStructureActions.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/controls/XFEItemset.h"
#include "xforms/controls/XFERepeat.h"
#include "xforms/document/XFormsDocument.h"

#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace xforms {

namespace {

// The prefix used in the page plays no part in the match.
bool is(const DOMElement *element, const char16_t *ns, const char16_t *local) {
    return XMLString::equals(element->getNamespaceURI(), ns) &&
           XMLString::equals(element->getLocalName(), local);
}

// Keep this list in step with createChild() and createTempVarAction(). A name added only here
// would pass the mustUnderstand check and then silently get no object.
bool isSupported(const DOMElement *element) {
    return is(element, CLIENT_NAMESPACE, u"save") || is(element, TEMPVAR_NAMESPACE, u"annotate") ||
           is(element, TEMPVAR_NAMESPACE, u"addAttribute");
}

// The descendants of an element in document order, copied out of the live list.
std::vector<DOMElement *> descendantElements(DOMElement *root) {
    std::vector<DOMElement *> out;
    // The wildcards match elements of any namespace at any depth; the root itself is not in the
    // result.
    DOMNodeList *list = root->getElementsByTagNameNS(u"*", u"*");
    for (XMLSize_t i = 0; i < list->getLength(); ++i)
        out.push_back(static_cast<DOMElement *>(list->item(i)));
    return out;
}

} // namespace

// The caller owns the new object. Null is an ordinary answer here, not an error.
XFE *createTempVarAction(XFormsDocument *document, DOMDocument *domDocument, DOMElement *element,
                         HostPlatformInterface *host) {
    if (is(element, TEMPVAR_NAMESPACE, u"annotate"))
        return new XFEExtTempAnnotate(document, domDocument, element, host);
    if (is(element, TEMPVAR_NAMESPACE, u"addAttribute"))
        return new XFEExtAddAttribute(document, domDocument, element, host);
    return nullptr;
}

// The objects in children_ are deleted after this body has run, so every element is detached
// before the first of them goes.
XFEExtension::~XFEExtension() {
    // Detach first, so nothing finds a destroyed object through the page.
    for (auto &child : children_)
        setNodeUserData(child->getElement(), XFORMS_USER_DATA_KEY, nullptr);
}

// The element's user data holds a plain pointer without a handler, so it neither owns the object
// nor clears itself. The caller must take ownership, as initialize() does through children_, and
// the destructor must reset the pointer.
XFE *XFEExtension::createChild(DOMElement *element) {
    XFE *object = nullptr;
    if (is(element, CLIENT_NAMESPACE, u"save"))
        object = new XFESave(getXFormsDocument(), getDOMDocument(), element, getHost());
    else
        object = createTempVarAction(getXFormsDocument(), getDOMDocument(), element, getHost());
    if (object)
        element->setUserData(XFORMS_USER_DATA_KEY, object, nullptr);
    return object;
}

// Works in two passes: the first creates the objects, the second initialises them. An annotate
// element comes before its addAttribute children in document order, so initialising it in the
// first pass would happen before they had objects.
void XFEExtension::initialize() {
    std::vector<DOMElement *> elements = descendantElements(getElement());
    for (DOMElement *element : elements) {
        // Just the exact text "true" makes an unsupported element fatal; with any other value it
        // is skipped. The exception ends the whole initialisation, and objects created up to then
        // stay owned by children_.
        const XMLCh *must = element->getAttributeNS(XFORMS_NAMESPACE, u"mustUnderstand");
        bool supported = isSupported(element);
        if (!supported && must && XMLString::equals(must, u"true"))
            throw XFormsException(u"Unsupported element marked mustUnderstand=true",
                                  XFormsException::MUST_UNDERSTAND);
        if (supported)
            if (XFE *child = createChild(element)) {
                // Ownership is taken before assignModel() runs, so the object is not lost if that
                // call throws.
                children_.emplace_back(child);
                getXFormsDocument()->assignModel(child, false);
            }
    }
    // Goes by the user data and not by children_, so any descendant with an object attached is
    // initialised, whoever created it.
    for (DOMElement *element : elements)
        if (auto *object = static_cast<XFE *>(nodeUserData(element, XFORMS_USER_DATA_KEY)))
            object->initialize();
    NamedAction::initialize();
}

// children_ also holds the addAttribute objects. They are not actions, so the cast passes over
// them; their annotate parent applies them.
void XFEExtension::perform() {
    for (auto &child : children_)
        if (auto *action = dynamic_cast<AbstractAction *>(child.get())) {
            // Each child completes its afterPerform() before the next child starts. Updates are
            // not gathered over the children here, as XFEAction does for its block.
            action->perform();
            action->afterPerform();
        }
}

} // namespace xforms

namespace xforms {

// Chooses the class from the type alone, without looking at the element, and hands ownership to
// the caller. The extension's own children are not made here: their types reach the default case
// and give null, and createChild() builds them instead.
XFE *createActionObject(XFormsDocument *document, DOMDocument *domDocument, DOMElement *element,
                        HostPlatformInterface *host, XFEType type) {
    switch (type) {
    case TYPE_ACTION:
        return new XFEAction(document, domDocument, element, host);
    case TYPE_LOAD:
        return new XFELoad(document, domDocument, element, host);
    case TYPE_SEND:
        return new XFESend(document, domDocument, element, host);
    case TYPE_SETVALUE:
        return new XFESetvalue(document, domDocument, element, host);
    case TYPE_DISPATCH:
        return new XFEDispatch(document, domDocument, element, host);
    case TYPE_RESET:
        return new XFEReset(document, domDocument, element, host);
    case TYPE_REBUILD:
        return new XFERebuild(document, domDocument, element, host);
    case TYPE_RECALCULATE:
        return new XFERecalculate(document, domDocument, element, host);
    case TYPE_REVALIDATE:
        return new XFERevalidate(document, domDocument, element, host);
    case TYPE_REFRESH:
        return new XFERefresh(document, domDocument, element, host);
    case TYPE_MESSAGE:
        return new XFEMessage(document, domDocument, element, host);
    case TYPE_TOGGLE:
        return new XFEToggle(document, domDocument, element, host);
    case TYPE_EXTENSION:
        return new XFEExtension(document, domDocument, element, host);
    case TYPE_INSERT:
        return new XFEInsert(document, domDocument, element, host);
    case TYPE_DELETE:
        return new XFEDelete(document, domDocument, element, host);
    case TYPE_SETINDEX:
        return new XFESetindex(document, domDocument, element, host);
    case TYPE_REPEAT:
        // Both forms: a repeat element, or a page element carrying repeat-nodeset.
        return new XFERepeat(document, domDocument, element, host);
    case TYPE_ITEMSET:
        return new XFEItemset(document, domDocument, element, host);
    default:
        return nullptr;
    }
}

} // namespace xforms
