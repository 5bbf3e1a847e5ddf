// The push thread: its interval, no polls while offline, an alert that makes the worker fetch the
// forced instance at once, one run queued for several alerts, polls that go on while nobody answers
// a box, and a stop in the middle of a pause.
#include "admin/sync/PushThread.h"

#include "admin/jobs/WorkerThread.h"
#include "admin/testing/AdminTestBed.h"
#include "admin/testing/RecordingSleeper.h"
#include "admin/testing/ScriptedPrompt.h"
#include "admin/ui/QueuedUiDispatcher.h"
#include "admin/ui/UiThreadPrompt.h"

#include <gtest/gtest.h>

#include <future>

using namespace admin;
using namespace std::chrono_literals;

namespace {

// Builds one alert for the push document. The text's prefix picks the kind: the tests send "sync:"
// with an application and instance path, and "msg:" with words for the user.
std::string alert(const std::string &text) {
    return "<Alert><Item><Target><LocURI>" + text + "</LocURI></Target></Item></Alert>";
}

class PushThreadTest : public ::testing::Test {
protected:
    // Set in the constructor body because the address comes from bed, which is built before the
    // body runs.
    PushThreadTest() { CKovaApp::setRegistryString(PushSource::KEY, u"pushServer", bed.url("/push")); }

    // Declared first, so destroyed after the other members. Each test's PushThread is a local and
    // ends before the queue, prompt and indicator it refers to.
    admin::testing::AdminTestBed bed;
    admin::testing::RecordingSleeper sleeper;
    admin::testing::ScriptedPrompt prompt;
    WorkQueue queue;
    ActivityIndicator indicator;
};

TEST_F(PushThreadTest, TheIntervalIsKeptBetween3And1024Seconds) {
    EXPECT_EQ(PushThread::reconnectInterval(), 60u) << "missing";
    // 2 and 1025 lie just outside the range and give the default of 60, not the nearer bound; 3
    // and 1024 are themselves accepted.
    for (auto [stored, used] : {std::pair{2u, 60u}, {3u, 3u}, {1024u, 1024u}, {1025u, 60u}, {0u, 60u}}) {
        CKovaApp::setRegistryDword(PushSource::KEY, u"reconnectInterval", stored);
        EXPECT_EQ(PushThread::reconnectInterval(), used) << stored;
    }
    // The same name now holds text instead of a number, which falls back to the default just as a
    // missing value does.
    CKovaApp::setRegistryString(PushSource::KEY, u"reconnectInterval", u"abc");
    EXPECT_EQ(PushThread::reconnectInterval(), 60u) << "not a number";
}

TEST_F(PushThreadTest, AnAlertMakesTheWorkerFetchTheInstanceAtOnce) {
    bed.mid.page("/push",
                 "<d><syncbody>" + alert("sync:Orders/current") + alert("sync:Orders/archive") +
                     "</syncbody></d>",
                 "text/xml");
    bed.mid.page("/sync/current", "<r><sync/><Next>7</Next></r>", "text/xml");
    bed.mid.page("/sync/archive", "<r><sync/><Next>8</Next></r>", "text/xml");
    auto current = bed.addInstance(u"Orders", u"current", bed.url("/sync/current"), "<root/>");
    auto archive = bed.addInstance(u"Orders", u"archive", bed.url("/sync/archive"), "<root/>");
    // With an interval of 3600 s and a last time of now, neither instance is due for an hour, so
    // the fetches counted further down can come only from the force flag the alerts set.
    for (auto *record : {current.get(), archive.get()}) {
        record->setSyncTTL(3600);
        record->setLongValue(u"syncLastTime", static_cast<int32_t>(bed.clock.seconds())); // not due
    }
    CKovaApp::setRegistryDword(PushSource::KEY, u"reconnectInterval", 5);
    std::vector<ActivityIndicator::State> animation;
    std::mutex mutex;
    indicator.setChangeCallback([&] {
        // The push thread changes the indicator while this test reads the vector, so both sides
        // take the mutex.
        std::lock_guard<std::mutex> lock(mutex);
        animation.push_back(indicator.state());
    });

    // One pass: the interval, the pause after handling, then the thread holds in its next interval.
    sleeper.holdAfter(2);
    PushThread pusher(queue, &prompt, &indicator, sleeper);
    pusher.start();
    // A pause is recorded as the thread enters it, so once the third one is seen the poll and its
    // alerts are fully handled and nothing else changes until stop.
    ASSERT_TRUE(sleeper.waitForPauses(3, 10s));
    EXPECT_EQ(sleeper.pauses(), (std::vector<std::chrono::milliseconds>{5000ms, 1000ms, 5000ms}));
    EXPECT_EQ(queue.size(), 1u) << "two forced instances, one run";
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Two changes are expected: the push images start with their limit of 8 ticks, and a state
        // without frames ends them.
        ASSERT_EQ(animation.size(), 2u);
        EXPECT_EQ(animation[0].currentImages, ActivityIndicator::PUSH);
        EXPECT_EQ(animation[0].tickLimit, PushThread::ANIMATION_TICKS);
        EXPECT_EQ(animation[1].frameCount, 0);
    }

    // The worker gets a sleeper of its own, since the pusher still sits in a held pause of the
    // other one.
    admin::testing::RecordingSleeper workerSleeper;
    PostProgressListenerSlot listeners;
    // The synchronisation's animation ends with its run.
    ActivityIndicator syncIndicator;
    std::promise<void> synchronised;
    // A promise takes one value and a second set_value throws, so the flag lets just the first
    // empty state through.
    bool ended = false;
    syncIndicator.setChangeCallback([&] {
        if (syncIndicator.state().frameCount == 0 && !ended) {
            ended = true;
            synchronised.set_value();
        }
    });
    WorkerThread worker(bed.manager, listeners, queue, &syncIndicator, workerSleeper);
    worker.start();
    // The wait ends when the animation stops, which SyncAll does after its walk over the
    // instances, so the hits and values checked below are final.
    ASSERT_EQ(synchronised.get_future().wait_for(10s), std::future_status::ready);
    worker.stop();
    EXPECT_EQ(bed.mid.hits("/sync/current"), 1u);
    EXPECT_EQ(bed.mid.hits("/sync/archive"), 1u);
    EXPECT_EQ(current->getStringValue(u"syncAnchor"), u"7");
    // The fetch used up the force flag; a run one minute later would find neither instance due.
    EXPECT_EQ(current->getLongValue(u"syncForce"), 0);
    // The pusher is still held in its third pause here, so this also shows that stop releases a
    // held pause.
    EXPECT_EQ(pusher.stop(), 1);
}

TEST_F(PushThreadTest, NoPollWhileOffline) {
    bed.mid.page("/push", "<d><syncbody/></d>", "text/xml");
    bed.setForceOffline(true);
    // Three pauses return at once and the fourth holds, so the thread has been through three whole
    // passes in which it could have polled.
    sleeper.holdAfter(3);
    PushThread pusher(queue, &prompt, &indicator, sleeper);
    pusher.start();
    ASSERT_TRUE(sleeper.waitForPauses(4, 10s));
    // No interval is stored, so each pause is the default 60 s. A handled alert would have shown
    // up as a 1000 ms pause between them.
    EXPECT_EQ(sleeper.pauses(), std::vector<std::chrono::milliseconds>(4, 60000ms)) << "only intervals";
    EXPECT_TRUE(bed.mid.seen().empty());
    pusher.stop();
}

TEST_F(PushThreadTest, StopEndsTheIntervalAtOnce) {
    // The real sleeper is used on purpose: the thread enters a true 60 s interval, and ending in
    // under 10 s proves that stop cut it short.
    PushThread pusher(queue, &prompt, &indicator, systemSleeper());
    pusher.start();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(pusher.stop(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_EQ(pusher.getStatus(), SimpleThread::EXIT_STOPPED);
    EXPECT_TRUE(bed.mid.seen().empty());
}

TEST_F(PushThreadTest, StopEndsAPollInProgress) {
    testsupport::MidTier::Answer held;
    held.body = "<d><syncbody/></d>";
    // The server takes the request and holds back its answer, so the thread is caught inside the
    // transport and not in a pause.
    held.hold = true;
    bed.mid.answer("/push", held);
    PushThread pusher(queue, &prompt, &indicator, sleeper);
    pusher.start();
    // Without this wait stop could arrive before the request was sent, and the test would merely
    // repeat the one above.
    ASSERT_TRUE(bed.mid.waitForHits("/push", 1, 10s));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(pusher.stop(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_EQ(pusher.getStatus(), SimpleThread::EXIT_STOPPED);
}

TEST_F(PushThreadTest, PollsGoOnWhileNobodyAnswersABoxAndBoxesDoNotPileUp) {
    bed.mid.page("/push",
                 "<d><syncbody>" + alert("sync:Orders/current") + alert("msg:Maintenance at 18:00") +
                     "</syncbody></d>",
                 "text/xml");
    auto current = bed.addInstance(u"Orders", u"current", bed.url("/sync"), "<root/>");
    // Starts at 0, so the 1 read at the end can come only from the answered box.
    current->setLongValue(u"syncForce", 0);
    CKovaApp::setRegistryDword(PushSource::KEY, u"pushMode", 2);
    CKovaApp::setRegistryDword(PushSource::KEY, u"reconnectInterval", 5);
    // The UI thread is this test's, and it runs nothing until the polls are done: nobody answers.
    QueuedUiDispatcher ui;
    UiGate gate(ui);
    // Boxes are posted to ui instead of being shown, so the push thread gets on with its next
    // interval without an answer.
    UiThreadPrompt pushPrompt(prompt, gate, [&ui](std::function<void()> task) { ui.post(std::move(task)); });
    sleeper.holdAfter(6); // three passes: interval, pause after the alerts
    PushThread pusher(queue, &pushPrompt, &indicator, sleeper);
    pusher.start();
    ASSERT_TRUE(sleeper.waitForPauses(7, 10s));
    // Six released pauses make three passes of interval, poll and pause; the seventh is the held
    // interval of a fourth pass.
    EXPECT_EQ(bed.mid.hits("/push"), 3u);
    EXPECT_EQ(queue.size(), 0u) << "nothing forced before the user agrees";
    // The thread has ended before the boxes run, so the forcing and the queueing that follow
    // happen on this thread, from the posted tasks.
    EXPECT_EQ(pusher.stop(), 1);

    // The user comes back: one box of each kind, and the Yes queues the run.
    prompt.script({UserPrompt::Answer::YES});
    // Three polls brought two alerts each, which would make six boxes. Two tasks ran, so a
    // repeated alert adds no box while one of its kind is waiting.
    EXPECT_EQ(ui.runPending(), 2u);
    const auto boxes = prompt.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, PushSource::ALERT_CAPTION);
    EXPECT_EQ(boxes[1].caption, PushSource::MESSAGE_CAPTION);
    EXPECT_EQ(boxes[1].text, u"Maintenance at 18:00");
    EXPECT_EQ(current->getLongValue(u"syncForce"), 1);
    EXPECT_EQ(queue.size(), 1u);
}

} // namespace
