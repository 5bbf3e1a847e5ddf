// The thread base: made suspended, exit codes for each way a thread ends, and a stop that ends a
// thread within a bounded time, also in the middle of a pause.
#include "admin/SimpleThread.h"

#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

using namespace admin;
using namespace std::chrono_literals;

namespace {

// A thread whose steps the test chooses.
class ScriptedThread : public SimpleThread {
public:
    // Empty by default, so a test sets only the steps it needs; they must be set before the thread
    // is started.
    std::function<void()> first = [] {}, body = [] {}, last = [] {};
    // Fulfilled when run begins, which lets a test wait for that moment. A promise takes one
    // value, so each object serves for one run.
    std::promise<void> ran;
    // Stops the thread here, while the functions and the promise it uses still exist; a base
    // destructor would run after they are gone.
    ~ScriptedThread() override { stopAndJoin(); }

protected:
    void onStart() override { first(); }
    void run() override {
        ran.set_value();
        body();
    }
    void onExit() override { last(); }
};

// Waits for the thread to end without sleeping: its status changes when it has.
bool ended(SimpleThread &thread) {
    // The bound turns a thread that hangs into a failed test instead of a test run that never
    // finishes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (thread.getStatus() == SimpleThread::STILL_ACTIVE)
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::yield();
    return true;
}

// A suspended thread counts as STILL_ACTIVE although it is not running; the argument of isRunning
// decides whether the suspended state counts too. resume gives 1 for the first start and 0 once
// the thread has ended.
TEST(SimpleThreadTest, NothingRunsBeforeTheFirstResume) {
    ScriptedThread thread;
    auto ran = thread.ran.get_future();
    EXPECT_EQ(thread.getStatus(), SimpleThread::STILL_ACTIVE);
    EXPECT_FALSE(thread.isRunning(false));
    EXPECT_TRUE(thread.isRunning(true));
    // A wait of zero only looks: timeout means that run has not begun.
    EXPECT_EQ(ran.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(thread.resume(), 1u);
    EXPECT_EQ(ran.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(ended(thread));
    EXPECT_EQ(thread.getStatus(), SimpleThread::EXIT_NORMAL);
    EXPECT_FALSE(thread.isRunning(false)) << "a normal end clears running";
    EXPECT_EQ(thread.resume(), 0u);
}

// The steps run in the order onStart, run, onExit, and a throw in one ends the thread with that
// step's code. With failing 1, onStart and run are counted, so steps is 2 and the exit code 4.
TEST(SimpleThreadTest, EachFailingStepHasItsExitCode) {
    testsupport::TempRegistry registry; // the failures are logged
    struct Case {
        int failing; // 0 onStart, 1 run, 2 onExit
        int32_t exitCode;
    } cases[] = {{0, 3}, {1, 4}, {2, 5}};
    for (const Case &c : cases) {
        ScriptedThread thread;
        int steps = 0;
        auto step = [&](int which) {
            // The step number is copied because the parameter is gone once step returns, while the
            // counter and the case are shared by reference.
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
        EXPECT_EQ(steps, c.failing + 1) << "the later steps are skipped";
        EXPECT_TRUE(thread.isRunning(false)) << "running is cleared by a normal end only";
    }
    ScriptedThread foreign;
    foreign.body = [] { throw 42; };
    foreign.start();
    ASSERT_TRUE(ended(foreign));
    EXPECT_EQ(foreign.getStatus(), SimpleThread::EXIT_RUN_FAILED) << "any exception, not only the family's";
}

TEST(SimpleThreadTest, StopEndsAPauseAtOnce) {
    ScriptedThread thread;
    // Both start at the value the test must not find at the end, so the checks pass only if the
    // body really ran past the pause.
    std::atomic<bool> woke{false}, fullPause{true};
    thread.body = [&] {
        fullPause = thread.sleep(std::chrono::hours(1));
        woke = true;
    };
    auto ran = thread.ran.get_future();
    thread.start();
    // The stop must come after run has begun; an earlier one could end the thread before the body
    // is entered, and woke would stay false.
    ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_NE(thread.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_TRUE(woke);
    EXPECT_FALSE(fullPause);
    EXPECT_EQ(thread.getStatus(), SimpleThread::EXIT_STOPPED);
    EXPECT_FALSE(thread.isRunning(false));
    try {
        thread.stop();
        ADD_FAILURE() << "a second stop must fail";
    } catch (const SimpleThreadException &e) {
        EXPECT_EQ(e.getCode(), 4);
        EXPECT_EQ(e.getMessage(), u"Cannot stop not running thread");
    }
}

// A stop that runs out of time throws with code 3 and leaves the thread alive, but the request
// stays in force: once the body returns, the exit code is EXIT_STOPPED and not EXIT_NORMAL.
TEST(SimpleThreadTest, StopGivesUpAfterItsBound) {
    ScriptedThread thread;
    std::promise<void> release;
    auto released = release.get_future().share();
    thread.body = [released] { released.wait(); }; // ignores the stop request
    auto ran = thread.ran.get_future();
    thread.start();
    ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
    try {
        thread.stop(50ms);
        ADD_FAILURE() << "the thread did not end";
    } catch (const SimpleThreadException &e) {
        EXPECT_EQ(e.getCode(), 3);
        // rfind from position 0 matches at the start only, so this checks the prefix and leaves
        // the rest of the message open.
        EXPECT_EQ(e.getMessage().rfind(u"Cannot terminate werc=", 0), 0u);
    }
    EXPECT_EQ(thread.getStatus(), SimpleThread::STILL_ACTIVE);
    // Without this the body would wait forever and the thread could not end before its destructor
    // runs.
    release.set_value();
    ASSERT_TRUE(ended(thread));
    EXPECT_EQ(thread.getStatus(), SimpleThread::EXIT_STOPPED) << "it ended because it was asked to";
}

// Stopping also works on a thread still suspended, and the resume after it must not bring it to
// life.
TEST(SimpleThreadTest, AThreadNeverResumedStopsWithoutRunning) {
    ScriptedThread thread;
    EXPECT_NE(thread.stop(), 0);
    EXPECT_EQ(thread.getStatus(), SimpleThread::EXIT_STOPPED);
    thread.resume();
    EXPECT_EQ(thread.getStatus(), SimpleThread::EXIT_STOPPED) << "a stopped thread never starts";
}

} // namespace
