// The thread base: made suspended, exit codes for each way a thread ends, and a stop that ends a
// thread within a bounded time, also in the middle of a pause.
#include "admin/base/SimpleThread.h"

#include "platform/Text.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

using namespace admin;
using namespace std::chrono_literals;

namespace {

// A thread whose steps the test chooses.
class ScriptedThread : public SimpleThread {
public:
    // Tests assign these before the first resume, as the new thread reads them without a lock.
    std::function<void()> first = [] {}, body = [] {}, last = [] {};
    // A promise can be set only once, which fits a thread that runs at most once.
    std::promise<void> ran;
    // The join has to happen here: the functions and the promise are destroyed before the base
    // destructor runs, and the thread may still be using them.
    ~ScriptedThread() override { stopAndJoin(); }

protected:
    void onStart() override { first(); }
    void run() override {
        // Set before body, so that a test can wait until the thread is inside run even when body
        // blocks.
        ran.set_value();
        body();
    }
    void onExit() override { last(); }
};

// Waits for the thread to end without sleeping: its status changes when it has.
bool ended(SimpleThread &thread) {
    // The limit turns a thread that never ends into a failed check instead of a test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (thread.getStatus() == SimpleThread::STILL_ACTIVE)
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::yield();
    return true;
}

// A new thread has a suspension count of 1 and is not ended, so the exact check says running while
// the flag says not. The first resume returns that 1 and starts it.
TEST(SimpleThreadTest, NothingRunsBeforeTheFirstResume) {
    ScriptedThread thread;
    auto ran = thread.ran.get_future();
    EXPECT_EQ(thread.getStatus(), SimpleThread::STILL_ACTIVE);
    EXPECT_FALSE(thread.isRunning(false));
    EXPECT_TRUE(thread.isRunning(true));
    // A wait of 0 ms only asks whether run has been reached, without giving it time.
    EXPECT_EQ(ran.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(thread.resume(), 1u);
    EXPECT_EQ(ran.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(ended(thread));
    EXPECT_EQ(thread.getStatus(), SimpleThread::EXIT_NORMAL);
    EXPECT_FALSE(thread.isRunning(false)) << "a normal end clears running";
    // The count is already 0 and the thread has ended, so this returns 0 and starts nothing.
    EXPECT_EQ(thread.resume(), 0u);
}

TEST(SimpleThreadTest, EachFailingStepHasItsExitCode) {
    testsupport::TempRegistry registry; // the failures are logged
    struct Case {
        int failing; // 0 onStart, 1 run, 2 onExit
        int32_t exitCode;
    } cases[] = {{0, 3}, {1, 4}, {2, 5}};
    for (const Case &c : cases) {
        // Every case needs a new object, because a thread that has ended cannot be started again.
        ScriptedThread thread;
        int steps = 0;
        auto step = [&](int which) {
            // which is copied because the parameter is gone by the time the thread calls the
            // lambda; steps and c are still there. The plain counter can be read after ended,
            // since finish and getStatus share a mutex.
            return [&, which] {
                ++steps;
                if (which == c.failing)
                    throw store::Exception(9, u"failed");
            };
        };
        thread.first = step(0);
        thread.body = step(1);
        thread.last = step(2);
        if (c.failing == 0)
            thread.ran.set_value(); // run is never reached
        thread.start();
        ASSERT_TRUE(ended(thread));
        EXPECT_EQ(thread.getStatus(), c.exitCode);
        // With failing at 1, onStart and run are counted and onExit is not, which gives 2.
        EXPECT_EQ(steps, c.failing + 1) << "the later steps are skipped";
        EXPECT_TRUE(thread.isRunning(false)) << "running is cleared by a normal end only";
    }
    ScriptedThread foreign;
    // An int is no store exception, so it passes the first handler in threadMain and is taken by
    // the catch-all.
    foreign.body = [] { throw 42; };
    foreign.start();
    ASSERT_TRUE(ended(foreign));
    EXPECT_EQ(foreign.getStatus(), SimpleThread::EXIT_RUN_FAILED) << "any exception, not only the family's";
}

TEST(SimpleThreadTest, StopEndsAPauseAtOnce) {
    ScriptedThread thread;
    std::atomic<bool> woke{false}, fullPause{true};
    // The body leaves two traces: what sleep returned and the fact that the code after it ran.
    // fullPause starts as true, so only a false from sleep can satisfy the check below.
    thread.body = [&] {
        fullPause = thread.sleep(std::chrono::hours(1));
        woke = true;
    };
    auto ran = thread.ran.get_future();
    thread.start();
    // Waiting for run first makes sure that stop meets a started thread and not the branch for one
    // never resumed.
    ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
    const auto before = std::chrono::steady_clock::now();
    // stop joins the thread before it returns, so both flags have their final values from here on.
    EXPECT_NE(thread.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_TRUE(woke);
    EXPECT_FALSE(fullPause);
    EXPECT_EQ(thread.getStatus(), SimpleThread::EXIT_STOPPED);
    EXPECT_FALSE(thread.isRunning(false));
    // The exit code is no longer STILL_ACTIVE, so the second call throws before it requests or
    // waits for anything.
    try {
        thread.stop();
        ADD_FAILURE() << "a second stop must fail";
    } catch (const SimpleThreadException &e) {
        EXPECT_EQ(e.getCode(), 4);
        EXPECT_EQ(e.getMessage(), u"Cannot stop not running thread");
    }
}

TEST(SimpleThreadTest, StopGivesUpAfterItsBound) {
    ScriptedThread thread;
    std::promise<void> release;
    // The future is shared because the lambda holding it goes into a std::function, which needs a
    // copyable callable; a plain future can only be moved.
    auto released = release.get_future().share();
    thread.body = [released] { released.wait(); }; // ignores the stop request
    auto ran = thread.ran.get_future();
    thread.start();
    ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
    try {
        // The short bound keeps the test quick; the body cannot end before release is set, so the
        // wait has to run out.
        thread.stop(50ms);
        ADD_FAILURE() << "the thread did not end";
    } catch (const SimpleThreadException &e) {
        EXPECT_EQ(e.getCode(), 3);
        EXPECT_EQ(e.getMessage().rfind(u"Cannot terminate werc=", 0), 0u);
    }
    // A stop that timed out leaves the exit code alone, and its request stays in force.
    EXPECT_EQ(thread.getStatus(), SimpleThread::STILL_ACTIVE);
    // Without this the destructor would wait for ever, as stopAndJoin has no time limit.
    release.set_value();
    ASSERT_TRUE(ended(thread));
    EXPECT_EQ(thread.getStatus(), SimpleThread::EXIT_STOPPED) << "it ended because it was asked to";
}

TEST(SimpleThreadTest, AThreadNeverResumedStopsWithoutRunning) {
    ScriptedThread thread;
    EXPECT_NE(thread.stop(), 0);
    EXPECT_EQ(thread.getStatus(), SimpleThread::EXIT_STOPPED);
    // This brings the count from 1 to 0, which would normally launch the thread; ended_, set by
    // the stop, prevents it.
    thread.resume();
    EXPECT_EQ(thread.getStatus(), SimpleThread::EXIT_STOPPED) << "a stopped thread never starts";
}

// A thread the system refuses to make.
class UnmakeableThread : public ScriptedThread {
protected:
    // Stands in for the system's refusal by throwing the same exception type that resume catches.
    std::thread launch(std::function<void()>) override {
        throw std::system_error(EAGAIN, std::generic_category());
    }
};

TEST(SimpleThreadTest, PriorityIsTheThreadsNiceValue) {
    ScriptedThread thread;
    std::promise<void> release;
    // Nice values run from -20 to 19, so -100 can only mean that the thread has not measured its
    // own yet.
    std::atomic<int> seen{-100};
    thread.body = [&] {
        seen = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        // Holding the thread here keeps it alive while the test changes and reads its priority.
        release.get_future().wait();
    };
    auto ran = thread.ran.get_future();
    // The test only moves to larger nice values, 5 and then 9, because lowering one can need a
    // special right.
    EXPECT_EQ(thread.setPriority(5), 1) << "kept until the thread starts";
    EXPECT_EQ(thread.getPriority(), 5);
    thread.resume();
    ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // ran is set before body starts, so the measured value may come a little later than the
    // future.
    while (seen == -100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(seen, 5) << "the thread starts with it";
    EXPECT_EQ(thread.setPriority(9), 1);
    EXPECT_EQ(thread.getPriority(), 9) << "read back from the running thread";
    release.set_value();
    ASSERT_TRUE(ended(thread));
    try {
        thread.setPriority(1);
        FAIL() << "an ended thread has no priority to set";
    } catch (const SimpleThreadException &e) {
        EXPECT_EQ(e.getCode(), 1);
        EXPECT_EQ(e.getMessage(), u"Cannot set priority: werc=" + platform::toUtf16(std::to_string(ESRCH)));
    }
}

TEST(SimpleThreadTest, ACreationFailureLeavesTheThreadAsItWas) {
    UnmakeableThread thread;
    // The second attempt shows that the first restored the state: resume tries to launch again and
    // reports the same failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            thread.resume();
            FAIL() << "the system made no thread";
        } catch (const SimpleThreadException &e) {
            EXPECT_EQ(e.getCode(), 2);
            EXPECT_EQ(e.getMessage(), u"Cannot create werc=" + platform::toUtf16(std::to_string(EAGAIN)));
        }
        EXPECT_FALSE(thread.isRunning(false)) << "not running after attempt " << attempt;
        EXPECT_EQ(thread.getStatus(), SimpleThread::STILL_ACTIVE);
    }
    // started_ was never set, so stop takes its early branch and does not wait for a thread that
    // does not exist.
    EXPECT_NE(thread.stop(), 0) << "still the never-started thread, stopped without running";
    EXPECT_EQ(thread.getStatus(), SimpleThread::EXIT_STOPPED);
}

} // namespace
