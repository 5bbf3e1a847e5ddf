// The client library as an in-process server: its classes' identifiers and dual interfaces, the
// type library that describes them, and the module with its object map and registration, which the
// library's exported entry points serve.
#pragma once

#include "browser/common/PageRenderer.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Module.h"

#include <string>

namespace browser {

namespace com = platform::com;

inline constexpr com::Guid CLSID_PLFFilter = com::Guid::parse("{6FBB0196-5328-4895-8F58-4B4427996B56}");
inline constexpr com::Guid CLSID_XADFilter = com::Guid::parse("{D85893D4-4A63-44E2-92FC-0A0402891CD1}");
inline constexpr com::Guid CLSID_XFormsFilter = com::Guid::parse("{E643C268-4B94-413B-AECA-4CFBBD58611A}");
inline constexpr com::Guid CLSID_VeltoEventProc = com::Guid::parse("{94C307FC-B2B8-4DB4-B616-4690D78BDF41}");
// The module's identifier: its application id and its type library's id.
inline constexpr com::Guid MODULE_ID = com::Guid::parse("{6E3B618D-8203-435B-B533-F096075E0AC3}");

// The dual interfaces of the three front-door classes; none has methods of its own.
struct IPLFFilter : com::IDispatch {
    static constexpr com::Guid IID = com::Guid::parse("{C4BC5693-CE99-4096-85CA-D4A54C41E9E2}");
    using Base = com::IDispatch;

protected:
    ~IPLFFilter() = default;
};
struct IXADFilter : com::IDispatch {
    static constexpr com::Guid IID = com::Guid::parse("{06A894DD-CD66-40FE-BBBD-26153E6E6101}");
    using Base = com::IDispatch;

protected:
    ~IXADFilter() = default;
};
struct IXFormsFilter : com::IDispatch {
    static constexpr com::Guid IID = com::Guid::parse("{9E6B63DF-DAA8-4189-9285-0AD11DB72A58}");
    using Base = com::IDispatch;

protected:
    ~IXFormsFilter() = default;
};

// The type library "sarnet" 1.0 and its entries.
const com::TypeLibraryInfo &typeLibrary();
const com::CoClassInfo &classInfoPLFFilter();
const com::CoClassInfo &classInfoXADFilter();
const com::CoClassInfo &classInfoXFormsFilter();
const com::CoClassInfo &classInfoVeltoEventProc();
// The dispatch ids of the event object's methods, as its type library lists them.
enum VeltoEventProcDispatchId : int32_t {
    DISPID_PROCESS = 1,
    DISPID_PROCESS_HINT = 2,
    DISPID_PROCESS_CALENDAR_INPUT = 3,
};

// IDispatch and IProvideClassInfo of a class described by the type library: names resolve against
// its default interface; the front-door interfaces have no methods to invoke.
com::HRESULT dispatchIdIn(const com::CoClassInfo &info, const char16_t *name, int32_t *dispid);
com::HRESULT provideClassInfo(const com::CoClassInfo &info, const com::CoClassInfo **out);

class CsarnetModule {
public:
    // The module whose registration names modulePath as the library of its classes; its front-door
    // classes render forms through the renderer that renderer gives when each object is made.
    static com::Module make(const std::u16string &modulePath, PageRenderer &(*renderer)());
    // The module of the build that runs pages through the Java engine: the protocol handler of that
    // build (over renderer) and the event object eventObject makes, registered without the MIME
    // filters.
    static com::Module makeWithoutFilters(const std::u16string &modulePath, PageRenderer &(*renderer)(),
                                          com::Creator eventObject);
};

} // namespace browser
