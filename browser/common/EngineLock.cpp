// The engine's lock, one for the process, and the network waits that let go of it.
#include "browser/common/EngineLock.h"

#include "store/net/NetworkWait.h"

namespace browser {

namespace {

// Implements a recursive lock that is passed on in arrival order, and ties the process's one
// instance to network waits. Both lock and takeBack go through take, which claims a free lock or
// queues; unlock and letGo end in handOver, which serves the queue. All state is guarded by
// mutex_, held just briefly.
EngineMutex &engineMutex() {
    static EngineMutex engine;
    return engine;
}

uint32_t letGoOfEngine() {
    return engineMutex().letGo();
}

void takeBackEngine(uint32_t depth) {
    engineMutex().takeBack(depth);
}

} // namespace

void EngineMutex::take(std::unique_lock<std::mutex> &hold, uint32_t depth) {
    const std::thread::id self = std::this_thread::get_id();
    if (depth_ == 0 && waiting_.empty()) {
        owner_ = self;
        depth_ = depth;
        return;
    }
    // Lives on this thread's stack; the queue's pointer stays valid because handOver removes it
    // before setting given.
    Waiter waiter(self, depth);
    waiting_.push_back(&waiter);
    waiter.turn.wait(hold, [&] { return waiter.given; });
}

void EngineMutex::handOver() {
    if (waiting_.empty()) {
        owner_ = std::thread::id();
        return;
    }
    Waiter *next = waiting_.front();
    waiting_.pop_front();
    // Ownership passes before the wake-up, so a newcomer sees a nonzero depth_ and cannot slip in
    // first.
    owner_ = next->thread;
    depth_ = next->depth;
    next->given = true;
    next->turn.notify_one();
}

void EngineMutex::lock() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (depth_ > 0 && owner_ == std::this_thread::get_id()) {
        ++depth_;
        return;
    }
    take(hold, 1);
}

void EngineMutex::unlock() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Only the holder may call this; the owner is not checked.
    if (--depth_ == 0)
        handOver();
}

uint32_t EngineMutex::letGo() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
        return 0;
    // After two locks this is 2, and takeBack(2) restores it, so two unlocks are still due.
    const uint32_t held = depth_;
    depth_ = 0;
    handOver();
    return held;
}

void EngineMutex::takeBack(uint32_t depth) {
    if (depth == 0)
        return;
    std::unique_lock<std::mutex> hold(mutex_);
    take(hold, depth);
}

size_t EngineMutex::waiting() {
    std::lock_guard<std::mutex> hold(mutex_);
    return waiting_.size();
}

std::unique_lock<EngineMutex> lockEngine() {
    // The waits learn how to let go of the engine before anyone holds it.
    static const bool installed = (store::NetworkWait::install(&letGoOfEngine, &takeBackEngine), true);
    (void)installed;
    return std::unique_lock<EngineMutex>(engineMutex());
}

} // namespace browser
