// The push thread: at the configured interval, while online, polls the push server and carries out
// its alerts; when one forced a synchronisation it queues one synchronisation run.
#pragma once

#include "admin/base/ActivityIndicator.h"
#include "admin/base/SimpleThread.h"
#include "admin/base/WorkQueue.h"
#include "admin/sync/PushSource.h"

namespace admin {

class PushThread : public SimpleThread {
public:
    // The interval used when reconnectInterval is missing, below MIN_INTERVAL or above MAX_INTERVAL.
    static constexpr uint32_t DEFAULT_INTERVAL = 60;
    static constexpr uint32_t MIN_INTERVAL = 3;
    static constexpr uint32_t MAX_INTERVAL = 1024;
    // The push animation shows this many frames at most.
    static constexpr int32_t ANIMATION_TICKS = 8;

    // Made suspended; everything passed in is kept by the caller while the thread lives.
    PushThread(WorkQueue &queue, UserPrompt *ownerWindow, ActivityIndicator *indicator = nullptr,
               Sleeper &sleeper = systemSleeper());
    ~PushThread() override;

    // The pause between two polls, in seconds, as the settings give it.
    static uint32_t reconnectInterval();

protected:
    void run() override;

private:
    WorkQueue &queue_;
    UserPrompt *ownerWindow_;
    ActivityIndicator *indicator_;
};

} // namespace admin
