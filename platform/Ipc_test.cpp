/*
 * Runs message windows end to end within one process: a test starts a window, sends to its handle
 * and compares replies, outcomes and receiver process ids. The fixture sets TVX_RUN_DIR to a
 * temporary directory before the test body runs, so windows and senders meet in the same folder.
 * Sends made on a helper thread take the socket route to the service thread, while sends from the
 * thread that started a window call its handler directly. Locals that a handler captures by
 * reference are declared before its window, so they outlive the service thread that uses them.
 */
#include "platform/Ipc.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

using platform::MessageWindow;
using platform::SendOutcome;
using Message = std::tuple<uint32_t, int64_t, int64_t>;

constexpr uint32_t kMessage = 0x420;

class IpcTest : public ::testing::Test {
protected:
    // Each test has a run directory of its own.
    testsupport::TempDir dir_;
    // Must stay below dir_: members are initialised in declaration order and this initialiser
    // reads dir_.path(). Destruction runs in reverse, so the override ends before the directory
    // object does.
    testsupport::ScopedEnv runDir_{"TVX_RUN_DIR", dir_.path().string()};
};

// Runs a send on another thread, as a second process would reach the window.
int64_t sendFromElsewhere(uint32_t handle, int64_t wParam, int64_t lParam,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
                          SendOutcome *outcome = nullptr) {
    // The async policy forces a new thread. A deferred task would run inside get() on the calling
    // thread, and a window started there would then be reached by the direct call instead of the
    // socket. get() blocks until the answer is in, so outcome may point to a caller's local.
    return std::async(std::launch::async,
                      [=] {
                          return platform::sendMessageTimeout(handle, kMessage, wParam, lParam, timeout,
                                                              outcome);
                      })
        .get();
}

TEST_F(IpcTest, LiveWindowAnswersMessagesInOrder) {
    std::mutex mutex;
    std::vector<Message> seen;
    std::thread::id handlerThread;
    MessageWindow window([&](uint32_t message, int64_t wParam, int64_t lParam) {
        // The handler runs on the service thread while the test thread later reads the same
        // variables.
        std::lock_guard<std::mutex> lock(mutex);
        seen.emplace_back(message, wParam, lParam);
        handlerThread = std::this_thread::get_id();
        // Gives each message a reply of its own: (2, 3) yields 203 and (1, -7) yields 93. The
        // INT64_MAX case returns wParam alone, because INT64_MIN * 100 would overflow.
        return lParam == INT64_MAX ? wParam : wParam * 100 + lParam;
    });
    window.start();
    ASSERT_NE(window.handle(), 0u);
    EXPECT_LE(window.handle(), 0x7fffffffu);

    // Covers zeros, a negative lParam and both 64-bit extremes, so a value narrowed or losing its
    // sign on the way would change a reply or the recorded message.
    const std::vector<Message> sent = {{kMessage, 0, 0},
                                       {kMessage, 2, 3},
                                       {kMessage, 1, -7},
                                       {kMessage, 3, 0},
                                       {kMessage, INT64_MIN, INT64_MAX}};
    std::vector<int64_t> replies;
    for (const auto &[message, wParam, lParam] : sent) {
        // Starts at a value the check rejects, so DELIVERED must have been written by this send.
        SendOutcome outcome = SendOutcome::FAILED;
        replies.push_back(
            sendFromElsewhere(window.handle(), wParam, lParam, std::chrono::milliseconds(5000), &outcome));
        EXPECT_EQ(outcome, SendOutcome::DELIVERED);
    }
    EXPECT_EQ(replies, (std::vector<int64_t>{0, 203, 93, 300, INT64_MIN}));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, sent);
    EXPECT_NE(handlerThread, std::this_thread::get_id()); // served on the window's own service thread
}

// Eight threads send 25 messages each. As i stays below 1000, t * 1000 + i is unique to one send
// (t = 3, i = 7 expects 3007), so an answer handed to the wrong sender shows up as a mismatch.
TEST_F(IpcTest, ConcurrentSendersAllGetTheirOwnAnswer) {
    std::atomic<int> handled{0};
    MessageWindow window([&](uint32_t, int64_t wParam, int64_t lParam) {
        ++handled;
        return wParam * 1000 + lParam;
    });
    window.start();
    std::vector<std::future<bool>> senders;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop goes on changing it while the senders run.
        senders.push_back(std::async(std::launch::async, [&window, t] {
            bool all = true;
            for (int i = 0; i < 25; ++i)
                all = all && platform::sendMessage(window.handle(), kMessage, t, i) == t * 1000 + i;
            return all;
        }));
    }
    for (auto &sender : senders)
        EXPECT_TRUE(sender.get());
    // Read only after each future has been collected: 8 * 25 = 200. A sender stops sending after
    // its first wrong answer, so the count would then fall short too.
    EXPECT_EQ(handled.load(), 200);
}

TEST_F(IpcTest, EachWindowHasItsOwnHandleAndSocket) {
    MessageWindow one([](uint32_t, int64_t, int64_t) { return 1; });
    MessageWindow two([](uint32_t, int64_t, int64_t) { return 2; });
    one.start();
    two.start();
    EXPECT_NE(one.handle(), two.handle());
    EXPECT_EQ(sendFromElsewhere(one.handle(), 0, 0), 1);
    EXPECT_EQ(sendFromElsewhere(two.handle(), 0, 0), 2);
    // The sender learns which process serves the window: this one, also on the direct path.
    int32_t receiver = 0;
    // Uses a helper thread to take the socket route; get() makes sure receiver is written before
    // it is read.
    std::async(std::launch::async, [&] {
        platform::sendMessageTimeout(one.handle(), kMessage, 0, 0, std::chrono::milliseconds(5000), nullptr,
                                     &receiver);
    }).get();
    EXPECT_EQ(receiver, getpid());
    // Overwrites the process id left by the first send, so the direct call has to report it anew.
    receiver = -1;
    platform::sendMessageTimeout(two.handle(), kMessage, 0, 0, std::chrono::milliseconds(5000), nullptr,
                                 &receiver);
    EXPECT_EQ(receiver, getpid());
    two.stop();
    platform::sendMessageTimeout(12345, kMessage, 0, 0, std::chrono::milliseconds(5000), nullptr, &receiver);
    EXPECT_EQ(receiver, 0);
    // The mask drops the file type bits and leaves the permissions: access for the owner alone.
    struct stat st {};
    ASSERT_EQ(stat(dir_.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(IpcTest, GoneOrUnknownWindowAnswersZero) {
    MessageWindow window([](uint32_t, int64_t, int64_t) { return 1; });
    window.start();
    // Saved before stop(), which sets the window's own handle back to 0.
    const uint32_t stale = window.handle();
    EXPECT_EQ(sendFromElsewhere(stale, 0, 0), 1);
    window.stop();
    EXPECT_EQ(window.handle(), 0u);

    // A retired handle, an arbitrary one, the not-started value 0, and 0x80000000, which is one
    // above the highest handle a window can get.
    for (uint32_t handle : {stale, 12345u, 0u, 0x80000000u}) {
        SendOutcome outcome = SendOutcome::DELIVERED;
        EXPECT_EQ(sendFromElsewhere(handle, 2, 1, std::chrono::milliseconds(5000), &outcome), 0) << handle;
        EXPECT_EQ(outcome, SendOutcome::NO_RECEIVER) << handle;
    }
    // The window's own thread sees it gone too.
    EXPECT_EQ(platform::sendMessage(stale, kMessage, 0, 0), 0);

    // A restarted window takes a new handle; the old one stays stale.
    window.start();
    EXPECT_NE(window.handle(), stale);
    EXPECT_EQ(sendFromElsewhere(window.handle(), 0, 0), 1);
}

// Traces a nested send: wParam 1 makes the handler send wParam 2 to its own window, that inner
// call returns 1, and the outer one adds 10, giving 11.
TEST_F(IpcTest, SendFromTheWindowsOwnThreadCallsTheHandlerDirectly) {
    std::vector<std::thread::id> threads;
    uint32_t handle = 0;
    MessageWindow window([&](uint32_t, int64_t wParam, int64_t) -> int64_t {
        // Needs no lock, since both calls happen on the test's thread.
        threads.push_back(std::this_thread::get_id());
        // A handler that asks its own window again, as the admin program's checks do.
        if (wParam == 1)
            return platform::sendMessage(handle, kMessage, 2, 0) + 10;
        return 1;
    });
    window.start();
    // The handler reads this variable by reference, so it must be set before the first send; until
    // then it is 0.
    handle = window.handle();
    SendOutcome outcome = SendOutcome::FAILED;
    EXPECT_EQ(platform::sendMessageTimeout(handle, kMessage, 1, 0, std::chrono::milliseconds(5000), &outcome),
              11);
    EXPECT_EQ(outcome, SendOutcome::DELIVERED);
    EXPECT_EQ(threads,
              (std::vector<std::thread::id>{std::this_thread::get_id(), std::this_thread::get_id()}));
}

TEST_F(IpcTest, SenderGivesUpAfterItsTimeout) {
    std::promise<void> releaser;
    std::shared_future<void> release = releaser.get_future().share();
    std::promise<void> enteredPromise;
    auto entered = enteredPromise.get_future();
    // Touched only by the service thread, because both sends in this test come from other threads.
    bool first = true;
    MessageWindow window([&](uint32_t, int64_t wParam, int64_t) -> int64_t {
        if (first) {
            first = false;
            enteredPromise.set_value();
            // Bounded, so a test that ends early through a failed assertion does not leave the
            // handler blocked for good.
            release.wait_for(std::chrono::seconds(20));
        }
        return wParam;
    });
    window.start();
    SendOutcome outcome = SendOutcome::DELIVERED;
    auto slow = std::async(std::launch::async, [&] {
        return platform::sendMessageTimeout(window.handle(), kMessage, 5, 0, std::chrono::milliseconds(200),
                                            &outcome);
    });
    // Confirms that the message reached the handler, so the 200 ms run out while the handler is
    // busy and not because nobody received it.
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Collected before outcome is read, as the other thread writes it.
    EXPECT_EQ(slow.get(), 0);
    EXPECT_EQ(outcome, SendOutcome::TIMED_OUT);
    // The first handler call now returns 5, though its sender has left; the next send must get 7
    // and not that late answer.
    releaser.set_value();
    // The window goes on answering once its handler returns.
    EXPECT_EQ(sendFromElsewhere(window.handle(), 7, 0), 7);
}

TEST_F(IpcTest, RefusesARunDirectoryOthersCanEnter) {
    // 0755 lets group and others read and enter the directory.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    MessageWindow window([](uint32_t, int64_t, int64_t) { return 1; });
    EXPECT_THROW(window.start(), platform::IpcError);
    SendOutcome outcome = SendOutcome::DELIVERED;
    // The sender checks the directory as well, so the result is FAILED and not NO_RECEIVER.
    EXPECT_EQ(sendFromElsewhere(1234, 0, 0, std::chrono::milliseconds(5000), &outcome), 0);
    EXPECT_EQ(outcome, SendOutcome::FAILED);
}

TEST_F(IpcTest, CreatesAMissingRunDirectoryPrivate) {
    const std::string nested = (dir_ / "run").string();
    // Overrides the fixture's setting with a path that does not exist yet, so the call below has
    // to create it.
    testsupport::ScopedEnv runDir("TVX_RUN_DIR", nested);
    EXPECT_EQ(platform::ipcRunDirectory(), nested);
    struct stat st {};
    ASSERT_EQ(stat(nested.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
