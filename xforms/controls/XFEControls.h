// The form controls: input, secret, textarea, trigger, output, submit, the selection controls with
// their items and values, and the annotation elements (label, help, hint, alert).
#pragma once

#include "xforms/binding/XFEUIControl.h"

#include <string>
#include <vector>

namespace xforms {

class XFESelect1;

// input, secret, textarea and trigger: the base's behaviour under their own type code.
class XFEValueControl : public XFEUIControl {
public:
    XFEValueControl(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                    HostPlatformInterface *host, XFEType type)
        : XFEUIControl(document, domDocument, element, host), type_(type) {}
    XFEType getType() const override { return type_; }

private:
    XFEType type_;
};

class XFEOutput : public XFEUIControl {
public:
    using XFEUIControl::XFEUIControl;
    XFEType getType() const override { return TYPE_OUTPUT; }
    void finishInitialize() override;
    // Without a bound value, the `value` expression gives the text.
    void bind() override;
    Rebind rebindNeed() const override;
    // Evaluates the expression again; a different result is reported.
    void refreshIfChanged() override;
    // The model's refresh reports every output: a computed one is evaluated again first.
    void refreshValue() override;

private:
    void compute();
    // Tells the element whose text holds this output (a label, a message) of a value it has not
    // shown yet.
    void showInParent();
    std::u16string valueExpression_;
    std::u16string shownInParent_;
};

// label, help, hint, alert: a bound value, else the element's text, else the text behind `src`.
class XFEAnnotation : public XFEUIControl {
public:
    XFEAnnotation(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                  HostPlatformInterface *host, XFEType type)
        : XFEUIControl(document, domDocument, element, host), type_(type) {}
    XFEType getType() const override { return type_; }
    void bind() override;
    // Without a value the text is read again, from `src` too.
    Rebind rebindNeed() const override { return needWhileValued(); }
    void refreshValue() override;
    // Its own text shows the outputs inside it: a new value shows a new text.
    void contentOutputChanged() override;

private:
    XFEType type_;
    std::u16string reported_; // the text the last set-value showed
};

class XFEValue : public XFEUIControl {
public:
    using XFEUIControl::XFEUIControl;
    XFEType getType() const override { return TYPE_VALUE; }
    void bind() override;
    Rebind rebindNeed() const override { return needWhileValued(); }
};

class XFEItem : public XFEUIControl {
public:
    using XFEUIControl::XFEUIControl;
    XFEType getType() const override { return TYPE_ITEM; }
    // Finds the value child.
    void initialize() override;
    // The value child's value, else the item's own.
    std::u16string getValue() const override;
    void handleEvent(DOMEvent *event) override;
    bool isSelected() const { return selected_; }
    // Queues set-selected or set-unselected when the flag changes.
    void setSelected(bool selected);
    void setOwningSelect(XFESelect1 *select) { owner_ = select; }
    XFESelect1 *getOwningSelect() const { return owner_; }

private:
    XFEUIControl *valueChild_ = nullptr;
    XFESelect1 *owner_ = nullptr;
    bool selected_ = false;
};

class XFESelect1 : public XFEUIControl {
public:
    using XFEUIControl::XFEUIControl;
    XFEType getType() const override { return TYPE_SELECT1; }
    // Also listens for select and deselect while they travel to the items.
    void initialize() override;
    void refreshValue() override;
    void refreshIfChanged() override;
    void valueChanged() override;
    void bind() override;
    // Binding synchronises the items, which queues their selection changes.
    Rebind rebindNeed() const override { return Rebind::NEEDED; }
    void resetBinding() override;
    void handleEvent(DOMEvent *event) override;

    // The items' flags from the control's value.
    virtual void syncItems();
    virtual void collectItems();
    const std::vector<XFEItem *> &getItems() const { return items_; }
    XFEItem *getCurrentItem() const { return current_; }
    virtual void handleSelect(DOMEvent *event);
    virtual void handleDeselect(DOMEvent *event);

protected:
    // The item an event is aimed at, or none (logged with the text).
    XFEItem *targetItem(DOMEvent *event, const char16_t *failure);

    std::vector<XFEItem *> items_;
    XFEItem *current_ = nullptr;
};

// Several items at once: the value is their values joined by single spaces.
class XFESelect : public XFESelect1 {
public:
    using XFESelect1::XFESelect1;
    XFEType getType() const override { return TYPE_SELECT; }
    void refreshIfChanged() override;
    void valueChanged() override { syncItems(); }
    void syncItems() override;
    void handleSelect(DOMEvent *event) override;
    void handleDeselect(DOMEvent *event) override;
};

// group: the base's binding, state records and context; its own bound node, when it has one, is the
// context of the controls inside it, else they take the group's own context.
class XFEGroup : public XFEUIControl {
public:
    using XFEUIControl::XFEUIControl;
    XFEType getType() const override { return TYPE_GROUP; }
};

// choices: a grouping of items inside a selection control; binds the items below it.
class XFEChoices : public XFEUIControl {
public:
    using XFEUIControl::XFEUIControl;
    XFEType getType() const override { return TYPE_CHOICES; }
};

class XFESubmit : public XFEUIControl {
public:
    using XFEUIControl::XFEUIControl;
    XFEType getType() const override { return TYPE_SUBMIT; }
    void initialize() override;
    void finishInitialize() override;
    // Also finds the submission.
    void refreshValue() override;
    void handleEvent(DOMEvent *event) override;
    void activate();

private:
    std::u16string submissionId_;
    XFE *submission_ = nullptr;
};

// The object for a control, annotation, item, value, choices, group, submit or submission element;
// none for other types.
XFE *createControlElement(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                          xercesc::DOMElement *element, HostPlatformInterface *host, XFEType type);

} // namespace xforms
