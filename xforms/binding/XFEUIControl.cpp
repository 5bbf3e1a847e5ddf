// The form-control base: the state records a control queues (read-only, required, enabled, valid)
// and its value records with their diagnostic comment.
#include "xforms/binding/XFEUIControl.h"

#include "xforms/common/XFormsNamespaces.h"

#include "xforms/common/EventNames.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/host/ChangeInstruction.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEBind.h"
#include "xforms/model/XFEModel.h"

#include <algorithm>
#include <iterator>

#include <xercesc/dom/DOMComment.hpp>
#include <xercesc/dom/DOMText.hpp>

using namespace xercesc;

namespace xforms {

// Turns the events a model sends to a form control into change records for the host. On
// initialisation the control registers itself as listener for its state, value, help and hint
// events, and handleEvent passes each to the function that queues the matching record. State
// functions also keep a flag of the last state sent, while values are queued by the two refresh
// functions, which then clear the change flags.
XFEUIControl::XFEUIControl(XFormsDocument *document, DOMDocument *domDocument, DOMElement *element,
                           HostPlatformInterface *host)
    : XFESingleNodeBindable(document, domDocument, element, host) {}

void XFEUIControl::initialize() {
    XFESingleNodeBindable::initialize();
    // This list and the branches in handleEvent belong together: a name missing here is never
    // heard, and one without a branch there has no effect.
    static constexpr const char16_t *NAMES[] = {events::VALUE_CHANGED, events::INVALID,   events::VALID,
                                                events::READONLY,      events::READWRITE, events::REQUIRED,
                                                events::OPTIONAL,      events::ENABLED,   events::DISABLED,
                                                events::HELP,          events::HINT};
    reserveListeners(std::size(NAMES));
    for (const char16_t *name : NAMES)
        addEventListener(name, this, false);
}

// Without a document nothing is queued, but the state functions that call this still change their
// flags.
void XFEUIControl::queue(int32_t type) {
    if (XFormsDocument *document = getXFormsDocument())
        document->addChange(new ChangeInstruction(type, getId(), false));
}

// Queues the new value, and at log level VALUES also writes it into the page as a comment. The log
// level affects only that comment; the record for the host is queued first in either case.
void XFEUIControl::emitValue(const std::u16string &value) {
    if (XFormsDocument *document = getXFormsDocument())
        document->addChange(new ChangeInstruction(ChangeInstruction::SET_VALUE, getId(), value));
    // The diagnostic comment never carries what a secret control holds.
    if (!getHost()->isLogLevel(LogLevel::VALUES) || getValueKind() == ELEMENT_TEXT ||
        getType() == TYPE_SECRET)
        return;
    std::u16string text = u"Value: ''" + value + u"''";
    if (InstanceNode *node = getBoundNode()) {
        text += u" [ bound to node " + std::u16string(node->getNode()->getNodeName()) + u" ]";
        text += node->isValid() ? u" ** VALID ** " : u" ** INVALID ** ";
    }
    // An XML comment must not contain two hyphens in a row. The search starts again after each
    // replacement until no pair is left, so "a---b" becomes "a**-b". A hyphen at the end, which is
    // also forbidden, cannot occur, as the text closes with quotes or the validity mark.
    for (std::size_t pos; (pos = text.find(u"--")) != std::u16string::npos;)
        text.replace(pos, 2, u"**");
    // The comment is added to the control's own element, and earlier ones stay, so the element
    // collects one for each value sent at this level.
    getElement()->appendChild(getDOMDocument()->createComment(text.c_str()));
}

void XFEUIControl::refreshValue() {
    const std::u16string value = getValue();
    // An empty value is not sent here, whereas refreshIfChanged does send one, so that a control
    // whose value was cleared is emptied on the host too.
    if (!value.empty() && isFormControlType(getType()))
        emitValue(value);
    clearChangeFlags();
}

void XFEUIControl::refreshIfChanged() {
    if ((isValueChanged() || isBindingChanged()) && isFormControlType(getType()))
        emitValue(getValue());
    // Cleared even when nothing was sent, so that a later refresh reacts only to changes made
    // after this one.
    clearChangeFlags();
}

XFEInstanceBindable::Rebind XFEUIControl::needWhileValued() const {
    // The value binding would find: the node's once bound again.
    if (boundNode_ ? boundNode_->getValue().empty() : getValue().empty())
        return Rebind::NEEDED;
    // The larger of the two answers is taken, so the order of the Rebind enumerators matters: a
    // control with a value reports at least QUIET_NOW.
    return std::max(Rebind::QUIET_NOW, XFESingleNodeBindable::rebindNeed());
}

// A form control that names a ref or bind but finds no node, such as one with a ref that selects
// nothing, is reported as disabled. One with neither attribute is left alone, since it has no
// binding that could fail.
void XFEUIControl::bind() {
    XFESingleNodeBindable::bind();
    const bool hasBinding = !getRef().empty() || !AttrCollectionSingleNodeBind::getBind().empty();
    if (hasBinding && !getBoundNode() && isFormControlType(getType()))
        emitDisabled();
}

// Returns the flags to the defaults of an unbound control: writable, optional, valid and enabled.
// No records are queued, so the host is not told of this reset.
void XFEUIControl::resetBinding() {
    XFESingleNodeBindable::resetBinding();
    readonly_ = false;
    required_ = false;
    valid_ = true;
    enabled_ = true;
}

// clang-format off
void XFEUIControl::emitInvalid() { queue(ChangeInstruction::VALUE_IS_INVALID); valid_ = false; }
void XFEUIControl::emitValid() { queue(ChangeInstruction::VALUE_IS_VALID); valid_ = true; }
void XFEUIControl::emitReadonly() { queue(ChangeInstruction::SET_READONLY); readonly_ = true; }
void XFEUIControl::emitReadwrite() { queue(ChangeInstruction::SET_READWRITE); readonly_ = false; }
void XFEUIControl::emitRequired() { queue(ChangeInstruction::SET_REQUIRED); required_ = true; }
void XFEUIControl::emitOptional() { queue(ChangeInstruction::SET_OPTIONAL); required_ = false; }
void XFEUIControl::emitEnabled() { queue(ChangeInstruction::SET_ENABLED); enabled_ = true; }
// Also called by bind when no node is found, so this record can be queued without a disabled
// event.
void XFEUIControl::emitDisabled() { queue(ChangeInstruction::SET_DISABLED); enabled_ = false; }
// clang-format on

namespace {
// Looks at direct bindable children only and returns the first in their order, or null when there
// is none.
XFE *firstChildOfType(const std::vector<XFEInstanceBindable *> &children, XFEType type) {
    for (XFEInstanceBindable *child : children)
        if (child->getType() == type)
            return child;
    return nullptr;
}
} // namespace

// The record carries the id of the help element, not of the control. A control without a help
// child queues nothing.
void XFEUIControl::showHelp() {
    if (XFE *help = firstChildOfType(getBindableChildren(), TYPE_HELP); help && getXFormsDocument())
        getXFormsDocument()->addChange(
            new ChangeInstruction(ChangeInstruction::SHOW_HELP, help->getId(), false));
}

void XFEUIControl::showHint() {
    if (XFE *hint = firstChildOfType(getBindableChildren(), TYPE_HINT); hint && getXFormsDocument())
        getXFormsDocument()->addChange(
            new ChangeInstruction(ChangeInstruction::SHOW_HINT, hint->getId(), false));
}

// Acts only on events sent to this control itself. Without the phase check, an event on its way to
// or from a control nested inside would change this control's state as well.
void XFEUIControl::handleEvent(DOMEvent *event) {
    if (event->getPhase() != DOMEvent::AT_TARGET)
        return;
    logEvent(getHost(), u"XFEUIControl (Virtual)", event);
    const std::u16string &name = event->getName();
    // The names exclude one another, so at most one branch runs. The value branch calls
    // valueChanged instead of queuing a record here.
    if (name == events::INVALID)
        emitInvalid();
    else if (name == events::VALID)
        emitValid();
    else if (name == events::READONLY)
        emitReadonly();
    else if (name == events::READWRITE)
        emitReadwrite();
    else if (name == events::REQUIRED)
        emitRequired();
    else if (name == events::OPTIONAL)
        emitOptional();
    else if (name == events::ENABLED)
        emitEnabled();
    else if (name == events::DISABLED)
        emitDisabled();
    else if (name == events::VALUE_CHANGED)
        valueChanged();
    else if (name == events::HELP)
        showHelp();
    else if (name == events::HINT)
        showHint();
}

} // namespace xforms
