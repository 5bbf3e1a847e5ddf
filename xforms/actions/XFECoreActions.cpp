// load, send, setvalue, dispatch, the model actions, message, toggle and save.
#include "xforms/actions/XFECoreActions.h"

#include "xforms/binding/ActionModelSteps.h"
#include "xforms/binding/XFEUIControl.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/controls/XFESwitch.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/events/XFormsEventHelper.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"

#include <algorithm>
#include <memory>

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace xforms {

namespace {

// Exactly the four whitespace characters of XML count here. Others, such as a no-break space, are
// treated as text and survive the trimming in elementText.
bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Folds ASCII letters and nothing else, so the result does not depend on the locale. It works on
// its own copy, so the caller's string keeps its spelling.
std::u16string lower(std::u16string s) {
    for (char16_t &c : s)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return s;
}

// Compares the name without looking at the namespace. A null node, a detached node and a root
// element, whose parent is the document, all give false.
bool parentIs(const DOMNode *node, const char16_t *name) {
    const DOMNode *parent = node ? node->getParentNode() : nullptr;
    if (!parent || parent->getNodeType() != DOMNode::ELEMENT_NODE)
        return false;
    // A DOM node created without namespace support has no local name, so its node name is compared
    // instead.
    const XMLCh *local = parent->getLocalName() ? parent->getLocalName() : parent->getNodeName();
    return XMLString::equals(local, name);
}

// The cast is unchecked: whatever is stored under this key must be an XFE pointer.
XFE *objectOf(const DOMNode *node) {
    return static_cast<XFE *>(nodeUserData(node, XFORMS_USER_DATA_KEY));
}

// Dispatches a ready event and logs failure; the recorded exceptions are cleared so that later
// dispatches are not affected.
void dispatchChecked(XFE *source, DOMEvent *event, const char16_t *failure, const NamedAction &action) {
    DOMEventHelper *helper = source->getXFormsDocument()->getEventHelper();
    helper->dispatchEvent(event);
    if (helper->exceptionCount() > 0) {
        action.logError(failure);
        helper->clearExceptions();
    }
}

// The model is the event's target. The null test lets callers pass getActionModel() straight in;
// without a model no event is sent.
void dispatchLinkError(XFEModel *model) {
    if (!model)
        return;
    DOMEventHelper *helper = model->getXFormsDocument()->getEventHelper();
    helper->dispatchEvent(helper->createEvent(std::u16string(events::LINK_ERROR), model));
}

} // namespace

// Returns the first text or CDATA child, trimmed, and ignores later ones: content of " 12 ", a
// child element and "34" gives "12". A whitespace-only first text gives an empty string even if
// more text follows, and so does a null element.
std::u16string elementText(const DOMElement *element) {
    for (const DOMNode *n = element ? element->getFirstChild() : nullptr; n; n = n->getNextSibling()) {
        if (n->getNodeType() != DOMNode::TEXT_NODE && n->getNodeType() != DOMNode::CDATA_SECTION_NODE)
            continue;
        std::u16string text = n->getNodeValue() ? n->getNodeValue() : u"";
        size_t b = 0, e = text.size();
        // For "  ab " this loop stops at b = 2 and the next at e = 4, so substr(2, 2) gives "ab".
        // With nothing but spaces b reaches e, the second loop does not run and the result is
        // empty.
        while (b < e && isSpace(text[b]))
            ++b;
        while (e > b && isSpace(text[e - 1]))
            --e;
        return text.substr(b, e - b);
    }
    return {};
}

NamedAction::~NamedAction() {
    if (getHost())
        getHost()->logString(u"XFE", std::u16string(u"~").append(className_).append(u" called"),
                             LogLevel::DETAIL);
}

// Also carries progress messages, which callers mark with a level such as RETRIEVAL. Without a
// host the message is dropped.
void NamedAction::logError(const std::u16string &text, LogLevel level) const {
    if (getHost())
        getHost()->logString(className_, text, level);
}

// --- load

void XFELoad::finishInitialize() {
    resource_ = readXFormsAttribute(getElement(), u"resource");
    if (resource_.empty())
        logError(u"load element declared without resource attribute");
    // The comparison is case-sensitive, so "New" counts as unsupported and ends up as replace.
    std::u16string show = readXFormsAttribute(getElement(), u"show");
    if (show == u"new")
        showNew_ = true;
    else if (show == u"replace" || show.empty())
        showNew_ = false;
    else {
        logError(u"load element unsupported show option '" + show + u"' used, defaulting to 'replace'");
        showNew_ = false;
    }
}

// Decides whether load may go ahead. Relative references pass, absolute ones pass only with one of
// the two schemes below, in any letter case, and an empty string is refused.
bool XFELoad::isInUrlSpace(const std::u16string &url) {
    if (url.empty())
        return false;
    // A scheme is letters, digits, "+", "-", "." before the first ":" that comes before any "/", "?", "#".
    size_t colon = url.find(u':');
    size_t stop = url.find_first_of(u"/?#");
    // A colon after the first "/", "?" or "#" belongs to the path, query or fragment. In "a/b:c"
    // stop is 1 and colon is 3, so the reference is relative; in "mailto:a" there is no stop
    // character, so "mailto" is checked as a scheme.
    if (colon == std::u16string::npos || (stop != std::u16string::npos && stop < colon))
        return true;
    std::u16string scheme = lower(url.substr(0, colon));
    return scheme == u"plf" || scheme == u"plfs";
}

// A refused resource and a failed load end alike: a log entry and a link error event to the
// action's model, with no exception passed on from the host's load call.
void XFELoad::perform() {
    logError(u"load element activated for resource " + resource_, LogLevel::RETRIEVAL);
    bind();
    if (!isInUrlSpace(resource_)) {
        logError(u"load element refused resource " + resource_ + u" outside the form URL space");
        dispatchLinkError(getActionModel());
        return;
    }
    try {
        // The host is given the element, not the string checked above.
        getHost()->loadDocument(getElement());
    } catch (const HostPlatformException &e) {
        logError(u"load element failed for resource " + resource_ + u" with message " + e.getMessage());
        dispatchLinkError(getActionModel());
    } catch (...) {
        logError(u"load element failed for resource " + resource_ + u" for unknown reason");
        dispatchLinkError(getActionModel());
    }
}

// --- send

void XFESend::finishInitialize() {
    submissionId_ = readXFormsAttribute(getElement(), u"submission");
    // A missing id is only logged at this stage; the lookup, and any exception for it, comes in
    // bind.
    if (submissionId_.empty())
        logError(u"Error, send element without submission attribute");
}

void XFESend::bind() {
    // Set before the lookup, so the flag stays set even when this method ends in an exception.
    bound_ = true;
    XFEModel *model = getActionModel();
    submission_ = model ? modelSubmission(model, submissionId_) : nullptr;
    if (submission_)
        return;
    if (getHost())
        getHost()->logString(u"XFESubmit",
                             u"Cannot properly initialize submit - cannot find relevant submission",
                             LogLevel::ERROR);
    const std::u16string failure =
        u"Submission element not found: " +
        attributeFault(this, u"submission",
                       u"the model has no submission with the id '" + submissionId_ + u"'");
    if (model)
        model->raiseBindingException(failure);
    // Reached without a model, and also if raiseBindingException returns, so bind does not end
    // normally without a submission.
    throw XFormsException(failure, XFormsException::BINDING);
}

// Sending is nothing more than dispatching the submit event at the submission element; this action
// is passed along for its document and for logging a failure.
void XFESend::perform() {
    ensureBound();
    if (!submission_)
        return;
    logError(u"Processing send action", LogLevel::RETRIEVAL);
    DOMEventHelper *helper = getXFormsDocument()->getEventHelper();
    dispatchChecked(this, helper->createEvent(std::u16string(events::SUBMIT), submission_),
                    u"xforms-submit event dispatch failed", *this);
}

// --- dispatch

void XFEDispatch::finishInitialize() {
    name_ = readXFormsAttribute(getElement(), u"name");
    if (name_.empty()) {
        logError(u"dispatch element found without required name attribute");
        // With name_ left empty the target is not resolved, and perform logs a failure instead of
        // dispatching.
        return;
    }
    // The two attributes matter only for events the helper does not know. For registered ones they
    // are not read, and perform leaves the event as createEvent made it.
    if (!DOMEventHelper::isRegisteredEvent(name_)) {
        // Only "true", in any letter case, switches a flag on; a missing attribute or "1" gives
        // false.
        bubbles_ = lower(readXFormsAttribute(getElement(), u"bubbles")) == u"true";
        cancelable_ = lower(readXFormsAttribute(getElement(), u"cancelable")) == u"true";
    }
    std::u16string target = getTarget();
    if (target.empty()) {
        logError(u"Found a dispatch without a target attribute!");
        return;
    }
    if (!target_.resolve(getXFormsDocument(), target, getElement())) {
        logError(u"Found a dispatch but cannot resolve the target");
        raiseBindingFault(attributeFault(this, u"target", u"no element has the id '" + target + u"'"),
                          getActionModel());
    }
}

void XFEDispatch::perform() {
    // The target's object is fetched anew at each activation, while the reference itself was
    // resolved at initialisation.
    DOMEventHelper *helper = getXFormsDocument()->getEventHelper();
    // A target in repeated content may have no copy now (its repeat has no current item).
    XFE *target = name_.empty() ? nullptr : target_.get();
    if (!target) {
        logError(u"Event dispatch failed");
        return;
    }
    DOMEvent *event = helper->createEvent(name_, target);
    // The same test as in finishInitialize, so initEvent runs exactly for the names whose flags
    // were read there.
    if (!DOMEventHelper::isRegisteredEvent(name_))
        event->initEvent(name_, bubbles_, cancelable_);
    dispatchChecked(this, event, u"Event dispatch failed", *this);
}

// --- reset, rebuild, recalculate, revalidate, refresh

namespace {

// Log texts for one action type: no model attribute, an id that does not lead to a model, and
// activation without a target model.
struct ModelActionTexts {
    XFEType type;
    const char16_t *noAttribute;
    const char16_t *notAModel;
    const char16_t *noModel;
};

const ModelActionTexts modelActionTexts[] = {
    {TYPE_RESET, u"Reset element declared without model selector",
     u"Reset element cannot locate correct model", u"reset element cannot reset - model selector is NULL"},
    {TYPE_REBUILD, u"Rebuild element declared without model selector",
     u"Rebuild element cannot locate correct model",
     u"rebuild element cannot rebuild - model selector is NULL"},
    {TYPE_RECALCULATE, u"Recalculate element declared without model selector",
     u"Recalculate element cannot locate correct model",
     u"recalculate element - model selector is NULL - triggering default model"},
    {TYPE_REVALIDATE, u"Revalidate element declared without model selector",
     u"Revalidate element cannot locate correct model",
     u"revalidate element cannot revalidate - model selector is NULL"},
    {TYPE_REFRESH, u"Refresh element declared without model selector",
     u"Refresh element cannot locate correct model",
     u"refresh element cannot do refresh - model selector is NULL"},
};

// A type missing from the table gets the texts of the first entry, reset, so the returned
// reference is valid for any type. A new model action needs its own row to log under its own name.
const ModelActionTexts &textsOf(XFEType type) {
    for (const ModelActionTexts &t : modelActionTexts)
        if (t.type == type)
            return t;
    return modelActionTexts[0];
}

} // namespace

// Neither problem throws. targetModel_ stays unset and perform decides what that means for the
// action type.
void XFEModelAction::finishInitialize() {
    const ModelActionTexts &texts = textsOf(type_);
    std::u16string id = readXFormsAttribute(getElement(), u"model");
    if (id.empty()) {
        logError(texts.noAttribute);
        return;
    }
    XFE *model = getXFormsDocument()->getElementByIdAttribute(id);
    // The type check must come before the static_cast, since the id may belong to any kind of
    // element.
    if (model && model->getType() == TYPE_MODEL)
        targetModel_ = static_cast<XFEModel *>(model);
    else
        logError(texts.notAModel);
}

void XFEModelAction::perform() {
    XFEModel *model = targetModel_;
    if (!model) {
        logError(textsOf(type_).noModel);
        // Only recalculate falls back to the action's own model.
        if (type_ != TYPE_RECALCULATE || !(model = getActionModel()))
            return;
    }
    switch (type_) {
    case TYPE_RESET:
        model->dispatchReset();
        break;
    case TYPE_REBUILD:
        modelRebuild(model);
        break;
    case TYPE_RECALCULATE:
        modelRecalculate(model);
        break;
    case TYPE_REVALIDATE:
        modelRevalidate(model);
        break;
    // Takes refresh and any type without a case above.
    default:
        modelRefresh(model);
        break;
    }
}

// --- message

void XFEMessage::finishInitialize() {
    std::u16string level = readXFormsAttribute(getElement(), u"level");
    if (level.empty())
        return;
    // Letter case is ignored for the three keywords only; the name test below uses the attribute
    // as written.
    std::u16string key = lower(level);
    if (key == u"ephemeral")
        level_ = LEVEL_EPHEMERAL;
    else if (key == u"modal")
        level_ = LEVEL_MODAL;
    else if (key == u"modeless")
        level_ = LEVEL_MODELESS;
    else if (XMLChar1_0::isValidQName(level.c_str(), level.size()) &&
             !XMLChar1_0::isValidNCName(level.c_str(), level.size())) {
        // A valid QName that is not an NCName must have a prefix: "my:level" arrives here, while a
        // plain "level" is reported as unknown. Such a message is later shown as modeless.
        level_ = LEVEL_QNAME;
        levelName_ = level;
        logError(u"QName value for level attribute of message element is not handled");
    } else
        logError(u"Unknown value for level attribute of message element");
}

// Gives the strongest need found among the children that bind together with the message. Without
// such children and without a src the answer is SETTLED, even if the message has a binding.
XFEInstanceBindable::Rebind XFEMessage::rebindNeed() const {
    // A src is read through the host at every binding; the outputs inside say for themselves.
    if (!readXFormsAttribute(getElement(), u"src").empty())
        return Rebind::NEEDED;
    Rebind need = Rebind::SETTLED;
    for (XFEInstanceBindable *child : getBindableChildren()) {
        if (child->isBindingRoot())
            continue;
        // The node the message binds, which the outputs evaluate from, may follow values.
        if (hasBinding())
            return Rebind::NEEDED;
        // Taking the maximum relies on the Rebind values being declared in order of rising need.
        need = std::max(need, child->rebindNeed());
    }
    return need;
}

void XFEMessage::resolveContext() {
    if (!isContextFixed())
        setContextNode(inScopeContext(this), false);
}

// The bound node wins over the message's own context node, which serves when there is no binding
// or it yields no node. The const_cast is needed because boundInstanceNode takes a non-const
// object.
InstanceNode *XFEMessage::getContentContext() const {
    if (hasBinding())
        if (InstanceNode *node = boundInstanceNode(const_cast<XFEMessage *>(this)))
            return node;
    return getContextNode();
}

// A bound node with an empty value counts like no node: the element's own content is shown
// instead.
std::u16string XFEMessage::ownText() {
    // A message bound by ref or bind to a node that holds a value shows that value.
    if (InstanceNode *node = boundInstanceNode(this))
        if (!node->getValue().empty())
            return node->getValue();
    return shownText(getElement());
}

// The order matters: the context is settled before the children bind, and the children bind before
// ownText reads the content.
void XFEMessage::bind() {
    bound_ = true;
    resolveContext();
    for (XFEInstanceBindable *child : getBindableChildren())
        if (!child->isBindingRoot())
            child->bind();
    // The message's own text is stored first, so it remains as the fallback when src cannot be
    // read or is empty.
    value_ = ownText();
    fromSrc_ = false;
    std::u16string src = readXFormsAttribute(getElement(), u"src");
    if (src.empty())
        return;
    HostPlatformInterface *host = getHost();
    try {
        // The input source serves only as a test that the URL resolves, and is released on leaving
        // the block. The text itself comes from readText.
        std::unique_ptr<InputSource> input(host->resolveEntity(u"", src.c_str()));
        if (!input) {
            host->logString(u"XFELabel", u"Label could not retrieve text from URL " + src, LogLevel::ERROR);
            dispatchLinkError(getActionModel());
            return;
        }
        std::u16string text = host->readText(src.c_str());
        // Empty text is not treated as a link error. The own text stays and fromSrc_ stays false,
        // so later output changes still update the message.
        if (text.empty())
            return;
        value_ = text;
        fromSrc_ = true;
        if (host->isLogLevel(LogLevel::RETRIEVAL))
            logError(u"Retrieved text \"" + text + u"\" for message from URL " + src, LogLevel::RETRIEVAL);
    } catch (...) {
        dispatchLinkError(getActionModel());
    }
}

// Ignored before the first binding, which reads the text anyway, and while the text comes from
// src, which the outputs inside do not affect.
void XFEMessage::contentOutputChanged() {
    if (!bound_ || fromSrc_)
        return;
    // A binding pass may have read the new text already; what counts is what was shown.
    value_ = ownText();
    // Compared with reported_, not the old value_: if "5" was reported and a binding pass has
    // already put "6" in value_, the change to "6" is still sent.
    if (value_ == reported_)
        return;
    reported_ = value_;
    getXFormsDocument()->addChange(new ChangeInstruction(ChangeInstruction::SET_VALUE, getId(), value_));
}

// Sends the value even if it is unchanged, and records it as the baseline for
// contentOutputChanged.
void XFEMessage::refreshValue() {
    ensureBound();
    reported_ = value_;
    getXFormsDocument()->addChange(new ChangeInstruction(ChangeInstruction::SET_VALUE, getId(), value_));
}

void XFEMessage::perform() {
    ensureBound();
    // The bound node's value as it is now: values change after the message was bound.
    if (!fromSrc_ && hasBinding())
        value_ = ownText();
    // The choice ends in modeless, so that covers LEVEL_QNAME too. The instruction names the
    // message by id and does not carry its text.
    int32_t type = level_ == LEVEL_EPHEMERAL ? ChangeInstruction::SHOW_MSG_EPHEMERAL
                   : level_ == LEVEL_MODAL   ? ChangeInstruction::SHOW_MSG_MODAL
                                             : ChangeInstruction::SHOW_MSG_MODELESS;
    getXFormsDocument()->addChange(new ChangeInstruction(type, getId(), false));
}

// --- toggle

void XFEToggle::finishInitialize() {
    if (readXFormsAttribute(getElement(), u"case").empty())
        logError(u"Toggle declared without target case attribute, no action possible");
}

void XFEToggle::bind() {
    bound_ = true;
    std::u16string id = readXFormsAttribute(getElement(), u"case");
    if (id.empty()) {
        logError(u"Found a toggle without a case attribute!");
        return;
    }
    // resolve reports the type of the element it found, so an id that exists but belongs to
    // something other than a case also ends in the binding fault.
    if (targetCase_.resolve(getXFormsDocument(), id, getElement()) == TYPE_CASE)
        return;
    logError(u"Found a toggle with a case attribute that does not point to a case");
    raiseBindingFault(attributeFault(this, u"case", u"no case has the id '" + id + u"'"), getActionModel());
}

void XFEToggle::perform() {
    ensureBound();
    XFE *target = targetCase_.get();
    // The object is fetched and its type checked at every activation, because what the reference
    // leads to can differ from what it was at binding.
    auto *targetCase = target && target->getType() == TYPE_CASE ? dynamic_cast<XFECase *>(target) : nullptr;
    if (!targetCase)
        return;
    XFESwitch *switchElement = targetCase ? targetCase->getSwitch() : nullptr;
    if (!switchElement) {
        logError(u"Toggle cannot resolve containing switch for target case");
        return;
    }
    // Read before any event goes out, since handling the select event may change the switch's
    // current case, and the deselect event must go to the old one.
    XFE *current = switchElement->getCurrentCase();
    if (current == target) {
        logError(u"Case to toggle is already active", LogLevel::RETRIEVAL);
        return;
    }
    // The new case is selected before the old one is deselected. If the switch has no current
    // case, only the select event is sent.
    target->dispatchEvent(std::u16string(events::SELECT));
    if (current)
        current->dispatchEvent(std::u16string(events::DESELECT));
}

// --- save

void XFESave::resolveObserver() {
    DOMNode *parent = getElement()->getParentNode();
    if (!parentIs(getElement(), u"extension")) {
        NamedAction::resolveObserver();
        return;
    }
    if (parentIs(parent, u"action"))
        return;
    if (XFE *observer = objectOf(parent ? parent->getParentNode() : nullptr))
        setObserver(observer);
}

// Any exception from the host is logged and swallowed, and unlike load no link error event is
// sent.
void XFESave::perform() {
    try {
        getHost()->saveDocument(getElement(), getXFormsDocument());
    } catch (...) {
        logError(u"Caught exception trying to save - ignoring");
    }
}

} // namespace xforms

namespace xforms {

// --- setvalue

void XFESetvalue::finishInitialize() {
    // Kept as text and evaluated at each activation, so the result follows the instance data of
    // that moment.
    valueExpression_ = readXFormsAttribute(getElement(), u"value");
}

void XFESetvalue::bind() {
    bound_ = true;
    literal_ = elementText(getElement());
}

void XFESetvalue::perform() {
    // Calls bind directly instead of ensureBound, so the literal content is read again at every
    // activation.
    bind();
    InstanceNode *node = boundInstanceNode(this);
    // The value expression takes precedence over the element's content. An empty value attribute
    // counts as absent, so the content is used then.
    if (!valueExpression_.empty()) {
        // Without a bound node the expression is not evaluated, and nothing is logged, unlike the
        // literal case below.
        if (node)
            setInstanceValue(node, evaluateForSetvalue(this, valueExpression_, node));
        return;
    }
    // An empty literal is written as well, so a setvalue with neither value nor content clears the
    // node.
    if (node)
        setInstanceValue(node, literal_);
    else if (getHost())
        getHost()->logString(u"XFESetValue",
                             u"Attempt to update 'setvalue' to " + literal_ +
                                 u" when no instance node is bound",
                             LogLevel::ERROR);
}

} // namespace xforms
