// The exported entry points of a client library, with C linkage, as the browser and the registration
// program call them. Included by exactly one source file of each client library, which also defines
// browser::entryModule() (the library's module, made once from modulePath()). The module's path is
// the loader's: the file this code was loaded from.
#pragma once

#include "platform/Text.h"
#include "platform/com/Module.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace browser {

// The library's module.
const platform::com::Module &entryModule();

namespace {

// The library's own path, made absolute so the registration holds wherever it was loaded from.
std::u16string modulePath() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void *>(&modulePath), &info) || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    const char *path = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    return platform::toUtf16(path);
}

// No exception leaves an entry point.
template <class Call> platform::com::HRESULT guarded(Call call) {
    try {
        return call();
    } catch (...) {
        return platform::com::E_UNEXPECTED;
    }
}

} // namespace

} // namespace browser

extern "C" {

platform::com::HRESULT DllGetClassObject(const platform::com::Guid &clsid, const platform::com::Guid &iid,
                                         void **object) {
    return browser::guarded([&] { return browser::entryModule().getClassObject(clsid, iid, object); });
}

platform::com::HRESULT DllCanUnloadNow() {
    return platform::com::Module::canUnloadNow();
}

platform::com::HRESULT DllRegisterServer() {
    return browser::guarded([] {
        if (browser::modulePath().empty())
            return platform::com::SELFREG_E_CLASS;
        return browser::entryModule().registerServer();
    });
}

platform::com::HRESULT DllUnregisterServer() {
    return browser::guarded([] { return browser::entryModule().unregisterServer(); });
}

} // extern "C"
