// The gateway's threads: tasks run on threads made as they come, up to the bound; a task no thread
// can run (none runs, none can be made) goes to the refusal and is never lost or thrown; a thread
// that cannot be made while another runs lets its task wait for that one, and is told once.
#include "gateway/GrowingThreads.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// More than the address space holds: no thread of that stack can be made.
constexpr size_t UNMAKEABLE_STACK = size_t(1) << 47;

TEST(GrowingThreadsTest, RunsTasksOrHandsThemToTheRefusal) {
    struct Case {
        const char *what;
        size_t limit, stack;
        // How many of the tasks run on the threads, and how many the refusal gets.
        size_t ran, refused;
    } cases[] = {
        {"threads as tasks come", 4, 256u << 10, 32, 0},
        {"one thread for them all", 1, 256u << 10, 32, 0},
        {"no thread can be made", 4, UNMAKEABLE_STACK, 0, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<size_t> ran{0}, refused{0};
        std::promise<void> allRan;
        constexpr size_t TASKS = 32;
        {
            gateway::GrowingThreads threads(c.limit, c.stack,
                                            {[&](std::function<void()>) { ++refused; }, {}, {}});
            for (size_t i = 0; i < TASKS; ++i)
                EXPECT_EQ(threads.offer([&] {
                    if (++ran == TASKS)
                        allRan.set_value();
                }),
                          c.refused == 0);
            if (c.ran == TASKS) {
                EXPECT_EQ(allRan.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
            }
            EXPECT_LE(threads.threads(), c.limit);
            // The shutdown waits for what was queued; later tasks are dropped.
            threads.shutdown();
            EXPECT_FALSE(threads.offer([&] { ++ran; }));
        }
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(refused, c.refused);
    }
}

// The system stood in for: each thread asked for is made or refused as the case says, in turn (the
// last answer for every later one). The tasks hold their threads until all are offered, so that
// each offer finds every thread busy and asks for one more, up to the bound.
TEST(GrowingThreadsTest, ATaskWaitsForARunningThreadWhenNoMoreCanBeMade) {
    struct Case {
        const char *what;
        // pthread_create's result for each thread asked for: 0 makes it.
        std::vector<int> made;
        size_t ran, refused, threads;
        // What the notice was told, in turn: the error, and how many threads ran.
        std::vector<std::pair<int, size_t>> notices;
    } cases[] = {
        {"the first made, no later one", {0, EAGAIN}, 8, 0, 1, {{EAGAIN, 1}}},
        {"none made", {EAGAIN}, 0, 8, 0, {{EAGAIN, 0}}},
        {"made again after two failures", {EAGAIN, EAGAIN, 0}, 6, 2, 4, {{EAGAIN, 0}, {0, 1}}},
    };
    constexpr size_t TASKS = 8;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex mutex;
        size_t asked = 0;
        std::vector<std::pair<int, size_t>> notices;
        std::atomic<size_t> ran{0}, refused{0};
        std::promise<void> go;
        std::shared_future<void> allOffered = go.get_future().share();
        gateway::GrowingThreads::Hooks hooks{
            [&](std::function<void()>) { ++refused; },
            [&](int error, size_t running) {
                std::lock_guard<std::mutex> lock(mutex);
                notices.emplace_back(error, running);
            },
            [&](pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *), void *arg) {
                int result;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    result = c.made[std::min(asked++, c.made.size() - 1)];
                }
                return result != 0 ? result : pthread_create(thread, attributes, start, arg);
            }};
        {
            gateway::GrowingThreads threads(4, 256u << 10, hooks);
            for (size_t i = 0; i < TASKS; ++i)
                threads.offer([&] {
                    allOffered.wait();
                    ++ran;
                });
            go.set_value();
            EXPECT_EQ(threads.threads(), c.threads);
            threads.shutdown();
        }
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(notices, c.notices);
    }
}

} // namespace
