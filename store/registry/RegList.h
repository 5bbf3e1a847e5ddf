// A list kept as one registry key whose sub-keys are its entries, walked in the registry's order of
// sub-keys. Each concrete list supplies the record class of its entries and its list name.
#pragma once

#include "store/base/List.h"
#include "store/registry/Registry.h"

#include <cstdint>
#include <functional>
#include <string>

namespace store {

class RegList : public List {
public:
    RegList() = default;
    RegList(const std::u16string &parentPath, const std::u16string &name);
    RegList(const RegList &other);
    RegList &operator=(const RegList &) = delete;
    ~RegList() override;

    void reset() override { index = -1; }
    RegObj *next() override;
    RegObj *current() override;
    bool hasNext() override;
    RegObj *add(const std::u16string &name) override;
    // Removes the entry (its document too, for entries that name one). A walk in progress goes on
    // with the entry that followed the removed one.
    void removeItem(const std::u16string &name) override;
    // Removes every entry it can; entries that cannot be removed are skipped, and the first failure
    // is passed on once the walk is over.
    void removeAll() override;
    bool find(const std::u16string &name, RegObj *&record) override;
    // The next record, or null at the end of the list. Unlike hasNext() followed by next(), it
    // cannot fail when other programs remove the entries that were left between the two calls.
    RegObj *nextIfAny();

    // Opens parentPath\name, creating the list key when missing. A list below a record (an
    // application's forms) is only made while that record exists.
    virtual void open(const std::u16string &parentPath, const std::u16string &name);
    // Empties the list, closes it and deletes its key.
    virtual void destroy();
    virtual std::u16string getPath() { return path; }
    // A new record of the list's class for parentPath\name; with create the entry's key is made
    // when missing, without it only an existing entry is opened (the record stays closed otherwise).
    virtual RegObj *createItem(const std::u16string &parentPath, const std::u16string &name, bool create) = 0;
    virtual void close();

    bool isOpen() const { return opened; }

protected:
    void requireOpen() const;
    // The name of the sub-key at a position, or false past the last.
    bool entryAt(int32_t position, std::u16string &name) const;
    // The record at a position, or null past the last (also when the entries from there on went
    // while it was being opened).
    RegObj *recordAt(int32_t position);
    // Removes one entry with the given action and keeps a walk's position on the entry that
    // followed it.
    void removeEntry(const std::u16string &name, const std::function<void(RegObj &)> &removeRecord);

    Registry key;
    bool opened = false;
    std::u16string path;
    std::u16string parentPath;
    std::u16string name;
    int32_t index = -1;
};

} // namespace store
