// A sleeper for tests: every pause returns at once (false when its thread was asked to stop) and is
// recorded, so a test sees the pauses between the background work's steps without waiting for them.
#pragma once

#include "admin/Sleeper.h"

#include <functional>
#include <mutex>
#include <vector>

namespace admin::testing {

class RecordingSleeper : public Sleeper {
public:
    bool sleep(std::chrono::milliseconds duration, std::stop_token stop) override {
        std::function<void(std::chrono::milliseconds)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pauses_.push_back(duration);
            hook = onPause_;
        }
        if (hook)
            hook(duration);
        return !stop.stop_requested();
    }
    // Runs on the sleeping thread at each pause (to record the order of events, move a clock ...).
    void onPause(std::function<void(std::chrono::milliseconds)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        onPause_ = std::move(hook);
    }
    std::vector<std::chrono::milliseconds> pauses() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return pauses_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> pauses_;
    std::function<void(std::chrono::milliseconds)> onPause_;
};

} // namespace admin::testing
