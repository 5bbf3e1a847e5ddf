// Threads made as tasks find none of them idle, up to a bound; tasks beyond wait for one. Tasks
// queued before the shutdown still run, and the shutdown waits for them; later ones are dropped.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gateway {

class GrowingThreads : public httplib::TaskQueue {
public:
    explicit GrowingThreads(size_t limit) : limit_(limit) {}
    ~GrowingThreads() override;

    void enqueue(std::function<void()> task) override;
    void shutdown() override;

private:
    void work();

    const size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace gateway
