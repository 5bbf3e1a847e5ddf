// Class lookup through the registry and loading of server libraries.
#include "platform/com/Activation.h"

#include "platform/Text.h"
#include "platform/com/Registrar.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace platform::com {

namespace {

// Guards both tables below and the cookie counter. As a function-local static it is built on first
// use, whatever the order in which other files' globals are initialised.
std::mutex &tablesLock() {
    static std::mutex lock;
    return lock;
}

// Keyed by the path's exact text, so two spellings of one file make two entries. Entries are never
// erased and each library is held by pointer, which keeps the addresses returned by load valid
// while the map grows.
std::map<std::string, std::unique_ptr<ServerLibrary>> &libraries() {
    static std::map<std::string, std::unique_ptr<ServerLibrary>> loaded;
    return loaded;
}

struct ProcessClass {
    Guid clsid;
    ComPtr<IClassFactory> factory;
};

// Ordered by cookie, and therefore by registration; getClassObject depends on this order.
std::map<uint32_t, ProcessClass> &processClasses() {
    static std::map<uint32_t, ProcessClass> registered;
    return registered;
}

} // namespace

ServerLibrary *ServerLibrary::load(const std::string &path, std::string &error) {
    // Held across dlopen so that two threads asking for one path cannot both add it. A library's
    // static initialisers run inside dlopen and so must not call back into functions that take
    // this lock.
    std::lock_guard<std::mutex> hold(tablesLock());
    auto &loaded = libraries();
    if (auto found = loaded.find(path); found != loaded.end())
        return found->second.get();
    // Local symbols: each server keeps its own copy of the libraries it was linked with.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *text = ::dlerror();
        error = text ? text : "cannot load library";
        return nullptr;
    }
    auto library = std::unique_ptr<ServerLibrary>(new ServerLibrary(handle, path));
    ServerLibrary *result = library.get();
    loaded.emplace(path, std::move(library));
    return result;
}

void *ServerLibrary::entry(const char *name) const {
    return ::dlsym(handle_, name);
}

HRESULT ServerLibrary::getClassObject(const Guid &clsid, const Guid &iid, void **object) const {
    auto get = reinterpret_cast<DllGetClassObjectFn>(entry("DllGetClassObject"));
    if (!get)
        return CO_E_ERRORINDLL;
    return get(clsid, iid, object);
}

HRESULT ServerLibrary::canUnloadNow() const {
    auto can = reinterpret_cast<DllCanUnloadNowFn>(entry("DllCanUnloadNow"));
    return can ? can() : S_FALSE;
}

RegistrationCall callRegistration(const std::string &path, bool unregister) {
    RegistrationCall call;
    // A path without a slash would make the loader search its own folders instead of naming a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    const ServerLibrary *server = ServerLibrary::load(file, call.detail);
    if (!server) {
        call.outcome = RegistrationCall::CannotLoad;
        return call;
    }
    // From here detail names the entry point; it serves both as the symbol to look up and as the
    // text handed to the caller.
    call.detail = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<DllRegisterServerFn>(server->entry(call.detail.c_str()));
    if (!entry) {
        call.outcome = RegistrationCall::NoEntryPoint;
        return call;
    }
    call.result = entry();
    // FAILED is true only for negative codes, so a server that returns S_FALSE still counts as
    // Done, with the code kept in result.
    call.outcome = FAILED(call.result) ? RegistrationCall::Failed : RegistrationCall::Done;
    return call;
}

uint32_t registerClassObject(const Guid &clsid, IClassFactory *factory) {
    static uint32_t next = 0;
    std::lock_guard<std::mutex> hold(tablesLock());
    // Incremented before use, under the lock, so the first cookie is 1.
    const uint32_t cookie = ++next;
    processClasses().emplace(cookie, ProcessClass{clsid, ComPtr<IClassFactory>(factory)});
    return cookie;
}

void revokeClassObject(uint32_t cookie) {
    // Declared outside the locked block so that the table's reference is dropped after the lock is
    // released. If it was the last one, the factory's destructor can then use these tables without
    // deadlock. An unknown cookie changes nothing.
    ComPtr<IClassFactory> released;
    {
        std::lock_guard<std::mutex> hold(tablesLock());
        auto found = processClasses().find(cookie);
        if (found == processClasses().end())
            return;
        released = std::move(found->second.factory);
        processClasses().erase(found);
    }
}

HRESULT getClassObject(const Guid &clsid, const Guid &iid, void **object, const ServerLibrary **library) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (library)
        *library = nullptr;
    ComPtr<IClassFactory> inProcess;
    {
        std::lock_guard<std::mutex> hold(tablesLock());
        // There is no break, so the latest registration wins. With cookies 1 and 2 for one class,
        // 2 answers; once 2 is revoked, 1 answers again.
        for (auto &[cookie, entry] : processClasses())
            if (entry.clsid == clsid)
                inProcess = entry.factory;
    }
    // Asked after the lock is released, because QueryInterface is the factory's own code.
    if (inProcess)
        return inProcess->QueryInterface(iid, object);

    const auto path =
        readDefaultString(HKEY_CLASSES_ROOT, u"CLSID\\" + clsid.toString() + u"\\InprocServer32");
    if (!path || path->empty())
        return REGDB_E_CLASSNOTREG;
    std::string error;
    const ServerLibrary *server = ServerLibrary::load(toUtf8(*path), error);
    if (!server)
        return CO_E_DLLNOTFOUND;
    // Set before the server is asked, so the caller can see a library here even when the call
    // itself fails.
    if (library)
        *library = server;
    return server->getClassObject(clsid, iid, object);
}

HRESULT createInstance(const Guid &clsid, const Guid &iid, void **object, const ServerLibrary **library) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Holds the factory only for this call. The object was set to null above, so it stays null
    // when the class lookup fails.
    ComPtr<IClassFactory> factory;
    if (HRESULT hr = getClassObject(clsid, IClassFactory::IID, factory.put(), library); FAILED(hr))
        return hr;
    return factory->CreateInstance(nullptr, iid, object);
}

} // namespace platform::com
