// The critical-section lock: taken again by its owner, held against other threads, released by its
// destructor.
#include "admin/base/Lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace admin;

TEST(CriticalSectionLockTest, TheOwnerTakesItAgainAndOthersWait) {
    CriticalSectionLock lock;
    EXPECT_FALSE(lock.isLocked());
    lock.lock();
    lock.lock();
    std::atomic<bool> taken{false};
    std::thread other([&] {
        lock.unlock(); // not the owner's: changes nothing
        lock.lock();
        taken = true;
        lock.unlock();
    });
    lock.unlock();
    EXPECT_TRUE(lock.isLocked()) << "held once more";
    EXPECT_FALSE(taken);
    lock.unlock();
    other.join();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(lock.isLocked());
    lock.unlock(); // held by nobody: nothing happens
    EXPECT_FALSE(lock.isLocked());
}

TEST(CriticalSectionLockTest, DestroyingItReleasesTheOwnersHolds) {
    auto lock = std::make_unique<CriticalSectionLock>();
    lock->lock();
    lock->lock();
    lock.reset(); // a recursive mutex destroyed while held would be undefined
    SUCCEED();
}
