// The page's answers through the event bridge, the browser controller and the DOM manipulator.
#include "browser/engine/ConnectorPageActions.h"

#include "browser/engine/Connector.h"
#include "browser/live/BrowserController.h"

namespace browser {

namespace {

// The live page's state, or none when no page of the Connector is shown.
RuntimeState *livePage(Connector &connector) {
    RuntimeState *state = connector.getRuntimeState();
    return state && state->manipulator ? state : nullptr;
}

} // namespace

void ConnectorPageActions::setPendingNavigation(const std::u16string &url) {
    connector_.getEventBridge().setPendingNavigation(url);
    detached_.setPendingNavigation(url);
}

std::u16string ConnectorPageActions::getPendingNavigation() const {
    EventBridge &bridge = connector_.getEventBridge();
    return bridge.isNavigationPending() ? bridge.getPendingNavigationUrl() : std::u16string();
}

bool ConnectorPageActions::confirmMessage(const std::u16string &text) {
    RuntimeState *state = livePage(connector_);
    return state ? BrowserController::instance().confirmMessage(state, text) : detached_.confirmMessage(text);
}

void ConnectorPageActions::alert(const std::u16string &text) {
    if (RuntimeState *state = livePage(connector_))
        BrowserController::instance().alert(state, text);
}

bool ConnectorPageActions::requestDocumentName(const std::u16string &prompt, std::u16string &name) {
    RuntimeState *state = livePage(connector_);
    if (!state)
        return detached_.requestDocumentName(prompt, name);
    std::u16string answer = name;
    bool cancelled = false;
    if (state->manipulator->prompt(prompt, answer, cancelled) < 0 || cancelled)
        return false;
    name = answer;
    return true;
}

} // namespace browser
