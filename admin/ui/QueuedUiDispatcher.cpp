// The queue-backed UI dispatcher.
#include "admin/ui/QueuedUiDispatcher.h"

#include <algorithm>

namespace admin {

// Carries tasks from other threads to the UI thread through one queue. post and invoke add
// entries, and runPending and runUntil take them off through runOne. One mutex guards the queue,
// the shutdown flag and the ran flags, while one condition variable wakes both the pumping loop
// and the callers blocked in invoke. Shutdown is final, as the flag is not reset.
QueuedUiDispatcher::QueuedUiDispatcher() : uiThread_(std::this_thread::get_id()) {}

QueuedUiDispatcher::~QueuedUiDispatcher() {
    shutdown();
}

void QueuedUiDispatcher::post(Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutDown_)
        return;
    queue_.push_back({std::move(task), nullptr});
    changed_.notify_all();
}

bool QueuedUiDispatcher::invoke(Task task) {
    // Queueing here would deadlock: the UI thread would wait for a task that only it can run.
    if (onUiThread()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (shutDown_)
                return false;
        }
        task();
        return true;
    }
    auto ran = std::make_shared<bool>(false);
    std::unique_lock<std::mutex> lock(mutex_);
    if (shutDown_)
        return false;
    queue_.push_back({std::move(task), ran});
    changed_.notify_all();
    changed_.wait(lock, [&] { return *ran || shutDown_; });
    return *ran;
}

bool QueuedUiDispatcher::runOne(std::unique_lock<std::mutex> &lock) {
    if (queue_.empty())
        return false;
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    // The task runs unlocked so that it can call post or invoke itself; the mutex is not
    // recursive.
    lock.unlock();
    entry.task();
    lock.lock();
    if (entry.ran) {
        *entry.ran = true;
        changed_.notify_all();
    }
    return true;
}

size_t QueuedUiDispatcher::runPending() {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t count = 0;
    // The count is taken up front, so tasks posted by these tasks stay queued: if one of 3 posts a
    // fourth, 3 run.
    for (size_t left = queue_.size(); left > 0 && runOne(lock); --left)
        ++count;
    return count;
}

bool QueuedUiDispatcher::runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // done() may also turn true through another thread without a task, so it is looked at again
    // at short intervals while the queue is empty.
    constexpr auto recheck = std::chrono::milliseconds(10);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (runOne(lock)) {
            // done() is also called unlocked, so it may use the dispatcher.
            lock.unlock();
            const bool finished = done();
            lock.lock();
            if (finished)
                return true;
        }
        lock.unlock();
        if (done())
            return true;
        lock.lock();
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (shutDown_ && queue_.empty()))
            break;
        changed_.wait_until(lock, std::min(deadline, now + recheck),
                            [&] { return !queue_.empty() || shutDown_; });
    }
    lock.unlock();
    // A last look catches a condition that became true since the previous check.
    return done();
}

void QueuedUiDispatcher::shutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    shutDown_ = true;
    queue_.clear();
    changed_.notify_all();
}

} // namespace admin
