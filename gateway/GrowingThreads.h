// Threads made as tasks find none of them idle, up to a bound, each with a stack of a set size;
// tasks beyond wait for one. A thread the system cannot make (its address space or its threads
// exhausted) is no failure while another thread runs: the task waits for it. Only when no thread
// runs and none can be made is the task refused: handed to the refusal, on the caller's thread.
// The first thread that cannot be made after threads could be is told with its cause, and so is
// the next one made. Tasks queued before the shutdown still run, and the shutdown waits for them;
// later ones are dropped.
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
    // Told, outside the threads' lock, that a thread could not be made (error: the system's error
    // number) while running threads run, or that one was made again after that (error 0).
    using Notice = std::function<void(int error, size_t running)>;
    // Makes a thread as pthread_create does, with its result; the system's own unless a test
    // stands in for it.
    using MakeThread = std::function<int(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *)>;
    struct Hooks {
        Refusal refusal;
        Notice notice;
        MakeThread makeThread;
    };

    GrowingThreads(size_t limit, size_t stackBytes, Hooks hooks = {});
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
    // Makes one more thread; the caller holds mutex_. The system's error number, 0 when it made it.
    int grow();

    const size_t limit_;
    const size_t stackBytes_;
    const Hooks hooks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::vector<pthread_t> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
    // Since a thread could not be made, until one is.
    bool failing_ = false;
};

} // namespace gateway
