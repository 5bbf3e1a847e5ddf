// The base of the admin program's background threads: made suspended, started by the first resume,
// stopped cooperatively within a bounded time, and keeping an exit code that tells how it ended.
// A stop wakes the thread's pauses and cancels its network requests, so a thread in the middle of a
// pause or a transfer ends promptly and never goes on running code after stop returned.
#pragma once

#include "admin/base/Sleeper.h"
#include "store/base/Exception.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <sys/types.h>
#include <thread>

namespace admin {

class SimpleThreadException : public store::Exception {
public:
    static constexpr int32_t PRIORITY_REFUSED = 1; // "Cannot set priority: werc=..."
    static constexpr int32_t CREATE_FAILED = 2;    // "Cannot create werc=..."
    static constexpr int32_t STOP_FAILED = 3;      // "Cannot terminate werc=..."
    static constexpr int32_t NOT_RUNNING = 4;      // "Cannot stop not running thread"

    SimpleThreadException(int32_t code, std::u16string message) : Exception(code, std::move(message)) {}
};

class SimpleThread {
public:
    // getStatus while the thread exists and has not ended (also before its first resume).
    static constexpr int32_t STILL_ACTIVE = 2;
    // Exit codes.
    static constexpr int32_t EXIT_NORMAL = 0;
    static constexpr int32_t EXIT_STOPPED = 1;
    static constexpr int32_t EXIT_START_FAILED = 3;
    static constexpr int32_t EXIT_RUN_FAILED = 4;
    static constexpr int32_t EXIT_EXIT_FAILED = 5;
    // How long stop waits for the thread by default.
    static constexpr std::chrono::milliseconds STOP_WAIT{10000};

    // The thread is made suspended: nothing runs before the first resume.
    explicit SimpleThread(Sleeper &sleeper = systemSleeper());
    // Stops a thread still running and waits for it: a thread must not outlive the object whose
    // code it runs. Derived classes call stopAndJoin in their own destructors, before their members go.
    virtual ~SimpleThread();
    SimpleThread(const SimpleThread &) = delete;
    SimpleThread &operator=(const SimpleThread &) = delete;

    // Counts one suspension off; at none left the thread runs (the first time, it starts). Returns
    // the previous suspension count. When the system cannot make the thread: code 2 "Cannot create
    // werc=<errno>", with the count, running and started left as they were.
    uint32_t resume();
    uint32_t start() { return resume(); }
    // Counts a suspension on; a started thread holds at its next pause until resumed. Returns the
    // previous count.
    uint32_t suspend();

    // STILL_ACTIVE until the thread has ended, then its exit code.
    int32_t getStatus() const;
    // exact: whether getStatus is STILL_ACTIVE; otherwise the running flag (set by resume, cleared by
    // suspend, stop and a normal end).
    bool isRunning(bool exact) const;
    // Ends a thread that has not ended: asks it to stop, wakes it, and waits at most wait for it.
    // Returns non-zero; the exit code is then EXIT_STOPPED. A thread that has ended: code 4 "Cannot
    // stop not running thread"; one that does not end in time: code 3.
    int32_t stop(std::chrono::milliseconds wait = STOP_WAIT);

    // The thread's nice value (-20 highest to 19 lowest). Before the thread starts it is kept and the
    // thread takes it on as it starts. Returns 1; a value the system refuses (a higher priority
    // without the right to it) or a thread that has ended: code 1 "Cannot set priority: werc=<errno>".
    int32_t setPriority(int32_t priority);
    // The thread's nice value; before it starts, the one it will start with.
    int32_t getPriority() const;

    // Pauses the calling thread (this thread, from its own code) for that long, holding also while
    // suspended; false when a stop ended the pause.
    bool sleep(std::chrono::milliseconds duration);
    // The thread's stop request, for the waits of its own code.
    std::stop_token stopToken() const { return stop_.get_token(); }
    bool stopRequested() const { return stop_.stop_requested(); }

protected:
    virtual void onStart() {}
    virtual void run() = 0;
    virtual void onExit() {}
    Sleeper &sleeper() { return sleeper_; }
    // Makes the system thread that runs body; std::system_error when the system cannot.
    virtual std::thread launch(std::function<void()> body) { return std::thread(std::move(body)); }

    // Stops the thread if it still runs and waits until it has ended; nothing when it never ran.
    void stopAndJoin();

private:
    void threadMain();
    void finish(int32_t exitCode);

    Sleeper &sleeper_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::stop_source stop_;
    std::thread thread_;
    uint32_t suspendCount_ = 1;
    bool started_ = false;
    bool ended_ = false;
    bool running_ = false;
    int32_t exitCode_ = STILL_ACTIVE;
    // The system thread id once the thread runs its own code; 0 before.
    pid_t tid_ = 0;
    // The priority last set: taken on by the thread as it starts, reported after it ended.
    std::optional<int32_t> priority_;
};

} // namespace admin
