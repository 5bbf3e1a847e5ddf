// The base of every record the system keeps in the registry: one key per record, named values
// read and written straight through (nothing cached), and an indexed view of properties and child
// lists that the generated list pages walk without knowing the record's class.
#pragma once

#include "store/registry/Registry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace store {

class RegList;
class Stream;

class RegObj {
public:
    RegObj() = default;
    // Opens parentPath\name; with create the key is made when missing (isCreated tells), without
    // create only an existing record is opened. A failure leaves the record closed.
    RegObj(const std::u16string &parentPath, const std::u16string &name, bool create = true);
    RegObj(const RegObj &other);
    RegObj &operator=(const RegObj &) = delete;

    virtual void setName(const std::u16string &name);
    virtual std::u16string getName();
    std::optional<std::u16string> findName() const { return findStringValue(u"name"); }
    virtual std::u16string getTypeName() = 0;
    virtual void setStringValue(const std::u16string &valueName, const std::u16string &value);
    // The base counts and answers the one property it has: `name`.
    virtual int getPropertyCount() = 0;
    // The index-th property's value; name is set to its name. Past the last: empty, name untouched.
    virtual std::u16string getProperty(int index, std::u16string &name) = 0;
    virtual std::u16string getStringValue(const std::u16string &valueName);
    virtual int getListCount() = 0;
    // A new child list owned by the caller, or nullptr.
    virtual RegList *getList(int index) = 0;
    // A stream over the record's document, owned by the caller, or nullptr.
    virtual Stream *getStream();
    virtual ~RegObj();
    // Returns whether the key was created; false at once when the record is already open.
    virtual bool open(const std::u16string &parentPath, const std::u16string &name, bool create = true);
    virtual bool close();
    virtual std::u16string getPath();
    // Deletes the record's key (which must have no sub-keys); the object is closed afterwards.
    virtual void remove();
    virtual void setLongValue(const std::u16string &valueName, int32_t value);
    virtual int32_t getLongValue(const std::u16string &valueName);
    // For a value that may be missing: none where getStringValue and getLongValue throw a
    // RegistryException (missing, of another type, unreadable); a closed record still throws.
    std::optional<std::u16string> findStringValue(const std::u16string &valueName) const;
    std::optional<int32_t> findLongValue(const std::u16string &valueName) const;
    // A number of 64 bits (a time), also one an older version stored in 32 (see
    // Registry::findQwordValue); none when missing or unreadable.
    std::optional<uint64_t> findQwordValue(const std::u16string &valueName) const;
    void setQwordValue(const std::u16string &valueName, uint64_t value);

    bool isOpen() const { return opened; }
    bool isCreated() const { return created; }
    // The record's own key name: the last component of its path.
    std::u16string keyName() const;

    // Whether a name (which may come from a server: an application, document or URL) can name a
    // record: not empty, no "\" (it would nest keys below another record) and no control characters,
    // and short enough to be stored whole in the `name` value.
    static bool isValidName(const std::u16string &name);

protected:
    void requireOpen() const;
    // A stored DWORD read as the unsigned number it holds (a time, a ttl).
    static std::optional<uint32_t> asUnsigned(std::optional<int32_t> value) {
        return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
    }
    // A number as the property view shows it.
    static std::u16string decimal(int64_t value);

    bool created = false;
    bool opened = false;
    std::u16string parentPath;
    std::u16string path;
    Registry key;
};

} // namespace store
