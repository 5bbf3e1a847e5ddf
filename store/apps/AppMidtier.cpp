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
        // No mid-tier recorded: the URL is used as it is.
        const std::u16string uri = app->findMidtierURI().value_or(u"");
        // No parameters recorded: the mid-tier address carries none.
        if (!uri.empty())
            url.mapToMidtier(uri, app->findMidtierParams().value_or(u""));
    } catch (const Exception &) {
        // An application list that cannot be read maps nothing: the URL is used as it is.
    }
}

} // namespace store
