/*
 * Exercises the gate between background threads and the UI thread, with the test's own thread
 * playing the UI thread. std::async supplies the calling threads, and posted tasks sit in the
 * queued dispatcher until the test pumps it with runUntil or runPending. By pumping or not, a test
 * settles whether a call is answered, expires or is released by closing.
 */
#include "admin/ui/UiGate.h"

#include "admin/testing/ScriptedPrompt.h"
#include "admin/ui/QueuedUiDispatcher.h"
#include "admin/ui/UiThreadPrompt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace admin;
using namespace std::chrono_literals;

namespace {

TEST(UiGateTest, BackgroundCallsRunOnTheUiThreadAndWait) {
    QueuedUiDispatcher ui;
    UiGate gate(ui);
    const auto uiThread = std::this_thread::get_id();
    std::thread::id ranOn;
    auto call = std::async(std::launch::async,
                           [&] { return gate.call([&] { ranOn = std::this_thread::get_id(); }); });
    // The zero wait polls the future without blocking. Calling call.get() first would deadlock,
    // since the task runs only while this thread pumps the queue.
    ASSERT_TRUE(ui.runUntil([&] { return call.wait_for(0s) == std::future_status::ready; }, 10s));
    EXPECT_TRUE(call.get());
    EXPECT_EQ(ranOn, uiThread);
    // On the UI thread itself the task runs at once.
    bool direct = false;
    EXPECT_TRUE(gate.call([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST(UiGateTest, AnUnansweredCallGivesUpAndNeverRunsLater) {
    QueuedUiDispatcher ui;
    UiGate gate(ui);
    std::atomic<int> runs{0};
    // get() blocks this thread, so nothing pumps the queue and the 20 ms limit must expire. The
    // runPending below then gives the abandoned task its chance to run, and the count must stay 0.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return gate.call([&] { ++runs; }, 20ms); }).get());
    ui.runPending();
    EXPECT_EQ(runs, 0);
}

TEST(UiGateTest, ClosingReleasesWaitersAndBoxesAnswerAsDismissed) {
    QueuedUiDispatcher ui;
    UiGate gate(ui);
    admin::testing::ScriptedPrompt boxes;
    UiThreadPrompt prompt(boxes, gate);
    // Nobody runs the UI thread: the asking threads wait until the gate closes.
    auto question = std::async(std::launch::async, [&] {
        return prompt.messageBox(u"Sync?", u"Push", UserPrompt::Buttons::YES_NO);
    });
    auto note = std::async(std::launch::async,
                           [&] { return prompt.messageBox(u"Note", u"Push", UserPrompt::Buttons::OK); });
    EXPECT_EQ(question.wait_for(50ms), std::future_status::timeout);
    gate.close();
    EXPECT_EQ(question.get(), UserPrompt::Answer::NO);
    EXPECT_EQ(note.get(), UserPrompt::Answer::CANCEL);
    ui.runPending();
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(gate.call([] {}));

    // An open gate shows the box on the UI thread and hands back the user's answer.
    UiGate open(ui);
    UiThreadPrompt shown(boxes, open);
    boxes.script({UserPrompt::Answer::NO});
    auto asked = std::async(std::launch::async,
                            [&] { return shown.messageBox(u"Sync?", u"Push", UserPrompt::Buttons::YES_NO); });
    ASSERT_TRUE(ui.runUntil([&] { return asked.wait_for(0s) == std::future_status::ready; }, 10s));
    EXPECT_EQ(asked.get(), UserPrompt::Answer::NO);
    // NO is also the fallback for a released Yes/No question, so the recorded box is what proves
    // the answer came from the prompt.
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, u"Push");
}

} // namespace
