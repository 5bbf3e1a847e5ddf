// The worker thread: runs the work queue's items one after another, one second apart: sending queued
// posts, synchronising the applications, and the purge of old posts and expired cache entries that
// it runs itself.
#pragma once

#include "admin/PostQueueProcessor.h"
#include "admin/SimpleThread.h"
#include "admin/SyncAll.h"
#include "admin/WorkQueue.h"

namespace admin {

class WorkerThread : public SimpleThread {
public:
    static constexpr std::chrono::milliseconds ITEM_PAUSE{1000};
    // How long a post that was sent stays in the queue when succPurgeTtl (under the Kova key) cannot
    // be read: 25 hours.
    static constexpr uint32_t DEFAULT_PURGE_TTL = 90000;

    // Made suspended; everything passed in is kept by the caller while the thread lives.
    WorkerThread(store::InstanceSubmitManager &manager, PostProgressListenerSlot &listeners, WorkQueue &queue,
                 ActivityIndicator *indicator = nullptr, Sleeper &sleeper = systemSleeper());
    ~WorkerThread() override;

    // Work item 3: removes sent posts (status 1 at once, status 2 once older than the purge time) and
    // expired cache entries, then asks the main window to refresh its list when a post went.
    void purgePosted(std::u16string text);
    // Removes the cached documents that have expired, files first; returns how many went.
    static size_t purgeCache();

    // Runs one item by its command; an unknown command does nothing.
    virtual void runItem(const WorkItem &item);

protected:
    void run() override;

private:
    WorkQueue &queue_;
    PostQueueProcessor processor_;
    SyncAll sync_;
};

} // namespace admin
