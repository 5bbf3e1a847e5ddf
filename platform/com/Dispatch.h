// Automation as this system's scriptable objects need it: a static description of a type library
// (classes, their default interfaces, method names and dispatch identifiers), IDispatch reduced to a
// name-to-identifier table and a call by identifier, and IProvideClassInfo answering the description.
#pragma once

#include "platform/com/Unknown.h"

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace platform::com {

struct MethodInfo {
    const char16_t *name;
    int32_t dispid;
    const char16_t *helpString;
    // Names of the parameters, in order.
    std::vector<const char16_t *> parameters;
};

struct InterfaceInfo {
    const char16_t *name;
    Guid iid;
    const char16_t *helpString;
    std::vector<MethodInfo> methods;
};

struct CoClassInfo {
    const char16_t *name;
    Guid clsid;
    const char16_t *helpString;
    const InterfaceInfo *defaultInterface;
};

struct TypeLibraryInfo {
    const char16_t *name;
    Guid libid;
    uint16_t majorVersion;
    uint16_t minorVersion;
    const char16_t *helpString;
    std::vector<const InterfaceInfo *> interfaces;
    std::vector<const CoClassInfo *> classes;
};

// An argument or result of a call by identifier.
using Variant = std::variant<std::monostate, int32_t, bool, std::u16string, ComPtr<IUnknown>>;

struct IDispatch : IUnknown {
    static constexpr Guid IID = Guid::parse("{00020400-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    // DISP_E_UNKNOWNNAME when the interface has no method of that name (names compare without case).
    virtual HRESULT GetIDsOfNames(const char16_t *name, int32_t *dispid) = 0;
    // DISP_E_MEMBERNOTFOUND for an identifier the interface does not have.
    virtual HRESULT Invoke(int32_t dispid, const std::vector<Variant> &arguments, Variant *result) = 0;

protected:
    ~IDispatch() = default;
};

struct IProvideClassInfo : IUnknown {
    static constexpr Guid IID = Guid::parse("{B196B283-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;

    virtual HRESULT GetClassInfo(const CoClassInfo **info) = 0;

protected:
    ~IProvideClassInfo() = default;
};

// The dispatch identifier of name among the methods of an interface description.
HRESULT dispatchIdOf(const InterfaceInfo &info, const char16_t *name, int32_t *dispid);

} // namespace platform::com
