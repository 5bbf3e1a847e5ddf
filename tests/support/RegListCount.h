// Counting the entries of a registry list in tests: walks the list once, deleting each record.
#pragma once

#include "store/registry/RegList.h"

#include <cstddef>
#include <memory>

namespace testsupport {

// The number of entries of list, which the call takes over and deletes.
inline size_t countEntries(store::RegList *list) {
    std::unique_ptr<store::RegList> owned(list);
    size_t n = 0;
    for (owned->reset(); owned->hasNext(); ++n)
        delete owned->next();
    return n;
}

} // namespace testsupport
