// The resources of one application: the key ResourceList below the application's record.
#pragma once

#include "store/apps/ResourceInfo.h"
#include "store/registry/SequenceList.h"

namespace store {

class ResourceList : public SequenceList {
public:
    explicit ResourceList(const std::u16string &applicationPath)
        : SequenceList(applicationPath, u"ResourceList") {}

    std::u16string getListName() override { return u"resources"; }
    RegObj *createItem(const std::u16string &parentPath, const std::u16string &name, bool create) override {
        return new ResourceInfo(parentPath, name, create);
    }
};

} // namespace store
