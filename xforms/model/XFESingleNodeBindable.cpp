// Single-node binding: binding an element to one instance node by `ref` or `bind`, and the four
// kinds of value such an element holds.
#include "xforms/model/XFESingleNodeBindable.h"

#include "xforms/common/NodeUserData.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEBind.h"
#include "xforms/model/XFEModel.h"

#include <algorithm>

using namespace xercesc;

namespace xforms {

namespace {
const char16_t *const SNB_SOURCE = u"XFESingleNodeBindable";

// Keeps the span from the first to the last character that is not XML white space. For "  ab "
// first is 2 and the last such position is 3, so the length is 3 - 2 + 1 = 2 and "ab" remains;
// white space inside the text stays.
std::u16string trim(const std::u16string &text) {
    const auto first = text.find_first_not_of(u" \t\r\n");
    // Text that is empty or all white space has no first position to measure from, and npos must
    // not enter the arithmetic below.
    if (first == std::u16string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(u" \t\r\n") - first + 1);
}
} // namespace

XFESingleNodeBindable::XFESingleNodeBindable(XFormsDocument *document, DOMDocument *domDocument,
                                             DOMElement *element, HostPlatformInterface *host)
    : XFEInstanceBindable(document, domDocument, element, host), AttrCollectionSingleNodeBind(element) {}

// Clears only this element's own flags. isValueChanged() also asks the bound node, so it can still
// answer true afterwards.
void XFESingleNodeBindable::clearChangeFlags() {
    valueChanged_ = false;
    bindingChanged_ = false;
}

void XFESingleNodeBindable::refreshValue() {
    clearChangeFlags();
}
void XFESingleNodeBindable::refreshIfChanged() {
    clearChangeFlags();
}

// The order matters: the ref is evaluated from the context node, and the children take their
// context from getContentContext(), which may be the node just bound here.
void XFESingleNodeBindable::bind() {
    resolveContext();
    resolveBinding();
    for (XFEInstanceBindable *child : getBindableChildren())
        if (!child->isBindingRoot()) // a child of another model binds with that model
            child->bind();
}

XFEInstanceBindable::Rebind XFESingleNodeBindable::rebindNeed() const {
    if (bindingShape_ == BindingShape::UNKNOWN) {
        // The shape is worked out once and kept. A bind attribute outranks a ref; without one,
        // "item[1]/q" gives EXPRESSION_REF, "../q" gives PLAIN_REF and no ref gives NONE.
        const std::u16string ref = getRef();
        // A bind element's node-set may follow values.
        if (!AttrCollectionSingleNodeBind::getBind().empty())
            bindingShape_ = BindingShape::OTHER;
        else if (ref.find_first_of(u"[($") != std::u16string::npos)
            bindingShape_ = BindingShape::EXPRESSION_REF;
        else
            bindingShape_ = ref.empty() ? BindingShape::NONE : BindingShape::PLAIN_REF;
    }
    // A ref with predicates or calls selects what it did while the values it reads are the same;
    // the evaluator knows a walked path that reads none (item[1]/q), once it has evaluated it.
    const bool plain =
        bindingShape_ == BindingShape::PLAIN_REF || (bindingShape_ == BindingShape::EXPRESSION_REF &&
                                                     getModel() && getModel()->selectsByStructure(getRef()));
    // Binding again to the same node also makes the node's value the element's value again.
    if ((bindingShape_ != BindingShape::NONE && !plain) ||
        (plain && (!boundNode_ || valueKind_ != BOUND_NODE)))
        return Rebind::NEEDED;
    // Reached only by an element with no binding attributes, or by one whose ref selects by
    // structure and still holds its node; from here the children decide.
    Rebind need = Rebind::SETTLED;
    for (XFEInstanceBindable *child : getBindableChildren()) {
        if (child->isBindingRoot())
            continue;
        // Taking the maximum relies on the Rebind values being ordered by urgency, with NEEDED the
        // highest, which is also why the loop may stop there.
        need = std::max(need, child->rebindNeed());
        if (need == Rebind::NEEDED)
            break;
    }
    return need;
}

void XFESingleNodeBindable::resolveContext() {
    XFEInstanceBindable *parent = getBindableParent();
    // A parent bound in another model gives no context here: its nodes are not this model's data.
    if (parent && getModel() && parent->getModel() != getModel())
        parent = nullptr;
    // A parent of another model was nulled above, so such an element falls to the else branch and
    // starts from its own model's default context node. A fixed context is left as it is in both
    // branches.
    if (parent) {
        if (isContextFixed())
            return;
        setContextNode(parent->getContentContext(), false);
    } else if (!isContextFixed() && getModel()) {
        setContextNode(getModel()->getDefaultContextNode(), false);
    }
}

// Outside the body category a bound element does not pass on its node: its children evaluate from
// the same context as the element itself.
InstanceNode *XFESingleNodeBindable::getContentContext() const {
    if (boundNode_ && isTypeInCategory(getType(), CATEGORY_BODY))
        return boundNode_;
    return getContextNode();
}

void XFESingleNodeBindable::resetBinding() {
    XFEInstanceBindable::resetBinding();
    // The node keeps a list of its bound elements, so this element must be taken off it before the
    // pointer is dropped.
    if (boundNode_)
        boundNode_->removeBoundElement(this);
    valueKind_ = NONE;
    bindingChanged_ = false;
    boundNode_ = nullptr;
    // Marked as changed so that whoever asks next takes the emptied value as new.
    valueChanged_ = true;
    value_.clear();
}

// A bound value is read from the node at each call and never copied into value_, so it cannot go
// stale. Without a node, even kind BOUND_NODE answers with value_.
std::u16string XFESingleNodeBindable::getValue() const {
    if (valueKind_ == BOUND_NODE && boundNode_)
        return boundNode_->getValue();
    return value_;
}

bool XFESingleNodeBindable::isValueChanged() const {
    return (boundNode_ && boundNode_->needsRefresh()) || valueChanged_;
}

void XFESingleNodeBindable::setValue(const std::u16string &text) {
    if (valueKind_ == BOUND_NODE && boundNode_) {
        boundNode_->setValue(text);
        return;
    }
    value_ = text;
    getHost()->log(
        SNB_SOURCE,
        u"Attempt to process a changed value when the UI control is not bound to an instance node.",
        LogLevel::ERROR);
}

void XFESingleNodeBindable::readElementText() {
    valueKind_ = ELEMENT_TEXT;
    value_ = trim(InstanceNode::readNodeText(getElement()));
}

// Stores the same kind as readElementText(), but the text includes the values of the outputs
// inside the element.
void XFESingleNodeBindable::readShownText() {
    valueKind_ = ELEMENT_TEXT;
    value_ = shownText(getElement());
}

namespace {
// Walks the children in document order and appends to one string. For "Total <b>of <output/></b>",
// with the output's value 5, the recursion into b yields "Total of 5".
void appendShownText(const DOMNode *parent, std::u16string &text) {
    for (const DOMNode *n = parent->getFirstChild(); n; n = n->getNextSibling()) {
        switch (n->getNodeType()) {
        case DOMNode::TEXT_NODE:
        case DOMNode::CDATA_SECTION_NODE:
            text += n->getNodeValue() ? n->getNodeValue() : u"";
            break;
        case DOMNode::ELEMENT_NODE:
            // Other XForms elements inside (an action, a nested control) show nothing here.
            if (XFE *output = XFE::fromNode(n, TYPE_OUTPUT))
                text += static_cast<XFESingleNodeBindable *>(output)->getValue();
            else if (!nodeUserData(n, XFORMS_USER_DATA_KEY))
                appendShownText(n, text);
            break;
        // Comments and processing instructions add nothing.
        default:
            break;
        }
    }
}
} // namespace

std::u16string shownText(const DOMElement *element) {
    std::u16string text;
    if (element)
        appendShownText(element, text);
    // Trimmed once, over the whole text, so spaces between the pieces survive. A null element
    // gives an empty string.
    return trim(text);
}

void XFESingleNodeBindable::setLiteralValue(const std::u16string &text) {
    valueKind_ = LITERAL;
    value_ = text;
}

// Flags a change only when the text differs from value_, so recomputing the same result causes no
// refresh.
void XFESingleNodeBindable::setComputedValue(const std::u16string &text) {
    valueKind_ = COMPUTED;
    if (text != value_) {
        value_ = text;
        valueChanged_ = true;
    }
}

// Binds to the first node of the list and ignores the rest. The element's entry in the node's list
// and boundNode_ change together, so each node knows which elements follow it.
void XFESingleNodeBindable::applyNodeList(const std::vector<DOMNode *> &nodes) {
    if (nodes.empty()) {
        getHost()->log(SNB_SOURCE, u"Warning, single node binding item bound to no nodes", LogLevel::WARNING);
        // The node the element was bound to may be gone (deleted, compacted): keeping it would leave
        // the element pointing at freed data, so the element becomes unbound.
        if (boundNode_)
            boundNode_->removeBoundElement(this);
        boundNode_ = nullptr;
        return;
    }
    InstanceNode *wrapper = InstanceNode::fromNode(nodes.front());
    // Only a move to another node unregisters. Binding again to the same node skips this step and
    // the next, so the element is not registered twice.
    if (boundNode_ && boundNode_ != wrapper) {
        boundNode_->removeBoundElement(this);
        boundNode_ = nullptr;
    }
    if (!boundNode_ && wrapper) {
        wrapper->addBoundElement(this);
        boundNode_ = wrapper;
    }
    // Any other node type, such as a document node, leaves the value kind as it was.
    const auto kind = nodes.front()->getNodeType();
    if (kind == DOMNode::ELEMENT_NODE || kind == DOMNode::ATTRIBUTE_NODE || kind == DOMNode::TEXT_NODE) {
        InstanceNode::readNodeText(nodes.front());
        valueKind_ = BOUND_NODE;
    }
}

void XFESingleNodeBindable::resolveBinding() {
    // Kept only for the comparison at the end and never dereferenced, since the node may be gone
    // by then.
    InstanceNode *before = boundNode_;
    XFEModel *model = getModel();
    const std::u16string ref = getRef();
    if (!ref.empty() && model) {
        std::vector<DOMNode *> nodes;
        InstanceNode *context = getContextNode();
        model->evaluateSingleNodeBinding(nodes, this, ref, context ? context->getNode() : nullptr);
        applyNodeList(nodes);
    }
    // Evaluated after the ref, so with both attributes present the first node of the bind element
    // replaces the one the ref found.
    const std::u16string bindId = AttrCollectionSingleNodeBind::getBind();
    if (!bindId.empty()) {
        XFE *target = getXFormsDocument() ? getXFormsDocument()->getElementByIdAttribute(bindId) : nullptr;
        // The type check is what makes the cast to XFEBind valid.
        if (target && target->getType() == TYPE_BIND) {
            applyNodeList(static_cast<XFEBind *>(target)->getEvaluatedNodes());
        } else {
            const std::u16string reason =
                u"bind attribute references id value " + bindId + u" which is not a bind or does not exist";
            getHost()->logString(SNB_SOURCE, reason, LogLevel::ERROR);
            raiseBindingFault(attributeFault(this, u"bind", reason), model);
        }
    }
    // Going from node A to node B, or from A to none, sets the flag; finding A again does not. It
    // is only raised here and stays up until clearChangeFlags() or resetBinding().
    if (valueKind_ != NONE && boundNode_ != before)
        bindingChanged_ = true;
}

} // namespace xforms
