// Registering a deployed application for a test, as a deployment leaves it: the application's
// record with its forms and instance documents, each with its stored source address.
#pragma once

#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/FormList.h"
#include "store/apps/InstanceList.h"
#include "store/cache/SourceInfo.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using NamedSources = std::vector<std::pair<std::u16string, std::u16string>>; // id, source

inline void registerApplication(const std::u16string &name, const NamedSources &forms,
                                const NamedSources &instances = {}) {
    store::AppList apps;
    std::unique_ptr<store::AppInfo> app(static_cast<store::AppInfo *>(apps.add(name)));
    std::unique_ptr<store::FormList> formList(app->getFormList());
    for (const auto &[id, source] : forms)
        std::unique_ptr<store::SourceInfo>(static_cast<store::SourceInfo *>(formList->add(id)))
            ->setSource(source);
    std::unique_ptr<store::InstanceList> instanceList(app->getInstanceList());
    for (const auto &[id, source] : instances)
        std::unique_ptr<store::SourceInfo>(static_cast<store::SourceInfo *>(instanceList->add(id)))
            ->setSource(source);
}

} // namespace testsupport
