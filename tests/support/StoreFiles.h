// The files of a store folder that no cache record names, for tests of what killed programs leave.
#pragma once

#include "platform/Text.h"
#include "store/cache/FileMappingList.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace testsupport {

// The paths of the files in folder (the install folder's store/) that no cache record names.
inline std::set<std::string> unnamedStoreFiles(const std::string &folder) {
    std::set<std::string> named;
    store::FileMappingList cache;
    for (cache.reset(); cache.hasNext();) {
        std::unique_ptr<store::RegObj> record(cache.next());
        named.insert(platform::toUtf8(static_cast<store::FileMapping &>(*record).getSource()));
    }
    std::set<std::string> unnamed;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (!named.count(entry.path().string()))
            unnamed.insert(entry.path().string());
    return unnamed;
}

} // namespace testsupport
