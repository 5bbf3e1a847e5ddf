// What an object embedded in a page talks to its container through: the site it is given, the
// services that site offers, and the safety options a script host asks of a scriptable object.
#pragma once

#include "platform/com/Unknown.h"

#include <cstdint>

namespace platform::com {

struct IServiceProvider : IUnknown {
    static constexpr Guid IID = Guid::parse("{6D5140C1-7436-11CE-8034-00AA006009FA}");
    using Base = IUnknown;

    // The interface iid of the service the container offers under service.
    virtual HRESULT QueryService(const Guid &service, const Guid &iid, void **object) = 0;

protected:
    ~IServiceProvider() = default;
};

struct IObjectWithSite : IUnknown {
    static constexpr Guid IID = Guid::parse("{FC4801A3-2BA9-11CF-A229-00AA003D7352}");
    using Base = IUnknown;

    // The object keeps the site (a null site lets go of the one kept).
    virtual HRESULT SetSite(IUnknown *site) = 0;
    // The kept site's interface iid; E_FAIL without a site.
    virtual HRESULT GetSite(const Guid &iid, void **site) = 0;

protected:
    ~IObjectWithSite() = default;
};

// The safety options a script host checks before it lets a page's script call an object.
inline constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_CALLER = 1;
inline constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_DATA = 2;

struct IObjectSafety : IUnknown {
    static constexpr Guid IID = Guid::parse("{CB5BDC81-93C1-11CF-8F20-00805F2CD064}");
    using Base = IUnknown;

    virtual HRESULT GetInterfaceSafetyOptions(const Guid &iid, uint32_t *supported, uint32_t *enabled) = 0;
    virtual HRESULT SetInterfaceSafetyOptions(const Guid &iid, uint32_t mask, uint32_t enabled) = 0;

protected:
    ~IObjectSafety() = default;
};

} // namespace platform::com
