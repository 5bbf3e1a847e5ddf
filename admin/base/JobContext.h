// What a background job gets from the thread that runs it: its pauses, its stop request and the
// status bar's activity animation it shows while it works.
#pragma once

#include "admin/base/ActivityIndicator.h"
#include "admin/base/Sleeper.h"

#include <chrono>
#include <stop_token>

namespace admin {

struct JobContext {
    Sleeper *sleeper = &systemSleeper();
    std::stop_token stop;                   // empty: never asked to stop
    ActivityIndicator *indicator = nullptr; // none: nothing is shown

    // False when the thread was asked to stop, before or during the pause.
    bool pause(std::chrono::milliseconds duration) const { return sleeper->sleep(duration, stop); }
    bool stopRequested() const { return stop.stop_requested(); }
    void startAnimation(int32_t kind, int32_t tickLimit) const {
        if (indicator)
            indicator->startAnimation(kind, tickLimit);
    }
    void stopAnimation() const {
        if (indicator)
            indicator->stopAnimation();
    }
};

} // namespace admin
