// A UI dispatcher without a window system: tasks wait in a queue until the thread that owns the
// dispatcher runs them. It serves tests and any front end that pumps its own loop.
#pragma once

#include "admin/ui/UiDispatcher.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace admin {

class QueuedUiDispatcher : public UiDispatcher {
public:
    // The calling thread becomes the UI thread.
    QueuedUiDispatcher();
    // Shuts down: waiting callers are released.
    ~QueuedUiDispatcher() override;

    void post(Task task) override;
    bool invoke(Task task) override;

    // On the UI thread: runs the tasks queued so far; returns how many ran.
    size_t runPending();
    // On the UI thread: runs tasks as they come until done() holds or the time is up; true when
    // done() held. done() is checked after each task and whenever the queue is empty.
    bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit);
    // Drops the queued tasks, refuses new ones and releases every caller waiting in invoke.
    void shutdown();

private:
    struct Entry {
        Task task;
        std::shared_ptr<bool> ran; // set once run, for a waiting invoke
    };
    bool onUiThread() const { return std::this_thread::get_id() == uiThread_; }
    bool runOne(std::unique_lock<std::mutex> &lock);

    std::thread::id uiThread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> queue_;
    bool shutDown_ = false;
};

} // namespace admin
