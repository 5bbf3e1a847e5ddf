// instance() and index() over the owner document's registries. Element classes that know their
// instance root or repeat index take part through the small interfaces declared beside them.
#include "xforms/model/XPathInstanceFunction.h"

#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/XFEModel.h"
#include "xforms/xpath/LiveDocument.h"

#include <xalanc/PlatformSupport/StringTokenizer.hpp>
#include <xercesc/dom/DOMElement.hpp>

namespace xforms {

namespace {

xalanc::XObjectPtr emptySet(xalanc::XPathExecutionContext &ec) {
    xalanc::XPathExecutionContext::BorrowReturnMutableNodeRefList list(ec);
    return ec.getXObjectFactory().createNodeSet(list);
}

// An instance element whose own class is not built yet: its inline data, when the evaluator is bound
// to the document that holds it.
xalanc::XalanNode *inlineRoot(const XFE &instance, const LiveDocument *view) {
    if (!view)
        return nullptr;
    for (xercesc::DOMNode *child = instance.getElement()->getFirstChild(); child;
         child = child->getNextSibling()) {
        if (child->getNodeType() != xercesc::DOMNode::ELEMENT_NODE)
            continue;
        if (child->getOwnerDocument() != view->getDOMDocument())
            return nullptr;
        return view->map(child);
    }
    return nullptr;
}

} // namespace

const char16_t *XPathInstanceFunction::usage() {
    return u"The instance() function takes arguments in the form: 'instance('myinstance')'";
}

xalanc::XObjectPtr XPathInstanceFunction::execute(xalanc::XPathExecutionContext &ec,
                                                  xalanc::XalanNode *context, const Args &args,
                                                  const xalanc::Locator *locator) const {
    requireCount(args, 1, ec, context, locator);
    const xalanc::XalanDOMString &value = args[0]->str(ec);
    if (value.empty() || !owner_)
        return emptySet(ec);
    xalanc::StringTokenizer tokens(value);
    if (tokens.countTokens() != 1)
        return emptySet(ec);
    xalanc::XalanDOMString id(ec.getMemoryManager());
    tokens.nextToken(id);
    XFE *element = owner_->getElementByIdAttribute(std::u16string(id.c_str(), id.length()));
    // As XForms has it, an id that names no instance gives an empty node-set: the same in a
    // calculation, a binding or an output, instead of ending the page in some places only.
    if (!element || element->getType() != TYPE_INSTANCE) {
        if (HostPlatformInterface *host = owner_->getHost())
            host->logString(u"XPathInstanceFunction",
                            u"instance() function referenced instance not found: " +
                                std::u16string(id.c_str(), id.length()),
                            LogLevel::WARNING);
        return emptySet(ec);
    }
    // The master document as a whole: each of its instances is a tree of its own to XPath.
    const LiveDocument *evaluated = LiveDocument::viewOf(context);
    xalanc::XalanNode *root = nullptr;
    if (auto *source = dynamic_cast<XPathInstanceRoot *>(element))
        root = source->getXPathRoot();
    // An instance not loaded by its model yet offers its inline data.
    if (!root)
        root = inlineRoot(*element, evaluated);
    // Another model's data lives in another document, which this evaluation cannot return.
    if (!root || LiveDocument::viewOf(root) != evaluated)
        return emptySet(ec);
    return ec.getXObjectFactory().createNodeSet(root);
}

const char16_t *XPathIndexFunction::usage() {
    return u"The index() function takes an argument in the form: 'number index(id-ref of repeat)'";
}

xalanc::XObjectPtr XPathIndexFunction::execute(xalanc::XPathExecutionContext &ec, xalanc::XalanNode *context,
                                               const Args &args, const xalanc::Locator *locator) const {
    requireCount(args, 1, ec, context, locator);
    if (!owner_)
        return ec.getXObjectFactory().createNumber(0);
    const xalanc::XalanDOMString &value = args[0]->str(ec);
    std::u16string id(value.c_str(), value.length());
    // The id is read where the expression is written: inside a repeat item, a nested repeat means
    // its copy in that item; elsewhere the copy in the current item of the enclosing repeats.
    XFE *from = owner_->getPrefixContext();
    XFE *element = owner_->resolveIdReference(id, from ? from->getElement() : nullptr);
    if (element && element->getType() == TYPE_REPEAT) {
        auto *repeat = dynamic_cast<XPathRepeatIndex *>(element);
        return ec.getXObjectFactory().createNumber(repeat ? double(repeat->getIndex()) : 1.0);
    }
    // A nested repeat with no copy to ask (its enclosing repeat has no current item) answers 1.
    if (!element && XFormsDocument::typeOfElement(owner_->getRepeatedIdElement(id)) == TYPE_REPEAT)
        return ec.getXObjectFactory().createNumber(1.0);
    std::vector<XFE *> models = owner_->getElementsByType(TYPE_MODEL);
    if (auto *model = models.empty() ? nullptr : dynamic_cast<XFEModel *>(models.front())) {
        const std::u16string place = owner_->describeEvaluation();
        const std::u16string text = (place.empty() ? u"index('" + id + u"')" : place) +
                                    u" failed: no repeat has the id '" + id + u"'" +
                                    owner_->evaluationLineNote();
        model->getHost()->logString(u"XFEModel", text, LogLevel::ERROR);
        model->dispatchComputeFailure(text);
    }
    return ec.getXObjectFactory().createNumber(0);
}

} // namespace xforms
