// Reading the install folder from the registry.
#include "store/registry/InstallPath.h"

#include "platform/Text.h"
#include "store/registry/Registry.h"

namespace store {

namespace {

// Whether key or any key below it holds a value: a registry file made new for this program (or one
// that was empty) holds none, only the keys the programs make as they start.
bool holdsAnyValue(const Registry &key) {
    std::u16string name;
    uint32_t count = 0;
    try {
        key.enumValue(0, name, nullptr, count);
        return true;
    } catch (const RegistryException &) {
        // no value of its own
    }
    for (uint32_t index = 0;; ++index) {
        try {
            key.enumKey(index, name);
        } catch (const RegistryException &) {
            return false;
        }
        try {
            if (holdsAnyValue(Registry(platform::HKEY_LOCAL_MACHINE, key.getPath() + u"\\" + name, false)))
                return true;
        } catch (const RegistryException &) {
            // removed by another program meanwhile
        }
    }
}

// Why the install folder cannot be read, after the documented text: which value of which registry
// file is missing or empty, and whether the file holds any settings at all (an empty file, or one
// made new for this program, holds none).
[[noreturn]] void missingInstallPath(const Registry &root, bool empty) {
    const std::u16string file = platform::toUtf16(platform::registryPath());
    const std::u16string where =
        u" (value path of HKEY_LOCAL_MACHINE\\" + std::u16string(REGISTRY_ROOT) + u")";
    std::u16string text = u"Error getting string value: ";
    if (empty)
        text += u"the install folder is empty in the registry file " + file + where;
    else if (!holdsAnyValue(root))
        text += u"the registry file " + file + u" is empty (it holds no settings): no install folder is set" +
                where;
    else
        text += u"no install folder is set in the registry file " + file + where;
    throw RegistryException(RegistryException::GET_FAILED, text);
}

} // namespace

std::u16string getInstallPath(bool forwardSlashes) {
    Registry root(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT), true);
    std::u16string path;
    if (!root.readString(u"path", path))
        missingInstallPath(root, false);
    // An empty value would put the store at the file system's root.
    if (path.empty())
        missingInstallPath(root, true);
    if (path.size() > Registry::MAX_READ_CHARS)
        throw RegistryException(RegistryException::GET_FAILED, u"Error getting string value");
    if (path.back() != u'/' && path.back() != u'\\')
        path += u'/';
    if (forwardSlashes)
        for (auto &c : path)
            if (c == u'\\')
                c = u'/';
    return path;
}

} // namespace store
