// Lists of uniquely named entries with an added-entries counter.
#include "store/registry/SequenceList.h"

#include "store/base/Exception.h"
#include "store/base/UniqueName.h"
#include "store/registry/RegObj.h"

#include <memory>

namespace store {

SequenceList::SequenceList(const std::u16string &parent, const std::u16string &listName)
    : RegList(parent, listName) {
    try {
        key.readLong(u"sequence");
    } catch (const RegistryException &e) {
        if (e.getCode() != RegistryException::GET_FAILED)
            throw;
        key.setLongValue(u"sequence", 0);
    }
}

RegObj *SequenceList::add(const std::u16string &prefix) {
    requireOpen();
    std::unique_ptr<RegObj> record;
    makeUniqueName(prefix, [&](const std::u16string &candidate) {
        record.reset(RegList::add(candidate));
        // An entry that already existed belongs to another program's add: try the next name.
        return !record->isOpen() || record->isCreated();
    });
    if (record->isCreated())
        key.setLongValue(u"sequence", key.readLong(u"sequence") + 1);
    return record.release();
}

void SequenceList::removeAll() {
    RegList::removeAll();
    key.setLongValue(u"sequence", 0);
}

} // namespace store
