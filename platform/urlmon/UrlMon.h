// The URL-moniker surface between a browser and the protocols and MIME filters it loads: pluggable
// protocols (root and protocol), the sink they report to, the bind information they read, and the
// constants of those calls, as this system's browser integration uses them.
#pragma once

#include "platform/com/Unknown.h"

#include <cstdint>
#include <string>

namespace platform::urlmon {

using com::Guid;
using com::HRESULT;

// Result codes of the protocol calls.
inline constexpr HRESULT INET_E_INVALID_URL = com::resultCode(0x800C0002);
inline constexpr HRESULT INET_E_CANNOT_CONNECT = com::resultCode(0x800C0004);
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = com::resultCode(0x800C0005);
inline constexpr HRESULT INET_E_DATA_NOT_AVAILABLE = com::resultCode(0x800C0007);
inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = com::resultCode(0x800C0008);
inline constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = com::resultCode(0x800C000D);

// Progress reports (ReportProgress).
enum BindStatus : uint32_t {
    BINDSTATUS_FINDINGRESOURCE = 1,
    BINDSTATUS_CONNECTING = 2,
    BINDSTATUS_REDIRECTING = 3,
    BINDSTATUS_BEGINDOWNLOADDATA = 4,
    BINDSTATUS_SENDINGREQUEST = 11,
    BINDSTATUS_MIMETYPEAVAILABLE = 13,
    BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE = 22,
};

// Data notification flags (ReportData).
enum BindStatusCallbackFlags : uint32_t {
    BSCF_FIRSTDATANOTIFICATION = 1,
    BSCF_INTERMEDIATEDATANOTIFICATION = 2,
    BSCF_LASTDATANOTIFICATION = 4,
    BSCF_DATAFULLYAVAILABLE = 8,
};

inline constexpr uint32_t BINDVERB_GET = 0;
inline constexpr uint32_t BINDVERB_POST = 1;
// The post data are URL-encoded text that travels in the address.
inline constexpr uint32_t BINDINFOF_URLENCODESTGMEDDATA = 1;
inline constexpr uint32_t TYMED_NULL = 0;
inline constexpr uint32_t TYMED_HGLOBAL = 1;
// Kinds of GetBindString.
inline constexpr uint32_t BINDSTRING_POST_DATA_MIME = 13;
inline constexpr uint32_t BINDSTRING_URL = 14;
// Start flag: the object is started as a MIME filter over another protocol.
inline constexpr uint32_t PI_FILTER_MODE = 2;

// The size every protocol writes into cbSize before asking for the bind information.
inline constexpr uint32_t BINDINFO_SIZE = 84;

struct STGMEDIUM {
    uint32_t tymed = TYMED_NULL;
    // With TYMED_HGLOBAL: the bytes, owned by the bind information that handed them out.
    const void *hGlobal = nullptr;
};

struct BINDINFO {
    uint32_t cbSize = 0;
    uint32_t grfBindInfoF = 0;
    uint32_t dwBindVerb = BINDVERB_GET;
    STGMEDIUM stgmedData;
    uint32_t cbstgmedData = 0;
};

// Passed back through Switch and Continue to resume work on the apartment's thread.
struct PROTOCOLDATA {
    uint32_t grfFlags = 0;
    uint32_t dwState = 0;
    void *pData = nullptr;
    uint32_t cbData = 0;
};

struct IInternetProtocolSink;
struct IInternetBindInfo;

struct IInternetProtocolRoot : com::IUnknown {
    static constexpr Guid IID = Guid::parse("{79EAC9E3-BAF9-11CE-8C82-00AA004BA90B}");
    using Base = com::IUnknown;

    // url: the address; for a MIME filter, the MIME type of the document it filters.
    virtual HRESULT Start(const char16_t *url, IInternetProtocolSink *sink, IInternetBindInfo *bindInfo,
                          uint32_t flags, uintptr_t reserved) = 0;
    virtual HRESULT Continue(const PROTOCOLDATA *data) = 0;
    virtual HRESULT Abort(HRESULT reason, uint32_t options) = 0;
    virtual HRESULT Terminate(uint32_t options) = 0;
    virtual HRESULT Suspend() = 0;
    virtual HRESULT Resume() = 0;

protected:
    ~IInternetProtocolRoot() = default;
};

struct IInternetProtocol : IInternetProtocolRoot {
    static constexpr Guid IID = Guid::parse("{79EAC9E4-BAF9-11CE-8C82-00AA004BA90B}");
    using Base = IInternetProtocolRoot;

    // S_OK: *read bytes read and more may follow; S_FALSE: the end (with the last bytes, if any);
    // E_PENDING: nothing now, more after the next data report; a failure ends the download.
    virtual HRESULT Read(void *buffer, uint32_t size, uint32_t *read) = 0;
    virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t *newPosition) = 0;
    virtual HRESULT LockRequest(uint32_t options) = 0;
    virtual HRESULT UnlockRequest() = 0;

protected:
    ~IInternetProtocol() = default;
};

struct IInternetProtocolSink : com::IUnknown {
    static constexpr Guid IID = Guid::parse("{79EAC9E5-BAF9-11CE-8C82-00AA004BA90B}");
    using Base = com::IUnknown;

    // Asks for Continue(data) on the apartment's thread.
    virtual HRESULT Switch(const PROTOCOLDATA *data) = 0;
    virtual HRESULT ReportProgress(uint32_t status, const char16_t *text) = 0;
    virtual HRESULT ReportData(uint32_t flags, uint32_t progress, uint32_t progressMax) = 0;
    virtual HRESULT ReportResult(HRESULT result, uint32_t error, const char16_t *text) = 0;

protected:
    ~IInternetProtocolSink() = default;
};

struct IInternetBindInfo : com::IUnknown {
    static constexpr Guid IID = Guid::parse("{79EAC9E1-BAF9-11CE-8C82-00AA004BA90B}");
    using Base = com::IUnknown;

    // info->cbSize must be BINDINFO_SIZE.
    virtual HRESULT GetBindInfo(uint32_t *bindFlags, BINDINFO *info) = 0;
    // Up to count strings of the kind; *fetched says how many were given.
    virtual HRESULT GetBindString(uint32_t kind, std::u16string *strings, uint32_t count,
                                  uint32_t *fetched) = 0;

protected:
    ~IInternetBindInfo() = default;
};

// The name of a progress status or data flag set for transcripts ("FINDINGRESOURCE", "LAST|FULL").
std::string bindStatusName(uint32_t status);
std::string dataFlagsName(uint32_t flags);
// resultName with the protocol codes above.
std::string resultName(HRESULT hr);

} // namespace platform::urlmon
