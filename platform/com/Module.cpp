// Class factories and the module's registration.
#include "platform/com/Module.h"

#include "platform/WinReg.h"

namespace platform::com {

std::atomic<long> &ModuleLock::count() {
    static std::atomic<long> live{0};
    return live;
}

HRESULT ClassFactory::CreateInstance(IUnknown *outer, const Guid &iid, void **object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // A part of another object is asked for its inner unknown alone: that is what the outer
    // object keeps to reach it.
    if (outer && iid != IUnknown::IID)
        return CLASS_E_NOAGGREGATION;
    try {
        return creator_(outer, iid, object);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT ClassFactory::LockServer(bool lock) {
    if (lock)
        ModuleLock::lock();
    else
        ModuleLock::unlock();
    return S_OK;
}

Module::Module(std::vector<RegKey> moduleRegistration, std::vector<ClassEntry> objectMap)
    : moduleRegistration_(std::move(moduleRegistration)), objectMap_(std::move(objectMap)) {}

HRESULT Module::getClassObject(const Guid &clsid, const Guid &iid, void **object) const {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (const ClassEntry &entry : objectMap_) {
        if (entry.clsid != clsid)
            continue;
        if (!entry.create)
            break;
        ComPtr<ClassFactory> factory = makeObject<ClassFactory>(entry.create);
        return factory->QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT Module::canUnloadNow() {
    return ModuleLock::current() == 0 ? S_OK : S_FALSE;
}

HRESULT Module::registerServer() const {
    long error = registerKeys(HKEY_CLASSES_ROOT, moduleRegistration_);
    for (size_t i = 0; error == ERROR_SUCCESS && i < objectMap_.size(); ++i)
        error = registerKeys(HKEY_CLASSES_ROOT, objectMap_[i].registration);
    return error == ERROR_SUCCESS ? S_OK : hresultFromWin32(error);
}

HRESULT Module::unregisterServer() const {
    // Every part is undone even when one fails, so that a half-registered server can be removed.
    long first = ERROR_SUCCESS;
    auto note = [&first](long error) {
        if (first == ERROR_SUCCESS)
            first = error;
    };
    for (size_t i = objectMap_.size(); i-- > 0;)
        note(unregisterKeys(HKEY_CLASSES_ROOT, objectMap_[i].registration));
    note(unregisterKeys(HKEY_CLASSES_ROOT, moduleRegistration_));
    return first == ERROR_SUCCESS ? S_OK : hresultFromWin32(first);
}

} // namespace platform::com
