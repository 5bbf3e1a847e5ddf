// Behaviour of the form controls: output's computed text, annotation text, items and their selected
// flags, the selection controls keeping node and items in step, and submit starting its submission.
#include "xforms/controls/XFEControls.h"

#include "xforms/common/EventNames.h"
#include "xforms/common/WideStringStream.h"
#include "xforms/common/XFormsException.h"
#include "xforms/controls/XFESubmission.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/host/ChangeInstruction.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"

#include <algorithm>
#include <memory>

using namespace xercesc;

namespace xforms {

// Keeps the shown text of form controls and the selected flags of items in step with the instance
// data. Binding and refresh carry values from a node towards the page, where changes are queued
// for the host; select and deselect events carry a choice back into the bound node. A selection
// control listens in the capturing phase, so it acts before the item the event is aimed at marks
// itself. A submit looks up its submission on refresh and needs that result when it is activated.
void XFEOutput::finishInitialize() {
    valueExpression_ = readXFormsAttribute(getElement(), u"value");
}

// Evaluates against the output's own context node, or the model's default one when it has none.
// Without a model the previous value stays.
void XFEOutput::compute() {
    XFEModel *model = getModel();
    if (!model)
        return;
    setComputedValue(model->evaluateString(
        this, valueExpression_, getContextNode() ? getContextNode() : model->getDefaultContextNode()));
}

void XFEOutput::bind() {
    XFEUIControl::bind();
    // A value found by the base binding wins; the expression is evaluated only when that left
    // nothing.
    if (getValue().empty() && !valueExpression_.empty())
        compute();
    if (getValue().empty())
        getHost()->log(u"XFEOutput",
                       u"output element could not resolve display content at instance binding - possibly a "
                       u"computed value?",
                       LogLevel::OPERATIONS);
}

XFEInstanceBindable::Rebind XFEOutput::rebindNeed() const {
    // Without a value the expression is evaluated, or the lack of one logged.
    return valueExpression_.empty() ? needWhileValued() : Rebind::NEEDED;
}

void XFEOutput::refreshValue() {
    // Computing comes first, so that the base refresh and showInParent work with the new text.
    if (getValueKind() == COMPUTED && !valueExpression_.empty())
        compute();
    XFEUIControl::refreshValue();
    showInParent();
}

void XFEOutput::refreshIfChanged() {
    if (getValueKind() == COMPUTED && !valueExpression_.empty())
        compute();
    XFEUIControl::refreshIfChanged();
    showInParent();
}

// Tells the parent only when the text differs from what it was last told, so repeated refreshes
// with the same value cost it nothing.
void XFEOutput::showInParent() {
    XFEInstanceBindable *parent = getBindableParent();
    if (!parent)
        return;
    std::u16string value = getValue();
    if (value == shownInParent_)
        return;
    // Recorded before the call, so that a nested call with the same value stops at the comparison
    // above.
    shownInParent_ = std::move(value);
    parent->contentOutputChanged();
}

// Text sources in order of rank: a bound value ends the search, otherwise the element's own text
// is read, and non-empty text from src then replaces it. If src yields nothing, the element's text
// remains.
void XFEAnnotation::bind() {
    XFEUIControl::bind();
    if (!getValue().empty())
        return;
    readShownText();
    const std::u16string src = getElement()->getAttribute(u"src");
    if (src.empty())
        return;
    HostPlatformInterface *host = getHost();
    XFEModel *model = getModel();
    try {
        // The source only shows whether the address resolves; the text itself comes from readText
        // below.
        std::unique_ptr<InputSource> source(host->resolveEntity(u"", src.c_str()));
        if (!source) {
            host->logString(u"XFEAnnotation",
                            u"Annotation element " + std::u16string(getElement()->getNodeName()) +
                                u" could not retrieve text from URL " + src,
                            LogLevel::ERROR);
            if (model)
                model->dispatchEvent(events::LINK_ERROR);
            return;
        }
        const std::u16string text = host->readText(src.c_str());
        if (!text.empty()) {
            setLiteralValue(text);
            host->logString(u"XFEAnnotation", u"Retrieved text \"" + text + u"\" for message from URL " + src,
                            LogLevel::RETRIEVAL);
        }
    } catch (const XFormsException &) {
        // Engine exceptions go on to the caller; any other failure becomes a link error event, and
        // binding continues.
        throw;
    } catch (...) {
        if (model)
            model->dispatchEvent(events::LINK_ERROR);
    }
}

void XFEAnnotation::refreshValue() {
    XFEUIControl::refreshValue();
    // Remembers what this refresh showed, so that contentOutputChanged emits only a later
    // difference.
    reported_ = getValue();
}

void XFEAnnotation::contentOutputChanged() {
    if (getValueKind() != ELEMENT_TEXT)
        return; // a bound value or the text behind src shows no output
    // A binding pass may have read the new text already; what counts is what was shown.
    value_ = shownText(getElement());
    if (value_ == reported_)
        return;
    reported_ = value_;
    emitValue(value_);
}

// Reads the element's text before the base binding, and only while there is no value yet.
void XFEValue::bind() {
    if (getValue().empty())
        readElementText();
    XFEUIControl::bind();
}

void XFEItem::initialize() {
    XFEUIControl::initialize();
    addEventListener(events::SELECT, this, false);
    addEventListener(events::DESELECT, this, false);
    std::vector<XFE *> values = getChildrenOfType(TYPE_VALUE);
    if (values.size() > 1)
        getHost()->log(u"XFEItem", u"Item has multiple values.  Defaulting to the first.", LogLevel::WARNING);
    else if (values.empty())
        getHost()->log(u"XFEItem", u"Item has no values.  Defaulting to text content.", LogLevel::WARNING);
    // With several value children the first counts. A null here makes getValue fall back to the
    // item's own value.
    valueChild_ = values.empty() ? nullptr : dynamic_cast<XFEUIControl *>(values.front());
}

std::u16string XFEItem::getValue() const {
    return valueChild_ ? valueChild_->getValue() : XFEUIControl::getValue();
}

// Queues an instruction only on a real change, so callers may set the same state repeatedly
// without repeating it to the host.
void XFEItem::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    queue(selected ? ChangeInstruction::SET_SELECTED : ChangeInstruction::SET_UNSELECTED);
}

void XFEItem::handleEvent(DOMEvent *event) {
    const std::u16string &name = event->getName();
    // Only events aimed at this item change its flag, and they end here without reaching the base
    // handler.
    if (event->getPhase() == DOMEvent::AT_TARGET && (name == events::SELECT || name == events::DESELECT)) {
        logEvent(getHost(), u"XFEItem", event);
        setSelected(name == events::SELECT);
        event->preventDefault();
        return;
    }
    XFEUIControl::handleEvent(event);
}

void XFESelect1::initialize() {
    XFEUIControl::initialize();
    // Capturing listeners let the control see an event on its way down to an item.
    addEventListener(events::SELECT, this, true);
    addEventListener(events::DESELECT, this, true);
}

// Searches all descendants, so items nested in choices or itemsets are found too. The pointers are
// borrowed, and each item is told which control it belongs to.
void XFESelect1::collectItems() {
    items_.clear();
    for (XFE *e : getDescendantsOfType(TYPE_ITEM))
        if (auto *item = dynamic_cast<XFEItem *>(e)) {
            items_.push_back(item);
            item->setOwningSelect(this);
        }
    // The current item may have left with a removed itemset item.
    if (std::find(items_.begin(), items_.end(), current_) == items_.end())
        current_ = nullptr;
}

// If several items share the value, all of them are selected and current_ ends as the last one.
void XFESelect1::syncItems() {
    const std::u16string value = getValue();
    for (XFEItem *item : items_) {
        const bool match = item->getValue() == value;
        item->setSelected(match);
        if (match)
            current_ = item;
    }
}

// Touches only items whose flag disagrees with the value. current_ moves only to an item newly
// selected here.
void XFESelect1::valueChanged() {
    const std::u16string value = getValue();
    for (XFEItem *item : items_) {
        if (item->getValue() != value && item->isSelected()) {
            item->setSelected(false);
        } else if (item->getValue() == value && !item->isSelected()) {
            item->setSelected(true);
            current_ = item;
        }
    }
}

void XFESelect1::bind() {
    XFEUIControl::bind();
    // The list is kept across bindings until resetBinding empties it.
    if (items_.empty())
        collectItems();
    if (!getValue().empty())
        syncItems();
}

void XFESelect1::refreshValue() {
    XFEUIControl::refreshValue();
    // Unlike bind, this also runs for an empty value, which unselects every item whose own value
    // is not empty.
    syncItems();
}

void XFESelect1::refreshIfChanged() {
    // With neither value nor binding changed, the items are not compared at all.
    if (!isValueChanged() && !isBindingChanged())
        return;
    syncItems();
    XFEUIControl::refreshIfChanged();
}

void XFESelect1::resetBinding() {
    XFEUIControl::resetBinding();
    // Drops the borrowed pointers, so that the next bind collects the items afresh.
    items_.clear();
    current_ = nullptr;
}

void XFESelect1::handleEvent(DOMEvent *event) {
    XFEUIControl::handleEvent(event);
    logEvent(getHost(), u"XFESelect1", event);
    if (event->getPhase() != DOMEvent::CAPTURING)
        return;
    if (event->getName() == events::SELECT)
        handleSelect(event);
    else if (event->getName() == events::DESELECT)
        handleDeselect(event);
}

// Returns null, after logging, when the event is aimed at something other than an item. The caller
// decides what follows: a select reports out of range, a deselect does nothing.
XFEItem *XFESelect1::targetItem(DOMEvent *event, const char16_t *failure) {
    auto *xfe = dynamic_cast<XFE *>(event->getTarget());
    auto *item = xfe && xfe->getType() == TYPE_ITEM ? dynamic_cast<XFEItem *>(xfe) : nullptr;
    if (!item)
        getHost()->log(u"XFESelect1", failure, LogLevel::ERROR);
    return item;
}

void XFESelect1::handleSelect(DOMEvent *event) {
    XFEItem *item = targetItem(event, u"Could not resolve item for select handling");
    if (!item) {
        dispatchEvent(events::OUT_OF_RANGE);
        return;
    }
    // Choosing the current item again neither deselects it nor writes the node.
    if (item == current_)
        return;
    // With A current and B chosen, A is sent a deselect, which passes through handleDeselect and
    // sets current_ to null. Hence B may be stored only afterwards.
    if (current_)
        current_->dispatchEvent(events::DESELECT);
    current_ = item;
    if (getBoundNode())
        getBoundNode()->setValue(item->getValue());
}

// Clears the flag and current_ but leaves the node alone; when another item is chosen,
// handleSelect writes its value.
void XFESelect1::handleDeselect(DOMEvent *event) {
    XFEItem *item = targetItem(event, u"Could not resolve item for deselect handling");
    if (item && item == current_) {
        item->setSelected(false);
        current_ = nullptr;
    }
}

namespace {
void appendToken(std::u16string &list, const std::u16string &token) {
    if (!list.empty())
        list += u' ';
    list += token;
}
} // namespace

// Matches whole tokens: "a c" selects the items a and c. An item whose value is empty or contains
// white space never matches.
void XFESelect::syncItems() {
    const std::vector<std::u16string> values = splitOnWhitespace(getValue());
    for (XFEItem *item : items_) {
        const std::u16string v = item->getValue();
        item->setSelected(std::find(values.begin(), values.end(), v) != values.end());
    }
}

void XFESelect::refreshIfChanged() {
    if (!isValueChanged() && !isBindingChanged())
        return;
    // Queued directly because setSelected stays silent when a flag has not changed; here the host
    // gets the state of each item again.
    for (XFEItem *item : items_)
        queue(item->isSelected() ? ChangeInstruction::SET_SELECTED : ChangeInstruction::SET_UNSELECTED);
    XFEUIControl::refreshIfChanged();
}

void XFESelect::handleSelect(DOMEvent *event) {
    XFEItem *item = targetItem(event, u"Could not resolve item for select handling");
    if (!item) {
        dispatchEvent(events::OUT_OF_RANGE);
        return;
    }
    // An item already selected must not add its value a second time.
    if (item->isSelected())
        return;
    // Values are joined by single spaces, without a space before the first.
    std::u16string value = getValue();
    // Node value "a" and item b give "a b". The item's flag is not set here; the item sets it when
    // the event reaches it.
    appendToken(value, item->getValue());
    if (getBoundNode())
        getBoundNode()->setValue(value);
}

void XFESelect::handleDeselect(DOMEvent *event) {
    XFEItem *item = targetItem(event, u"Could not resolve item for deselect handling");
    if (!item)
        return;
    // The list is rebuilt from the items instead of cutting out one token. With a, b and c
    // selected, deselecting b gives "a c". The result follows item order, and tokens that match no
    // item are dropped.
    std::u16string value;
    for (XFEItem *other : items_)
        if (other != item && other->isSelected())
            appendToken(value, other->getValue());
    if (getBoundNode())
        getBoundNode()->setValue(value);
}

void XFESubmit::initialize() {
    XFEUIControl::initialize();
    addEventListener(events::DOM_ACTIVATE, this, false);
}

void XFESubmit::finishInitialize() {
    submissionId_ = readXFormsAttribute(getElement(), u"submission");
    if (submissionId_.empty())
        getHost()->log(u"XFESubmit", u"Error, submit element without submission attribute", LogLevel::ERROR);
}

void XFESubmit::refreshValue() {
    XFEUIControl::refreshValue();
    // Looked up by id on each refresh; a null result is kept and makes activate fail.
    submission_ = getModel() ? getModel()->getSubmission(submissionId_) : nullptr;
    if (!submission_)
        getHost()->log(u"XFESubmit", u"Cannot properly initialize submit - cannot find relevant submission",
                       LogLevel::ERROR);
}

void XFESubmit::handleEvent(DOMEvent *event) {
    XFEUIControl::handleEvent(event);
    // Requiring the target phase keeps activations that bubble up from child elements from
    // submitting.
    if (event->getPhase() == DOMEvent::AT_TARGET && event->getName() == events::DOM_ACTIVATE)
        activate();
}

void XFESubmit::activate() {
    if (submission_) {
        getHost()->log(u"XFESubmit", u"Processing xforms-submit dispatch ", LogLevel::RETRIEVAL);
        submission_->dispatchEvent(events::SUBMIT);
        return;
    }
    getHost()->log(u"XFESubmit", u"Submit not initialized - cannot process submission ", LogLevel::ERROR);
    const std::u16string failure =
        u"Submission element not found: " +
        attributeFault(this, u"submission",
                       u"the model has no submission with the id '" + submissionId_ + u"'");
    // Without a model there is nothing to raise the exception through, so it is thrown directly.
    if (!getModel())
        throw XFormsException(failure, XFormsException::BINDING);
    getModel()->raiseBindingException(failure);
}

} // namespace xforms

namespace xforms {

// Maps a type code to a new element object. Codes that share a class pass their type on, and a
// code not listed, such as TYPE_REPEAT, gives null, which the caller must expect.
XFE *createControlElement(XFormsDocument *document, DOMDocument *domDocument, DOMElement *element,
                          HostPlatformInterface *host, XFEType type) {
    switch (type) {
    case TYPE_INPUT:
    case TYPE_SECRET:
    case TYPE_TEXTAREA:
    case TYPE_TRIGGER:
        return new XFEValueControl(document, domDocument, element, host, type);
    case TYPE_OUTPUT:
        return new XFEOutput(document, domDocument, element, host);
    case TYPE_LABEL:
    case TYPE_HELP:
    case TYPE_HINT:
    case TYPE_ALERT:
        return new XFEAnnotation(document, domDocument, element, host, type);
    case TYPE_VALUE:
        return new XFEValue(document, domDocument, element, host);
    case TYPE_ITEM:
        return new XFEItem(document, domDocument, element, host);
    case TYPE_SELECT1:
        return new XFESelect1(document, domDocument, element, host);
    case TYPE_SELECT:
        return new XFESelect(document, domDocument, element, host);
    case TYPE_CHOICES:
        return new XFEChoices(document, domDocument, element, host);
    case TYPE_GROUP:
        return new XFEGroup(document, domDocument, element, host);
    case TYPE_SUBMIT:
        return new XFESubmit(document, domDocument, element, host);
    case TYPE_SUBMISSION:
        return new XFESubmission(document, domDocument, element, host);
    default:
        return nullptr;
    }
}

} // namespace xforms
