// Switch and case: initial choice, select and deselect handling, and the set-selected and
// set-unselected records the page uses to show one case at a time.
#include "xforms/controls/XFESwitch.h"

#include "xforms/common/EventNames.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/host/ChangeInstruction.h"
#include "xforms/host/HostPlatformInterface.h"

#include <algorithm>

namespace xforms {

namespace {

// The size test comes first because std::equal gets no end for expected and would otherwise read
// past it. Folding covers only A to Z, so "TRUE" equals "true", but "1" or a value with added
// spaces does not.
bool equalsIgnoringCase(const std::u16string &value, std::u16string_view expected) {
    return value.size() == expected.size() &&
           std::equal(value.begin(), value.end(), expected.begin(), [](char16_t a, char16_t b) {
               auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
               return lower(a) == lower(b);
           });
}

// An element without a document queues nothing.
void queueFor(XFE *element, int32_t type) {
    if (XFormsDocument *document = element->getXFormsDocument())
        document->addChange(new ChangeInstruction(type, element->getId(), false));
}

} // namespace

XFECase::XFECase(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                 HostPlatformInterface *host)
    : XFEUIControl(document, domDocument, element, host) {}

XFECase::~XFECase() {
    if (getHost())
        getHost()->log(u"XFECase", u"~XFECase called", LogLevel::DETAIL);
}

// Sets the flag directly rather than through setSelected, so a choice made in the markup queues no
// record.
void XFECase::finishInitialize() {
    selected_ = equalsIgnoringCase(readXFormsAttribute(getElement(), u"selected"), u"true");
}

void XFECase::initialize() {
    XFEUIControl::initialize();
    addEventListener(events::SELECT, this, false);
    addEventListener(events::DESELECT, this, false);
    // With any other parent, owningSwitch_ stays null, yet the listeners added above still let
    // events change this case's flag.
    XFEInstanceBindable *parent = getBindableParent();
    if (parent && parent->getType() == TYPE_SWITCH)
        owningSwitch_ = static_cast<XFESwitch *>(parent);
    else if (getHost())
        getHost()->log(u"XFECase", u"Case element appears to be a child of an element other than switch",
                       LogLevel::ERROR);
}

// Touches only this case: its siblings and the switch's current case stay as they are, so the old
// case needs its own deselect event.
void XFECase::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    queueFor(this, selected ? ChangeInstruction::SET_SELECTED : ChangeInstruction::SET_UNSELECTED);
}

void XFECase::handleEvent(DOMEvent *event) {
    XFEUIControl::handleEvent(event);
    // A select event bubbles, so one aimed at a case nested in this one's content must not select
    // this case as well.
    if (event->getPhase() != DOMEvent::AT_TARGET)
        return;
    logEvent(getHost(), u"XFECase", event);
    if (event->getName() == events::SELECT)
        setSelected(true);
    else if (event->getName() == events::DESELECT)
        setSelected(false);
}

XFESwitch::XFESwitch(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                     xercesc::DOMElement *element, HostPlatformInterface *host)
    : XFEUIControl(document, domDocument, element, host) {}

XFESwitch::~XFESwitch() {
    if (getHost())
        getHost()->log(u"XFESwitch", u"~XFESwitch called", LogLevel::DETAIL);
}

// Both initialize and addBindableChild can offer the same case, hence the duplicate test. A case
// without an id still joins cases_ and can be the initial choice, but selectCase searches
// casesById_ and will not find it.
void XFESwitch::addCase(XFECase *c) {
    if (std::find(cases_.begin(), cases_.end(), c) != cases_.end())
        return;
    cases_.push_back(c);
    // The qualified call gives the id attribute's text; the plain getId that queueFor uses gives
    // the number that records carry.
    const std::u16string id = c->AttrCollectionCommon::getId();
    if (!id.empty())
        casesById_[id] = c;
    else if (getHost())
        getHost()->log(u"XFESwitch", u"Switch has a case without an 'id'.  This won't work properly.",
                       LogLevel::WARNING);
}

void XFESwitch::initialize() {
    XFEUIControl::initialize();
    for (XFEInstanceBindable *child : getBindableChildren())
        if (child->getType() == TYPE_CASE)
            addCase(static_cast<XFECase *>(child));
    addEventListener(events::SELECT, this, false);
}

void XFESwitch::addBindableChild(XFEInstanceBindable *child) {
    XFEInstanceBindable::addBindableChild(child);
    if (child->getType() == TYPE_CASE)
        addCase(static_cast<XFECase *>(child));
}

// The cases' flags decide, and the first selected one wins. With b and c both marked, b is kept
// without a record and c queues set-unselected; cases already unselected queue nothing.
void XFESwitch::refreshValue() {
    currentCase_ = nullptr;
    for (XFECase *c : cases_) {
        if (!currentCase_ && c->isSelected())
            currentCase_ = c;
        else
            c->setSelected(false);
    }
    // With no case marked, the first becomes current, and its flag change queues set-selected.
    if (!currentCase_ && !cases_.empty()) {
        currentCase_ = cases_.front();
        currentCase_->setSelected(true);
    }
    if (currentCase_) {
        currentCaseId_ = currentCase_->AttrCollectionCommon::getId();
        xercesc::DOMElement *element = getElement();
        xercesc::DOMElement *caseElement = currentCase_->getElement();
        // Only a direct child is moved; a case wrapped in other markup stays in place. The second
        // test avoids inserting an element before itself.
        if (caseElement->getParentNode() == element && element->getFirstChild() != caseElement)
            element->insertBefore(caseElement, element->getFirstChild());
    }
    XFEUIControl::refreshValue();
}

void XFESwitch::refreshIfChanged() {
    // Queues directly because setSelected would drop an unchanged value.
    for (XFECase *c : cases_)
        if (c->isSelected())
            queueFor(c, ChangeInstruction::SET_SELECTED);
    XFEUIControl::refreshIfChanged();
}

// Updates only the switch's own record; the case sets its flag in its own handler. A target not
// found here, such as a case of a nested switch, leaves the current case unchanged.
void XFESwitch::selectCase(DOMEvent *event) {
    for (auto &[id, c] : casesById_) {
        if (static_cast<DOMEventTarget *>(c) == event->getTarget()) {
            currentCaseId_ = id;
            currentCase_ = c;
            return;
        }
    }
}

void XFESwitch::handleEvent(DOMEvent *event) {
    XFEUIControl::handleEvent(event);
    logEvent(getHost(), u"XFESwitch", event);
    // No phase test here, since select events reach the switch by bubbling from its cases.
    if (event->getName() == events::SELECT)
        selectCase(event);
}

} // namespace xforms
