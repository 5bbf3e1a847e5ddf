// The threads, their queue of tasks and their shutdown.
#include "gateway/GrowingThreads.h"

#include <limits.h>

#include <algorithm>

namespace gateway {

GrowingThreads::GrowingThreads(size_t limit, size_t stackBytes, Refusal refusal)
    : limit_(limit), stackBytes_(std::max<size_t>(stackBytes, PTHREAD_STACK_MIN)),
      refusal_(std::move(refusal)) {}

GrowingThreads::~GrowingThreads() {
    shutdown();
}

void GrowingThreads::enqueue(std::function<void()> task) {
    offer(std::move(task));
}

bool GrowingThreads::offer(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // After the shutdown no thread is left to run it, nor made.
        if (stopping_)
            return false;
        tasks_.push_back(std::move(task));
        if (idle_ < tasks_.size() && threads_.size() < limit_ && !grow() && threads_.empty()) {
            // No thread will ever take it.
            task = std::move(tasks_.back());
            tasks_.pop_back();
        } else {
            task = nullptr;
        }
    }
    if (task) {
        if (refusal_)
            refusal_(std::move(task));
        return false;
    }
    changed_.notify_one();
    return true;
}

bool GrowingThreads::grow() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_t thread{};
    const bool made = pthread_attr_setstacksize(&attributes, stackBytes_) == 0 &&
                      pthread_create(&thread, &attributes, &GrowingThreads::start, this) == 0;
    pthread_attr_destroy(&attributes);
    if (made)
        threads_.push_back(thread);
    return made;
}

void *GrowingThreads::start(void *self) {
    static_cast<GrowingThreads *>(self)->work();
    return nullptr;
}

size_t GrowingThreads::threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.size();
}

void GrowingThreads::shutdown() {
    std::vector<pthread_t> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    changed_.notify_all();
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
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
