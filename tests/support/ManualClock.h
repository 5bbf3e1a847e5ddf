// A calendar clock that stands still until the test moves it, installed as the store's clock for the
// object's life; the millisecond ticks stay real, so unique names stay unique. Safe to read from
// other threads.
#pragma once

#include "store/base/Clock.h"

#include <atomic>
#include <ctime>

namespace testsupport {

class ManualClock : public store::Clock {
public:
    explicit ManualClock(uint32_t seconds = 1797228458) : now_(seconds) { store::Clock::install(this); }
    ~ManualClock() override { store::Clock::install(nullptr); }
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    uint32_t seconds() const override { return now_.load(); }
    uint32_t ticks() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
    }
    void set(uint32_t seconds) { now_.store(seconds); }
    void advance(uint32_t seconds) { now_.fetch_add(seconds); }

private:
    std::atomic<uint32_t> now_;
};

} // namespace testsupport
