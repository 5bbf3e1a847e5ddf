// The background thread base.
#include "admin/base/SimpleThread.h"

#include "platform/Inet.h"
#include "platform/Text.h"
#include "store/log/Log.h"

#include <cerrno>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace admin {

SimpleThread::SimpleThread(Sleeper &sleeper) : sleeper_(sleeper) {}

SimpleThread::~SimpleThread() {
    stopAndJoin();
}

// Unlike stop, this waits without a time limit and accepts a thread that has already ended. A
// derived destructor and the base destructor can therefore both call it: the second call finds
// nothing left to join.
void SimpleThread::stopAndJoin() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) {
        // Never resumed: it ends without having run anything.
        if (!ended_) {
            ended_ = true;
            exitCode_ = EXIT_STOPPED;
        }
        return;
    }
    // The mutex is released before the join because the ending thread needs it in finish; holding
    // it here would leave both waiting.
    lock.unlock();
    stop_.request_stop();
    changed_.notify_all();
    // A thread cannot join itself, so a call from the thread's own code only leaves the request
    // behind.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

uint32_t SimpleThread::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t previous = suspendCount_;
    // The count stops at 0, so surplus resumes do not build up credit against a later suspend.
    if (suspendCount_ > 0)
        --suspendCount_;
    if (suspendCount_ == 0 && !ended_) {
        if (!started_) {
            try {
                // The thread is launched with mutex_ held, and threadMain takes the same mutex
                // before its first step. Even a very short thread therefore cannot reach finish
                // until started_ and running_ are set below; otherwise its cleared running flag
                // could be set again.
                thread_ = launch([this] { threadMain(); });
            } catch (const std::system_error &e) {
                suspendCount_ = previous;
                throw SimpleThreadException(SimpleThreadException::CREATE_FAILED,
                                            u"Cannot create werc=" +
                                                platform::toUtf16(std::to_string(e.code().value())));
            }
            started_ = true;
        }
        running_ = true;
        changed_.notify_all();
    }
    return previous;
}

// Only the count and the flag change here. The thread notices the count in sleep, so
// isRunning(false) can already be false while its code still works towards the next pause.
uint32_t SimpleThread::suspend() {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t previous = suspendCount_++;
    running_ = false;
    return previous;
}

int32_t SimpleThread::getStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exitCode_;
}

bool SimpleThread::isRunning(bool exact) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exact ? exitCode_ == STILL_ACTIVE : running_;
}

int32_t SimpleThread::stop(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (exitCode_ != STILL_ACTIVE)
        throw SimpleThreadException(SimpleThreadException::NOT_RUNNING, u"Cannot stop not running thread");
    running_ = false;
    // With no system thread there is nothing to wait for. Setting ended_ also keeps a later resume
    // from launching one.
    if (!started_) {
        ended_ = true;
        exitCode_ = EXIT_STOPPED;
        return 1;
    }
    // request_stop runs the registered stop callbacks on the calling thread, so it is called
    // without the mutex.
    lock.unlock();
    stop_.request_stop();
    lock.lock();
    // Notifying with the mutex held closes a gap: a thread in sleep has either not tested its
    // condition yet or is already waiting, so it cannot miss the wake-up.
    changed_.notify_all();
    if (!changed_.wait_for(lock, wait, [&] { return ended_; }))
        throw SimpleThreadException(SimpleThreadException::STOP_FAILED,
                                    u"Cannot terminate werc=" + platform::toUtf16(std::to_string(ETIMEDOUT)));
    // The thread may have finished normally just before the request was made; the caller is still
    // told that it was stopped.
    exitCode_ = EXIT_STOPPED;
    lock.unlock();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
    return 1;
}

namespace {

SimpleThreadException priorityRefused(int error) {
    return SimpleThreadException(SimpleThreadException::PRIORITY_REFUSED,
                                 u"Cannot set priority: werc=" + platform::toUtf16(std::to_string(error)));
}

} // namespace

int32_t SimpleThread::setPriority(int32_t priority) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An ended thread's id may already name another thread.
    if (ended_)
        throw priorityRefused(ESRCH);
    // Linux keeps a nice value per thread, so passing the thread id changes this thread alone.
    // Before the id is known the value is stored unchecked, and threadMain applies it.
    if (tid_ != 0 && ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), priority) != 0)
        throw priorityRefused(errno);
    priority_ = priority;
    return 1;
}

int32_t SimpleThread::getPriority() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tid_ == 0 || ended_) {
        if (priority_)
            return *priority_;
        // A new thread starts with the nice value of the thread that makes it.
        errno = 0;
        return ::getpriority(PRIO_PROCESS, 0);
    }
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid_));
}

// The pause runs its full length first, and then the thread holds for as long as the suspension
// count is above 0. A stop ends either wait and gives false.
bool SimpleThread::sleep(std::chrono::milliseconds duration) {
    if (!sleeper_.sleep(duration, stop_.get_token()))
        return false;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return suspendCount_ == 0 || stop_.stop_requested(); });
    return !stop_.stop_requested();
}

void SimpleThread::finish(int32_t exitCode) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    // A stop request outranks the code passed in: a run that throws after being asked to stop is
    // reported as EXIT_STOPPED, not EXIT_RUN_FAILED.
    exitCode_ = stop_.stop_requested() ? EXIT_STOPPED : exitCode;
    if (exitCode_ == EXIT_NORMAL)
        running_ = false;
    changed_.notify_all();
}

void SimpleThread::threadMain() {
    // Every request this thread makes is cancelled by its stop.
    platform::InetCancelScope cancel(stop_.get_token());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tid_ = ::gettid();
        // A refused priority is logged and the thread goes on with the one it inherited; no caller
        // is left here to receive the exception.
        if (priority_ && ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), *priority_) != 0)
            store::Log::instance().write(store::LogLevel::ERROR,
                                         u"SimpleThread: " + priorityRefused(errno).getMessage());
    }
    // Nothing may escape a step: an exception leaving the function of a std::thread ends the whole
    // process.
    const auto guarded = [](auto step) {
        try {
            step();
            return true;
        } catch (const store::Exception &e) {
            store::Log::instance().write(store::LogLevel::ERROR, u"SimpleThread: " + e.getMessage());
        } catch (...) {
            store::Log::instance().write(store::LogLevel::ERROR, u"SimpleThread: unexpected failure");
        }
        return false;
    };
    if (!guarded([&] { onStart(); }))
        return finish(EXIT_START_FAILED);
    if (!guarded([&] { run(); }))
        return finish(EXIT_RUN_FAILED);
    // A stop seen here skips onExit, which therefore runs only after a run that returned without a
    // stop request.
    if (stop_.stop_requested())
        return finish(EXIT_STOPPED);
    if (!guarded([&] { onExit(); }))
        return finish(EXIT_EXIT_FAILED);
    finish(EXIT_NORMAL);
}

} // namespace admin
