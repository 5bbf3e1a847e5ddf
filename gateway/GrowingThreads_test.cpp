// The gateway's threads: tasks run on threads made as they come, up to the bound; a task no thread
// can run (none runs, none can be made) goes to the refusal and is never lost or thrown.
#include "gateway/GrowingThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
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
            gateway::GrowingThreads threads(c.limit, c.stack, [&](std::function<void()>) { ++refused; });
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

} // namespace
