// A clock whose seconds and ticks the test sets, for stamps, unique names and expiry.
#pragma once

#include "platform/Clock.h"

namespace testsupport {

class FakeClock : public platform::Clock {
public:
    explicit FakeClock(std::time_t seconds = 0, uint32_t ticks = 0) : seconds_(seconds), ticks_(ticks) {}

    std::time_t now() const override { return seconds_; }
    uint32_t tickCount() const override { return ticks_; }

    void set(std::time_t seconds) { seconds_ = seconds; }
    void setTicks(uint32_t ticks) { ticks_ = ticks; }
    void advance(std::time_t seconds) { seconds_ += seconds; }

private:
    std::time_t seconds_;
    uint32_t ticks_;
};

} // namespace testsupport
