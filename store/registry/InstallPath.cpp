// Reading the install folder from the registry.
#include "store/registry/InstallPath.h"

#include "store/registry/Registry.h"

namespace store {

std::u16string getInstallPath(bool forwardSlashes) {
    Registry root(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT), true);
    std::u16string path;
    root.getStringValue(u"path", path);
    // An empty value would put the store at the file system's root.
    if (path.empty())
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
