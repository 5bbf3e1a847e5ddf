// An entry of an application's resource list: its name and the URL of its document in `source`.
#pragma once

#include "store/cache/SourceInfo.h"

namespace store {

class ResourceInfo : public SourceInfo {
public:
    ResourceInfo() = default;
    ResourceInfo(const std::u16string &parentPath, const std::u16string &name, bool create = true)
        : SourceInfo(parentPath, name, create) {}
    ResourceInfo(const ResourceInfo &) = default;

    std::u16string getTypeName() override { return u"resource"; }
};

} // namespace store
