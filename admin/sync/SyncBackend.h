// The XML library that reads the server documents of synchronisation and push. The program is built
// with one of two: Xerces-C (the default) or quillxml. The worker and push threads ask here for the
// one in use, so they are the same in both builds; the program chooses once, before its threads start.
#pragma once

#include "admin/sync/PushSource.h"

#include <memory>
#include <string_view>

namespace store {
class InstanceInfo;
}

namespace admin {

struct SyncBackend {
    std::u16string_view name;
    // Synchronises one instance when it is due. Never throws.
    void (*synchronise)(store::InstanceInfo &record);
    // A poller for the push thread.
    std::unique_ptr<PushSource> (*makePushSource)();
};

// The Xerces-C classes (SyncClient, PushPoller).
const SyncBackend &xercesSyncBackend();
// The one the threads use: Xerces-C unless the program chose another.
const SyncBackend &syncBackend();
void useSyncBackend(const SyncBackend &backend);

} // namespace admin
