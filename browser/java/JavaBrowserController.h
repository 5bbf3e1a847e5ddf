// The browser controller of the Java-engine build: the native build's controller, which also asks
// the user for a text, as the Java engine's save dialog does.
#pragma once

#include "browser/live/BrowserController.h"

namespace browser {

class JavaBrowserController : public BrowserController {
public:
    // The failure code of a prompt the page could not show.
    static constexpr int32_t PROMPT_CALL = 19;

    // Asks question in the page's window proposing answer; true when the user confirmed (answer then
    // holds the text), false when cancelled (answer unchanged). Throws BrowserControllerException
    // when the page has no manipulator or could not show the question.
    bool prompt(RuntimeState *state, const std::u16string &question, std::u16string &answer);
};

} // namespace browser
