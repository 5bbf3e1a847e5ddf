// The protocol handler of the plf and plfs schemes: for each request it builds the whole response in
// Start (the application list, a deployed application's first form, a queued post's document, a
// local page of the install folder, a form rendered through the render seam, a cached document, or
// an error page) and hands its bytes to the browser through Read.
#pragma once

#include "browser/common/PageRenderer.h"
#include "browser/common/ProtoFilter.h"
#include "browser/frontdoor/CsarnetModule.h"
#include "platform/urlmon/UrlMon.h"
#include "store/base/Exception.h"

#include <optional>
#include <string>

namespace browser {

namespace urlmon = platform::urlmon;

class CPLFFilter final : public com::Object<IPLFFilter, urlmon::IInternetProtocol, com::IProvideClassInfo>,
                         public ProtoFilter {
public:
    // Forms are rendered by renderer: the process's Connector in the client library, another in tests.
    // javaEngine: the handler of the build that runs pages through the Java engine: the binding's
    // other calls, the handler's construction and its destruction each write a trace line ("PH
    // CONTINUE", "proto:  construct N" with N the handlers alive, ...), and the application list is
    // generated under JAVA_APPLIST_URL.
    explicit CPLFFilter(PageRenderer &renderer, bool javaEngine = false);
    ~CPLFFilter() override;

    com::HRESULT GetIDsOfNames(const char16_t *name, int32_t *dispid) override;
    com::HRESULT Invoke(int32_t, const std::vector<com::Variant> &, com::Variant *) override;
    com::HRESULT GetClassInfo(const com::CoClassInfo **info) override;

    // Never fails: every failure becomes an error page (a redirection a navigation page).
    com::HRESULT Start(const char16_t *url, urlmon::IInternetProtocolSink *sink,
                       urlmon::IInternetBindInfo *bindInfo, uint32_t flags, uintptr_t reserved) override;
    com::HRESULT Continue(const urlmon::PROTOCOLDATA *) override { return trace(u"PH CONTINUE", com::S_OK); }
    com::HRESULT Abort(com::HRESULT reason, uint32_t) override;
    com::HRESULT Terminate(uint32_t options) override;
    com::HRESULT Suspend() override { return trace(u"PH SUSPEND", com::E_NOTIMPL); }
    com::HRESULT Resume() override { return trace(u"PH RESUME", com::E_NOTIMPL); }
    // S_OK for a full chunk (and for a read of 0 bytes, which keeps the data), S_FALSE at the end.
    com::HRESULT Read(void *buffer, uint32_t size, uint32_t *read) override;
    com::HRESULT Seek(int64_t, uint32_t, uint64_t *) override { return trace(u"PH Seek", com::S_OK); }
    com::HRESULT LockRequest(uint32_t) override { return trace(u"PH LOCK REQUEST", com::S_OK); }
    com::HRESULT UnlockRequest() override { return trace(u"PH UNLOCK REQUEST", com::S_OK); }

    // True when ".xad" occurs in the URL before its query and fragment.
    static bool isDeploymentURL(const std::u16string &url);

    // The file a local-page address names, relative to the install folder ("html/errorIcon.jpg"):
    // the address's path behind "plf://.xpage/" without query and fragment, percent-decoded once.
    // Nothing when it could name anything outside html/: "..", ".", empty segments, backslashes,
    // control characters, an absolute path, or a bad escape.
    static std::optional<std::u16string> localPageName(const std::u16string &url);

    // The application list's address, shown for "plf:///".
    static constexpr const char16_t *APPLIST_URL = u"plf://.applist/";
    static constexpr const char16_t *JAVA_APPLIST_URL = u"plf://.applist/temp";

private:
    void dispatch(const std::u16string &url);
    bool displayResource(const std::u16string &url);
    void deployApplication(const std::u16string &url);
    void parseDeploymentFile(const std::u16string &url, std::u16string &formUrl, std::u16string &appName);
    void showPostedDocument(const std::u16string &url, int type);
    void showLocalPage(const std::u16string &url);
    void openCachedDocument(const std::u16string &name);
    void showCachedDocument(const std::u16string &name);
    bool showErrorPage(const store::Exception &e);
    bool showNavigationPage(const std::u16string &address);
    // A generated page (UTF-16 text) as the response, with its type and the data report.
    void showPage(const std::u16string &page);
    // Renders the form into the response.
    void showForm(const std::u16string &url, const std::u16string &appName, bool reportType);
    bool getPostData(store::Stream &post, std::u16string &contentType, std::u16string &url);
    void reportMimeType(const std::u16string &type);
    void reportData();

    // Writes the trace line when calls are traced; answers result.
    com::HRESULT trace(const char16_t *line, com::HRESULT result) const;

    PageRenderer &renderer_;
    const bool javaEngine_;
    com::ComPtr<urlmon::IInternetProtocolSink> sink;
    com::ComPtr<urlmon::IInternetBindInfo> bindInfo;
    urlmon::BINDINFO bindInformation;
    std::u16string reportedType_;
};

} // namespace browser
