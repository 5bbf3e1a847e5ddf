// The protocol handler. All work happens inside Start on the browser's thread; Read only drains the
// prepared stream. Nothing thrown leaves Start: an Exception becomes the error page (code 3, a
// redirection, the navigation page), anything else the error page of "Unexplained Error".
#include "browser/frontdoor/PLFFilter.h"

#include "browser/common/EngineLock.h"
#include "browser/common/ProtocolHandlerException.h"
#include "browser/frontdoor/XADDeployment.h"
#include "browser/pages/ConnectorPageServices.h"
#include "platform/Text.h"
#include "store/base/HtmlText.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/NamedStream.h"
#include "store/deploy/DeployList.h"
#include "store/deploy/DocumentStream.h"
#include "store/io/BufferedStream.h"
#include "store/io/FileStream.h"
#include "store/log/Log.h"
#include "store/net/KovaController.h"
#include "store/net/xurl.h"
#include "store/pages/LocalPages.h"
#include "store/registry/InstallPath.h"
#include "store/submit/InstanceSubmitManager.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace browser {

using namespace platform::urlmon;
using com::HRESULT;
using com::S_FALSE;
using com::S_OK;

namespace {

constexpr std::u16string_view XPAGE_PREFIX = u"plf://.xpage/";
constexpr std::u16string_view TEXT_HTML = u"text/html";
constexpr std::string_view ERROR_ICON_PLACEHOLDER = "%ERROR.ICON%";

void logLine(store::LogLevel level, const std::u16string &text) {
    store::Log::instance().write(level, text);
}

bool contains(const std::u16string &text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

// A fetch the server refused, as the error page says it: what was asked for, the address, the
// server's status and the transport's words; the code stays the status.
store::Exception transportFailure(const std::u16string &what, const std::u16string &url,
                                  const store::TransportException &e) {
    const int32_t code = e.getCode();
    const std::u16string status =
        code >= 100 ? u"HTTP Error " + platform::widenLatin1(std::to_string(code)) + u": " : u"";
    return store::Exception(code, what + url + u", TransportException:  " + status + e.getMessage());
}

// Percent-decodes once; nothing for a "%" not followed by two hexadecimal digits.
std::optional<std::u16string> percentDecode(const std::u16string &text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            bytes += platform::toUtf8(std::u16string_view(&text[i], 1));
            continue;
        }
        const int high = i + 1 < text.size() ? platform::hexDigitValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? platform::hexDigitValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return platform::toUtf16(bytes);
}

// The part of a text behind a prefix.
std::u16string after(const std::u16string &text, std::u16string_view prefix) {
    return text.size() >= prefix.size() ? text.substr(prefix.size()) : std::u16string();
}

} // namespace

bool CPLFFilter::isDeploymentURL(const std::u16string &url) {
    // Only the address's path: a query or fragment that mentions a descriptor is data.
    return contains(url.substr(0, url.find_first_of(u"?#")), u".xad");
}

std::optional<std::u16string> CPLFFilter::localPageName(const std::u16string &url) {
    if (url.compare(0, XPAGE_PREFIX.size(), XPAGE_PREFIX) != 0)
        return std::nullopt;
    std::u16string path = after(url, XPAGE_PREFIX);
    path = path.substr(0, path.find_first_of(u"?#"));
    const auto decoded = percentDecode(path);
    if (!decoded || decoded->empty())
        return std::nullopt;
    for (char16_t c : *decoded)
        if (c < 0x20 || c == 0x7f || c == u'\\' || c == u':')
            return std::nullopt;
    size_t start = 0;
    for (;;) {
        const size_t slash = decoded->find(u'/', start);
        const std::u16string segment = decoded->substr(start, slash - start);
        if (segment.empty() || segment == u"." || segment == u"..")
            return std::nullopt;
        if (slash == std::u16string::npos)
            break;
        start = slash + 1;
    }
    // The install folder's html/, or the message pages kept in the store.
    if (decoded->compare(0, 5, u"html/") != 0 && decoded->compare(0, 8, u"message/") != 0)
        return std::nullopt;
    return decoded;
}

HRESULT CPLFFilter::GetIDsOfNames(const char16_t *name, int32_t *dispid) {
    return dispatchIdIn(classInfoPLFFilter(), name, dispid);
}

HRESULT CPLFFilter::Invoke(int32_t, const std::vector<com::Variant> &, com::Variant *) {
    return com::DISP_E_MEMBERNOTFOUND;
}

HRESULT CPLFFilter::GetClassInfo(const com::CoClassInfo **info) {
    return provideClassInfo(classInfoPLFFilter(), info);
}

HRESULT CPLFFilter::Start(const char16_t *url, IInternetProtocolSink *sinkIn, IInternetBindInfo *bindInfoIn,
                          uint32_t, uintptr_t) {
    sink = sinkIn;
    bindInfo = bindInfoIn;
    reportedType_.clear();
    bindInformation = BINDINFO{};
    bindInformation.cbSize = BINDINFO_SIZE;
    uint32_t bindFlags = 0;
    if (bindInfo)
        bindInfo->GetBindInfo(&bindFlags, &bindInformation);
    const std::u16string address = url ? url : u"";
    logLine(store::LogLevel::DEBUG3, u"sarnet:  Start url = " + address);
    if (sink) {
        sink->ReportProgress(BINDSTATUS_FINDINGRESOURCE, address.c_str());
        sink->ReportProgress(BINDSTATUS_CONNECTING, address.c_str());
        sink->ReportProgress(BINDSTATUS_SENDINGREQUEST, address.c_str());
    }
    std::optional<store::Exception> failure;
    try {
        dispatch(address);
    } catch (const store::Exception &e) {
        failure = e;
    } catch (...) {
        failure = store::Exception(store::Exception::UNEXPLAINED, u"Unexplained Error");
    }
    if (failure) {
        try {
            if (failure->getCode() == store::DocumentStreamException::REDIRECTED) {
                showNavigationPage(failure->getMessage());
            } else {
                logErrorPage(address,
                             u"the page cannot be shown (error " +
                                 platform::widenLatin1(std::to_string(failure->getCode())) + u")",
                             failure->getMessage());
                showErrorPage(*failure);
            }
        } catch (...) {
            // Not even the error page could be made (no install folder, no template): a page of
            // the handler's own, kept in memory, still tells the browser what went wrong.
            const std::string page = "<html><body><h3>Error " + std::to_string(failure->getCode()) +
                                     "</h3><p>" + platform::toUtf8(store::escapeHtml(failure->getMessage())) +
                                     "</p></body></html>\n";
            auto memory = std::make_unique<store::BufferedStream>();
            uint32_t count = static_cast<uint32_t>(page.size());
            memory->writeFully(page.data(), count);
            preparedStream = std::move(memory);
            reportMimeType(std::u16string(TEXT_HTML));
            reportData();
        }
    }
    return S_OK;
}

void CPLFFilter::dispatch(const std::u16string &url) {
    const int type = store::xurl(url).getType();
    // A document is fetched outside the engine's lock (its form page takes it to be rendered);
    // deployments, queued posts and local pages are the engine's work throughout, except while
    // they wait on the network.
    if (url == u"plf:///") {
        displayResource(javaEngine_ ? JAVA_APPLIST_URL : APPLIST_URL);
    } else if (isDeploymentURL(url)) {
        const auto engine = lockEngine();
        deployApplication(url);
    } else if (type == store::xurl::POSTDATA || type == store::xurl::POSTDATA_SECURE) {
        const auto engine = lockEngine();
        showPostedDocument(url, type);
    } else if (type == store::xurl::XPAGE) {
        const auto engine = lockEngine();
        showLocalPage(url);
    } else {
        displayResource(url);
    }
}

namespace {

// The handlers alive, for the construction and destruction traces.
std::atomic<int32_t> handlersAlive{0};

void traceLine(const std::u16string &line) {
    store::Log &log = store::Log::instance();
    if (log.isEnabled(store::LogLevel::DEBUG3))
        log.write(store::LogLevel::DEBUG3, line);
}

} // namespace

CPLFFilter::CPLFFilter(PageRenderer &renderer, bool javaEngine)
    : renderer_(renderer), javaEngine_(javaEngine) {
    const int32_t alive = ++handlersAlive;
    if (javaEngine_)
        traceLine(u"proto:  construct " + platform::widenLatin1(std::to_string(alive)));
}

CPLFFilter::~CPLFFilter() {
    const int32_t alive = --handlersAlive;
    if (javaEngine_)
        traceLine(u"proto:  destruct " + platform::widenLatin1(std::to_string(alive)));
}

HRESULT CPLFFilter::trace(const char16_t *line, HRESULT result) const {
    if (javaEngine_)
        traceLine(line);
    return result;
}

HRESULT CPLFFilter::Abort(HRESULT reason, uint32_t) {
    if (javaEngine_) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<uint32_t>(reason));
        traceLine(u"PH ABORT " + platform::widenLatin1(hex));
    }
    return S_OK;
}

HRESULT CPLFFilter::Terminate(uint32_t) {
    trace(u"PH TERMINATE", S_OK);
    bindInfo.reset();
    sink.reset();
    return S_OK;
}

HRESULT CPLFFilter::Read(void *buffer, uint32_t size, uint32_t *read) {
    if (!read)
        return com::E_POINTER;
    *read = 0;
    if (!preparedStream)
        return S_FALSE;
    try {
        // Reads come in thousands per page: their lines are made only when the log wants them.
        const bool trace = store::Log::instance().isEnabled(store::LogLevel::DEBUG4);
        if (trace)
            logLine(store::LogLevel::DEBUG4, u"sarnet: reading from doc");
        uint32_t count = size;
        if (size)
            preparedStream->readFully(buffer, count);
        *read = count;
        if (trace)
            logLine(store::LogLevel::DEBUG4, u"sarnet:  success reading " +
                                                 platform::toUtf16(std::to_string(count)) +
                                                 u" bytes from doc");
        // A read of 0 bytes asks for nothing and ends nothing: the rest stays for the next read.
        if (size == 0 || count == size)
            return S_OK;
        preparedStream.reset();
        return S_FALSE;
    } catch (...) {
        logLine(store::LogLevel::ERROR, u"sarnet: failed read from doc");
        return INET_E_DOWNLOAD_FAILURE;
    }
}

void CPLFFilter::reportMimeType(const std::u16string &type) {
    // The same type twice in a row tells the browser nothing new.
    if (sink && type != reportedType_)
        sink->ReportProgress(BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE, type.c_str());
    reportedType_ = type;
}

void CPLFFilter::reportData() {
    // Every prepared stream is open already; opening a document stream again would serve it again.
    preparedStream->rewind();
    const uint32_t size = preparedStream->size();
    if (!sink)
        return;
    sink->ReportData(BSCF_INTERMEDIATEDATANOTIFICATION | BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE,
                     size, size);
    // The binding ends here for the browser: all data are available at once.
    sink->ReportResult(S_OK, 0, nullptr);
}

void CPLFFilter::showPage(const std::u16string &page) {
    store::BufferedStream text;
    text.writeString(page);
    reportMimeType(std::u16string(TEXT_HTML));
    setData(text, true);
    reportData();
}

void CPLFFilter::showForm(const std::u16string &url, const std::u16string &appName, bool reportType) {
    store::BufferedStream page;
    renderer_.render(url, appName, page);
    if (reportType)
        reportMimeType(std::u16string(TEXT_HTML));
    setData(page, true);
    reportData();
}

bool CPLFFilter::displayResource(const std::u16string &url) {
    logLine(store::LogLevel::DEBUG3, u"sarnet:  Display resource " + url);
    auto document = std::make_unique<store::DocumentStream>(url);
    store::BufferedStream postData;
    std::u16string contentType;
    std::u16string target = url;
    if (getPostData(postData, contentType, target)) {
        try {
            document->post(postData, contentType);
        } catch (const store::DocumentStreamException &e) {
            throw store::Exception(e.getCode(), u"Failed to post to " + url +
                                                    u", DocumentStreamException:  " + e.getMessage());
        } catch (const store::TransportException &e) {
            throw transportFailure(u"Failed to post to ", url, e);
        }
    } else {
        // URL-encoded post data have become the address's query: the document is another one.
        if (target != url)
            document->setUrl(target);
        try {
            document->open();
        } catch (const store::DocumentStreamException &e) {
            if (e.getCode() == store::DocumentStreamException::REDIRECTED)
                throw;
            throw store::Exception(e.getCode(), u"Failed to get " + url + u", DocumentStreamException:  " +
                                                    e.getMessage());
        } catch (const store::TransportException &e) {
            throw transportFailure(u"Failed to get ", url, e);
        }
    }
    const std::u16string type = document->getContentType();
    if (store::isFormMimeType(type)) {
        document->close();
        showForm(target, target, true);
        return true;
    }
    // Any other document is served from its cache file as it is: the open document stream is that
    // file, so it becomes the response itself.
    reportMimeType(type);
    document->rewind();
    preparedStream = std::move(document);
    reportData();
    return true;
}

bool CPLFFilter::getPostData(store::Stream &post, std::u16string &contentType, std::u16string &url) {
    if (bindInformation.dwBindVerb != BINDVERB_POST)
        return false;
    const STGMEDIUM &medium = bindInformation.stgmedData;
    const bool inMemory = medium.tymed == TYMED_HGLOBAL && medium.hGlobal;
    if (bindInformation.grfBindInfoF != BINDINFOF_URLENCODESTGMEDDATA) {
        std::u16string type;
        uint32_t fetched = 0;
        if (bindInfo && bindInfo->GetBindString(BINDSTRING_POST_DATA_MIME, &type, 1, &fetched) == S_OK &&
            fetched == 1)
            contentType += type;
        if (inMemory) {
            post.open();
            uint32_t count = bindInformation.cbstgmedData;
            post.writeFully(medium.hGlobal, count);
            post.close();
        }
        return true;
    }
    if (!inMemory)
        return false;
    std::string data(static_cast<const char *>(medium.hGlobal), bindInformation.cbstgmedData);
    data = data.substr(0, data.find('\0'));
    // The data become the query as they are (already URL-encoded); they go before any fragment,
    // and join an existing query rather than starting a second one.
    const size_t fragment = url.find(u'#');
    std::u16string base = url.substr(0, fragment);
    const std::u16string rest = fragment == std::u16string::npos ? u"" : url.substr(fragment);
    base += contains(base, u"?") ? u'&' : u'?';
    url = base + platform::toUtf16(data) + rest;
    return false;
}

void CPLFFilter::parseDeploymentFile(const std::u16string &url, std::u16string &formUrl,
                                     std::u16string &appName) {
    logLine(store::LogLevel::DEBUG3, u"sarnet:  Processing Deployment file " + url);
    DeployOutcome outcome;
    try {
        // The Java-engine build reads the descriptor into memory before it parses it.
        outcome = fetchDescriptor(url, true, javaEngine_ ? &javaEngineDescriptors() : nullptr);
    } catch (const store::DocumentStreamException &e) {
        throw store::Exception(e.getCode(), u"Failed to load XAD " + url + u", DocumentStreamException:  " +
                                                e.getMessage());
    } catch (const store::TransportException &e) {
        logLine(store::LogLevel::ERROR, u"sarnet:  caugh exception!");
        logLine(store::LogLevel::ERROR, e.getMessage());
        throw transportFailure(u"Failed to load XAD ", url, e);
    } catch (const store::Exception &e) {
        logLine(store::LogLevel::ERROR, u"sarnet:  caugh exception!");
        logLine(store::LogLevel::ERROR, e.getMessage());
        throw;
    } catch (...) {
        logLine(store::LogLevel::ERROR, u"sarnet:  unknown exception");
        throw;
    }
    if (outcome.oldVersion) {
        // An installed version as new or newer: its first form is shown all the same.
        logLine(store::LogLevel::ERROR, u"sarnet:  caugh exception!");
        logLine(store::LogLevel::ERROR, outcome.oldVersion->getMessage());
    }
    formUrl = outcome.firstForm;
    appName = outcome.appName;
}

void CPLFFilter::deployApplication(const std::u16string &url) {
    store::DeployList deploy;
    const bool background = deploy.isBackgroundDownload();
    std::u16string formUrl, appName;
    parseDeploymentFile(url, formUrl, appName);
    if (background) {
        store::KovaController().notify(store::REFRESH_DEPLOYED);
        // The browser still gets a page, so that its binding ends.
        showPage(u"<html><head><title>Deployed</title></head><body><p>The application " +
                 store::escapeHtml(appName) +
                 u" is deployed; the admin program downloads its documents.</p></body></html>\n");
        return;
    }
    ConnectorPageServices services;
    deploy.processDownloads(appName, services);
    showForm(formUrl, appName, true);
}

void CPLFFilter::showPostedDocument(const std::u16string &url, int type) {
    logLine(store::LogLevel::DEBUG3, u"sarnet:  Parse Posted doc");
    reportMimeType(std::u16string(TEXT_HTML));
    const std::u16string name = after(
        url, type == store::xurl::POSTDATA ? std::u16string_view(u"plf://.postdata/") : u"plfs://.postdata/");
    ConnectorPageServices services;
    store::InstanceSubmitManager queue(services);
    std::unique_ptr<store::PostInfo> post(queue.getQueuedPostInfo(name));
    store::BufferedStream page;
    if (post->isReturnDoc() && post->getStatusCode() == 1)
        renderer_.render(post->getSource(), post->getAppName(), page);
    else
        renderer_.renderPosted(post->getDocUrl(), name, post->getAppName(), page);
    setData(page, true);
    reportData();
}

void CPLFFilter::showLocalPage(const std::u16string &url) {
    namespace fs = std::filesystem;
    const auto name = localPageName(url);
    // A message page the live page filled in memory lives in the local store only, never as a file.
    if (name && name->compare(0, 8, u"message/") == 0) {
        const std::u16string entry = std::u16string(XPAGE_PREFIX) + *name;
        // Looked up without attaching: attaching would make an empty entry of the name.
        store::RegObj *found = nullptr;
        if (!store::FileMappingList().find(entry, found))
            throw store::Exception(store::Exception::GENERAL, u"Local file not found");
        delete found;
        showCachedDocument(entry);
        return;
    }
    const std::u16string install = store::getInstallPath(true);
    std::error_code error;
    // Links may point anywhere: only a file whose real path lies inside the real html/ is served.
    const fs::path folder = fs::canonical(fs::path(platform::toUtf8(install)) / "html", error);
    fs::path file;
    if (name && !error)
        file = fs::canonical(fs::path(platform::toUtf8(install + *name)), error);
    const std::string inside = folder.string() + "/";
    if (!name || error || file.string().compare(0, inside.size(), inside) != 0 ||
        !fs::is_regular_file(file, error))
        throw store::Exception(store::Exception::GENERAL, u"Local file not found");

    // One cache entry per file, whatever query or fragment the address carried.
    const std::u16string entry = std::u16string(XPAGE_PREFIX) + *name;
    {
        store::FileStream source;
        source.setName(platform::toUtf16(file.string()));
        source.open();
        std::vector<char> bytes(source.size());
        uint32_t count = static_cast<uint32_t>(bytes.size());
        source.readFully(bytes.data(), count);
        // The error page opened by its address (its subject and message in the fragment) shows the
        // icon the error pages the client makes show.
        if (*name == u"html/generalError.html") {
            std::string page(bytes.data(), count);
            const std::string icon = platform::toUtf8(store::escapeHtml(store::errorIconAddress()));
            for (size_t at = page.find(ERROR_ICON_PLACEHOLDER); at != std::string::npos;
                 at = page.find(ERROR_ICON_PLACEHOLDER, at + icon.size()))
                page.replace(at, ERROR_ICON_PLACEHOLDER.size(), icon);
            bytes.assign(page.begin(), page.end());
            count = static_cast<uint32_t>(bytes.size());
        }
        store::NamedStream cached(entry);
        cached.open();
        cached.truncate();
        cached.writeFully(bytes.data(), count);
        cached.close();
        cached.setRetrieved(true);
        cached.setTtl(UINT32_MAX);
        if (contains(*name, u".xforms"))
            cached.setContentType(std::u16string(store::FORM_MIME_TYPE));
        else if (contains(*name, u".gif"))
            cached.setContentType(u"image/gif");
        else if (contains(*name, u".jpg"))
            cached.setContentType(u"image/jpg");
        else if (contains(*name, u".html"))
            cached.setContentType(std::u16string(TEXT_HTML));
    }
    if (contains(*name, u".xforms"))
        showForm(entry, entry, false);
    else
        showCachedDocument(entry);
}

void CPLFFilter::openCachedDocument(const std::u16string &name) {
    logLine(store::LogLevel::DEBUG3, u"sarnet:  Retrieve cached document");
    auto cached = std::make_unique<store::NamedStream>(name);
    if (!cached->exists())
        throw ProtocolHandlerException(ProtocolHandlerException::NOT_IN_CACHE, u"Document not in cache");
    const std::u16string type = cached->getContentType();
    reportMimeType(store::isFormMimeType(type) ? std::u16string(TEXT_HTML) : type);
    cached->open();
    preparedStream = std::move(cached);
}

void CPLFFilter::showCachedDocument(const std::u16string &name) {
    openCachedDocument(name);
    reportData();
}

bool CPLFFilter::showErrorPage(const store::Exception &e) {
    showPage(store::createErrorPage(e.getMessage(), e.getCode()));
    return true;
}

bool CPLFFilter::showNavigationPage(const std::u16string &address) {
    showPage(store::createNavigationPage(address));
    return true;
}

} // namespace browser
