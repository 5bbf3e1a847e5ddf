// The time sources the programs read: wall-clock seconds and a wrapping millisecond tick count.
// Behind an interface so that tests can fix the time that lands in names, stamps and expiry.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the epoch, as time() gives them.
    virtual std::time_t now() const = 0;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like the Windows tick count.
    virtual uint32_t tickCount() const = 0;
};

// The real clock: time() and CLOCK_MONOTONIC.
const Clock &systemClock();

} // namespace platform
