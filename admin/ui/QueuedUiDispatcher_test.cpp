// The queued UI dispatcher: order, blocking invoke from another thread, the same-thread shortcut and
// the shutdown escape that keeps background threads from waiting for a UI that is gone.
#include "admin/ui/QueuedUiDispatcher.h"

#include "admin/jobs/PostProgressListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace admin;
using namespace std::chrono_literals;

namespace {

TEST(QueuedUiDispatcherTest, PostedTasksRunOnTheUiThreadInOrder) {
    QueuedUiDispatcher ui;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread producer([&] {
        for (int i = 0; i < 3; ++i)
            ui.post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    producer.join();
    EXPECT_TRUE(order.empty()) << "nothing runs before the UI thread pumps";
    EXPECT_EQ(ui.runPending(), 3u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(QueuedUiDispatcherTest, InvokeWaitsUntilTheTaskRan) {
    QueuedUiDispatcher ui;
    int value = 0;
    auto caller =
        std::async(std::launch::async, [&] { return ui.invoke([&] { value = 42; }) && value == 42; });
    ASSERT_TRUE(ui.runUntil([&] { return caller.wait_for(0s) == std::future_status::ready; }, 10s));
    EXPECT_TRUE(caller.get());
    // On the UI thread itself the task runs at once, without a pump.
    EXPECT_TRUE(ui.invoke([&] { value = 7; }));
    EXPECT_EQ(value, 7);
}

TEST(QueuedUiDispatcherTest, ShutdownReleasesWaitingCallers) {
    QueuedUiDispatcher ui;
    std::atomic<bool> ran{false}, marker{false};
    auto caller = std::async(std::launch::async, [&] {
        ui.post([&] { marker = true; });
        return ui.invoke([&] { ran = true; });
    });
    // Once the marker ran, the caller waits in invoke or is about to: either way it is released.
    ASSERT_TRUE(ui.runUntil([&] { return marker.load(); }, 10s));
    ui.shutdown();
    ASSERT_EQ(caller.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(caller.get());
    EXPECT_FALSE(ran);
    EXPECT_FALSE(ui.invoke([&] { ran = true; })) << "after shutdown nothing runs";
    ui.post([&] { ran = true; });
    EXPECT_EQ(ui.runPending(), 0u);
    EXPECT_FALSE(ran);
}

TEST(PostProgressListenerSlotTest, AReplacedListenerLivesWhileACallerHoldsIt) {
    struct Counting : PostProgressListener {
        std::atomic<int> *alive;
        explicit Counting(std::atomic<int> *a) : alive(a) { ++*alive; }
        ~Counting() override { --*alive; }
    };
    std::atomic<int> alive{0};
    PostProgressListenerSlot slot;
    EXPECT_EQ(slot.get(), nullptr);
    slot.set(std::make_shared<Counting>(&alive));
    auto held = slot.get(); // a call in progress
    slot.set(nullptr);
    EXPECT_EQ(alive, 1);
    held.reset();
    EXPECT_EQ(alive, 0);
}

} // namespace
