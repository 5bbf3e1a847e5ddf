// The browser controller of the Java-engine build: the native build's controller, whose pages carry
// the calendar box and icons, which applies the Java engine's instruction kinds through the build's
// DOM manipulator, and which also asks the user for a text, as the Java engine's save dialog does.
#pragma once

#include "browser/java/CalendarPageExtension.h"
#include "browser/java/JavaDOMManipulator.h"
#include "browser/live/BrowserController.h"

namespace browser {

class JavaBrowserController : public BrowserController {
public:
    // The failure codes of a prompt the page could not show, and of the display and hide kinds.
    static constexpr int32_t PROMPT_CALL = 19;
    static constexpr int32_t DISPLAY = 22;
    static constexpr int32_t HIDE = 23;

    JavaBrowserController() { setRenderingExtension(&calendar_); }

    // Applies the Java engine's kinds (display, hide, value change, attribute change, replace,
    // insert, delete, view children list, focus, the messages, navigation, next document) in order
    // through manipulator, which must be the build's (JavaDOMManipulator); other kinds are dropped.
    // Throws BrowserControllerException; the list is empty afterwards.
    platform::com::HRESULT processInstructions(InstructionList &instructions,
                                               NormalIERenderingProcessor *processor,
                                               DOMManipulator *manipulator,
                                               InstructionOutcome &outcome) override;

    // Asks question in the page's window proposing answer; true when the user confirmed (answer then
    // holds the text), false when cancelled (answer unchanged). Throws BrowserControllerException
    // when the page has no manipulator or could not show the question.
    bool prompt(RuntimeState *state, const std::u16string &question, std::u16string &answer);

private:
    CalendarPageExtension calendar_;
};

} // namespace browser
