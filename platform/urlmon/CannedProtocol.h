// A network protocol with a document given in advance, for tests and benchmarks: the bytes and their
// MIME type arrive in a chosen number of data notifications, with "pending" between them, each next
// part delivered through Switch and Continue as a real protocol delivers from its own thread.
#pragma once

#include "platform/urlmon/UrlMon.h"

#include <memory>
#include <string>

namespace platform::urlmon {

class CannedProtocol final : public com::Object<IInternetProtocol> {
public:
    // What the protocol saw of its reader; kept by the test, so it outlives the protocol.
    struct Counts {
        uint32_t reads = 0;
        // Reads answered E_PENDING, and those among them that came again before any new
        // notification: a reader that spins.
        uint32_t pendingReads = 0;
        uint32_t spins = 0;
        uint32_t notifications = 0;
        bool terminated = false;
    };

    // parts >= 1; failAfter: a Read past this many bytes fails with INET_E_DOWNLOAD_FAILURE.
    CannedProtocol(std::u16string mimeType, std::string document, uint32_t parts = 1,
                   std::shared_ptr<Counts> counts = nullptr, size_t failAfter = std::string::npos);

    HRESULT Start(const char16_t *url, IInternetProtocolSink *sink, IInternetBindInfo *bindInfo,
                  uint32_t flags, uintptr_t reserved) override;
    HRESULT Continue(const PROTOCOLDATA *data) override;
    HRESULT Abort(HRESULT, uint32_t) override { return com::S_OK; }
    HRESULT Terminate(uint32_t) override;
    HRESULT Suspend() override { return com::E_NOTIMPL; }
    HRESULT Resume() override { return com::E_NOTIMPL; }
    HRESULT Read(void *buffer, uint32_t size, uint32_t *read) override;
    HRESULT Seek(int64_t, uint32_t, uint64_t *) override { return com::E_NOTIMPL; }
    HRESULT LockRequest(uint32_t) override { return com::S_OK; }
    HRESULT UnlockRequest() override { return com::S_OK; }

private:
    // Makes the next part available and reports it (and the result after the last).
    void deliver();

    std::u16string mimeType_;
    std::string document_;
    uint32_t parts_;
    uint32_t delivered_ = 0;
    size_t available_ = 0;
    size_t position_ = 0;
    size_t failAfter_;
    bool pendingSinceNotification_ = false;
    std::shared_ptr<Counts> counts_;
    com::ComPtr<IInternetProtocolSink> sink_;
};

} // namespace platform::urlmon
