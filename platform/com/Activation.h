// Finding and creating registered classes: a class's server library is the path registered under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loaded once by that path and kept loaded, and asked
// for the class factory through its exported entry point. Class objects registered by this process
// come first, as they do for the system's own activation.
#pragma once

#include "platform/com/Module.h"

#include <string>
#include <utility>

namespace platform::com {

// The four C entry points of an in-process server library.
using DllGetClassObjectFn = HRESULT (*)(const Guid &clsid, const Guid &iid, void **object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

// A server library loaded by path. Loading the same path again gives the same library; libraries
// are never unloaded (their objects may still be referenced by callers that outlive a binding).
class ServerLibrary {
public:
    // Nothing when the file cannot be loaded; error then holds the loader's text.
    static ServerLibrary *load(const std::string &path, std::string &error);

    // The entry point name, or null when the library does not export it.
    void *entry(const char *name) const;
    HRESULT getClassObject(const Guid &clsid, const Guid &iid, void **object) const;
    // The library's answer, or S_FALSE when it has no such entry point.
    HRESULT canUnloadNow() const;
    const std::string &path() const { return path_; }

private:
    ServerLibrary(void *handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void *handle_;
    std::string path_;
};

// Loads a server library by path and calls its DllRegisterServer, or DllUnregisterServer.
struct RegistrationCall {
    enum Outcome { Done, CannotLoad, NoEntryPoint, Failed };
    Outcome outcome = Done;
    HRESULT result = S_OK;
    // The loader's text when it cannot load; the entry point's name otherwise.
    std::string detail;
};
RegistrationCall callRegistration(const std::string &path, bool unregister);

// Makes factory the class object of clsid for this process until revokeClassObject with the cookie.
uint32_t registerClassObject(const Guid &clsid, IClassFactory *factory);
void revokeClassObject(uint32_t cookie);

// The class factory of clsid: a class object registered by this process, else the registered
// library's. REGDB_E_CLASSNOTREG when the class or its InprocServer32 path is not registered,
// CO_E_DLLNOTFOUND when the library cannot be loaded, CO_E_ERRORINDLL when it lacks the entry point.
// library (may be null) receives the library the factory came from, null for a process class object.
HRESULT getClassObject(const Guid &clsid, const Guid &iid, void **object,
                       const ServerLibrary **library = nullptr);

// getClassObject, then CreateInstance without an outer object; the factory is released at once.
HRESULT createInstance(const Guid &clsid, const Guid &iid, void **object,
                       const ServerLibrary **library = nullptr);

} // namespace platform::com
