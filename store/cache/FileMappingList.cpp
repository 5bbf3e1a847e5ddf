// Removal of cache records without their files.
#include "store/cache/FileMappingList.h"

namespace store {

void FileMappingList::removeItem(const std::u16string &name) {
    removeEntry(name, [](RegObj &record) { record.RegObj::remove(); });
}

} // namespace store
