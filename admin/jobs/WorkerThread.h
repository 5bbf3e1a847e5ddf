// The worker thread: runs the work queue's items one after another, one second apart: sending queued
// posts, synchronising the applications, and the purge of old posts and expired cache entries that
// it runs itself. Synchronisation runs beside the other items, on a thread of the worker's own: an
// answer that comes in slowly delays only the synchronisation, never the posts.
#pragma once

#include "admin/base/SimpleThread.h"
#include "admin/base/WorkQueue.h"
#include "admin/jobs/PostQueueProcessor.h"
#include "admin/sync/SyncAll.h"

#include <condition_variable>
#include <mutex>
#include <optional>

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
    // Removes the cached documents that have expired, files first, and then the store files that no
    // record names and no running program holds (left by programs killed while they wrote them);
    // returns how many cached documents went.
    static size_t purgeCache();

    // Runs one item by its command; an unknown command does nothing. A synchronisation is handed to
    // the synchronising thread: one waits there at most, however many are asked for meanwhile.
    virtual void runItem(const WorkItem &item);

protected:
    void run() override;

private:
    // The synchronising thread's loop, until the worker is asked to stop.
    void synchronise();

    WorkQueue &queue_;
    PostQueueProcessor processor_;
    SyncAll sync_;
    std::mutex syncMutex_;
    std::condition_variable_any syncWanted_;
    std::optional<std::u16string> syncPending_;
};

} // namespace admin
