// The page's answers through the event bridge, the browser controller and the DOM manipulator.
#include "browser/engine/ConnectorPageActions.h"

#include "browser/engine/EventBridge.h"
#include "browser/live/BrowserController.h"

namespace browser {

namespace {

// The live page's state, or none when the page is not shown.
RuntimeState *livePage(const HostedPage &page) {
    // A runtime state without a manipulator counts as no live page, because requestDocumentName
    // calls through state->manipulator with no check of its own.
    RuntimeState *state = page.runtimeState;
    return state && state->manipulator ? state : nullptr;
}

} // namespace

void ConnectorPageActions::setPendingNavigation(const std::u16string &url) {
    // Both holders get the address, but getPendingNavigation asks the bridge alone, so a
    // navigation dropped by the bridge's beginEvent is no longer reported here.
    page_.bridge->setPendingNavigation(url);
    detached_.setPendingNavigation(url);
}

std::u16string ConnectorPageActions::getPendingNavigation() const {
    const EventBridge &bridge = *page_.bridge;
    return bridge.isNavigationPending() ? bridge.getPendingNavigationUrl() : std::u16string();
}

bool ConnectorPageActions::confirmMessage(const std::u16string &text) {
    RuntimeState *state = livePage(page_);
    return state ? BrowserController::instance().confirmMessage(state, text) : detached_.confirmMessage(text);
}

void ConnectorPageActions::alert(const std::u16string &text) {
    if (RuntimeState *state = livePage(page_))
        BrowserController::instance().alert(state, text);
}

bool ConnectorPageActions::requestDocumentName(const std::u16string &prompt, std::u16string &name) {
    RuntimeState *state = livePage(page_);
    if (!state)
        return detached_.requestDocumentName(prompt, name);
    // The caller's name is the suggested answer. The prompt works on a copy, so a refusal leaves
    // the caller's name as it was.
    std::u16string answer = name;
    bool cancelled = false;
    // A negative result and the cancelled flag both count as a refusal.
    if (state->manipulator->prompt(prompt, answer, cancelled) < 0 || cancelled)
        return false;
    name = answer;
    return true;
}

} // namespace browser
