// Rebasing a URL onto the mid-tier an application was deployed with.
#include "store/apps/AppMidtier.h"

#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"

#include <memory>

namespace store {

void mapToApplicationMidtier(xurl &url, const std::u16string &appName) {
    try {
        AppList apps;
        RegObj *found = nullptr;
        if (!apps.find(appName, found))
            return;
        std::unique_ptr<RegObj> record(found);
        auto *app = dynamic_cast<AppInfo *>(record.get());
        if (!app)
            return;
        const std::u16string uri = app->getMidtierURI();
        std::u16string params;
        try {
            params = app->getMidtierParams();
        } catch (const RegistryException &) {
            // No parameters recorded: the mid-tier address carries none.
        }
        if (!uri.empty())
            url.mapToMidtier(uri, params);
    } catch (const Exception &) {
        // No mid-tier recorded: the URL is used as it is.
    }
}

} // namespace store
