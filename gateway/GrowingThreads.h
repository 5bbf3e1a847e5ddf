// Threads made as tasks find none of them idle, up to a bound, each with a stack of a set size;
// tasks beyond wait for one. A thread the system cannot make (its address space or its threads
// exhausted) is no failure while another thread runs: the task waits for it. Only when no thread
// runs and none can be made is the task refused: handed to the refusal, on the caller's thread.
// Tasks queued before the shutdown still run, and the shutdown waits for them; later ones are
// dropped.
#pragma once

#include <httplib.h>

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace gateway {

class GrowingThreads : public httplib::TaskQueue {
public:
    // What becomes of a task no thread can run; without one such a task is dropped.
    using Refusal = std::function<void(std::function<void()> task)>;

    GrowingThreads(size_t limit, size_t stackBytes, Refusal refusal = {});
    ~GrowingThreads() override;
    GrowingThreads(const GrowingThreads &) = delete;
    GrowingThreads &operator=(const GrowingThreads &) = delete;

    // Never throws: a task no thread can run goes to the refusal.
    void enqueue(std::function<void()> task) override;
    // The same; false when the task was refused (it has not run and will not) or the threads are
    // shut down.
    bool offer(std::function<void()> task);
    void shutdown() override;

    size_t threads();

private:
    static void *start(void *self);
    void work();
    // Makes one more thread; the caller holds mutex_. Whether the system made it.
    bool grow();

    const size_t limit_;
    const size_t stackBytes_;
    const Refusal refusal_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::vector<pthread_t> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace gateway
