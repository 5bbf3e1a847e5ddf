// The threads, their queue of tasks and their shutdown.
#include "gateway/GrowingThreads.h"

#include <limits.h>

#include <algorithm>
#include <utility>

namespace gateway {

// Runs queued tasks on pthreads that are made on demand. offer() queues a task under mutex_ and
// has grow() add a thread when fewer threads are idle than tasks are queued; the threads loop in
// work(), taking tasks from the front. The queue, the thread list, the idle count and the flags
// are guarded by mutex_, while tasks, the notice and the refusal run outside it. shutdown() sets
// the stop flag, wakes the threads and joins them once the queue has drained.
GrowingThreads::GrowingThreads(size_t limit, size_t stackBytes, Hooks hooks)
    : limit_(limit), stackBytes_(std::max<size_t>(stackBytes, PTHREAD_STACK_MIN)), hooks_(std::move(hooks)) {}

GrowingThreads::~GrowingThreads() {
    shutdown();
}

void GrowingThreads::enqueue(std::function<void()> task) {
    offer(std::move(task));
}

bool GrowingThreads::offer(std::function<void()> task) {
    // What the notice is told, if anything: a change between failing and making threads.
    int error = -1;
    size_t running = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // After the shutdown no thread is left to run it, nor made.
        if (stopping_)
            return false;
        tasks_.push_back(std::move(task));
        task = nullptr;
        // idle_ still counts a thread that was notified but has not woken yet, so it is compared
        // with the queue's length: with one thread idle and a second task queued before it wakes,
        // 1 < 2 makes another.
        if (idle_ < tasks_.size() && threads_.size() < limit_) {
            const int made = grow();
            if ((made != 0) != failing_) {
                failing_ = made != 0;
                error = made;
                running = threads_.size();
            }
            if (made != 0 && threads_.empty()) {
                // No thread will ever take it.
                task = std::move(tasks_.back());
                tasks_.pop_back();
            }
        }
    }
    if (error >= 0 && hooks_.notice)
        hooks_.notice(error, running);
    if (task) {
        if (hooks_.refusal)
            hooks_.refusal(std::move(task));
        return false;
    }
    changed_.notify_one();
    return true;
}

int GrowingThreads::grow() {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0)
        return error;
    pthread_t thread{};
    error = pthread_attr_setstacksize(&attributes, stackBytes_);
    if (error == 0)
        error = hooks_.makeThread ? hooks_.makeThread(&thread, &attributes, &GrowingThreads::start, this)
                                  : pthread_create(&thread, &attributes, &GrowingThreads::start, this);
    pthread_attr_destroy(&attributes);
    if (error == 0)
        threads_.push_back(thread);
    return error;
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
        // Taken out of threads_, so that the destructor's call after an explicit shutdown finds
        // nothing to join a second time.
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
            // An empty queue here means that stopping_ ended the wait; tasks still queued at the
            // stop are taken first.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace gateway
