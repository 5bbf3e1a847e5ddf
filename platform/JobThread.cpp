// The job thread's queue: jobs run in turn, outside the queue's lock.
#include "platform/JobThread.h"

#include <utility>

namespace platform {

JobThread::~JobThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wanted_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // Only this thread uses the queue now: its jobs (and what they hold) go here, not on the worker.
    jobs_.clear();
}

void JobThread::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The thread first: one the system cannot make leaves the queue as it was, and the next
        // job tries again, rather than every later job failing behind a job kept that never runs.
        if (!thread_.joinable())
            thread_ = std::thread([this] { work(); });
        jobs_.push_back(std::move(job));
    }
    wanted_.notify_one();
}

void JobThread::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wanted_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace platform
