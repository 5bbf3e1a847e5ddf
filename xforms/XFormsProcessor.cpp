// Facade operations: page construction, start-up events, page events and value updates with the
// recompute that follows, change-list logging and event traces.
#include "xforms/XFormsProcessor.h"

#include "xforms/XFormsDocumentFactory.h"
#include "xforms/binding/XFEUIControl.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/common/XFormsRuntime.h"
#include "xforms/common/XMLEscape.h"
#include "xforms/controls/XFERepeat.h"
#include "xforms/document/PageParser.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFEInstanceBindable.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/events/XFormsEventHelper.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/SavedDataOwner.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/model/XFEModel.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/XMLException.hpp>

using namespace xercesc;

namespace xforms {

namespace {
const char16_t *SOURCE = u"XFormsProcessor";
// Values of secret controls never reach logs or traces.
const char16_t *MASKED_VALUE = u"********";
} // namespace

// Takes failures of three Xerces exception types, though the log line names only SAX. It returns
// the exception instead of throwing it, so each handler in the constructor visibly ends in a
// throw.
XFormsException XFormsProcessor::parseFailure(const XMLCh *message) {
    // The library's message may be null, and a string must not be built from a null pointer; a
    // null becomes an empty message.
    std::u16string m = message ? message : u"";
    host_->logString(SOURCE, u"Caught SAX parsing exception in XFormsProcessor() with message " + m,
                     LogLevel::ERROR);
    return XFormsException(m, XFormsException::PARSE);
}

// Leaves the constructor only with a complete document or an XFormsException for whatever goes
// wrong inside the try. If it throws, the destructor does not run; the members built so far are
// destroyed in reverse order of declaration, so document_ still goes before parser_. The host is
// kept as a plain pointer and must outlive the processor, whose destructor logs through it.
XFormsProcessor::XFormsProcessor(const std::u16string &pageUrl, HostPlatformInterface *host)
    : host_(host), pageUrl_(pageUrl) {
    host_->log(SOURCE, u"Initializing XFormsProcessor", LogLevel::OPERATIONS);
    initializeXFormsRuntime();
    try {
        construct();
    } catch (const XFormsException &e) {
        host_->logString(
            SOURCE, u"Caught exception with message " + e.getMessage() + u" while constructing document ",
            LogLevel::ERROR);
        // Rethrown unchanged, so the code set where the failure arose reaches the caller; the
        // handlers below have to pick a code themselves.
        throw;
    } catch (const HostPlatformException &e) {
        host_->logString(SOURCE,
                         u"Caught platform exception in XFormsProcessor() with message " + e.getMessage(),
                         LogLevel::ERROR);
        throw XFormsException(e.getMessage(), XFormsException::HOST);
    } catch (const SAXException &e) {
        throw parseFailure(e.getMessage());
    } catch (const XMLException &e) {
        throw parseFailure(e.getMessage());
    } catch (const DOMException &e) {
        throw parseFailure(e.getMessage());
    } catch (...) {
        host_->log(SOURCE, u"Caught unknown exception in XFormsProcessor()", LogLevel::ERROR);
        throw XFormsException(u"XForms parse failed (unknown)", XFormsException::PARSE);
    }
}

// The steps build on each other: parse the page, check that it has a root, normalize the tree,
// create the element objects on it, then register the models and listen on them. Failures are
// thrown as they come and translated by the constructor.
void XFormsProcessor::construct() {
    parser_ = std::make_unique<PageParser>(host_);
    {
        // The input source belongs to this block: it has to live through parsePage and is freed
        // right after it.
        std::unique_ptr<InputSource> page(host_->resolveEntity(u"", pageUrl_.c_str()));
        // A null source is reported as a platform failure, which the constructor turns into the
        // code HOST rather than PARSE.
        if (!page)
            throw HostPlatformException(u"The host returned no document for " + pageUrl_);
        parser_->parsePage(*page);
    }
    DOMDocument *doc = parser_->getDocument();
    if (!doc || !doc->getDocumentElement())
        throw XFormsException(u"XForms parse failed (no document element)", XFormsException::PARSE);
    // Joins adjacent text nodes and drops empty ones. This comes before the element objects are
    // made, so they are built on the final set of nodes.
    doc->normalize();
    // The catalog is passed in so that the document can create objects of classes it does not know
    // itself. The line data is taken from the parser only now, after the parse.
    document_ = std::make_unique<XFormsDocument>(doc, host_, false, engineElements(), parser_->takeLines());

    bool anonymous = false;
    for (XFE *m : document_->getElementsByType(TYPE_MODEL)) {
        auto *model = static_cast<XFEModel *>(m);
        // The qualified call picks the id attribute, a string; the element's plain getId() is the
        // number that page events use as their target.
        std::u16string key = model->AttrCollectionCommon::getId();
        if (key.empty()) {
            if (anonymous)
                host_->log(SOURCE, u"Warning, multiple models declared without ID's", LogLevel::WARNING);
            anonymous = true;
            key = u"default";
        }
        // A model without an id is filed under "default": a page with one model called "a" and one
        // without an id gives the keys "a" and "default". These keys also name the models in the
        // event log.
        models_[key] = model;
        // The listeners are in place before finishConstruction runs, so a failure event sent to a
        // model from there already reaches handleEvent and can end the construction.
        for (const char16_t *name : {events::LINK_ERROR, events::LINK_EXCEPTION, events::BIND_EXCEPTION,
                                     events::COMPUTE_EXCEPTION, events::SUBMIT_ERROR})
            model->addEventListener(name, this, false);
    }
    document_->finishConstruction();
}

XFormsProcessor::~XFormsProcessor() {
    host_->log(SOURCE, u"~XFormsProcessor called", LogLevel::DETAIL);
    // The element objects were built on the DOM document that came from the parser, so they must
    // be gone before the parser is.
    document_.reset();
    parser_.reset();
}

// Opens each call that produces a change list: start, notifyEvent and updateControlValue. Clearing
// here means the list holds one call's changes only, and the integration has to read it before
// making the next such call.
void XFormsProcessor::beginCall() {
    document_->clearChangeList();
    document_->beginPageEvent();
    // Failures recorded during an earlier call belong to that call.
    document_->getEventHelper()->clearExceptions();
}

void XFormsProcessor::dispatchToModels(const char16_t *name) {
    // The map is sorted by key, so models get the event in the order of their ids, not in document
    // order.
    for (auto &[key, model] : models_) {
        if (host_->isLogLevel(LogLevel::EVENTS))
            host_->logString(SOURCE, u"Firing event " + std::u16string(name) + u" on model ID = " + key,
                             LogLevel::EVENTS);
        model->dispatchEvent(name);
    }
}

// Returns true or throws; there is no false result. A failure event that a model sends during
// start-up arrives in handleEvent, which raises most of them as exceptions.
bool XFormsProcessor::start() {
    host_->log(SOURCE, u"start() called", LogLevel::OPERATIONS);
    beginCall();
    // Must precede the construct event, so that the instance already has its saved data when the
    // models are told to construct themselves.
    placeSavedData();
    // Each event goes to all models before the next event starts: with two models, both get
    // construct before either gets construct-done.
    dispatchToModels(events::MODEL_CONSTRUCT);
    dispatchToModels(events::MODEL_CONSTRUCT_DONE);
    dispatchToModels(events::READY);
    {
        WideStringStream &s = host_->beginLog(SOURCE, 0, LogLevel::PROGRESS);
        s << u"Initialization succeeded, queued " << document_->getChangeList().size()
          << u" instructions from document";
    }
    logChangeList(LogLevel::EVENTS);
    writeTrace(events::TARVEX_START, 0, nullptr);
    if (host_->isLogLevel(LogLevel::TRACE))
        document_->saveMasterDocuments();
    return true;
}

// Finding no saved data is the normal case of a fresh form and changes nothing. Once the host does
// supply a document, it must have a root element and an instance to go to; otherwise start fails
// with the code LINK instead of showing the form without the user's data.
void XFormsProcessor::placeSavedData() {
    DOMDocument *loaded = nullptr;
    try {
        loaded = host_->loadSavedInstance();
    } catch (const HostPlatformException &e) {
        host_->logString(SOURCE, u"The saved data could not be read: " + e.getMessage(), LogLevel::ERROR);
        throw XFormsException(u"The saved data could not be read: " + e.getMessage(), XFormsException::LINK);
    }
    if (!loaded)
        return;
    // Xerces documents are freed by release(), not delete. The guard covers the throws below,
    // until the document is handed on.
    std::unique_ptr<DOMDocument, void (*)(DOMDocument *)> saved(loaded, [](DOMDocument *d) { d->release(); });
    if (!saved->getDocumentElement())
        throw XFormsException(u"The saved data hold no element", XFormsException::LINK);
    std::vector<XFEInstance *> instances;
    for (XFE *e : document_->getElementsByType(TYPE_INSTANCE))
        instances.push_back(static_cast<XFEInstance *>(e));
    std::vector<std::u16string> named;
    // The save actions of the page, wherever they stand, tell which instance a save keeps.
    DOMNodeList *saves = document_->getDOMDocument()->getElementsByTagNameNS(CLIENT_NAMESPACE, u"save");
    // An absent or empty instanceName names no instance and is skipped; the others are collected
    // in document order, repeats included.
    for (XMLSize_t i = 0; i < saves->getLength(); ++i)
        if (const XMLCh *name =
                static_cast<DOMElement *>(saves->item(i))->getAttributeNS(CLIENT_NAMESPACE, u"instanceName");
            name && *name)
            named.emplace_back(name);
    XFEInstance *owner = savedDataOwner(instances, *saved->getDocumentElement(), named);
    if (!owner)
        throw XFormsException(u"The form has no instance for its saved data", XFormsException::LINK);
    host_->logString(SOURCE,
                     u"The saved data take the place of instance " + owner->AttrCollectionCommon::getId(),
                     LogLevel::PROGRESS);
    // Ownership passes to the instance here; the guard is empty afterwards and frees nothing.
    owner->setSavedData(saved.release());
}

// Dispatches a page event and then brings the target's model up to date. An unknown target returns
// before beginCall, so the previous change list stays in place. A failed dispatch returns after
// it, without recompute, log of changes or trace.
bool XFormsProcessor::notifyEvent(int32_t target, const std::u16string &name) {
    {
        WideStringStream &s = host_->beginLog(SOURCE, 0, LogLevel::EVENTS);
        s << u"Notification event " << name << u" received for target " << target;
    }
    XFE *element = document_->getElementById(target);
    if (!element) {
        WideStringStream &s = host_->beginLog(SOURCE, 0, LogLevel::ERROR);
        s << u"Cannot lookup element for target ID " << target;
        return false;
    }
    beginCall();
    if (!document_->dispatchNotification(element, name))
        return false;

    // Single-node-bound elements have a model and the single-node binding attributes.
    auto *bindable = dynamic_cast<XFEInstanceBindable *>(element);
    // Both casts must succeed: an element that is bindable but lacks the single-node attributes
    // counts as having no model. The recompute is then skipped, yet the call still succeeds.
    XFEModel *model =
        bindable && dynamic_cast<AttrCollectionSingleNodeBind *>(element) ? bindable->getModel() : nullptr;
    if (model) {
        // Focus events are frequent and mostly change nothing. One that leaves the change list
        // empty and the model with nothing to recalculate skips the refresh; if a handler queued
        // even one change, the refresh runs. Other events refresh in either case.
        bool focus = name == events::DOM_FOCUS_IN || name == events::DOM_FOCUS_OUT;
        if (model->needsRecalculate()) {
            // The order matters: validity is judged on the recalculated values, and the refresh
            // then shows the outcome of both.
            model->dispatchRecalculate();
            model->dispatchRevalidate();
            model->dispatchRefresh();
        } else if (!focus || !document_->getChangeList().empty()) {
            model->dispatchRefresh();
        }
    } else {
        host_->log(SOURCE, u"Event target does not seem to be node bindable - skipping recompute",
                   LogLevel::WARNING);
    }
    {
        WideStringStream &s = host_->beginLog(SOURCE, 0, LogLevel::PROGRESS);
        s << u"Notification event " << name << u" succeeded, queued " << document_->getChangeList().size()
          << u" instructions from document";
    }
    logChangeList(LogLevel::EVENTS);
    writeTrace(name, target, nullptr);
    return true;
}

// Stores what the user entered, then recomputes and refreshes. Unlike notifyEvent it opens the
// call before it checks the target, so an unknown target still drops the earlier changes. A
// refused value is no failure: the call goes on and returns true.
bool XFormsProcessor::updateControlValue(int32_t target, const std::u16string &value) {
    XFE *element = document_->getElementById(target);
    // The two branches differ in type, so the conditional makes a new string, which the reference
    // keeps alive to the end of the method. Log lines and the trace must use this one, never the
    // raw value.
    const std::u16string &shown = element && element->getType() == TYPE_SECRET ? MASKED_VALUE : value;
    {
        WideStringStream &s = host_->beginLog(SOURCE, 0, LogLevel::EVENTS);
        s << u"Updated form control value " << shown << u" received for target " << target;
    }
    beginCall();
    if (!element) {
        WideStringStream &s = host_->beginLog(SOURCE, 0, LogLevel::ERROR);
        s << u"Cannot lookup element for target ID " << target;
        return false;
    }
    // The control keeps the value as plain text; it is escaped only where it is written into markup.
    auto *bindable = dynamic_cast<XFEInstanceBindable *>(element);
    auto *control = dynamic_cast<XFEUIControl *>(element);
    InstanceNode *node = control ? control->getBoundNode() : nullptr;
    if (node && (node->isReadonly() || !node->isRelevant())) {
        // The page may not change such a node: the value shown is put back.
        host_->log(SOURCE, u"Value refused: the control's node is readonly or not relevant",
                   LogLevel::WARNING);
        // Without this record the page would go on showing the rejected entry, since the node
        // itself did not change. The document owns the queued instruction.
        document_->addChange(new ChangeInstruction(ChangeInstruction::SET_VALUE, target, node->getValue()));
    } else if (control) {
        control->setValue(value);
    }
    XFEModel *model = bindable ? bindable->getModel() : nullptr;
    if (model && control && control->getValueKind() == XFESingleNodeBindable::BOUND_NODE &&
        model->needsRecalculate()) {
        // Reached only for a control bound to a node, and only when the model has something to
        // recalculate; the refresh below needs just a model.
        model->dispatchRecalculate();
        model->dispatchRevalidate();
    }
    if (model)
        model->dispatchRefresh();
    if (host_->isLogLevel(LogLevel::TRACE))
        document_->saveMasterDocuments();
    {
        WideStringStream &s = host_->beginLog(SOURCE, 0, LogLevel::PROGRESS);
        s << u"Update value to " << shown << u" succeeded, queued " << document_->getChangeList().size()
          << u" instructions from document";
    }
    logChangeList(LogLevel::EVENTS);
    writeTrace(events::TARVEX_FORM_CONTROL_CHANGED, target, &shown);
    return true;
}

const std::vector<ChangeInstruction *> &XFormsProcessor::getChangeList() const {
    return document_->getChangeList();
}

// Second half of a removal: the change list tells the page to drop an item, and this call then
// destroys the item's objects. It has to run before the next call clears the list.
void XFormsProcessor::applyRemoveNodeChanges() {
    if (!document_->hasPendingRemovals())
        return;
    // Reset before the walk, so a second call on the same list returns at once instead of looking
    // up items already destroyed.
    document_->clearPendingRemovals();
    // This walks the live list, so nothing called from the loop may add or clear changes.
    for (ChangeInstruction *c : document_->getChangeList()) {
        if (c->getType() != ChangeInstruction::REMOVENODE)
            continue;
        {
            WideStringStream &s = host_->beginLog(SOURCE, 0, LogLevel::RETRIEVAL);
            s << u"Processing remove node on target " << c->getTarget() << u" and index " << c->getIndex();
        }
        XFE *group = document_->getElementById(c->getTarget());
        if (!group || group->getType() != TYPE_REPEAT_CHILD_GROUP) {
            const char16_t *text = u"Attempt to remove a child from a node other than a repeatChildGroup";
            host_->log(SOURCE, text, LogLevel::ERROR);
            throw XFormsException(text, XFormsException::NOT_REPEAT_ITEM);
        }
        // The type check above is what makes this cast valid. The repeat, not the processor,
        // destroys its item.
        auto *item = static_cast<XFERepeatItem *>(group);
        item->getRepeat()->destroyRemovedItem(item);
    }
}

XFE *XFormsProcessor::getElementById(int32_t id) const {
    return document_->getElementById(id);
}

DOMDocument *XFormsProcessor::getDocument() const {
    return parser_ ? parser_->getDocument() : nullptr;
}

void XFormsProcessor::finish() {
    host_->log(SOURCE, u"finish() called", LogLevel::OPERATIONS);
    dispatchToModels(events::MODEL_DESTRUCT);
}

// Turns the models' failure events into exceptions with a matching code. A submit error is only
// logged, so the form stays usable, and a link error passes all the tests below and ends as a log
// entry too.
void XFormsProcessor::handleEvent(DOMEvent *event) {
    logEvent(host_, SOURCE, event);
    host_->log(SOURCE, u"XForms Processor event listener caught a fatal error", LogLevel::ERROR);
    const std::u16string &name = event->getName();
    if (name == events::SUBMIT_ERROR) {
        host_->log(SOURCE, u"XFormsProcessor ignoring xforms-submit-error event", LogLevel::PROGRESS);
        return;
    }
    if (name == events::BIND_EXCEPTION) {
        // The page holds what failed and where, when the element that failed said.
        const std::u16string failure = document_ ? document_->takeBindingFailure() : std::u16string();
        throw XFormsException(failure.empty() ? name : name + u": " + failure, XFormsException::BINDING);
    }
    if (name == events::LINK_EXCEPTION) {
        // Which document failed to load, and why, the model knows.
        auto *model = dynamic_cast<XFEModel *>(event->getTarget());
        // The cast gives null when the target is not a model; the message is then the bare event
        // name.
        const std::u16string failure = model ? model->takeLinkFailure() : std::u16string();
        throw XFormsException(failure.empty() ? name : name + u", failed to load " + failure,
                              XFormsException::LINK);
    }
    if (name == events::COMPUTE_EXCEPTION) {
        // The event says only that a computation failed; the model knows which and why.
        auto *model = dynamic_cast<XFEModel *>(event->getTarget());
        const std::u16string failure = model ? model->takeComputeFailure() : std::u16string();
        // A failure text equal to the event name adds nothing, so it is not appended a second
        // time.
        throw XFormsException(failure.empty() || failure == name ? name : name + u": " + failure,
                              XFormsException::COMPUTE);
    }
}

// The change list as logs and traces show it: the value a set-value record carries for a secret
// control is replaced by the mask.
std::vector<std::unique_ptr<ChangeInstruction>> XFormsProcessor::maskedChangeList() const {
    // Builds copies because the originals must keep the real value for the page. Order and length
    // match the change list, so an index in the log is the index in the list.
    std::vector<std::unique_ptr<ChangeInstruction>> out;
    for (ChangeInstruction *c : document_->getChangeList()) {
        XFE *target = document_->getElementById(c->getTarget());
        if (c->getType() == ChangeInstruction::SET_VALUE && target && target->getType() == TYPE_SECRET)
            out.push_back(std::make_unique<ChangeInstruction>(c->getType(), c->getTarget(), MASKED_VALUE));
        else
            out.push_back(std::make_unique<ChangeInstruction>(*c));
    }
    return out;
}

void XFormsProcessor::logChangeList(LogLevel level) {
    // Checked first, so that the list is not copied and formatted when nobody reads it.
    if (!host_->isLogLevel(level))
        return;
    WideStringStream &s = host_->beginLog(SOURCE, 1, level);
    s << u"Change Instructions: " << u"\n";
    const auto list = maskedChangeList();
    for (size_t i = 0; i < list.size(); ++i) {
        s << i << u": " << list[i]->toString() << u"\n";
        if (XFE *target = document_->getElementById(list[i]->getTarget()))
            s << u"\t\t[ target = " << target->getElement()->getNodeName() << u" ]" << u"\n";
        else
            s << u"\t\t[ cannot resolve target - unrolled repeat? ]" << u"\n";
        s << u"\n";
    }
    if (list.empty())
        s << u"\t[ No Change ]" << u"\n";
}

// Writes two files at trace level: the document source, and an XML record of the event with the
// changes it caused. The caller passes newValue already masked; the changes are masked here.
void XFormsProcessor::writeTrace(const std::u16string &eventName, int32_t target,
                                 const std::u16string *newValue) {
    if (!host_->isLogLevel(LogLevel::TRACE))
        return;
    std::u16string sourceFile = document_->saveSource(false);
    WideStringStream t;
    t << u"<?xml version='1.0' encoding='iso-8859-1'?>" << u"\n";
    t << u"<!-- Event " << eventName;
    // Target 0 stands for no element, as start passes it; the record then has no target attribute.
    if (target != 0) {
        t << u" to target " << target << u" ";
        if (XFE *e = document_->getElementById(target))
            t << u"(" << e->getElement()->getNodeName() << u")";
    }
    t << u" -->" << u"\n";
    t << u"<xfp";
    if (target != 0)
        t << u" target='" << target << u"'";
    // The limit 0xFF fits the encoding declared in the first line, iso-8859-1, whose last
    // character has that code.
    t << u" event='" << escapeXml(eventName, 0xFF) << u"'";
    if (newValue && eventName == events::TARVEX_FORM_CONTROL_CHANGED)
        t << u" newvalue='" << escapeXml(*newValue, 0xFF) << u"'";
    t << u">" << u"\n";
    // Holds plain pointers into the masked copies, so those copies must stay alive until the XML
    // has been written.
    std::vector<ChangeInstruction *> shown;
    const auto masked = maskedChangeList();
    for (const auto &c : masked)
        shown.push_back(c.get());
    t << changeListToXml(shown);
    t << u"</xfp>" << u"\n";
    std::u16string traceFile = host_->saveToFile(t.str());
    host_->logString(SOURCE,
                     u"Saved event " + eventName + u" and resulting change list to file " + traceFile +
                         u" and document source to " + sourceFile,
                     LogLevel::TRACE);
}

} // namespace xforms
