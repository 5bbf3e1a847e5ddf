// The engine's lock: recursive, let go of wholly by a network wait of the thread that holds it
// (and by no other), taken back at the depth it was held.
#include "browser/common/EngineLock.h"

#include "store/NetworkWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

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

} // namespace
} // namespace browser
