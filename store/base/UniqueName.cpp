// The unique-name counter, shared by every thread of the process.
#include "store/base/UniqueName.h"

#include "store/base/Clock.h"
#include "store/base/StringBuilder.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace store {

namespace {

std::mutex stateLock;
uint32_t lastSeconds = 0;
uint32_t lastTicks = 0;
uint16_t nextCounter = 0;

std::u16string nextName(const std::u16string &prefix) {
    const Clock &clock = Clock::current();
    uint32_t seconds = clock.seconds();
    uint32_t ticks = clock.ticks();
    uint16_t counter;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        if (seconds == lastSeconds && ticks == lastTicks) {
            counter = nextCounter;
        } else {
            lastSeconds = seconds;
            lastTicks = ticks;
            counter = 0;
        }
        nextCounter = static_cast<uint16_t>(counter + 1);
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(counter));
    StringBuilder name(prefix, false);
    name << seconds << u"_" << ticks << u"_";
    name.appendNarrow(digits, 4);
    return name.str();
}

} // namespace

std::u16string makeUniqueName(const std::u16string &prefix) {
    return nextName(prefix);
}

std::u16string makeUniqueName(const std::u16string &prefix, const UniqueNameClaim &claim) {
    // Every refused candidate advances the counter (or the tick moves on), so each try is a new
    // name; the bound is the counter's range, after which the last candidate is returned unclaimed.
    std::u16string name;
    for (uint32_t attempt = 0; attempt <= 0xffff; ++attempt) {
        name = nextName(prefix);
        if (!claim || claim(name))
            return name;
    }
    return name;
}

} // namespace store
