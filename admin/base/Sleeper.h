// The pauses of the admin program's background threads: between work items, before a run, between
// push polls. Every pause ends early when its thread is asked to stop, and tests put in a sleeper
// that returns at once and records what was asked.
#pragma once

#include <chrono>
#include <stop_token>

namespace admin {

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Pauses the calling thread for duration; false when stop was requested (before or during the
    // pause), true when the whole pause passed.
    virtual bool sleep(std::chrono::milliseconds duration, std::stop_token stop) = 0;
};

// Real time, woken by a stop request.
Sleeper &systemSleeper();

} // namespace admin
