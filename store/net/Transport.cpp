// One HTTP request over the platform's internet layer. Only a 200 response succeeds, whatever its
// body; a body that ends before its announced length, a stall or a failed write fails the request,
// so the caller never takes a partial document for a complete one.
#include "store/net/Transport.h"

#include "platform/Inet.h"
#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/log/Log.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

namespace store {

namespace {

std::u16string number(uint64_t value) {
    return platform::widenLatin1(std::to_string(value));
}

void logLine(LogLevel level, const std::u16string &text) {
    Log &log = Log::instance();
    if (log.isEnabled(level))
        log.write(level, text);
}

// A failure the internet layer reported, as the transport reports it: the internet error number with
// its fixed text, or a generic text for a number that has none, and the reason after it where the
// layer gives one (why a TLS connection was refused).
[[noreturn]] void throwInetError(const platform::InetError &error) {
    const std::string text = platform::inetErrorText(error.code());
    const std::u16string message =
        (text.empty() ? u"HTTP Send Request failed" : platform::widenLatin1(text)) +
        (error.reason().empty() ? u"" : u": " + platform::toUtf16(error.reason()));
    logLine(LogLevel::DEBUG1, u"transport:  " + message + u" (" + platform::toUtf16(error.detail()) + u")");
    throw TransportException(static_cast<int32_t>(error.code()), message);
}

[[noreturn]] void failedToConnect(const std::u16string &why) {
    logLine(LogLevel::DEBUG1, u"transport:  failed to connect: " + why);
    throw TransportException(TransportException::CONNECT_FAILED, u"Failed to connect");
}

} // namespace

std::chrono::seconds Transport::timeLimit() {
    try {
        Registry settings;
        if (settings.openExisting(platform::HKEY_LOCAL_MACHINE, NetworkStatus::KEY))
            if (const auto seconds = settings.findLongValue(TIME_LIMIT_VALUE))
                return std::chrono::seconds(static_cast<uint32_t>(*seconds));
    } catch (const Exception &) {
        // An unreadable setting bounds requests as a missing one does.
    }
    return std::chrono::seconds(DEFAULT_TIME_LIMIT_SECONDS);
}

std::optional<std::u16string> Transport::refusedUrl(const std::u16string &url) {
    const auto parts = platform::crackUrl(platform::toUtf8(url.substr(0, url.find(u'#'))));
    if (!parts)
        return std::nullopt; // refused as malformed when sent, not for its size
    if (platform::toUtf16(parts->host).size() > MAX_HOST_CHARS)
        return u"host name longer than " + number(MAX_HOST_CHARS) + u" characters";
    if (platform::toUtf16(parts->path).size() > MAX_PATH_CHARS)
        return u"URL path longer than " + number(MAX_PATH_CHARS) + u" characters";
    return std::nullopt;
}

Transport::Transport(const std::u16string &url) : url_(url) {}

Transport::~Transport() = default;

void Transport::setProgressCallback(TransportCallback callback, void *userData) {
    callback_ = callback;
    userData_ = userData;
}

void Transport::get(Stream &output) {
    execute(false, nullptr, {}, output);
}

void Transport::post(Stream &body, const std::u16string &contentType, Stream &output) {
    execute(true, &body, contentType, output);
}

void Transport::event(int32_t code, uint32_t value, const std::u16string &message) {
    if (!callback_)
        return;
    if (wait_)
        wait_->holding([&] { callback_(userData_, code, value, message); });
    else
        callback_(userData_, code, value, message);
}

void Transport::execute(bool isPost, Stream *body, const std::u16string &contentType, Stream &output) {
    // Everything below touches only this request, the caller's body and output streams and the
    // log: the engine's lock goes for the exchange, so that a server slow to answer holds only the
    // thread that waits for it.
    NetworkWait wait;
    wait_ = &wait;
    struct Forget {
        NetworkWait *&wait;
        ~Forget() { wait = nullptr; }
    } forget{wait_};
    output_ = &output;
    response_ = TransportResponse{};
    lastStatus_ = 0;

    const platform::ProxySettings proxy = platform::queryProxySettings();
    logLine(LogLevel::DEBUG5, u"InternetOpen(" + platform::widenLatin1(USER_AGENT) + u", " +
                                  number(proxy.accessType) + u", " +
                                  platform::toUtf16(proxy.loggableProxyList()) + u", " +
                                  platform::toUtf16(proxy.bypassList) + u", 0)");
    std::optional<platform::InetSession> session;
    try {
        session.emplace(USER_AGENT, proxy);
    } catch (const platform::InetError &error) {
        // libcurl is loaded here, at the first request: the detail says why it could not be.
        logLine(LogLevel::DEBUG1,
                u"transport:  InternetOpen returned null (" + platform::toUtf16(error.detail()) + u")");
        throw TransportException(TransportException::CONNECT_FAILED, u"transport:  Failed to connect");
    }
    // The system's trust store verifies servers; SSL_CERT_FILE, when set, names the store file to use
    // instead, as it does for the system's TLS library.
    if (const char *caFile = std::getenv("SSL_CERT_FILE"); caFile && *caFile)
        session->setCaFile(caFile);
    const std::chrono::seconds limit = timeLimit();
    session->setTimeLimit(limit);
    const auto started = std::chrono::steady_clock::now();
    // A time-out once the whole request has taken the bound is the bound's doing: said at level 2,
    // with the address, so that a server that answers too slowly can be told from one that stalls.
    const auto failed = [&](const platform::InetError &error) {
        if (error.code() == platform::INET_ERROR_TIMEOUT && limit.count() > 0 &&
            std::chrono::steady_clock::now() - started >= limit)
            logLine(LogLevel::ERROR, u"transport:  the request was ended at its time limit of " +
                                         number(limit.count()) + u" s (Network " + TIME_LIMIT_VALUE + u"): " +
                                         url_);
        throwInetError(error);
    };

    // The fragment names a place in the document and is never part of the request.
    const std::string url = platform::toUtf8(url_.substr(0, url_.find(u'#')));
    logLine(LogLevel::DEBUG5, u"CALLING: InternetCrackUrl");
    const auto parts = platform::crackUrl(url);
    // Only the web's own schemes reach the network; a file or ftp URL would read local files or
    // other services into the cache.
    if (parts && parts->scheme != "http" && parts->scheme != "https") {
        logLine(LogLevel::DEBUG1, u"transport:  scheme refused: " + platform::toUtf16(parts->scheme));
        throw TransportException(
            platform::INET_ERROR_UNRECOGNIZED_SCHEME,
            platform::widenLatin1(platform::inetErrorText(platform::INET_ERROR_UNRECOGNIZED_SCHEME)));
    }
    if (!parts || parts->host.empty())
        failedToConnect(u"malformed URL " + url_);
    if (const auto refused = refusedUrl(url_))
        failedToConnect(*refused);

    logLine(LogLevel::DEBUG5, u"InternetConnect(" + platform::toUtf16(parts->host) + u", " +
                                  number(parts->port) + u", NULL, NULL, INTERNET_SERVICE_HTTP, NULL)");
    logLine(LogLevel::DEBUG4, u"transport:  session created");
    const char16_t *verb = isPost ? u"POST" : u"GET";
    logLine(LogLevel::DEBUG5, u"HttpOpenRequest(" + std::u16string(verb) + u", " +
                                  platform::toUtf16(parts->path) + u", NULL, NULL, " +
                                  platform::widenLatin1(ACCEPT_TYPE) + u", KEEP CONN | RELOAD | DONT_CACHE)");
    std::optional<platform::InetRequest> request;
    try {
        request.emplace(*session, isPost ? platform::InetMethod::POST : platform::InetMethod::GET, url,
                        ACCEPT_TYPE);
    } catch (const platform::InetError &error) {
        if (error.code() == platform::INET_ERROR_UNRECOGNIZED_SCHEME)
            throwInetError(error);
        failedToConnect(platform::toUtf16(error.detail()));
    }
    logLine(LogLevel::DEBUG5, u"transport:  request created");

    std::string bodyBytes;
    if (body) {
        body->open();
        body->rewind();
        try {
            bodyBytes.resize(body->size());
        } catch (const std::bad_alloc &) {
            logLine(LogLevel::ERROR, u"transport:  sendRequest out of memory");
            throw TransportException(TransportException::NO_MEMORY, u"Not enough memory");
        }
        uint32_t count = static_cast<uint32_t>(bodyBytes.size());
        body->readFully(bodyBytes.data(), count);
        bodyBytes.resize(count);
    }
    bytesReceived_ = 0;
    contentLength_ = 0;
    logLine(LogLevel::DEBUG5, u"transport:  HttpSendRequest(" +
                                  (contentType.empty() ? std::u16string() : u"Content-Type: " + contentType) +
                                  u", " + number(bodyBytes.size()) + u")");
    try {
        // A header value holding CR or LF is refused here (12153), so the browser's content type
        // cannot add header lines of its own.
        if (!contentType.empty())
            request->addHeader("Content-Type", platform::toUtf8(contentType));
        for (const auto &[name, value] : headers_)
            request->addHeader(name, value);
        request->send(bodyBytes);
    } catch (const platform::InetError &error) {
        failed(error);
    }
    bodyBytes.clear();
    logLine(LogLevel::DEBUG4, u"transport:  request sent");

    // The status is examined before any body byte is taken, also when the body is empty: an empty
    // error response is still an error.
    if (!request->connected()) {
        lastStatus_ = 2;
        event(TRANSPORT_ERROR, 2, u"Could not connect to server");
    } else if (request->status() != 200) {
        lastStatus_ = request->status();
        const std::u16string text = u"transport:  query header returned " + number(lastStatus_);
        logLine(LogLevel::DEBUG1, text);
        event(TRANSPORT_ERROR, static_cast<uint32_t>(lastStatus_), text);
    }
    if (lastStatus_ != 0) {
        logLine(LogLevel::ERROR, u"Internet server returned error " + number(lastStatus_) + u" for " + url_);
        throw TransportException(lastStatus_, u"Internet server returned error");
    }
    response_.contentType = platform::toUtf16(request->contentType());
    response_.expiry = static_cast<time_t>(request->expires().value_or(0));
    if (request->redirectCount() > 0)
        response_.redirectUrl = platform::toUtf16(request->effectiveUrl());
    // A body beyond the caller's bound is refused before it is read, or as soon as it passes it.
    const auto tooLarge = [&] {
        const std::u16string text = u"The answer is larger than " + number(maxBody_) + u" bytes";
        logLine(LogLevel::ERROR, u"transport:  " + text);
        return TransportException(TransportException::NO_MEMORY, text);
    };
    if (maxBody_ && request->contentLength().value_or(0) > maxBody_)
        throw tooLarge();
    if (callback_) {
        const uint64_t length = request->contentLength().value_or(0);
        contentLength_ = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
        event(TRANSPORT_START, contentLength_);
    }

    std::vector<char> piece(READ_PIECE);
    uint64_t total = 0;
    try {
        for (;;) {
            logLine(LogLevel::DEBUG4, u"transport:  Reading internet file");
            const size_t got = request->read(piece.data(), piece.size());
            if (got == 0)
                break;
            total += got;
            if (maxBody_ && total > maxBody_)
                throw tooLarge();
            bytesReceived_ += static_cast<uint32_t>(got);
            if (callback_) {
                event(TRANSPORT_PROGRESS, bytesReceived_);
                if (bytesReceived_ >= contentLength_)
                    event(TRANSPORT_COMPLETE, contentLength_);
            }
            logLine(LogLevel::DEBUG4, u"transport:  Writing " + number(got) + u" bytes to stream");
            uint32_t count = static_cast<uint32_t>(got);
            output.writeFully(piece.data(), count);
            // A short write would leave a document with a hole that looks complete.
            if (count < got) {
                logLine(LogLevel::DEBUG2, u"tranport: didn't write enough bytes");
                throw FileStreamException(FileStreamException::WRITE_FAILED, u"Failed to write");
            }
        }
    } catch (const platform::InetError &error) {
        logLine(LogLevel::ERROR, u"transport:  Error retrieving file");
        failed(error);
    } catch (...) {
        logLine(LogLevel::ERROR, u"transport:  Error retrieving file");
        throw;
    }
}

} // namespace store
