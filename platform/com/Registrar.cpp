// Applying and removing registration trees. Removal keeps every key marked NoRemove, and a plain
// key that still holds keys another server wrote below it, so that unregistering one server never
// takes another's registration with it.
#include "platform/com/Registrar.h"

#include <vector>

namespace platform::com {

namespace {

// An open key, closed when it goes.
class Key {
public:
    Key() = default;
    ~Key() {
        // Zero means no handle was stored, so there is nothing to close.
        if (handle_)
            regCloseKey(handle_);
    }
    // A copy would close the same handle a second time.
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;

    // Use a Key for one create or open: a second call would overwrite handle_ without closing the
    // first handle.
    long create(HKEY parent, const std::u16string &name) {
        return regCreateKey(parent, name, false, &handle_, nullptr);
    }
    long open(HKEY parent, const std::u16string &name) { return regOpenKey(parent, name, &handle_); }
    HKEY get() const { return handle_; }

private:
    HKEY handle_ = 0;
};

long setString(HKEY key, const std::u16string &name, const std::u16string &data) {
    // UTF-16LE without a terminating zero, as every other writer of this registry stores strings.
    std::vector<uint8_t> bytes(data.size() * 2);
    for (size_t i = 0; i < data.size(); ++i) {
        // Low byte first, whatever the host's byte order: u'A' (0x0041) is stored as 41 00.
        bytes[2 * i] = static_cast<uint8_t>(data[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(data[i] >> 8);
    }
    return regSetValue(key, name, REG_SZ, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

long registerKey(HKEY parent, const RegKey &key) {
    // Clearing comes before creation, so values and sub-keys from an earlier registration cannot
    // survive. A first registration passes too, because deleteKeyTree reports a missing key as
    // success.
    if (key.removal == RegKey::Removal::ForceRemove) {
        if (long error = deleteKeyTree(parent, key.name))
            return error;
    }
    Key handle;
    if (long error = handle.create(parent, key.name))
        return error;
    // Without a default value in the tree, one already in the registry stays as it is; an empty
    // string counts as a value and is written.
    if (key.defaultValue) {
        if (long error = setString(handle.get(), u"", *key.defaultValue))
            return error;
    }
    for (const RegValue &value : key.values)
        if (long error = setString(handle.get(), value.name, value.data))
            return error;
    // Children are created relative to this open handle, so a parent exists before its sub-keys.
    // The first error ends the walk and leaves what was already written in place.
    for (const RegKey &child : key.keys)
        if (long error = registerKey(handle.get(), child))
            return error;
    return ERROR_SUCCESS;
}

bool hasSubKeys(HKEY key) {
    std::u16string name;
    return regEnumKey(key, 0, name) == ERROR_SUCCESS;
}

long unregisterKey(HKEY parent, const RegKey &key) {
    if (key.removal == RegKey::Removal::ForceRemove)
        return deleteKeyTree(parent, key.name);
    Key handle;
    // A missing key counts as already removed, which lets a second unregistration succeed.
    if (long error = handle.open(parent, key.name))
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    long first = ERROR_SUCCESS;
    // Children go first, so that the sub-key test below sees only what this tree did not remove. A
    // failing child does not stop its siblings; the earliest error is kept for the caller.
    for (const RegKey &child : key.keys) {
        const long error = unregisterKey(handle.get(), child);
        if (first == ERROR_SUCCESS)
            first = error;
    }
    // Only sub-keys hold a plain key back, not its values. In a tree listing Plain alone, an
    // existing Plain\Theirs keeps Plain, and that still counts as success.
    if (key.removal == RegKey::Removal::NoRemove || hasSubKeys(handle.get()))
        return first;
    const long error = regDeleteKey(parent, key.name);
    return first != ERROR_SUCCESS ? first : error;
}

std::optional<std::u16string> readString(HKEY root, const std::u16string &path, const std::u16string &name) {
    Key handle;
    if (handle.open(root, path) != ERROR_SUCCESS)
        return std::nullopt;
    return regReadString(handle.get(), name);
}

} // namespace

long deleteKeyTree(HKEY parent, const std::u16string &name) {
    {
        // The enclosing block closes this handle before the key itself is deleted. A child that
        // cannot be deleted must end the loop, since it would stay at index 0 and be fetched again
        // without end.
        Key handle;
        if (long error = handle.open(parent, name))
            return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
        std::u16string child;
        // Always the first sub-key: each deletion moves the next one to index 0.
        while (regEnumKey(handle.get(), 0, child) == ERROR_SUCCESS)
            if (long error = deleteKeyTree(handle.get(), child))
                return error;
    }
    return regDeleteKey(parent, name);
}

long registerKeys(HKEY root, const std::vector<RegKey> &trees) {
    for (const RegKey &key : trees)
        if (long error = registerKey(root, key))
            return error;
    return ERROR_SUCCESS;
}

// Unlike registerKeys, goes on to the remaining trees after a failure and returns the earliest
// error: results 0, 5, 2 give 5.
long unregisterKeys(HKEY root, const std::vector<RegKey> &trees) {
    long first = ERROR_SUCCESS;
    for (const RegKey &key : trees) {
        const long error = unregisterKey(root, key);
        if (first == ERROR_SUCCESS)
            first = error;
    }
    return first;
}

bool keyExists(HKEY root, const std::u16string &path) {
    Key handle;
    return handle.open(root, path) == ERROR_SUCCESS;
}

std::optional<std::u16string> readDefaultString(HKEY root, const std::u16string &path) {
    return readString(root, path, u"");
}

std::optional<std::u16string> readStringValue(HKEY root, const std::u16string &path,
                                              const std::u16string &name) {
    return readString(root, path, name);
}

} // namespace platform::com
