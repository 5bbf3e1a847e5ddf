// The system clock behind store::Clock.
#include "store/base/Clock.h"

#include <atomic>
#include <ctime>

namespace store {

namespace {

class SystemClock : public Clock {
public:
    uint32_t seconds() const override { return static_cast<uint32_t>(::time(nullptr)); }
    uint32_t ticks() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Widening to 64 bits first keeps the product exact, so the cast alone wraps it: 5 s and
        // 250000000 ns give 5250.
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
    }
};

const SystemClock systemClock;
// Null stands for the system clock. Being atomic, the pointer can be swapped while other threads
// read it.
std::atomic<const Clock *> installed{nullptr};

} // namespace

const Clock &Clock::current() {
    const Clock *clock = installed.load();
    return clock ? *clock : systemClock;
}

void Clock::install(const Clock *clock) {
    installed.store(clock);
}

} // namespace store
