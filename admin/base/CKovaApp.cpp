// The registry helpers of the admin program: one key opened per call, every failure absorbed.
#include "admin/base/CKovaApp.h"

#include "store/registry/Registry.h"

#include <string_view>

namespace admin {

namespace {

// Runs one registry step on an opened key; any failure, of any kind, gives false.
template <class Step> bool withKey(platform::HKEY root, const std::u16string &path, Step step) {
    // Opening the key sits inside the try as well, so a key that cannot be opened or created gives
    // false in the same way as a step that throws.
    try {
        store::Registry key(root, path);
        step(key);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

uint32_t CKovaApp::getRegistryDword(std::u16string path, std::u16string name, uint32_t defaultValue,
                                    platform::HKEY root) {
    // The default and the result pass through a signed 32-bit value and back, which keeps all the
    // bits: 0xfffffffe travels as -2 and returns as 0xfffffffe.
    return static_cast<uint32_t>(
        store::Registry::readLongAt(root, path, name, static_cast<int32_t>(defaultValue)));
}

bool CKovaApp::setRegistryDword(std::u16string path, std::u16string name, uint32_t value,
                                platform::HKEY root) {
    // The lambda may hold references to name and value because withKey runs it before returning.
    return withKey(root, path,
                   [&](store::Registry &key) { key.setLongValue(name, static_cast<int32_t>(value)); });
}

std::u16string CKovaApp::getRegistryString(std::u16string path, std::u16string name,
                                           std::u16string defaultValue, platform::HKEY root) {
    return store::Registry::findStringAt(root, path, name).value_or(defaultValue);
}

bool CKovaApp::setRegistryString(std::u16string path, std::u16string name, std::u16string value,
                                 platform::HKEY root) {
    return withKey(root, path, [&](store::Registry &key) { key.setStringValue(name, value); });
}

// Counting from 1 leaves out the program's path, so an argc of 0 or 1 gives false. Null entries
// are skipped, since a string_view cannot be built from a null pointer.
bool CKovaApp::startsHidden(int argc, const char *const *argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]).find("/h") != std::string_view::npos)
            return true;
    return false;
}

} // namespace admin
