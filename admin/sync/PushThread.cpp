// The push thread's loop. One failing pass is logged and the next pass comes at the next interval.
#include "admin/sync/PushThread.h"

#include "admin/base/CKovaApp.h"
#include "admin/sync/SyncBackend.h"
#include "store/log/Log.h"
#include "store/net/NetworkStatus.h"

namespace admin {

// Makes one pass per interval: poll, animate the indicator, handle the alerts, then queue a
// synchronisation if one was forced. run creates the source once and gives it the prompt and the
// queue before the first poll. A sleep that returns false ends the loop.
PushThread::PushThread(WorkQueue &queue, UserPrompt *ownerWindow, ActivityIndicator *indicator,
                       Sleeper &sleeper)
    : SimpleThread(sleeper), queue_(queue), ownerWindow_(ownerWindow), indicator_(indicator) {}

// The thread is stopped while this class's members still exist, since run uses them until it ends.
PushThread::~PushThread() {
    stopAndJoin();
}

// Asked before each wait, so a changed setting applies from the next one. A value outside the
// bounds gives the default, not the nearer bound.
uint32_t PushThread::reconnectInterval() {
    const uint32_t interval = CKovaApp::getRegistryDword(PushSource::KEY, u"reconnectInterval", 0);
    return interval < MIN_INTERVAL || interval > MAX_INTERVAL ? DEFAULT_INTERVAL : interval;
}

void PushThread::run() {
    std::unique_ptr<PushSource> source = syncBackend().makePushSource();
    PushSource &poller = *source;
    poller.setOwnerWindow(ownerWindow_);
    poller.setSyncQueue(&queue_);
    while (sleep(std::chrono::seconds(reconnectInterval()))) {
        try {
            if (!store::NetworkStatus().isOnline() || !poller.poll())
                continue;
            if (indicator_)
                indicator_->startAnimation(ActivityIndicator::PUSH, ANIMATION_TICKS);
            poller.handleMessages();
            // The result is kept so that the indicator is stopped before the loop is left.
            const bool stopped = !sleep(std::chrono::milliseconds(1000));
            if (indicator_)
                indicator_->stopAnimation();
            if (stopped)
                break;
            if (poller.syncRequested())
                queue_.push({WorkItem::SYNCHRONISE, u""});
        } catch (const store::Exception &e) {
            store::Log::instance().write(store::LogLevel::ERROR, u"PushThread::run: " + e.getMessage());
        } catch (...) {
            store::Log::instance().write(store::LogLevel::ERROR, u"PushThread::run: unexpected failure");
        }
    }
}

} // namespace admin
