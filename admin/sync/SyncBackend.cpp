// The choice of the XML library for synchronisation and push.
#include "admin/sync/SyncBackend.h"

#include "admin/sync/PushPoller.h"
#include "admin/sync/SyncClient.h"

#include <atomic>

namespace admin {

namespace {

void synchroniseWithXerces(store::InstanceInfo &record) {
    SyncClient(record).run();
}

std::unique_ptr<PushSource> pushSourceWithXerces() {
    return std::make_unique<PushPoller>();
}

// Plain function pointers suffice because the functions keep no state: each call builds its own
// client or poller.
const SyncBackend XERCES{u"xerces", synchroniseWithXerces, pushSourceWithXerces};

std::atomic<const SyncBackend *> current{&XERCES};

} // namespace

const SyncBackend &xercesSyncBackend() {
    return XERCES;
}

const SyncBackend &syncBackend() {
    return *current.load();
}

// Just the address is stored, so the backend must outlive every thread that may still ask for it.
void useSyncBackend(const SyncBackend &backend) {
    current.store(&backend);
}

} // namespace admin
