// The network protocol of the bind host. The request runs to its end inside Start, as the client's
// own transport does on the browser's thread; the reports then follow in the browser's order.
#include "platform/urlmon/HttpProtocol.h"

#include "platform/Inet.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>

namespace platform::urlmon {

using namespace com;

namespace {

// Fetches the whole document inside Start and afterwards serves it from memory. Start takes the
// verb, data and type from the bind information, sends the request, gathers the answer in body_,
// and only then reports type, data and result, since the sink may call Read from within
// ReportData. An InetError on the way becomes a reported result through resultOfInetError, where
// codes without a case count as a download failure.
HRESULT resultOfInetError(uint32_t code) {
    switch (code) {
    case INET_ERROR_INVALID_URL:
    case INET_ERROR_UNRECOGNIZED_SCHEME:
        return INET_E_INVALID_URL;
    case INET_ERROR_CANNOT_CONNECT:
        return INET_E_CANNOT_CONNECT;
    case INET_ERROR_NAME_NOT_RESOLVED:
        return INET_E_RESOURCE_NOT_FOUND;
    default:
        return INET_E_DOWNLOAD_FAILURE;
    }
}

} // namespace

std::u16string HttpProtocol::bareType(const std::string &contentType) {
    // Without a semicolon find gives npos and substr keeps the whole string. " text/html ;
    // charset=utf-8" becomes "text/html" once the blanks are cut at both ends.
    std::string type = contentType.substr(0, contentType.find(';'));
    const auto notBlank = [](char c) { return c != ' ' && c != '\t'; };
    type.erase(type.begin(), std::find_if(type.begin(), type.end(), notBlank));
    type.erase(std::find_if(type.rbegin(), type.rend(), notBlank).base(), type.end());
    return toUtf16(type.empty() ? "application/octet-stream" : type);
}

HRESULT HttpProtocol::Start(const char16_t *url, IInternetProtocolSink *sink, IInternetBindInfo *bindInfo,
                            uint32_t, uintptr_t) {
    if (!url || !sink || !bindInfo)
        return E_POINTER;
    sink_ = sink;
    BINDINFO info;
    info.cbSize = BINDINFO_SIZE;
    uint32_t flags = 0;
    bindInfo->GetBindInfo(&flags, &info);
    const std::string address = toUtf8(url);
    sink->ReportProgress(BINDSTATUS_FINDINGRESOURCE, url);
    sink->ReportProgress(BINDSTATUS_CONNECTING, url);
    try {
        InetSession session(USER_AGENT, queryProxySettings());
        const bool post = info.dwBindVerb == BINDVERB_POST;
        InetRequest request(session, post ? InetMethod::POST : InetMethod::GET, address, "*/*");
        std::string_view body;
        if (post) {
            std::u16string type;
            uint32_t fetched = 0;
            if (bindInfo->GetBindString(BINDSTRING_POST_DATA_MIME, &type, 1, &fetched) == S_OK &&
                fetched == 1)
                request.addHeader("Content-Type", toUtf8(type));
            // The body is a view of the caller's memory, not a copy, so that memory must last
            // until send returns. Its length comes from cbstgmedData, so zero bytes in the data do
            // not end it.
            if (info.stgmedData.tymed == TYMED_HGLOBAL && info.stgmedData.hGlobal)
                body =
                    std::string_view(static_cast<const char *>(info.stgmedData.hGlobal), info.cbstgmedData);
        }
        sink->ReportProgress(BINDSTATUS_SENDINGREQUEST, url);
        request.send(body);
        if (request.redirectCount() > 0)
            sink->ReportProgress(BINDSTATUS_REDIRECTING, toUtf16(request.effectiveUrl()).c_str());
        char buffer[16384];
        while (const size_t n = request.read(buffer, sizeof buffer))
            body_.append(buffer, n);
        sink->ReportProgress(BINDSTATUS_MIMETYPEAVAILABLE, bareType(request.contentType()).c_str());
        const auto size = static_cast<uint32_t>(body_.size());
        sink->ReportData(BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE,
                         size, size);
        // The HTTP status travels as the error number beside S_OK, so an answer such as 404 that
        // raises no InetError still counts as a delivered document.
        sink->ReportResult(S_OK, static_cast<uint32_t>(request.status()), nullptr);
    } catch (const InetError &e) {
        sink->ReportResult(resultOfInetError(e.code()), e.code(), toUtf16(e.what()).c_str());
    }
    // A failed request also returns S_OK here; the caller learns of it from ReportResult.
    return S_OK;
}

HRESULT HttpProtocol::Terminate(uint32_t) {
    sink_.reset();
    return S_OK;
}

HRESULT HttpProtocol::Read(void *buffer, uint32_t size, uint32_t *read) {
    if (!read || (!buffer && size))
        return E_POINTER;
    const size_t count = std::min<size_t>(size, body_.size() - position_);
    std::memcpy(buffer, body_.data() + position_, count);
    position_ += count;
    *read = static_cast<uint32_t>(count);
    // The last bytes arrive together with S_FALSE: a body of 10 read by 4 gives S_OK, S_OK, then 2
    // bytes with S_FALSE. An empty body gives S_FALSE at once.
    return position_ == body_.size() ? S_FALSE : S_OK;
}

} // namespace platform::urlmon
