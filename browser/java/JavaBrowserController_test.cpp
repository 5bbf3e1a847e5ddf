// The Java-engine build's prompt: the answer, a cancel, and a page that cannot show the question.
#include "browser/java/JavaBrowserController.h"

#include "browser/java/JavaNormalIEDOMManipulator.h"
#include "browser/testing/RenderedPage.h"
#include "platform/dom/ScriptedWindow.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

namespace {

[[maybe_unused]] auto *const logEnvironment =
    ::testing::AddGlobalTestEnvironment(new browser::testing::ProcessLogEnvironment);

// A page whose questions never show.
class BrokenManipulator : public browser::JavaNormalIEDOMManipulator {
public:
    using JavaNormalIEDOMManipulator::JavaNormalIEDOMManipulator;
    // Fails without touching the answer or the cancel flag, so the controller has only the
    // negative result to go by.
    HRESULT prompt(const std::u16string &, std::u16string &, bool &) override {
        return platform::com::E_FAIL;
    }
};

TEST(JavaBrowserControllerTest, PromptAnswersCancelsAndFailsWithItsLogLine) {
    // Declared first so that the install exists before the log and the controller are used, and
    // outlives both the controller and the window.
    testsupport::TempInstall install;
    auto &log = browser::testing::ProcessLog::instance();
    browser::JavaBrowserController controller;
    platform::dom::ScriptedWindow window(u"<html><body></body></html>");
    browser::RuntimeState *state = controller.newRuntimeState();
    state->manipulator = std::make_unique<browser::JavaNormalIEDOMManipulator>(
        nullptr, window, &window.page(), window.page().body());
    // The answers are queued and used up in order: the first prompt gets draft-2, and the second
    // gets no text, which stands for a cancel.
    window.answerPrompt(u"draft-2");
    window.answerPrompt(std::nullopt);
    std::u16string answer = u"draft";
    EXPECT_TRUE(controller.prompt(state, u"Save as", answer));
    EXPECT_EQ(answer, u"draft-2");
    ASSERT_EQ(window.records().size(), 1u);
    EXPECT_EQ(window.records()[0].text, u"Save as");
    // The proposed text is the answer as it was before the call, so the record shows draft
    // although answer now holds draft-2.
    EXPECT_EQ(window.records()[0].options, u"draft");
    EXPECT_FALSE(controller.prompt(state, u"Save as", answer));
    EXPECT_EQ(answer, u"draft-2") << "a cancel leaves the answer";

    // Replaces the working manipulator in the same state, so the next prompt takes the failure
    // path.
    state->manipulator =
        std::make_unique<BrokenManipulator>(nullptr, window, &window.page(), window.page().body());
    // Taken right before the call, so that only lines written from here on can satisfy the log
    // check.
    const size_t mark = log.mark();
    try {
        controller.prompt(state, u"Save as", answer);
        // Reached only when prompt() returns; without it a missing exception would go unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const browser::BrowserControllerException &e) {
        EXPECT_EQ(e.getCode(), browser::JavaBrowserController::PROMPT_CALL);
    }
    // The log file is HTML.
    EXPECT_TRUE(log.loggedSince(
        mark, "BC::BrowserController-&gt;prompt: Failure to display a prompt message by dom manipulator."));
    // A null state counts as a page without a manipulator and throws before any question is asked.
    EXPECT_THROW(controller.prompt(nullptr, u"Save as", answer), browser::BrowserControllerException);
}

} // namespace
