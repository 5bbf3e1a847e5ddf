// Actions as XML Events handlers: the event attributes of an action element, the handler half
// every action shares (observer, phase, propagation, default action), the action bases and the
// action block, which runs its children and then performs the model updates they owe once.
#pragma once

#include "xforms/common/AttrCollection.h"
#include "xforms/document/XFEInstanceBindable.h"
#include "xforms/events/DOMEventListener.h"

#include <set>
#include <string>
#include <vector>

namespace xforms {

class XFEModel;

// XML Events attributes: the xml-events namespace first, then without namespace; empty is absent.
class AttrCollectionEvents {
public:
    explicit AttrCollectionEvents(const xercesc::DOMElement *element) : eventsElement_(element) {}
    virtual ~AttrCollectionEvents() = default;
    // Refuses the retired name "xforms-activate" with code 11.
    std::u16string getEvent() const;
    std::u16string getObserver() const { return read(u"observer"); }
    std::u16string getTarget() const { return read(u"target"); }
    std::u16string getHandler() const { return read(u"handler"); }
    std::u16string getPhase() const { return read(u"phase"); }
    std::u16string getPropagate() const { return read(u"propagate"); }
    std::u16string getDefaultAction() const { return read(u"defaultAction"); }

private:
    std::u16string read(const char16_t *name) const;
    const xercesc::DOMElement *eventsElement_;
};

// What an action owes its model after running: 0 nothing, 1 a value change, 2 a structure change.
struct DeferredUpdate {
    enum Kind { NOTHING = 0, VALUE_CHANGE = 1, STRUCTURE_CHANGE = 2 };
    int kind = NOTHING;
    XFEModel *model = nullptr;
};

// True for the type codes of actions (51-72).
bool isActionType(int32_t code);

class PageElementTarget;

class AbstractAction : public DOMEventListener, public AttrCollectionEvents {
public:
    AbstractAction(XFormsDocument *document, xercesc::DOMElement *element, HostPlatformInterface *host);
    ~AbstractAction() override;
    AbstractAction(const AbstractAction &) = delete;
    AbstractAction &operator=(const AbstractAction &) = delete;

    // Runs perform and afterPerform when the event has the action's name and is in its phase, and
    // the action is not already running MAX_ACTION_REENTRY times, one inside the other (which
    // stops every action for the rest of the page event), and no bound has stopped actions.
    void handleEvent(DOMEvent *event) override;
    virtual void perform() = 0;
    // The model updates owed when the action ran alone.
    virtual void afterPerform() {}
    virtual DeferredUpdate deferredUpdate() { return {}; }
    // The observer: none inside an action block, else the ev:observer element or the parent: its
    // element object, or for a page element without one (body, a div) an event target of its own.
    virtual void resolveObserver();
    virtual void setObserver(DOMEventTarget *observer) { observer_ = observer; }
    // Registers the action on its observer and reads phase, propagate and defaultAction.
    virtual void registerOnObserver();

    DOMEventTarget *getObserverElement() const { return observer_; }
    // Takes the action off its observer (before either is destroyed).
    void unregisterFromObserver();
    const std::u16string &getEventName() const { return eventName_; }
    // The model the action is bound to (none before models are assigned).
    virtual XFEModel *getActionModel() const = 0;

protected:
    // Dispatches rebuild (when asked), recalculate, revalidate and refresh to the action's model,
    // only once that model is constructed.
    void updateModel(bool rebuild);
    HostPlatformInterface *actionHost() const { return actionHost_; }
    XFormsDocument *actionDocument() const { return actionDocument_; }
    xercesc::DOMElement *actionElement() const { return actionElement_; }

private:
    HostPlatformInterface *actionHost_;
    XFormsDocument *actionDocument_;
    xercesc::DOMElement *actionElement_;
    std::u16string eventName_;
    DOMEventTarget *observer_ = nullptr;
    // The page element's target the action holds while it observes one (shared by its actions).
    PageElementTarget *pageTarget_ = nullptr;
    int phase_ = 2;
    bool continue_ = true;
    bool cancel_ = false;
    size_t running_ = 0; // runs of this action, one inside the other
};

// An action with a single-node binding (bind, ref, model).
class AbstractActionSingleton : public AbstractAction,
                                public XFEInstanceBindable,
                                public AttrCollectionSingleNodeBind {
public:
    AbstractActionSingleton(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                            xercesc::DOMElement *element, HostPlatformInterface *host);

    using AttrCollectionSingleNodeBind::getModel;
    using XFE::getId;
    // resolveObserver, registerOnObserver, then the bindable initialisation.
    void initialize() override;
    void refreshValue() override {}
    void refreshIfChanged() override {}
    void valueChanged() override {}
    void bind() override {}
    Rebind rebindNeed() const override { return Rebind::SETTLED; }
    void resolveContext() override {}
    XFEModel *getActionModel() const override { return XFEInstanceBindable::getModel(); }
};

// The action block: children run in document order, then each model they touched gets one
// rebuild (if a child changed structure), recalculate, revalidate and refresh, unless a child
// rebuild, recalculate, revalidate or refresh action already ran for it.
class XFEAction : public AbstractActionSingleton {
public:
    XFEAction(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
              HostPlatformInterface *host);
    ~XFEAction() override;

    XFEType getType() const override { return TYPE_ACTION; }
    // Collects the child actions, then the action initialisation.
    void initialize() override;
    void finishInitialize() override {}
    void perform() override;
    void afterPerform() override;

    const std::vector<AbstractAction *> &getChildActions() const { return children_; }

private:
    // Takes over what a nested block collected, so it is processed once, by the outermost block.
    void absorb(XFEAction &inner);
    void clearPending();

    std::vector<AbstractAction *> children_;
    std::vector<DeferredUpdate> pending_;
    std::set<XFEModel *> rebuilt_, recalculated_, revalidated_, refreshed_;
};

} // namespace xforms
