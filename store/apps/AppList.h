// The list of deployed applications, the key AppList under the system's root.
#pragma once

#include "store/apps/AppInfo.h"
#include "store/registry/RegList.h"

namespace store {

class AppList : public RegList {
public:
    AppList() : RegList(std::u16string(REGISTRY_ROOT), u"AppList") {}

    std::u16string getListName() override { return u"applications"; }
    RegObj *createItem(const std::u16string &parentPath, const std::u16string &name, bool create) override {
        return new AppInfo(parentPath, name, create);
    }
};

} // namespace store
