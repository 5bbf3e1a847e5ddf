// The engine's lock: recursive, let go of wholly by a network wait of the thread that holds it
// (and by no other), taken back at the depth it was held, and given in the order it was asked for.
#include "browser/common/EngineLock.h"

#include "store/net/NetworkWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace browser {
namespace {

TEST(EngineLockTest, ANetworkWaitLetsOtherThreadsInAndTakesTheLockBackAtItsDepth) {
    auto outer = lockEngine();
    auto inner = lockEngine();
    EngineMutex &engine = *outer.mutex();
    {
        store::NetworkWait wait;
        // Another thread gets the engine while this one waits.
        auto other = std::async(std::launch::async, [] {
            const auto engine = lockEngine();
            return true;
        });
        ASSERT_EQ(other.wait_for(std::chrono::minutes(1)), std::future_status::ready);
        EXPECT_TRUE(other.get());
        // A call back into the engine during the wait holds it as before.
        wait.holding([&] {
            const uint32_t held = engine.letGo();
            engine.takeBack(held);
            EXPECT_EQ(held, 2u);
        });
    }
    const uint32_t held = engine.letGo();
    engine.takeBack(held);
    EXPECT_EQ(held, 2u);
}

TEST(EngineLockTest, AThreadThatDoesNotHoldTheEngineLetsGoOfNothing) {
    std::promise<void> holding, waited;
    std::future<void> holdingNow = holding.get_future();
    auto holder = std::async(std::launch::async, [&, waitedNow = waited.get_future()]() mutable {
        auto engine = lockEngine();
        holding.set_value();
        waitedNow.wait();
        const uint32_t held = engine.mutex()->letGo();
        engine.mutex()->takeBack(held);
        return held;
    });
    holdingNow.wait();
    { store::NetworkWait wait; }
    waited.set_value();
    ASSERT_EQ(holder.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    EXPECT_EQ(holder.get(), 1u);
}

// Threads asking for the engine while another holds it get it in the order they asked, whether
// they ask for the first time or come back from a network wait, each at its own depth: none of
// many pages asked for at once waits behind pages asked for after it.
TEST(EngineLockTest, ThreadsGetTheEngineInTheOrderTheyAskedForIt) {
    EngineMutex engine;
    std::mutex orderMutex;
    std::vector<std::string> order;
    const auto note = [&](const std::string &what) {
        std::lock_guard<std::mutex> hold(orderMutex);
        order.push_back(what);
    };
    const auto queued = [&](size_t count) {
        for (int i = 0; i < 60000 && engine.waiting() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return engine.waiting() == count;
    };
    engine.lock();
    std::vector<std::thread> threads;
    std::atomic<uint32_t> backDepth{0};
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            if (i == 3) {
                // Back from a wait, at depth 2. Each thread notes its turn while it holds the
                // engine: once it lets go, the next one may note before it.
                engine.takeBack(2);
                note("back");
                backDepth = engine.letGo();
                return;
            }
            engine.lock();
            note(std::to_string(i));
            engine.unlock();
        });
        ASSERT_TRUE(queued(static_cast<size_t>(i) + 1));
    }
    // The holder takes it again while others wait: it still holds it, at depth 2.
    engine.lock();
    engine.unlock();
    engine.unlock();
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(order, (std::vector<std::string>{"0", "1", "2", "back", "4", "5"}));
    EXPECT_EQ(backDepth.load(), 2u);
    EXPECT_EQ(engine.waiting(), 0u);
}

} // namespace
} // namespace browser
