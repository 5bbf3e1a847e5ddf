// The list of all cache records, the key FileMapping under the system's root.
#pragma once

#include "store/cache/FileMapping.h"
#include "store/registry/RegList.h"

namespace store {

class FileMappingList : public RegList {
public:
    FileMappingList() : RegList(std::u16string(REGISTRY_ROOT), u"FileMapping") {}

    std::u16string getListName() override { return u"fileMappingList"; }
    RegObj *createItem(const std::u16string &parentPath, const std::u16string &name, bool create) override {
        return new FileMapping(parentPath, name, create);
    }
    // Deletes the record's key only; its store file is left to the caller (the store stream).
    void removeItem(const std::u16string &name) override;
};

} // namespace store
