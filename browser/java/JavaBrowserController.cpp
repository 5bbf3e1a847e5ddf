// The Java-engine build's question for a text.
#include "browser/java/JavaBrowserController.h"

#include "store/Log.h"

namespace browser {

bool JavaBrowserController::prompt(RuntimeState *state, const std::u16string &question,
                                   std::u16string &answer) {
    if (!state || !state->manipulator)
        throw BrowserControllerException::of(BrowserControllerException::NO_DOM_MANIPULATOR);
    std::u16string text = answer;
    bool cancelled = false;
    if (state->manipulator->prompt(question, text, cancelled) < 0) {
        store::Log &log = store::Log::instance();
        if (log.isEnabled(6))
            log.write(
                6, u"BC::BrowserController->prompt: Failure to display a prompt message by dom manipulator.");
        throw BrowserControllerException::of(PROMPT_CALL);
    }
    if (cancelled)
        return false;
    answer = std::move(text);
    return true;
}

} // namespace browser
