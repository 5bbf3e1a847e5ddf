// The single-node-bound element (bound to one instance node by `ref` or `bind`, with a value of one
// of four kinds) and the form-control base on it: the state a control shows (read-only, required,
// enabled, valid), the model's state events turned into change records, and its value records.
#pragma once

#include "xforms/DOMEventListener.h"
#include "xforms/XFEInstanceBindable.h"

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

class XFEUIControl : public XFESingleNodeBindable, public DOMEventListener {
public:
    XFEUIControl(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                 HostPlatformInterface *host);

    // Also listens for the model's state events and help and hint.
    void initialize() override;
    // A set-value record when the value is not empty.
    void refreshValue() override;
    // A set-value record (also empty) when the value or the binding changed.
    void refreshIfChanged() override;
    // A form control whose binding finds no node is shown disabled.
    void bind() override;
    void resetBinding() override;
    void handleEvent(DOMEvent *event) override;

    virtual void emitInvalid();
    virtual void emitValid();
    virtual void emitReadonly();
    virtual void emitReadwrite();
    virtual void emitRequired();
    virtual void emitOptional();
    virtual void emitEnabled();
    virtual void emitDisabled();
    virtual void showHelp();
    virtual void showHint();
    bool isReadonly() const { return readonly_; }
    bool isRequired() const { return required_; }
    bool isEnabled() const { return enabled_; }
    bool isValid() const { return valid_; }

protected:
    // For a control whose binding does something when it has no value: settled no further than
    // quiet for now, and needed without a value.
    Rebind needWhileValued() const;
    // Queues a record of the type for this control.
    void queue(int32_t type);
    // Queues set-value with the current value and writes the diagnostic comment.
    void emitValue(const std::u16string &value);

private:
    bool readonly_ = false;
    bool required_ = false;
    bool enabled_ = true;
    bool valid_ = true;
};

// The text an annotation or message shows: its text nodes and those of the page markup inside it,
// with the value of every output it holds where the output stands, trimmed.
std::u16string shownText(const xercesc::DOMElement *element);

} // namespace xforms
