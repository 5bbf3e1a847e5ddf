// An in-process server's module: its object map (the classes it serves, each with a creator and the
// registration data of its class), the class factories handed out for them, and the answer to
// whether it may be unloaded.
#pragma once

#include "platform/com/Registrar.h"
#include "platform/com/Unknown.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::com {

struct IClassFactory : IUnknown {
    static constexpr Guid IID = Guid::parse("{00000001-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    // A new object answering iid; with an outer object, a new part of it whose inner unknown is
    // returned (iid must then be IUnknown's, else CLASS_E_NOAGGREGATION).
    virtual HRESULT CreateInstance(IUnknown *outer, const Guid &iid, void **object) = 0;
    // Keeps the module loaded while true is outstanding.
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Makes a new object (a part of outer when one is given) and asks it for iid; the object is gone
// again when it does not answer.
using Creator = std::function<HRESULT(IUnknown *outer, const Guid &iid, void **object)>;

// Makes a T from args, aggregated by outer when one is given, and asks it for iid (for an
// aggregated object, its inner unknown answers).
template <class T, class... Args>
HRESULT createObject(IUnknown *outer, const Guid &iid, void **object, Args &&...args) {
    if (!outer) {
        ComPtr<T> created = makeObject<T>(std::forward<Args>(args)...);
        return created->QueryInterface(iid, object);
    }
    T *created = new T(std::forward<Args>(args)...);
    created->aggregate(outer);
    ComPtr<IUnknown> inner(created->innerUnknown());
    return inner->QueryInterface(iid, object);
}

// The creator of class T made with its default constructor.
template <class T> Creator creatorOf() {
    return
        [](IUnknown *outer, const Guid &iid, void **object) { return createObject<T>(outer, iid, object); };
}

// A class factory over one creator.
class ClassFactory final : public Object<IClassFactory> {
public:
    explicit ClassFactory(Creator creator) : creator_(std::move(creator)) {}

    HRESULT CreateInstance(IUnknown *outer, const Guid &iid, void **object) override;
    HRESULT LockServer(bool lock) override;

private:
    Creator creator_;
};

// One class of the object map.
struct ClassEntry {
    Guid clsid;
    // No creator: the class is registered but not served by this build.
    Creator create;
    // The keys this class adds to the module's registration.
    std::vector<RegKey> registration;
};

class Module {
public:
    explicit Module(std::vector<RegKey> moduleRegistration, std::vector<ClassEntry> objectMap);

    // A class factory for clsid (iid is normally IClassFactory). CLASS_E_CLASSNOTAVAILABLE for a class
    // the module does not serve.
    HRESULT getClassObject(const Guid &clsid, const Guid &iid, void **object) const;
    // S_OK when no object of the module lives and no lock is held, else S_FALSE.
    static HRESULT canUnloadNow();
    // Writes the module's keys, then each class's, under HKEY_CLASSES_ROOT; undoes them in the
    // reverse order.
    HRESULT registerServer() const;
    HRESULT unregisterServer() const;

    const std::vector<ClassEntry> &objectMap() const { return objectMap_; }

private:
    std::vector<RegKey> moduleRegistration_;
    std::vector<ClassEntry> objectMap_;
};

} // namespace platform::com
