// The browser's own http and https protocol, under the MIME filters: one request over the internet
// layer (GET, or POST with the bind information's data and type), its document type reported, then
// the whole body offered at once.
#pragma once

#include "platform/urlmon/UrlMon.h"

#include <string>

namespace platform::urlmon {

class HttpProtocol final : public com::Object<IInternetProtocol> {
public:
    // The user agent the host's requests carry.
    static constexpr const char *USER_AGENT = "tarvex-bindhost/1.0";

    HRESULT Start(const char16_t *url, IInternetProtocolSink *sink, IInternetBindInfo *bindInfo,
                  uint32_t flags, uintptr_t reserved) override;
    HRESULT Continue(const PROTOCOLDATA *) override { return com::S_OK; }
    HRESULT Abort(HRESULT, uint32_t) override { return com::S_OK; }
    HRESULT Terminate(uint32_t) override;
    HRESULT Suspend() override { return com::E_NOTIMPL; }
    HRESULT Resume() override { return com::E_NOTIMPL; }
    HRESULT Read(void *buffer, uint32_t size, uint32_t *read) override;
    HRESULT Seek(int64_t, uint32_t, uint64_t *) override { return com::E_NOTIMPL; }
    HRESULT LockRequest(uint32_t) override { return com::S_OK; }
    HRESULT UnlockRequest() override { return com::S_OK; }

    // The type without parameters ("text/html; charset=utf-8" -> "text/html").
    static std::u16string bareType(const std::string &contentType);

private:
    com::ComPtr<IInternetProtocolSink> sink_;
    std::string body_;
    size_t position_ = 0;
};

} // namespace platform::urlmon
