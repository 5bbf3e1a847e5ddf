// The walk over the applications and their instances.
#include "admin/sync/SyncAll.h"

#include "admin/base/CKovaApp.h"
#include "admin/sync/SyncBackend.h"
#include "admin/sync/SyncSchedule.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/InstanceInfo.h"
#include "store/apps/InstanceList.h"
#include "store/log/Log.h"
#include "store/net/NetworkStatus.h"

#include <memory>

namespace admin {

// The parameter is unnamed because the text has no influence on the walk. Both early returns come
// before the animation and the pause, so such a run shows nothing and takes no time.
void SyncAll::run(std::u16string) {
    if (SyncSchedule::disabled())
        return;
    if (!store::NetworkStatus().isOnline())
        return;
    context_.startAnimation(ActivityIndicator::SYNCHRONISING, 0);
    // When the pause reports false the walk is skipped, but control still reaches stopAnimation at
    // the end.
    if (context_.pause(START_PAUSE)) {
        // One try surrounds the whole walk: a list that fails ends this run, and the next run
        // starts again at the first application.
        try {
            const SyncBackend &backend = syncBackend();
            store::AppList apps;
            apps.reset();
            // Stop is tested in both loops, since leaving the inner one would otherwise just move
            // on to the next application.
            while (!context_.stopRequested() && apps.hasNext()) {
                std::unique_ptr<store::RegObj> app(apps.next());
                std::unique_ptr<store::InstanceList> instances(
                    static_cast<store::AppInfo &>(*app).getInstanceList());
                instances->reset();
                while (!context_.stopRequested() && instances->hasNext()) {
                    std::unique_ptr<store::RegObj> record(instances->next());
                    // A record of another type is passed over.
                    if (auto *instance = dynamic_cast<store::InstanceInfo *>(record.get()))
                        backend.synchronise(*instance);
                }
            }
        } catch (const store::Exception &e) {
            store::Log::instance().write(store::LogLevel::ERROR, u"SyncAll::run: " + e.getMessage());
        } catch (...) {
            store::Log::instance().write(store::LogLevel::ERROR, u"SyncAll::run: unexpected failure");
        }
    }
    context_.stopAnimation();
}

} // namespace admin
