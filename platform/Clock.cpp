// The system clock behind the Clock interface.
#include "platform/Clock.h"

namespace platform {

namespace {

class SystemClock : public Clock {
public:
    std::time_t now() const override { return std::time(nullptr); }
    uint32_t tickCount() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Truncating to 32 bits wraps the count the same way the Windows tick count wraps.
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                     static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
    }
};

} // namespace

const Clock &systemClock() {
    static const SystemClock clock;
    return clock;
}

} // namespace platform
