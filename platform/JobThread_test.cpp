// A job thread runs its jobs in turn on one thread of its own, and its end waits for the job
// that runs; a thread the system cannot make keeps no job and is tried again.
#include "platform/JobThread.h"

#include "tests/support/UnmakeableThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr auto BOUND = std::chrono::seconds(30);

TEST(JobThreadTest, RunsJobsInTurnOnOneThreadOfItsOwn) {
    platform::JobThread worker;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::promise<void> done;
    std::promise<void> posted;
    std::shared_future<void> allPosted = posted.get_future().share();
    for (int i = 0; i < 20; ++i)
        worker.post([&, i] {
            // The first job waits until all twenty are queued, whatever the machine's speed.
            if (i == 0)
                allPosted.wait();
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            // A job posted by a job runs after the jobs already queued.
            if (i == 0)
                worker.post([&] { done.set_value(); });
        });
    posted.set_value();
    ASSERT_EQ(done.get_future().wait_for(BOUND), std::future_status::ready);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i);
    for (const std::thread::id &id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(JobThreadTest, EndWaitsForTheRunningJobAndDropsTheQueuedOnes) {
    auto worker = std::make_unique<platform::JobThread>();
    std::promise<void> started, gate;
    std::shared_future<void> opened = gate.get_future().share();
    bool finished = false;
    worker->post([&] {
        started.set_value();
        opened.wait();
        finished = true;
    });
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watched = held;
    worker->post([held] { (void)held; });
    held.reset();
    ASSERT_EQ(started.get_future().wait_for(BOUND), std::future_status::ready);
    std::thread ending([&] { worker.reset(); });
    gate.set_value();
    ending.join();
    EXPECT_TRUE(finished);
    // Run or dropped, the queued job and what it held are gone once the worker is.
    EXPECT_TRUE(watched.expired());
}

// While its thread cannot be made, each post says so and keeps nothing of its job; once threads can
// be made, the next post starts the thread, and only the jobs posted since run.
TEST(JobThreadTest, AThreadThatCannotBeMadeKeepsNoJobAndIsTriedAgain) {
    platform::JobThread worker;
    std::atomic<int> refusedRan{0};
    {
        testsupport::UnmakeableDefaultThreads unmakeable;
        for (int i = 0; i < 3; ++i)
            EXPECT_THROW(worker.post([&] { ++refusedRan; }), std::system_error) << i;
    }
    std::promise<void> done;
    worker.post([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(BOUND), std::future_status::ready);
    EXPECT_EQ(refusedRan, 0) << "a job whose post failed ran after all";
}

} // namespace
