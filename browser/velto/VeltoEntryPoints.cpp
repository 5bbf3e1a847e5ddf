// The client library's exported entry points, with C linkage, as the browser and the registration
// program call them. The module's path is the loader's: the file this code was loaded from.
#include "browser/engine/PageEngines.h"
#include "browser/frontdoor/CsarnetModule.h"
#include "platform/Text.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

using namespace platform::com;

// The library's own path, made absolute so the registration holds wherever it was loaded from.
std::u16string modulePath() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void *>(&modulePath), &info) || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    const char *path = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    return platform::toUtf16(path);
}

const Module &module() {
    static const Module instance = browser::CsarnetModule::make(modulePath(), browser::getConnector);
    return instance;
}

// No exception leaves an entry point.
template <class Call> HRESULT guarded(Call call) {
    try {
        return call();
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace

extern "C" {

HRESULT DllGetClassObject(const Guid &clsid, const Guid &iid, void **object) {
    return guarded([&] { return module().getClassObject(clsid, iid, object); });
}

HRESULT DllCanUnloadNow() {
    return Module::canUnloadNow();
}

HRESULT DllRegisterServer() {
    return guarded([] {
        if (modulePath().empty())
            return SELFREG_E_CLASS;
        return module().registerServer();
    });
}

HRESULT DllUnregisterServer() {
    return guarded([] { return module().unregisterServer(); });
}

} // extern "C"
