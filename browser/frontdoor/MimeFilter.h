// The machinery the XAD and XForms MIME filters share. The browser stacks a filter on the network
// protocol that delivers a document of the filter's type: the filter copies the document into the
// local cache under its plf address as it arrives, over as many data notifications as it takes, and
// when the whole document is there it answers the browser with the page it makes of it.
#pragma once

#include "browser/common/PageRenderer.h"
#include "browser/common/ProtoFilter.h"
#include "browser/frontdoor/CsarnetModule.h"
#include "platform/urlmon/UrlMon.h"
#include "store/cache/NamedStream.h"
#include "store/io/FileStream.h"

#include <memory>
#include <string>

namespace browser {

namespace urlmon = platform::urlmon;

class MimeFilter : public ProtoFilter {
public:
    // The text of a failed copy, reported with S_FALSE and error 1 (both filters use it).
    static constexpr const char16_t *COPY_FAILED_TEXT = u"XADFilter failed";

    explicit MimeFilter(PageRenderer &renderer) : renderer_(renderer) {}
    ~MimeFilter() override;

protected:
    // The slots' work.
    com::HRESULT start(const char16_t *mimeType, urlmon::IInternetProtocolSink *sink,
                       urlmon::IInternetBindInfo *bindInfo);
    com::HRESULT reportData(uint32_t flags, uint32_t progress, uint32_t progressMax);
    com::HRESULT read(void *buffer, uint32_t size, uint32_t *read);
    com::HRESULT terminate();
    void abort();

    // Whether the filter takes a document of this type.
    virtual bool accepts(const std::u16string &mimeType) const = 0;
    // The content type the cached copy is marked with.
    virtual const char16_t *cachedType() const = 0;
    // What ReportData answers while the document is still arriving.
    virtual com::HRESULT partialResult() const = 0;
    // Writes the page for the whole cached document (cacheStream, open at its start) into out as
    // UTF-16 text: the rendered page, or the redirecting error page. Never throws.
    virtual void process(store::Stream &out) = 0;

    // Replaces what out holds with the page that sends the browser to the error page, and logs what
    // it says with the document's address.
    void showError(store::Stream &out, const std::u16string &subject, const std::u16string &message);

    PageRenderer &renderer_;
    com::ComPtr<urlmon::IInternetProtocolSink> sink;
    com::ComPtr<urlmon::IInternetBindInfo> bindInfo;
    urlmon::BINDINFO bindInformation;
    com::ComPtr<urlmon::IInternetProtocol> incoming;
    std::unique_ptr<store::NamedStream> cacheStream;
    bool done = false;
    std::u16string cacheUrl;

private:
    enum class Copy { Whole, Partial, Failed };
    // Copies what the incoming protocol has now. The bytes go into a new store file, which replaces
    // the cached copy only once the document arrived whole: a failed download never leaves a cut
    // copy in the cache.
    Copy readIncoming();
    void discardCopy();

    std::unique_ptr<store::FileStream> copy_;
    bool processed_ = false;
};

// A MIME filter as a component object, answering its dual interface, the protocol and sink slots
// and its class information.
template <class Dual>
class MimeFilterObject : public com::Object<Dual, urlmon::IInternetProtocol, urlmon::IInternetProtocolSink,
                                            com::IProvideClassInfo>,
                         public MimeFilter {
public:
    using MimeFilter::MimeFilter;

    com::HRESULT GetIDsOfNames(const char16_t *name, int32_t *dispid) override {
        return dispatchIdIn(classInfo(), name, dispid);
    }
    com::HRESULT Invoke(int32_t, const std::vector<com::Variant> &, com::Variant *) override {
        return com::DISP_E_MEMBERNOTFOUND;
    }
    com::HRESULT GetClassInfo(const com::CoClassInfo **info) override {
        return provideClassInfo(classInfo(), info);
    }

    com::HRESULT Start(const char16_t *mimeType, urlmon::IInternetProtocolSink *sink,
                       urlmon::IInternetBindInfo *bindInfo, uint32_t, uintptr_t) override {
        return start(mimeType, sink, bindInfo);
    }
    com::HRESULT Continue(const urlmon::PROTOCOLDATA *) override { return com::S_OK; }
    com::HRESULT Abort(com::HRESULT, uint32_t) override {
        abort();
        return com::S_OK;
    }
    com::HRESULT Terminate(uint32_t) override { return terminate(); }
    com::HRESULT Suspend() override { return com::S_OK; }
    com::HRESULT Resume() override { return com::S_OK; }
    com::HRESULT Read(void *buffer, uint32_t size, uint32_t *count) override {
        return read(buffer, size, count);
    }
    com::HRESULT Seek(int64_t, uint32_t, uint64_t *) override { return com::S_OK; }
    com::HRESULT LockRequest(uint32_t) override { return com::S_OK; }
    com::HRESULT UnlockRequest() override { return com::S_OK; }

    // The incoming protocol's own progress and result do not reach the browser.
    com::HRESULT Switch(const urlmon::PROTOCOLDATA *) override { return com::S_OK; }
    com::HRESULT ReportProgress(uint32_t, const char16_t *) override { return com::S_OK; }
    com::HRESULT ReportData(uint32_t flags, uint32_t progress, uint32_t progressMax) override {
        return reportData(flags, progress, progressMax);
    }
    com::HRESULT ReportResult(com::HRESULT, uint32_t, const char16_t *) override { return com::S_OK; }

protected:
    virtual const com::CoClassInfo &classInfo() const = 0;
};

} // namespace browser
