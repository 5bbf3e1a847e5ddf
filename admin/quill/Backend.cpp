// The quillxml back end's entry points.
#include "admin/quill/Backend.h"

#include "admin/quill/PushPoller.h"
#include "admin/quill/SyncClient.h"
#include "store/log/Log.h"

namespace admin::quill {

namespace {

void synchronise(store::InstanceInfo &record) {
    SyncClient(record).run();
}

std::unique_ptr<PushSource> makePushSource() {
    return std::make_unique<PushPoller>();
}

// Each call of either function makes a fresh object: a client for one record's run, or a poller
// that the caller owns.
const SyncBackend QUILL{u"quillxml", synchronise, makePushSource};

} // namespace

// Returns the same object each time, so callers can tell the back end by its address.
const SyncBackend &syncBackend() {
    return QUILL;
}

void useQuillXml() {
    store::Log::keepFiles(store::Log::Files::HTML_ONLY);
    useSyncBackend(QUILL);
}

} // namespace admin::quill
