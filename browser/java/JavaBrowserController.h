// The browser controller of the Java-engine build: the native build's controller, whose pages carry
// the calendar box and icons, and which also asks the user for a text, as the Java engine's save
// dialog does.
#pragma once

#include "browser/java/CalendarPageExtension.h"
#include "browser/live/BrowserController.h"

namespace browser {

class JavaBrowserController : public BrowserController {
public:
    // The failure code of a prompt the page could not show.
    static constexpr int32_t PROMPT_CALL = 19;

    JavaBrowserController() { setRenderingExtension(&calendar_); }

    // Asks question in the page's window proposing answer; true when the user confirmed (answer then
    // holds the text), false when cancelled (answer unchanged). Throws BrowserControllerException
    // when the page has no manipulator or could not show the question.
    bool prompt(RuntimeState *state, const std::u16string &question, std::u16string &answer);

private:
    CalendarPageExtension calendar_;
};

} // namespace browser
