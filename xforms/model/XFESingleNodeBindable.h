// The single-node-bound element: bound to one instance node by `ref` or `bind`, with a value of one
// of four kinds; the base of form controls and of the elements that show a text.
#pragma once

#include "xforms/document/XFEInstanceBindable.h"

#include <string>
#include <vector>

namespace xforms {

class XFESingleNodeBindable : public XFEInstanceBindable, public AttrCollectionSingleNodeBind {
public:
    enum ValueKind : int32_t { NONE = -1, ELEMENT_TEXT = 0, LITERAL = 1, COMPUTED = 2, BOUND_NODE = 3 };

    XFESingleNodeBindable(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                          xercesc::DOMElement *element, HostPlatformInterface *host);

    // The model object; the `model` attribute is AttrCollectionSingleNodeBind::getModel.
    using XFEInstanceBindable::getModel;

    void finishInitialize() override {}
    // Clear both change flags.
    void refreshValue() override;
    void refreshIfChanged() override;
    void valueChanged() override {}
    // resolveContext, resolveBinding, then the bindable children.
    void bind() override;
    // Settled with a binding of its own by a `ref` that reads no value (no predicate, function or
    // variable) and found its node, or with none at all; then as its children say.
    Rebind rebindNeed() const override;
    void resolveContext() override;
    void resetBinding() override;

    virtual InstanceNode *getBoundNode() const { return boundNode_; }
    // A page element bound to a node (a group with ref, a bound control) gives its content that node.
    InstanceNode *getContentContext() const override;
    virtual void setBoundNode(InstanceNode *node) { boundNode_ = node; }
    // Kind 3: the bound node's value; else the stored value.
    virtual std::u16string getValue() const;
    virtual bool isValueChanged() const;
    virtual bool isBindingChanged() const { return bindingChanged_; }
    virtual int32_t getValueKind() const { return valueKind_; }
    // Kind 3: into the bound node; else kept here (and logged: nothing reaches the instance).
    virtual void setValue(const std::u16string &text);
    virtual void readElementText();
    // Kind 0, value = the text the element shows (shownText).
    void readShownText();
    virtual void setLiteralValue(const std::u16string &text);
    virtual void setComputedValue(const std::u16string &text);
    virtual void resolveBinding();

protected:
    void clearChangeFlags();
    void applyNodeList(const std::vector<xercesc::DOMNode *> &nodes);

    InstanceNode *boundNode_ = nullptr;
    int32_t valueKind_ = NONE;
    std::u16string value_;
    bool valueChanged_ = true;
    bool bindingChanged_ = false;

private:
    // What the binding attributes allow (they never change): read once, at the first question.
    enum class BindingShape : int8_t { UNKNOWN, NONE, PLAIN_REF, EXPRESSION_REF, OTHER };
    mutable BindingShape bindingShape_ = BindingShape::UNKNOWN;
};

// The text an annotation or message shows: its text nodes and those of the page markup inside it,
// with the value of every output it holds where the output stands, trimmed.
std::u16string shownText(const xercesc::DOMElement *element);

} // namespace xforms
