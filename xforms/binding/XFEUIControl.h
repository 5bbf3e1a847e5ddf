// The form-control base on the single-node-bound element: the state a control shows (read-only,
// required, enabled, valid), the model's state events turned into change records, and its value
// records.
#pragma once

#include "xforms/events/DOMEventListener.h"
#include "xforms/model/XFESingleNodeBindable.h"

#include <string>
#include <vector>

namespace xforms {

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

} // namespace xforms
