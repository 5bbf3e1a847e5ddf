// Registration of a server as plain data: a tree of keys with their default and named string values,
// each marked as the registration scripts of in-process servers mark them, applied to and removed
// from the registry stand-in.
#pragma once

#include "platform/WinReg.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::com {

struct RegValue {
    std::u16string name;
    std::u16string data;
};

struct RegKey {
    enum class Removal {
        // Made when missing; removed with the server unless keys of others are left below it.
        Normal,
        // Shared roots (CLSID, PROTOCOLS ...): made when missing, never removed.
        NoRemove,
        // The server's own keys: removed whole before they are written, and removed whole with it.
        ForceRemove,
    };

    std::u16string name;
    Removal removal = Removal::Normal;
    std::optional<std::u16string> defaultValue;
    std::vector<RegValue> values;
    std::vector<RegKey> keys;
};

// Writes the trees below root, in order; a later tree's value replaces an earlier one's. Returns a
// Windows error number (ERROR_SUCCESS).
long registerKeys(HKEY root, const std::vector<RegKey> &trees);
// Removes what registerKeys wrote, as the keys' marks say. Missing keys are not an error.
long unregisterKeys(HKEY root, const std::vector<RegKey> &trees);

// Deletes key name below parent with every key and value under it; a missing key is ERROR_SUCCESS.
long deleteKeyTree(HKEY parent, const std::u16string &name);

// Whether root\path exists.
bool keyExists(HKEY root, const std::u16string &path);

// The default value of root\path as text; nothing when the key or its default value is missing or is
// not a string.
std::optional<std::u16string> readDefaultString(HKEY root, const std::u16string &path);
// A named string value of root\path; nothing when missing or not a string.
std::optional<std::u16string> readStringValue(HKEY root, const std::u16string &path,
                                              const std::u16string &name);

} // namespace platform::com
