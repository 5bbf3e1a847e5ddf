// The switch element and its cases: a switch shows one case at a time, chooses the first from the
// cases' `selected` attributes, follows xforms-select events and reports the selected case.
#pragma once

#include "xforms/binding/XFEUIControl.h"

#include <map>
#include <string>
#include <vector>

namespace xforms {

class XFESwitch;

// A case binds like a control (its own optional binding gives the context of its content) and shows
// no value.
class XFECase : public XFEUIControl {
public:
    XFECase(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
            HostPlatformInterface *host);
    ~XFECase() override;

    XFEType getType() const override { return TYPE_CASE; }
    // Listens for select and deselect and finds its switch.
    void initialize() override;
    // Reads `selected` ("true", in any case).
    void finishInitialize() override;
    void handleEvent(DOMEvent *event) override;

    bool isSelected() const { return selected_; }
    // Queues set-selected or set-unselected when the flag changes.
    void setSelected(bool selected);
    // None when the case is not inside a switch.
    XFESwitch *getSwitch() const { return owningSwitch_; }

private:
    XFESwitch *owningSwitch_ = nullptr;
    bool selected_ = false;
};

// A switch binds like a control: its cases and their content are bound in its context, and a bound
// switch shows the state of its node.
class XFESwitch : public XFEUIControl {
public:
    XFESwitch(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
              HostPlatformInterface *host);
    ~XFESwitch() override;

    XFEType getType() const override { return TYPE_SWITCH; }
    // Collects the cases and listens for xforms-select.
    void initialize() override;
    // A case reached across page markup joins the cases too.
    void addBindableChild(XFEInstanceBindable *child) override;
    // Chooses the initial case and moves its element to the front of the switch.
    void refreshValue() override;
    // Reports the selected case again.
    void refreshIfChanged() override;
    void handleEvent(DOMEvent *event) override;

    // None before the first refreshValue.
    XFECase *getCurrentCase() const { return currentCase_; }
    const std::u16string &getCurrentCaseId() const { return currentCaseId_; }
    const std::vector<XFECase *> &getCases() const { return cases_; }
    // The event's target becomes the current case when it is one of this switch's cases with an id.
    void selectCase(DOMEvent *event);

private:
    void addCase(XFECase *c);

    std::vector<XFECase *> cases_;
    std::map<std::u16string, XFECase *> casesById_;
    XFECase *currentCase_ = nullptr;
    std::u16string currentCaseId_;
};

} // namespace xforms
