// The registry wrapper: one open key with typed reads, writes, deletion and enumeration, each
// failing with a coded RegistryException. All settings and shared state of the system live below
// REGISTRY_ROOT under HKEY_LOCAL_MACHINE.
#pragma once

#include "platform/WinReg.h"
#include "store/base/Exception.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace store {

// The system's root key, always opened under HKEY_LOCAL_MACHINE.
inline constexpr std::u16string_view REGISTRY_ROOT = u"Software\\Tarvex\\Xforms";

class Registry {
public:
    // Longest string setStringValue writes, and the read buffer's size in characters.
    static constexpr std::size_t MAX_WRITE_CHARS = 1022;
    static constexpr std::size_t MAX_READ_CHARS = 1023;

    Registry() = default;
    Registry(platform::HKEY root, std::u16string path, bool create = true, bool isVolatile = false);
    // Each copy owns its own handle on the same key; a copy of a closed Registry is closed.
    Registry(const Registry &other);
    Registry &operator=(const Registry &other);
    ~Registry();

    // Opens root\path. With create false only an existing key is opened; a missing one fails
    // with 103 and is not created.
    void open(platform::HKEY root, std::u16string path, bool create, bool isVolatile = false);
    // Opens root\path when it exists, creating nothing; false (and the key closed) when it is
    // missing or cannot be opened: for settings whose whole key may be absent.
    bool openExisting(platform::HKEY root, std::u16string path);
    bool isOpen() const { return opened_; }
    // Whether the last open created the key.
    bool isCreated() const { return created_; }
    void close();

    const std::u16string &getPath() const { return path_; }

    // The throwing readers, for a value that must be there: a missing value, one of another type
    // or a failed read throws 102.
    void getStringValue(std::u16string_view name, std::u16string &value) const;
    // Reads a REG_SZ or REG_EXPAND_SZ value whole, whatever its length, up to its first NUL. False
    // when the value does not exist (value is left alone); a value of another type or a failed
    // read throws 102. type (may be null) receives the stored type.
    bool readString(std::u16string_view name, std::u16string &value, uint32_t *type = nullptr) const;
    void getLongValue(std::u16string_view name, int32_t &value) const;
    int32_t readLong(std::u16string_view name) const;
    bool readBool(std::u16string_view name) const;
    // The readers for a value that may be missing: none (or def) where the throwing readers above
    // throw 102, so a default is written where it applies rather than in a catch. Only a closed key
    // still throws 103.
    std::optional<std::u16string> findStringValue(std::u16string_view name) const;
    std::optional<int32_t> findLongValue(std::u16string_view name) const;
    int32_t readLong(std::u16string_view name, int32_t def) const {
        return findLongValue(name).value_or(def);
    }
    std::optional<bool> findBool(std::u16string_view name) const {
        const auto value = findLongValue(name);
        return value ? std::optional<bool>(*value != 0) : std::nullopt;
    }
    bool readBool(std::u16string_view name, bool def) const { return findBool(name).value_or(def); }
    // One number read at root\path: def when the key cannot be opened or the value is missing or
    // unreadable. A missing key is made, as Registry(root, path) makes it.
    static int32_t readLongAt(platform::HKEY root, std::u16string path, std::u16string_view name,
                              int32_t def);
    // One string read at root\path, as findStringValue reads it: none when the key cannot be opened
    // or the value is missing or unreadable. A missing key is made, as Registry(root, path) makes it.
    static std::optional<std::u16string> findStringAt(platform::HKEY root, std::u16string path,
                                                      std::u16string_view name);
    // A number of 64 bits (a time): a REG_QWORD value, or a REG_DWORD one, as older versions stored
    // such numbers, read as the unsigned number it holds. None when missing, of another type or
    // unreadable; a closed key throws 103.
    std::optional<uint64_t> findQwordValue(std::u16string_view name) const;
    // Reads a REG_BINARY value into buffer; count is the buffer's size on entry, the bytes read on return.
    void getBinaryValue(std::u16string_view name, uint8_t *buffer, uint32_t &count) const;

    void setStringValue(std::u16string_view name, std::u16string_view value);
    // Writes text of any length as type (REG_SZ or REG_EXPAND_SZ); failure 101.
    void writeString(std::u16string_view name, std::u16string_view value, uint32_t type);
    void setLongValue(std::u16string_view name, int32_t value);
    void setBoolValue(std::u16string_view name, bool value);
    // Writes a REG_QWORD value; failure 101.
    void setQwordValue(std::u16string_view name, uint64_t value);
    void setBinaryValue(std::u16string_view name, const uint8_t *bytes, uint32_t count);

    void deleteValue(std::u16string_view name);
    // Deletes a sub-key that has no sub-keys of its own.
    void deleteKey(std::u16string_view subKey);

    // The index-th value's name and data (count as in getBinaryValue; buffer may be null to ask
    // for the size only). Past the last value fails with 102.
    void enumValue(uint32_t index, std::u16string &name, uint8_t *buffer, uint32_t &count) const;
    // The index-th sub-key's name, in case-folded name order. Past the last fails with 102.
    void enumKey(uint32_t index, std::u16string &name) const;

    // What keeps the registry file from serving, read once through the whole file: none when it
    // opens and no part of it is damaged; otherwise RegistryException 103 saying what is wrong with
    // which file. For a program that reads its settings in many places over a long life, at its start.
    static std::optional<RegistryException> checkFile();

private:
    void requireOpen() const;
    long openKey(platform::HKEY root, std::u16string path, bool create, bool isVolatile);

    bool created_ = false;
    platform::HKEY handle_ = 0;
    bool opened_ = false;
    std::u16string path_;
    platform::HKEY root_ = 0;
};

// The registry changes this thread makes from construction to commit() take effect together; a
// transaction destroyed without commit (an exception on the way) undoes them all, and so does the
// process's end. Transactions nest: an inner one that is not committed undoes the outer one too.
// Other processes wait for the commit to write, so a transaction never spans a network request.
class RegistryTransaction {
public:
    // Throws RegistryException 101 when the registry cannot start one.
    RegistryTransaction();
    ~RegistryTransaction();
    RegistryTransaction(const RegistryTransaction &) = delete;
    RegistryTransaction &operator=(const RegistryTransaction &) = delete;

    // Throws RegistryException 101 when the changes could not be committed (they are undone).
    void commit();

private:
    bool open_ = true;
};

// The registry reads this thread makes while a scope lives see one state of the registry file and
// share one read transaction (see regBeginRead). Writes inside fail as on a registry that may only
// be read, so a scope holds reads only, and never spans a network request or output. A scope that
// cannot begin leaves each read to run on its own, as it would without one.
class RegistryReadScope {
public:
    RegistryReadScope() : open_(platform::regBeginRead() == platform::ERROR_SUCCESS) {}
    ~RegistryReadScope() {
        if (open_)
            platform::regEndRead();
    }
    RegistryReadScope(const RegistryReadScope &) = delete;
    RegistryReadScope &operator=(const RegistryReadScope &) = delete;

private:
    bool open_;
};

} // namespace store
