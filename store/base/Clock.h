// The time sources of the store: calendar seconds and millisecond ticks, behind one replaceable
// clock so that expiry checks and unique names can be tested at a chosen instant.
#pragma once

#include <cstdint>

namespace store {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1 January 1970 (UTC), as the store compares expiry times: unsigned 32 bits.
    virtual uint32_t seconds() const = 0;
    // Milliseconds since system start; wraps after 49.7 days like the tick count it replaces.
    virtual uint32_t ticks() const = 0;

    // The clock in use: the system clock unless a test installed another.
    static const Clock &current();
    // Installs a clock (nullptr restores the system clock). The caller keeps it alive while in use.
    static void install(const Clock *clock);
};

} // namespace store
