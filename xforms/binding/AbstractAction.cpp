// Event attributes, observer attachment and the handler run shared by all actions; the action block.
#include "xforms/binding/AbstractAction.h"

#include "xforms/binding/ActionModelSteps.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/common/RunawayBounds.h"
#include "xforms/common/WideStringStream.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/XFEModel.h"

#include <map>

#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace xforms {

namespace {

// Nodes created without namespace support have a null local name, so the node name is compared
// instead.
bool hasLocalName(const DOMNode *node, const char16_t *name) {
    if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
        return false;
    const XMLCh *local = node->getLocalName() ? node->getLocalName() : node->getNodeName();
    return XMLString::equals(local, name);
}

// Does not return, so the code after a call may rely on the tested pointer. The message is logged
// first because the exception ends the caller's work.
[[noreturn]] void observerFailure(HostPlatformInterface *host, const std::u16string &text) {
    if (host)
        host->logString(u"AbstractAction", text, LogLevel::ERROR);
    throw XFormsException(text, XFormsException::BINDING);
}

} // namespace

// The event target of a page element that has no element object (body, a div): it exists while an
// action observes it, so that events passing the element reach their handlers. Actions share it.
class PageElementTarget : public DOMEventTarget {
public:
    // The element's target, made for it when it has none; the caller holds a reference.
    static PageElementTarget *acquire(DOMElement *element) {
        // Only a target of this class is shared; the cast gives null for any other kind, and a new
        // one is made.
        auto *target = dynamic_cast<PageElementTarget *>(getTargetOf(element));
        if (!target)
            target = new PageElementTarget(element);
        // Every acquire() needs one matching release(). Two actions in the same div share one
        // target with holders_ at 2: the first release leaves 1, the second deletes it.
        ++target->holders_;
        return target;
    }
    // The object may delete itself here, so the caller must remove its listener beforehand and not
    // use the pointer afterwards.
    void release() {
        if (--holders_ == 0)
            delete this;
    }

private:
    explicit PageElementTarget(DOMElement *element) : DOMEventTarget(element) {}
    unsigned holders_ = 0;
};

// Depends on the order of the XFEType values: everything between the two ends counts as an action.
// A new type placed inside that range becomes one, and a new action placed outside is missed.
bool isActionType(int32_t code) {
    return code >= TYPE_SETINDEX && code <= TYPE_EXT_TEMP_ANNOTATE;
}

std::u16string AttrCollectionEvents::read(const char16_t *name) const {
    return readAttributeByRule(eventsElement_, XML_EVENTS_NAMESPACE, name);
}

// The constructor calls this, so an element naming the deprecated event fails while its action
// object is being created.
std::u16string AttrCollectionEvents::getEvent() const {
    std::u16string name = read(u"event");
    if (name == u"xforms-activate")
        throw XFormsException(u"Event xforms-activate is deprecated - use DOMActivate",
                              XFormsException::PROCESSING);
    return name;
}

// The event name is read once and stored, so that the listener is later removed under the name it
// was added with. getEvent() can be called here because the AttrCollectionEvents base is
// initialised before the members.
AbstractAction::AbstractAction(XFormsDocument *document, DOMElement *element, HostPlatformInterface *host)
    : AttrCollectionEvents(element), actionHost_(host), actionDocument_(document), actionElement_(element),
      eventName_(getEvent()) {}

AbstractAction::~AbstractAction() {
    // An element object observer may be gone already (the document destroys its objects in any
    // order); a page element's target lives while an action holds it.
    if (pageTarget_) {
        // Removal has to come before release(), which may delete the target. The last argument
        // repeats the capture flag used at registration.
        pageTarget_->removeEventListener(eventName_, this, phase_ == 1);
        pageTarget_->release();
    }
}

// Tries the sources in a fixed order: no observer inside an action block, then the observer
// attribute, then the parent's element object, then a target made for the parent page element. It
// throws if an observer id cannot be resolved stably, or if no parent element is left to observe.
void AbstractAction::resolveObserver() {
    DOMNode *parent = actionElement_->getParentNode();
    // The enclosing block runs this action from its own perform(). A listener of its own could
    // make it run a second time for the same event.
    if (hasLocalName(parent, u"action"))
        return;
    std::u16string nodeName = actionElement_->getNodeName();
    std::u16string observerId = getObserver();
    if (!observerId.empty()) {
        // Inside a repeat item the observer may be an element of the same item. A copy in another
        // item is not taken: the listener would outlive it or hear only one item.
        bool stable = false;
        XFE *observer = actionDocument_->resolveIdReference(observerId, actionElement_, &stable);
        if (!stable)
            observer = nullptr;
        if (!observer)
            observerFailure(actionHost_, u"Action " + nodeName + u" defines an observer attribute " +
                                             observerId + u" which cannot be located in the document");
        setObserver(observer);
        return;
    }
    XFE *observer = static_cast<XFE *>(nodeUserData(parent, XFORMS_USER_DATA_KEY));
    if (observer) {
        setObserver(observer);
        return;
    }
    // A page element (body, a div, a table cell) observes through a target of its own.
    if (!parent || parent->getNodeType() != DOMNode::ELEMENT_NODE)
        observerFailure(actionHost_,
                        u"Action " + nodeName + u" does not have an implicit parent observer (XForms)!");
    // Acquired once even if this method runs again, because the destructor gives back a single
    // hold.
    if (!pageTarget_)
        pageTarget_ = PageElementTarget::acquire(static_cast<DOMElement *>(parent));
    setObserver(pageTarget_);
}

// phase_ is 1 for capture and 2 for target and bubbling, the default for any other text. Likewise
// only the exact words "stop" and "cancel" change how the event continues, so missing attributes
// leave it alone.
void AbstractAction::registerOnObserver() {
    if (!observer_)
        return;
    bool capture = getPhase() == u"capture";
    phase_ = capture ? 1 : 2;
    observer_->addEventListener(eventName_, this, capture);
    continue_ = getPropagate() != u"stop";
    cancel_ = getDefaultAction() == u"cancel";
}

// The listener goes before the hold on the target, which may be deleted by release(). Clearing
// both pointers keeps the destructor from releasing a second time.
void AbstractAction::unregisterFromObserver() {
    if (observer_)
        observer_->removeEventListener(eventName_, this, phase_ == 1);
    observer_ = nullptr;
    if (pageTarget_)
        pageTarget_->release();
    pageTarget_ = nullptr;
}

void AbstractAction::handleEvent(DOMEvent *event) {
    logEvent(actionHost_, u"AbstractAction (Virtual)", event);
    if (event->getName() != eventName_)
        return;
    DOMEvent::Phase phase = event->getPhase();
    // A capture handler runs in the capturing phase alone, not at the target. Other handlers run
    // at the target and while the event bubbles.
    if (phase_ == 1 ? phase != DOMEvent::CAPTURING
                    : phase != DOMEvent::AT_TARGET && phase != DOMEvent::BUBBLING)
        return;
    if (actionDocument_ && actionDocument_->actionsStopped())
        return;
    // running_ counts the runs of this action that are still under way, since its own work can
    // raise events that lead back here. At the limit the whole document's actions are stopped, not
    // just this one.
    if (running_ >= MAX_ACTION_REENTRY) {
        if (actionDocument_)
            actionDocument_->stopActions();
        if (actionHost_)
            actionHost_->logString(u"AbstractAction",
                                   u"Action " + std::u16string(actionElement_->getNodeName()) +
                                       u" re-entered more than " +
                                       widenAscii(std::to_string(MAX_ACTION_REENTRY)) +
                                       u" times while handling " + eventName_ + u" - not run again",
                                   LogLevel::ERROR);
        return;
    }
    // A named local, so it lives until the handler returns and also covers events dispatched by
    // afterPerform().
    ScopedDepth run(running_);
    perform();
    afterPerform();
    if (cancel_)
        event->preventDefault();
    if (!continue_)
        event->stopPropagation();
}

// The order is fixed because each step builds on the one before: dependencies, then calculated
// values, then validity, then the controls. Callers pass true when nodes may have been added or
// removed, so that the dependencies are rebuilt first.
void AbstractAction::updateModel(bool rebuild) {
    XFEModel *model = getActionModel();
    if (!model || !modelIsConstructed(model))
        return;
    if (rebuild)
        model->dispatchRebuild();
    model->dispatchRecalculate();
    model->dispatchRevalidate();
    model->dispatchRefresh();
}

AbstractActionSingleton::AbstractActionSingleton(XFormsDocument *document, DOMDocument *domDocument,
                                                 DOMElement *element, HostPlatformInterface *host)
    : AbstractAction(document, element, host), XFEInstanceBindable(document, domDocument, element, host),
      AttrCollectionSingleNodeBind(element) {}

void AbstractActionSingleton::initialize() {
    resolveObserver();
    registerOnObserver();
    XFEInstanceBindable::initialize();
}

XFEAction::XFEAction(XFormsDocument *document, DOMDocument *domDocument, DOMElement *element,
                     HostPlatformInterface *host)
    : AbstractActionSingleton(document, domDocument, element, host) {}

XFEAction::~XFEAction() {
    if (getHost())
        getHost()->log(u"XFEAction", u"~XFEAction called", LogLevel::DETAIL);
}

void XFEAction::initialize() {
    // Without this a repeated initialisation would list every child twice and run it twice. The
    // pointers are borrowed, not owned.
    children_.clear();
    for (XFE *child : getChildrenOfType(CATEGORY_ACTIONS))
        if (auto *action = dynamic_cast<AbstractAction *>(child))
            children_.push_back(action);
    AbstractActionSingleton::initialize();
}

void XFEAction::clearPending() {
    pending_.clear();
    rebuilt_.clear();
    recalculated_.clear();
    revalidated_.clear();
    refreshed_.clear();
}

// A nested block has its perform() called but not its afterPerform(), so its records would never
// be acted on. They move to the outer block, which dispatches for both together.
void XFEAction::absorb(XFEAction &inner) {
    pending_.insert(pending_.end(), inner.pending_.begin(), inner.pending_.end());
    rebuilt_.insert(inner.rebuilt_.begin(), inner.rebuilt_.end());
    recalculated_.insert(inner.recalculated_.begin(), inner.recalculated_.end());
    revalidated_.insert(inner.revalidated_.begin(), inner.revalidated_.end());
    refreshed_.insert(inner.refreshed_.begin(), inner.refreshed_.end());
    inner.clearPending();
}

// Runs the children in order and only records which models need updating; afterPerform() does the
// dispatching. A child's own afterPerform() is deliberately not called, as it could update the
// model after every single child.
void XFEAction::perform() {
    // Records left by a run that ended with an exception are not carried into this one.
    clearPending();
    for (AbstractAction *child : children_) {
        int32_t type = 0;
        if (auto *element = dynamic_cast<XFE *>(child))
            type = element->getType();
        child->perform();
        // Asked after the child has run. For a nested block, absorb() then adds the records of its
        // children as well.
        pending_.push_back(child->deferredUpdate());
        if (auto *inner = dynamic_cast<XFEAction *>(child))
            absorb(*inner);
        XFEModel *model = child->getActionModel();
        // Notes the models for which the block contains an explicit update action, so that
        // afterPerform() leaves out that same step for them.
        switch (type) {
        case TYPE_REBUILD:
            rebuilt_.insert(model);
            break;
        case TYPE_RECALCULATE:
            recalculated_.insert(model);
            break;
        case TYPE_REVALIDATE:
            revalidated_.insert(model);
            break;
        case TYPE_REFRESH:
            refreshed_.insert(model);
            break;
        default:
            break;
        }
    }
}

// Suppose a block inserts in model A, deletes in model B and then recalculates A. Both models are
// marked for rebuild. A then gets rebuild, revalidate and refresh, without a second recalculate,
// while B gets all four steps.
void XFEAction::afterPerform() {
    // Models in the order the block first touched them, so the updates are reproducible.
    std::vector<std::pair<XFEModel *, bool>> models;
    for (const DeferredUpdate &update : pending_) {
        if (update.kind == DeferredUpdate::NOTHING || !update.model)
            continue;
        auto it = models.begin();
        while (it != models.end() && it->first != update.model)
            ++it;
        if (it == models.end())
            it = models.insert(models.end(), {update.model, false});
        // The flag is only ever raised, so a later change of another kind does not cancel a
        // rebuild that an earlier one needs.
        if (update.kind == DeferredUpdate::STRUCTURE_CHANGE)
            it->second = true;
    }
    // Taken before dispatching: a handler of these events may run this block again.
    auto rebuilt = rebuilt_, recalculated = recalculated_, revalidated = revalidated_, refreshed = refreshed_;
    clearPending();
    for (auto [model, rebuild] : models) {
        // Tested right before each model's turn, because handlers run for an earlier model may
        // have changed things meanwhile.
        if (!modelIsConstructed(model))
            continue;
        if (rebuild && !rebuilt.count(model))
            model->dispatchRebuild();
        if (!recalculated.count(model))
            model->dispatchRecalculate();
        if (!revalidated.count(model))
            model->dispatchRevalidate();
        if (!refreshed.count(model))
            model->dispatchRefresh();
    }
}

} // namespace xforms
