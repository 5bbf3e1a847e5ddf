// The threads, their queue of tasks and their shutdown.
#include "gateway/GrowingThreads.h"

namespace gateway {

GrowingThreads::~GrowingThreads() {
    shutdown();
}

void GrowingThreads::enqueue(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // After the shutdown no thread is left to run it, nor made.
        if (stopping_)
            return;
        tasks_.push_back(std::move(task));
        if (idle_ < tasks_.size() && threads_.size() < limit_)
            threads_.emplace_back([this] { work(); });
    }
    changed_.notify_one();
}

void GrowingThreads::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    changed_.notify_all();
    for (std::thread &thread : threads)
        thread.join();
}

void GrowingThreads::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++idle_;
            changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            --idle_;
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace gateway
