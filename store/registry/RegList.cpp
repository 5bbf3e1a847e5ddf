// Registry-backed lists. Entries are opened without creating them except by add, so walking or
// finding never makes a key, and removals keep a walk's position so no entry is skipped.
#include "store/registry/RegList.h"

#include "store/base/Exception.h"
#include "store/registry/RegObj.h"

#include <exception>
#include <memory>

namespace store {

RegList::RegList(const std::u16string &parent, const std::u16string &listName) {
    open(parent, listName);
}

RegList::RegList(const RegList &other)
    : key(other.key), opened(other.opened && key.isOpen()), path(other.path), parentPath(other.parentPath),
      name(other.name), index(other.index) {}

RegList::~RegList() {
    close();
}

void RegList::open(const std::u16string &parent, const std::u16string &listName) {
    parentPath = parent;
    name = listName;
    path = parent + u"\\" + listName;
    opened = false;
    // Creating the list key would also create a removed owner's key again, as an orphan.
    if (parent != REGISTRY_ROOT)
        Registry owner(platform::HKEY_LOCAL_MACHINE, parent, false);
    key.open(platform::HKEY_LOCAL_MACHINE, path, true);
    opened = true;
}

void RegList::close() {
    try {
        key.close();
    } catch (...) {
        // Closing is the last use of the handle, and no caller could mend a failure.
    }
    opened = false;
}

void RegList::requireOpen() const {
    if (!opened)
        throw RegListException(RegListException::NOT_OPEN, u"Registry not opened");
}

bool RegList::entryAt(int32_t position, std::u16string &entry) const {
    if (position < 0)
        return false;
    try {
        key.enumKey(static_cast<uint32_t>(position), entry);
        return true;
    } catch (const RegistryException &e) {
        if (e.getCode() == RegistryException::GET_FAILED)
            return false;
        throw;
    }
}

bool RegList::hasNext() {
    requireOpen();
    std::u16string entry;
    return entryAt(index + 1, entry);
}

RegObj *RegList::next() {
    requireOpen();
    ++index;
    return current();
}

RegObj *RegList::nextIfAny() {
    requireOpen();
    RegObj *record = recordAt(index + 1);
    if (record)
        ++index;
    return record;
}

RegObj *RegList::current() {
    requireOpen();
    if (RegObj *record = recordAt(index))
        return record;
    throw RegListException(RegListException::NO_ENTRY, u"");
}

RegObj *RegList::recordAt(int32_t position) {
    std::u16string entry;
    // Another program may remove the entry between the enumeration and the opening; the entries
    // after it then move up, so the same position is read again. The bound only guards against a
    // list that changes faster than it can be read.
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (!entryAt(position, entry))
            return nullptr;
        std::unique_ptr<RegObj> record(createItem(path, entry, false));
        if (record->isOpen())
            return record.release();
        // Still there but not openable (a name this list cannot hold): the caller gets the closed
        // record, whose use fails with "Reg not opened". Gone: the position is read again.
        std::u16string again;
        if (entryAt(position, again) && again == entry)
            return record.release();
    }
    return nullptr;
}

RegObj *RegList::add(const std::u16string &entry) {
    requireOpen();
    return createItem(path, entry, true);
}

bool RegList::find(const std::u16string &entry, RegObj *&record) {
    requireOpen();
    if (!RegObj::isValidName(entry))
        return false;
    std::unique_ptr<RegObj> found(createItem(path, entry, false));
    if (!found->isOpen())
        return false;
    record = found.release();
    return true;
}

void RegList::removeEntry(const std::u16string &entry, const std::function<void(RegObj &)> &removeRecord) {
    requireOpen();
    std::unique_ptr<RegObj> record(createItem(path, entry, false));
    if (!record->isOpen())
        return;
    std::u16string atIndex;
    bool walking = entryAt(index, atIndex);
    removeRecord(*record);
    // The walk's position moves back only when the entry at it changed, i.e. when the removed
    // entry was the current one or came before it; removing a later entry must not repeat one.
    std::u16string now;
    if (walking && (!entryAt(index, now) || now != atIndex))
        --index;
}

void RegList::removeItem(const std::u16string &entry) {
    removeEntry(entry, [](RegObj &record) { record.remove(); });
}

void RegList::removeAll() {
    requireOpen();
    reset();
    std::exception_ptr firstFailure;
    int32_t position = 0;
    std::u16string entry;
    while (entryAt(position, entry)) {
        try {
            removeItem(entry);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
        // An entry still in its place could not be removed: it is stepped over, so that one
        // unremovable entry cannot keep the purge going round for ever.
        std::u16string now;
        if (entryAt(position, now) && now == entry)
            ++position;
    }
    reset();
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

void RegList::destroy() {
    removeAll();
    close();
    Registry owner(platform::HKEY_LOCAL_MACHINE, parentPath, false);
    owner.deleteKey(name);
}

} // namespace store
