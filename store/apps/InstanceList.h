// The instances of one application: the key InstanceList below the application's record.
#pragma once

#include "store/apps/InstanceInfo.h"
#include "store/registry/RegList.h"

namespace store {

class InstanceList : public RegList {
public:
    explicit InstanceList(const std::u16string &applicationPath)
        : RegList(applicationPath, u"InstanceList") {}

    std::u16string getListName() override { return u"instances"; }
    RegObj *createItem(const std::u16string &parentPath, const std::u16string &name, bool create) override {
        return new InstanceInfo(parentPath, name, create);
    }
};

} // namespace store
