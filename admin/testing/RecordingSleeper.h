// A sleeper for tests: every pause returns at once (false when its thread was asked to stop) and is
// recorded, so a test sees the pauses between the background work's steps without waiting for them.
// After holdAfter(n), pauses beyond the n-th last until the thread is asked to stop, so a looping
// thread makes a known number of passes.
#pragma once

#include "admin/base/Sleeper.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace admin::testing {

class RecordingSleeper : public Sleeper {
public:
    bool sleep(std::chrono::milliseconds duration, std::stop_token stop) override {
        std::function<void(std::chrono::milliseconds)> hook;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            pauses_.push_back(duration);
            changed_.notify_all();
            hook = onPause_;
            if (pauses_.size() > holdAfter_) {
                held_.wait(lock, stop, [] { return false; });
                return false;
            }
        }
        if (hook)
            hook(duration);
        return !stop.stop_requested();
    }
    void holdAfter(size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        holdAfter_ = count;
    }
    // Waits until count pauses were asked for; false when the time ran out first.
    bool waitForPauses(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return pauses_.size() >= count; });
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
    std::condition_variable changed_;
    std::condition_variable_any held_;
    size_t holdAfter_ = SIZE_MAX;
    std::vector<std::chrono::milliseconds> pauses_;
    std::function<void(std::chrono::milliseconds)> onPause_;
};

} // namespace admin::testing
