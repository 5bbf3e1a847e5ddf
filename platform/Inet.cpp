// HTTP and HTTPS requests over libcurl. One multi handle per request drives the transfer, so the
// caller gets the status before the body and pulls the body piece by piece at its own pace.
#include "platform/Inet.h"

#include "platform/ReadOnlyThread.h"
#include "platform/TlsRefusal.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

// More body than this waiting for the reader pauses the transfer until the reader catches up.
constexpr size_t kMaxPending = 64 * 1024;
constexpr long kMaxRedirects = 10;
// Bounds of one response's header block: more is not a response the client can use, only memory
// a hostile server makes it spend.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxHeaderLines = 500;

// libcurl is loaded on first use rather than by the program loader: with its TLS stack it is the
// dearest library to load, and most runs of a program (an offline read, a tool that only looks at
// the store) never make a request. The name is the build Xerces-C itself needs, so a process that
// also parses XML still holds one libcurl and one TLS stack.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_pause) easy_pause;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_free) free;
    decltype(&::curl_version_info) version_info;
};

template <typename F> void bindSymbol(void *library, F &function, const char *name) {
    void *symbol = dlsym(library, name);
    if (!symbol)
        throw InetError(INET_ERROR_INTERNAL,
                        std::string("cannot load libcurl: ") + TVX_CURL_LIBRARY + " has no " + name);
    function = reinterpret_cast<F>(symbol);
}

CurlLibrary loadCurl() {
    // Never closed: libcurl stays for the rest of the process, as a linked library would.
    void *library = dlopen(TVX_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        throw InetError(INET_ERROR_INTERNAL,
                        std::string("cannot load libcurl: ") + (why ? why : TVX_CURL_LIBRARY));
    }
    CurlLibrary lib{};
    bindSymbol(library, lib.global_init, "curl_global_init");
    bindSymbol(library, lib.easy_init, "curl_easy_init");
    bindSymbol(library, lib.easy_cleanup, "curl_easy_cleanup");
    bindSymbol(library, lib.easy_setopt, "curl_easy_setopt");
    bindSymbol(library, lib.easy_getinfo, "curl_easy_getinfo");
    bindSymbol(library, lib.easy_pause, "curl_easy_pause");
    bindSymbol(library, lib.easy_strerror, "curl_easy_strerror");
    bindSymbol(library, lib.multi_init, "curl_multi_init");
    bindSymbol(library, lib.multi_cleanup, "curl_multi_cleanup");
    bindSymbol(library, lib.multi_add_handle, "curl_multi_add_handle");
    bindSymbol(library, lib.multi_remove_handle, "curl_multi_remove_handle");
    bindSymbol(library, lib.multi_perform, "curl_multi_perform");
    bindSymbol(library, lib.multi_poll, "curl_multi_poll");
    bindSymbol(library, lib.multi_wakeup, "curl_multi_wakeup");
    bindSymbol(library, lib.multi_info_read, "curl_multi_info_read");
    bindSymbol(library, lib.multi_strerror, "curl_multi_strerror");
    bindSymbol(library, lib.slist_append, "curl_slist_append");
    bindSymbol(library, lib.slist_free_all, "curl_slist_free_all");
    bindSymbol(library, lib.url, "curl_url");
    bindSymbol(library, lib.url_cleanup, "curl_url_cleanup");
    bindSymbol(library, lib.url_get, "curl_url_get");
    bindSymbol(library, lib.url_set, "curl_url_set");
    bindSymbol(library, lib.free, "curl_free");
    bindSymbol(library, lib.version_info, "curl_version_info");
    if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw InetError(INET_ERROR_INTERNAL, "curl_global_init failed");
    return lib;
}

// The loaded library; the first call loads it (after a failure, the next call tries again).
const CurlLibrary &curl() {
    static const CurlLibrary lib = loadCurl();
    return lib;
}

void ensureCurl() {
    curl();
}

uint32_t inetCodeFor(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return INET_ERROR_TIMEOUT;
    case CURLE_ABORTED_BY_CALLBACK:
        return INET_ERROR_OPERATION_CANCELLED;
    case CURLE_URL_MALFORMAT:
        return INET_ERROR_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return INET_ERROR_UNRECOGNIZED_SCHEME;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return INET_ERROR_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return INET_ERROR_CANNOT_CONNECT;
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return INET_ERROR_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
        return INET_ERROR_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        return INET_ERROR_INVALID_SERVER_RESPONSE;
    case CURLE_TOO_MANY_REDIRECTS:
        return INET_ERROR_REDIRECT_FAILED;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return INET_ERROR_SECURITY_CHANNEL;
    default:
        return INET_ERROR_INTERNAL;
    }
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    const char *blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == text.npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string environment(const char *name, const char *alternative = nullptr) {
    const char *value = std::getenv(name);
    if ((!value || !*value) && alternative)
        value = std::getenv(alternative);
    return value ? std::string(trim(value)) : std::string();
}

// The proxy for a request's scheme from a list of "scheme=proxy" and bare "proxy" entries; empty
// for a direct connection.
std::string proxyFor(const ProxySettings &settings, const std::string &scheme) {
    if (settings.accessType != ProxySettings::PROXY)
        return {};
    std::string bare;
    std::string_view list = settings.proxyList;
    while (!list.empty()) {
        const size_t end = std::min(list.find_first_of(" ;"), list.size());
        const std::string_view entry = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        const size_t equals = entry.find('=');
        const size_t scheme_end = entry.find("://");
        if (equals != entry.npos && (scheme_end == entry.npos || equals < scheme_end)) {
            if (equalsIgnoreCase(entry.substr(0, equals), scheme))
                return std::string(entry.substr(equals + 1));
        } else if (!entry.empty() && bare.empty()) {
            bare = entry;
        }
    }
    return bare;
}

// CR, LF or NUL in a header value would end the header line early and let the text add lines.
bool hasLineBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A small cursor over an HTTP date.
class DateReader {
public:
    explicit DateReader(std::string_view text) : text_(text) {}

    bool literal(std::string_view expected) {
        if (text_.substr(pos_, expected.size()) != expected)
            return false;
        pos_ += expected.size();
        return true;
    }
    bool number(int digits, int &out) {
        out = 0;
        for (int i = 0; i < digits; ++i, ++pos_) {
            if (pos_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[pos_])))
                return false;
            out = out * 10 + (text_[pos_] - '0');
        }
        return true;
    }
    bool oneOf(const char *const *names, int count, int &index) {
        for (index = 0; index < count; ++index) {
            if (literal(names[index]))
                return true;
        }
        return false;
    }
    bool time(std::tm &tm) {
        return number(2, tm.tm_hour) && literal(":") && number(2, tm.tm_min) && literal(":") &&
               number(2, tm.tm_sec);
    }
    bool atEnd() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool validDate(const std::tm &tm) {
    static const int kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = tm.tm_year + 1900;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (tm.tm_mday < 1 || tm.tm_mday > kDaysIn[tm.tm_mon] || (tm.tm_mon == 1 && !leap && tm.tm_mday == 29))
        return false;
    return tm.tm_hour <= 23 && tm.tm_min <= 59 && tm.tm_sec <= 60;
}

// "HTTP/1.1 200 OK", "HTTP/1.0 404" (the client speaks HTTP/1.1; a proxy may answer in 1.0): the
// version, one space, exactly three digits, then the end or a space and the reason text.
bool isStatusLine(std::string_view line, int &status) {
    if (line.substr(0, 9) != "HTTP/1.1 " && line.substr(0, 9) != "HTTP/1.0 ")
        return false;
    const std::string_view code = line.substr(9, 3);
    if (code.size() != 3 ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    if (line.size() > 12 && line[12] != ' ')
        return false;
    status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    return status >= 100;
}

// A Content-Length value: decimal digits only, at most 2^63 - 1 (what HTTP libraries can count).
std::optional<uint64_t> parseLength(std::string_view text) {
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text)
        value = value * 10 + uint64_t(c - '0');
    if (value > uint64_t(INT64_MAX))
        return std::nullopt;
    return value;
}

struct CurlUrlDeleter {
    void operator()(CURLU *url) const { curl().url_cleanup(url); }
};

std::optional<std::string> urlPart(CURLU *url, CURLUPart part) {
    char *value = nullptr;
    if (curl().url_get(url, part, &value, 0) != CURLUE_OK)
        return std::nullopt;
    std::string result(value);
    curl().free(value);
    return result;
}

} // namespace

std::string inetErrorText(uint32_t code) {
    switch (code) {
    case INET_ERROR_TIMEOUT:
        return "The operation timed out";
    case INET_ERROR_OPERATION_CANCELLED:
        return "The operation was canceled";
    case INET_ERROR_INVALID_URL:
        return "The URL is invalid";
    case INET_ERROR_UNRECOGNIZED_SCHEME:
        return "The URL does not use a recognized protocol";
    case INET_ERROR_NAME_NOT_RESOLVED:
        return "The server name or address could not be resolved";
    case INET_ERROR_CANNOT_CONNECT:
        return "A connection with the server could not be established";
    case INET_ERROR_CONNECTION_ABORTED:
        return "The connection with the server was terminated abnormally";
    case INET_ERROR_CONNECTION_RESET:
        return "The connection with the server was reset";
    case INET_ERROR_INVALID_SERVER_RESPONSE:
        return "The server response could not be parsed";
    case INET_ERROR_INVALID_HEADER:
        return "The supplied header is invalid";
    case INET_ERROR_REDIRECT_FAILED:
        return "The redirection failed because either the scheme changed or all attempts made to "
               "redirect failed";
    case INET_ERROR_SECURITY_CHANNEL:
        return "An error occurred in the secure channel support";
    default:
        return {};
    }
}

InetError::InetError(uint32_t code, std::string detail, std::string reason)
    : std::runtime_error(
          (inetErrorText(code).empty() ? "Internet error " + std::to_string(code) : inetErrorText(code)) +
          (reason.empty() ? "" : ": " + reason)),
      code_(code), detail_(std::move(detail)), reason_(std::move(reason)) {}

std::string ProxySettings::loggableProxyList() const {
    std::string text = proxyList;
    for (size_t pos = text.find("://"); pos != std::string::npos; pos = text.find("://", pos + 3)) {
        const size_t start = pos + 3;
        const size_t end = std::min(text.find_first_of("/ ;", start), text.size());
        const size_t at = text.rfind('@', end == start ? start : end - 1);
        if (at != std::string::npos && at >= start && at < end)
            text.replace(start, at - start, "***");
    }
    return text;
}

ProxySettings queryProxySettings() {
    ProxySettings settings;
    const auto add = [&settings](const char *scheme, std::string proxy) {
        if (proxy.empty())
            return;
        // A proxy named without a scheme is an HTTP proxy, as libcurl and other programs read it.
        if (proxy.find("://") == std::string::npos)
            proxy = "http://" + proxy;
        if (!settings.proxyList.empty())
            settings.proxyList += ' ';
        settings.proxyList += std::string(scheme) + "=" + proxy;
    };
    add("http", environment("http_proxy"));
    add("https", environment("https_proxy", "HTTPS_PROXY"));
    if (!settings.proxyList.empty())
        settings.accessType = ProxySettings::PROXY;
    settings.bypassList = environment("no_proxy", "NO_PROXY");
    std::replace(settings.bypassList.begin(), settings.bypassList.end(), ';', ',');
    return settings;
}

std::optional<UrlComponents> crackUrl(const std::string &url) {
    ensureCurl();
    std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl().url());
    if (!handle ||
        curl().url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    UrlComponents parts;
    parts.scheme = urlPart(handle.get(), CURLUPART_SCHEME).value_or("");
    parts.host = urlPart(handle.get(), CURLUPART_HOST).value_or("");
    parts.path = urlPart(handle.get(), CURLUPART_PATH).value_or("/");
    if (auto query = urlPart(handle.get(), CURLUPART_QUERY))
        parts.path += "?" + *query;
    if (auto port = urlPart(handle.get(), CURLUPART_PORT))
        parts.port = static_cast<uint16_t>(std::stoul(*port));
    else if (parts.scheme == "http")
        parts.port = 80;
    else if (parts.scheme == "https")
        parts.port = 443;
    return parts;
}

std::optional<int64_t> parseHttpDateUtc(std::string_view text) {
    text = trim(text);
    std::tm tm{};
    int index = 0;
    bool ok = false;
    {
        DateReader r(text); // Sun, 06 Nov 1994 08:49:37 GMT
        int year = 0;
        ok = r.oneOf(kDays, 7, index) && r.literal(", ") && r.number(2, tm.tm_mday) && r.literal(" ") &&
             r.oneOf(kMonths, 12, tm.tm_mon) && r.literal(" ") && r.number(4, year) && r.literal(" ") &&
             r.time(tm) && r.literal(" GMT") && r.atEnd();
        tm.tm_year = year - 1900;
    }
    if (!ok) {
        DateReader r(text); // Sunday, 06-Nov-94 08:49:37 GMT
        int year = 0;
        ok = r.oneOf(kLongDays, 7, index) && r.literal(", ") && r.number(2, tm.tm_mday) && r.literal("-") &&
             r.oneOf(kMonths, 12, tm.tm_mon) && r.literal("-") && r.number(2, year) && r.literal(" ") &&
             r.time(tm) && r.literal(" GMT") && r.atEnd();
        tm.tm_year = year < 70 ? year + 100 : year;
    }
    if (!ok) {
        DateReader r(text); // Sun Nov  6 08:49:37 1994
        int year = 0;
        ok = r.oneOf(kDays, 7, index) && r.literal(" ") && r.oneOf(kMonths, 12, tm.tm_mon) &&
             r.literal(" ") && (r.literal(" ") ? r.number(1, tm.tm_mday) : r.number(2, tm.tm_mday)) &&
             r.literal(" ") && r.time(tm) && r.literal(" ") && r.number(4, year) && r.atEnd();
        tm.tm_year = year - 1900;
    }
    if (!ok || !validDate(tm))
        return std::nullopt;
    return static_cast<int64_t>(timegm(&tm));
}

InetSession::InetSession(std::string userAgent, ProxySettings proxy)
    : userAgent_(std::move(userAgent)), proxy_(std::move(proxy)) {
    ensureCurl();
}

void InetSession::setTimeouts(std::chrono::milliseconds connect, std::chrono::seconds stall) {
    connectTimeout_ = connect;
    stallTimeout_ = stall;
}

namespace {

// The cancel scope of each thread; an empty token never asks for a stop. Static TLS, so that a copy
// of this layer inside a library loaded at run time (the client library) needs no TLS block
// allocated on first use, which the leak checker's thread scan cannot walk.
thread_local std::stop_token currentCancel __attribute__((tls_model("initial-exec")));

} // namespace

InetCancelScope::InetCancelScope(std::stop_token token) : previous_(std::move(currentCancel)) {
    currentCancel = std::move(token);
}

InetCancelScope::~InetCancelScope() {
    currentCancel = std::move(previous_);
}

struct InetRequest::Curl {
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    curl_slist *headers = nullptr;
    bool added = false;
    char error[CURL_ERROR_SIZE] = {};

    ~Curl() {
        if (added)
            curl().multi_remove_handle(multi, easy);
        if (easy)
            curl().easy_cleanup(easy);
        if (multi)
            curl().multi_cleanup(multi);
        curl().slist_free_all(headers);
    }
    void addHeader(const std::string &line) {
        curl_slist *grown = curl().slist_append(headers, line.c_str());
        if (!grown)
            throw InetError(INET_ERROR_INTERNAL, "out of memory");
        headers = grown;
    }
};

InetRequest::InetRequest(const InetSession &session, InetMethod method, const std::string &url,
                         const std::string &acceptType)
    : curl_(std::make_unique<Curl>()), cancel_(currentCancel) {
    ensureCurl();
    // The fragment names a place in the document and is never sent.
    const std::string target = url.substr(0, url.find('#'));
    const auto parts = crackUrl(target);
    if (parts && parts->scheme != "http" && parts->scheme != "https")
        throw InetError(INET_ERROR_UNRECOGNIZED_SCHEME, "scheme " + parts->scheme + " refused");
    if (!parts || parts->host.empty())
        throw InetError(INET_ERROR_INVALID_URL, "malformed URL");

    curl_->easy = curl().easy_init();
    curl_->multi = curl().multi_init();
    if (!curl_->easy || !curl_->multi)
        throw InetError(INET_ERROR_INTERNAL, "out of memory");
    CURL *e = curl_->easy;
    curl().easy_setopt(e, CURLOPT_ERRORBUFFER, curl_->error);
    curl().easy_setopt(e, CURLOPT_URL, target.c_str());
    // The protocol limits and verification are what keep requests off local files and unchecked
    // servers: a libcurl that refuses one of them is not used at all.
    const auto require = [](CURLcode code, const char *what) {
        if (code != CURLE_OK)
            throw InetError(INET_ERROR_INTERNAL, std::string("libcurl refused ") + what);
    };
    require(curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"), "CURLOPT_PROTOCOLS_STR");
    require(curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "CURLOPT_REDIR_PROTOCOLS_STR");
    curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl().easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl().easy_setopt(e, CURLOPT_POSTREDIR, 0L);
    curl().easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl().easy_setopt(e, CURLOPT_USERAGENT, session.userAgent_.c_str());
    curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(session.connectTimeout_.count()));
    // A transfer slower than a byte a second for the stall period ends with a time-out.
    curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(session.stallTimeout_.count()));
    // A transfer that keeps moving, however slowly, ends at the session's time limit.
    if (session.timeLimit_.count() > 0)
        curl().easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(session.timeLimit_.count()));
    require(curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L), "CURLOPT_SSL_VERIFYPEER");
    require(curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L), "CURLOPT_SSL_VERIFYHOST");
    // The server's certificates as libcurl read them, which name the one a refusal is about.
    curl().easy_setopt(e, CURLOPT_CERTINFO, 1L);
    if (!session.caFile_.empty()) {
        curl().easy_setopt(e, CURLOPT_CAINFO, session.caFile_.c_str());
        curl().easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    // Always set, so libcurl never falls back to reading the environment on its own.
    const std::string proxy = proxyFor(session.proxy_, parts->scheme);
    require(curl().easy_setopt(e, CURLOPT_PROXY, proxy.c_str()), "CURLOPT_PROXY");
    require(curl().easy_setopt(e, CURLOPT_NOPROXY, session.proxy_.bypassList.c_str()), "CURLOPT_NOPROXY");
    curl().easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, &InetRequest::onHeader);
    curl().easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &InetRequest::onBody);
    curl().easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl().easy_setopt(e, CURLOPT_PREREQFUNCTION, &InetRequest::onConnected);
    curl().easy_setopt(e, CURLOPT_PREREQDATA, this);
    if (method == InetMethod::POST)
        curl().easy_setopt(e, CURLOPT_POST, 1L);
    else
        curl().easy_setopt(e, CURLOPT_HTTPGET, 1L);
    post_ = method == InetMethod::POST;

    if (hasLineBreak(acceptType) || hasLineBreak(session.userAgent_))
        throw InetError(INET_ERROR_INVALID_HEADER, "line break in the accept type or user agent");
    curl_->addHeader("Accept: " + acceptType);
    // libcurl would otherwise hold back large bodies for a "100 Continue" the server may never send.
    curl_->addHeader("Expect:");
}

InetRequest::~InetRequest() = default;

void InetRequest::addHeader(const std::string &name, const std::string &value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar))
        throw InetError(INET_ERROR_INVALID_HEADER, "header name refused");
    if (hasLineBreak(value))
        throw InetError(INET_ERROR_INVALID_HEADER, "line break in header " + name);
    if (equalsIgnoreCase(name, "Content-Type"))
        contentTypeGiven_ = true;
    // "Name;" is libcurl's form of a header with an empty value; "Name:" would remove the header.
    curl_->addHeader(value.empty() ? name + ";" : name + ": " + value);
}

void InetRequest::send(std::string_view body) {
    if (sent_)
        throw InetError(INET_ERROR_INTERNAL, "request sent twice");
    // Work done ahead of time never reaches the network.
    if (ReadOnlyThread::refuses("a network request"))
        throw InetError(INET_ERROR_INTERNAL, "no network request from work done ahead of time");
    sent_ = true;
    CURL *e = curl_->easy;
    if (post_) {
        body_.assign(body);
        curl().easy_setopt(e, CURLOPT_POSTFIELDS, body_.data());
        curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        // Without a type of its own libcurl would announce the body as a form.
        if (!contentTypeGiven_)
            curl_->addHeader("Content-Type:");
    }
    curl().easy_setopt(e, CURLOPT_HTTPHEADER, curl_->headers);
    if (curl().multi_add_handle(curl_->multi, e) != CURLM_OK)
        throw InetError(INET_ERROR_INTERNAL, "curl_multi_add_handle failed");
    curl_->added = true;
    drive(false);
    // A failure after the final headers (a short or stalled body) is reported by read, after the
    // bytes that did arrive.
    if (done_ && result_ != CURLE_OK && !headersDone_)
        fail();
}

std::optional<std::string> InetRequest::header(std::string_view name) const {
    for (auto it = headers_.rbegin(); it != headers_.rend(); ++it) {
        if (equalsIgnoreCase(it->first, name))
            return it->second;
    }
    return std::nullopt;
}

std::optional<uint64_t> InetRequest::contentLength() const {
    if (header("Transfer-Encoding"))
        return std::nullopt;
    const auto text = header("Content-Length");
    return text ? parseLength(*text) : std::nullopt;
}

std::optional<int64_t> InetRequest::expires() const {
    const auto text = header("Expires");
    return text ? parseHttpDateUtc(*text) : std::nullopt;
}

std::string InetRequest::effectiveUrl() const {
    char *url = nullptr;
    curl().easy_getinfo(curl_->easy, CURLINFO_EFFECTIVE_URL, &url);
    return url ? url : "";
}

long InetRequest::redirectCount() const {
    long count = 0;
    curl().easy_getinfo(curl_->easy, CURLINFO_REDIRECT_COUNT, &count);
    return count;
}

size_t InetRequest::read(char *buffer, size_t size) {
    if (!sent_)
        throw InetError(INET_ERROR_INTERNAL, "request not sent");
    if (pendingPos_ == pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
        if (paused_ && !done_) {
            paused_ = false;
            curl().easy_pause(curl_->easy, CURLPAUSE_CONT);
        }
        if (pending_.empty() && !done_)
            drive(true);
    }
    if (pendingPos_ < pending_.size()) {
        const size_t n = std::min(size, pending_.size() - pendingPos_);
        std::memcpy(buffer, pending_.data() + pendingPos_, n);
        pendingPos_ += n;
        return n;
    }
    if (result_ != CURLE_OK)
        fail();
    // However the transfer ended, a body shorter than announced is not the document.
    const auto announced = contentLength();
    if (announced && status_ != 204 && status_ != 304 && bodyBytes_ < *announced)
        throw InetError(INET_ERROR_CONNECTION_ABORTED, "body of " + std::to_string(bodyBytes_) + " bytes, " +
                                                           std::to_string(*announced) + " announced");
    return 0;
}

// Runs the transfer until the final response's headers (forBody false) or some body bytes
// (forBody true) are there, or the transfer ends.
void InetRequest::drive(bool forBody) {
    // A stop request wakes the wait below at once, from whichever thread makes it.
    std::stop_callback wake(cancel_, [multi = curl_->multi] { curl().multi_wakeup(multi); });
    for (;;) {
        if (cancel_.stop_requested() && !done_) {
            done_ = true;
            result_ = CURLE_ABORTED_BY_CALLBACK;
            errorDetail_ = "request cancelled: the thread was asked to stop";
        }
        if (done_)
            return;
        int running = 0;
        const CURLMcode mc = curl().multi_perform(curl_->multi, &running);
        int left = 0;
        while (CURLMsg *msg = curl().multi_info_read(curl_->multi, &left)) {
            if (msg->msg == CURLMSG_DONE) {
                done_ = true;
                result_ = msg->data.result;
            }
        }
        if (mc != CURLM_OK && !done_) {
            done_ = true;
            result_ = CURLE_OUT_OF_MEMORY;
            errorDetail_ = curl().multi_strerror(mc);
        }
        if (done_) {
            if (result_ != CURLE_OK && errorDetail_.empty())
                errorDetail_ =
                    curl_->error[0] ? curl_->error : curl().easy_strerror(static_cast<CURLcode>(result_));
            long code = 0;
            curl().easy_getinfo(curl_->easy, CURLINFO_RESPONSE_CODE, &code);
            if (!headersDone_)
                status_ = static_cast<int>(code);
            return;
        }
        if (forBody ? pendingPos_ < pending_.size() : headersDone_)
            return;
        curl().multi_poll(curl_->multi, nullptr, 0, 1000, nullptr);
    }
}

void InetRequest::fail() const {
    if (malformed_)
        throw InetError(INET_ERROR_INVALID_SERVER_RESPONSE, malformedDetail_);
    const auto code = static_cast<CURLcode>(result_);
    // Once the server answered, libcurl reports a response it cannot parse by what went wrong in
    // it: an unknown protocol version, a header line over its limit. To the caller these are all a
    // bad response. Only a redirect to another scheme is a refused scheme.
    if (connected_ && !headersDone_ && !followingRedirect_ &&
        (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_OUT_OF_MEMORY))
        throw InetError(INET_ERROR_INVALID_SERVER_RESPONSE, errorDetail_);
    const uint32_t inetCode = inetCodeFor(code);
    throw InetError(inetCode, errorDetail_,
                    inetCode == INET_ERROR_SECURITY_CHANNEL ? tlsReason() : std::string());
}

std::string InetRequest::tlsReason() const {
    TlsRefusal refusal;
    const curl_version_info_data *version = curl().version_info(CURLVERSION_NOW);
    refusal.library = tlsLibraryOf(version && version->ssl_version ? version->ssl_version : "");
    refusal.verification = result_ == CURLE_PEER_FAILED_VERIFICATION;
    curl().easy_getinfo(curl_->easy, CURLINFO_SSL_VERIFYRESULT, &refusal.verifyResult);
    refusal.libraryText = errorDetail_;
    // The host of the last request made, after any redirect.
    if (const auto parts = crackUrl(effectiveUrl()))
        refusal.host = parts->host;
    curl_certinfo *certificates = nullptr;
    if (curl().easy_getinfo(curl_->easy, CURLINFO_CERTINFO, &certificates) == CURLE_OK && certificates) {
        for (int i = 0; i < certificates->num_of_certs; ++i) {
            TlsCertificate &certificate = refusal.chain.emplace_back();
            for (const curl_slist *field = certificates->certinfo[i]; field; field = field->next) {
                const std::string_view text(field->data);
                const size_t colon = text.find(':');
                const std::string_view name = text.substr(0, colon);
                const std::string value(colon == text.npos ? "" : text.substr(colon + 1));
                if (equalsIgnoreCase(name, "Subject"))
                    certificate.subject = value;
                else if (equalsIgnoreCase(name, "Issuer"))
                    certificate.issuer = value;
                else if (equalsIgnoreCase(name, "Start date"))
                    certificate.notBefore = value;
                else if (equalsIgnoreCase(name, "Expire date"))
                    certificate.notAfter = value;
            }
        }
    }
    return tlsRefusalReason(refusal, static_cast<int64_t>(std::time(nullptr)));
}

size_t InetRequest::refuseResponse(const std::string &why) {
    malformed_ = true;
    malformedDetail_ = why;
    return 0; // ends the transfer
}

size_t InetRequest::onHeader(char *data, size_t size, size_t count, void *self) {
    auto *request = static_cast<InetRequest *>(self);
    const size_t n = size * count;
    const std::string_view line = trim(std::string_view(data, n));
    if (request->headersDone_) {
        // Lines after the final headers are trailers of a chunked body and are not kept.
        return n;
    }
    request->headerBytes_ += n;
    if (request->headerBytes_ > kMaxHeaderBytes || ++request->headerLines_ > kMaxHeaderLines)
        return request->refuseResponse("header block over " + std::to_string(kMaxHeaderBytes) + " bytes or " +
                                       std::to_string(kMaxHeaderLines) + " lines");
    if (request->expectStatusLine_) {
        // A new response (after a redirect or an interim 1xx): its headers replace the previous ones.
        int status = 0;
        if (!isStatusLine(line, status))
            return request->refuseResponse("malformed status line");
        request->headers_.clear();
        request->blockStatus_ = status;
        request->expectStatusLine_ = false;
        request->followingRedirect_ = false;
    } else if (line.empty()) {
        const int status = request->blockStatus_;
        const bool followed = status >= 300 && status < 400 && request->header("Location");
        request->expectStatusLine_ = true;
        request->headerBytes_ = 0;
        request->headerLines_ = 0;
        if (followed) {
            request->followingRedirect_ = true;
        } else if (status >= 200) {
            // The final response: its length must be one number HTTP can count, however often it
            // is given, or the end of its body cannot be known.
            std::optional<std::string> length;
            for (const auto &[name, value] : request->headers_) {
                if (!equalsIgnoreCase(name, "Content-Length"))
                    continue;
                if (!parseLength(value) || (length && *length != value))
                    return request->refuseResponse("Content-Length refused: " + value.substr(0, 40));
                length = value;
            }
            request->headersDone_ = true;
            request->status_ = status;
        }
    } else {
        const size_t colon = line.find(':');
        if (colon != line.npos)
            request->headers_.emplace_back(std::string(trim(line.substr(0, colon))),
                                           std::string(trim(line.substr(colon + 1))));
    }
    return n;
}

size_t InetRequest::onBody(char *data, size_t size, size_t count, void *self) {
    auto *request = static_cast<InetRequest *>(self);
    const size_t n = size * count;
    if (!request->headersDone_) {
        // A 3xx with a Location that was not followed: its body is the response.
        request->headersDone_ = true;
        request->status_ = request->blockStatus_;
    }
    if (request->pending_.size() - request->pendingPos_ >= kMaxPending) {
        request->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    request->pending_.insert(request->pending_.end(), data, data + n);
    request->bodyBytes_ += n;
    return n;
}

int InetRequest::onConnected(void *self, char *, char *, int, int) {
    static_cast<InetRequest *>(self)->connected_ = true;
    return CURL_PREREQFUNC_OK;
}

} // namespace platform
