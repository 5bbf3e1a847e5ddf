// A thread of its own that runs the jobs handed to it one after another, started with the first job;
// what is still queued when it is destroyed is dropped (destroyed, not run) after the thread ended.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class JobThread {
public:
    JobThread() = default;
    // Waits for the job that runs, if any, to end; the jobs after it never run.
    ~JobThread();
    JobThread(const JobThread &) = delete;
    JobThread &operator=(const JobThread &) = delete;

    // Queues the job behind the others and returns at once. Throws std::system_error when the
    // thread is not running yet and the system cannot make it (its address space or its threads
    // exhausted): the job is not kept, and a later post tries again.
    void post(std::function<void()> job);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wanted_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace platform
