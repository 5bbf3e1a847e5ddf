// The worker thread and its purge. A failing item is logged and the worker goes on with the next:
// one bad item must not end the background work for the rest of the program's life.
#include "admin/jobs/WorkerThread.h"

#include "admin/base/CKovaApp.h"
#include "platform/Inet.h"
#include "platform/Text.h"
#include "store/base/Clock.h"
#include "store/cache/FileMapping.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/StoreFile.h"
#include "store/log/Log.h"
#include "store/net/KovaController.h"
#include "store/posts/PostInfoList.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace admin {

namespace {

void logFailure(const std::u16string &where, const std::u16string &why) {
    store::Log::instance().write(store::LogLevel::ERROR, u"WorkerThread::" + where + u": " + why);
}

// The names of a list's entries that match, collected before anything is removed: removing while
// walking would move the entries after the removed one.
template <class Match> std::vector<std::u16string> collect(store::RegList &list, Match match) {
    std::vector<std::u16string> names;
    list.reset();
    while (list.hasNext()) {
        std::unique_ptr<store::RegObj> record(list.next());
        if (record && match(*record))
            names.push_back(record->keyName());
    }
    return names;
}

} // namespace

WorkerThread::WorkerThread(store::InstanceSubmitManager &manager, PostProgressListenerSlot &listeners,
                           WorkQueue &queue, ActivityIndicator *indicator, Sleeper &sleeper)
    : SimpleThread(sleeper), queue_(queue),
      processor_(manager, listeners, JobContext{&sleeper, stopToken(), indicator}),
      sync_(JobContext{&sleeper, stopToken(), indicator}) {}

WorkerThread::~WorkerThread() {
    stopAndJoin();
}

void WorkerThread::run() {
    // Ends with the worker: it waits for the stop request, which also cancels its transfer.
    std::jthread synchroniser([this] { synchronise(); });
    WorkItem item;
    while (queue_.pop(item, stopToken()) && !stopRequested()) {
        try {
            runItem(item);
        } catch (const store::Exception &e) {
            logFailure(u"run", e.getMessage());
        } catch (const std::exception &e) {
            logFailure(u"run", platform::toUtf16(e.what()));
        } catch (...) {
            logFailure(u"run", u"unexpected failure");
        }
        if (!sleep(ITEM_PAUSE))
            break;
    }
}

void WorkerThread::runItem(const WorkItem &item) {
    switch (item.command) {
    case WorkItem::SEND_POSTS:
        processor_.processQueue(item.text);
        break;
    case WorkItem::SEND_DUE_POSTS:
        processor_.processDuePosts();
        break;
    case WorkItem::SYNCHRONISE: {
        std::lock_guard<std::mutex> lock(syncMutex_);
        syncPending_ = item.text;
        syncWanted_.notify_all();
        break;
    }
    case WorkItem::PURGE:
        purgePosted(item.text);
        break;
    default:
        break;
    }
}

void WorkerThread::synchronise() {
    // The worker's stop cancels this thread's requests too.
    platform::InetCancelScope cancel(stopToken());
    for (;;) {
        std::u16string text;
        {
            std::unique_lock<std::mutex> lock(syncMutex_);
            if (!syncWanted_.wait(lock, stopToken(), [this] { return syncPending_.has_value(); }))
                return;
            text = std::move(*syncPending_);
            syncPending_.reset();
        }
        try {
            sync_.run(text);
        } catch (...) {
            logFailure(u"synchronise", u"unexpected failure");
        }
    }
}

void WorkerThread::purgePosted(std::u16string) {
    const uint64_t now = store::Clock::current().seconds();
    const uint64_t ttl = CKovaApp::getRegistryDword(std::u16string(store::KovaController::KEY),
                                                    u"succPurgeTtl", DEFAULT_PURGE_TTL);
    size_t removed = 0;
    try {
        store::PostInfoList posts;
        const auto sent = collect(posts, [&](store::RegObj &record) {
            auto &post = static_cast<store::PostInfo &>(record);
            // A post whose status cannot be read is still being written: it is never a sent one.
            // Only a sent post's time is compared.
            const int32_t status = post.findStatusCode().value_or(0);
            const uint64_t postTime = post.findPostTime().value_or(0);
            return status == store::PostInfo::SENT_ONLINE ||
                   (status == store::PostInfo::SENT_LATER && ttl != 0 && postTime + ttl < now);
        });
        for (const auto &name : sent) {
            try {
                posts.removeItem(name);
                ++removed;
            } catch (const store::Exception &e) {
                logFailure(u"purgePosted", e.getMessage());
            }
        }
        purgeCache();
    } catch (const store::Exception &e) {
        logFailure(u"purgePosted", e.getMessage());
    }
    if (removed > 0) {
        try {
            store::KovaController().notify(store::REFRESH_SUBMITTED);
        } catch (const store::Exception &e) {
            logFailure(u"purgePosted", e.getMessage());
        }
    }
}

size_t WorkerThread::purgeCache() {
    const uint32_t now = store::Clock::current().seconds();
    store::FileMappingList cache;
    const auto expired = collect(cache, [&](store::RegObj &record) {
        auto &entry = static_cast<store::FileMapping &>(record);
        const auto ttl = entry.findTtl();
        if (!ttl)
            return false; // no readable ttl: kept
        // No docType recorded: an ordinary document.
        const int32_t type = entry.findDocType().value_or(store::FileMapping::ORDINARY);
        // Permanent documents never expire, whatever their ttl says; 0 always has, -1 never.
        return type != store::FileMapping::PERMANENT && now > *ttl;
    });
    size_t removed = 0;
    for (const auto &name : expired) {
        try {
            store::RegObj *found = nullptr;
            if (!cache.find(name, found))
                continue;
            std::unique_ptr<store::RegObj> entry(found);
            const std::string file = platform::toUtf8(static_cast<store::FileMapping &>(*entry).getSource());
            // An entry whose file is already gone goes too: nothing would ever remove it otherwise.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT)
                continue;
            cache.removeItem(name);
            ++removed;
        } catch (const store::Exception &e) {
            logFailure(u"purgeCache", e.getMessage());
        }
    }
    // What killed programs left in the store: files no record names and no running program holds.
    try {
        store::sweepStoreNow();
    } catch (const store::Exception &e) {
        logFailure(u"purgeCache", e.getMessage());
    }
    return removed;
}

} // namespace admin
