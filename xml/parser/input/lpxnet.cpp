// Network inputs: a small TCP layer over POSIX sockets, the proxy settings, and the HTTP/1.0 and
// FTP access methods. Every wait on the peer is bounded by the context's network timeout. HTTP
// requests carry Host and end their lines with CRLF; the whole response header is read and parsed
// (status, Location, Content-Type, Content-Length) and only the body reaches the parser. FTP logs in,
// switches to binary and passive mode and retrieves the path; URL parts holding CR or LF are
// refused before anything is sent, and command lines are formatted with their size checked.
#include "xml/parser/input/lpxnet.h"

#include "xml/parser/base/lpxint.h"
#include "xml/parser/input/lpxnetint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kDefaultTimeoutMs = 60000;
constexpr size_t kMaxHeader = 64 * 1024; // a response header beyond this is refused (276)
constexpr int kRequests = 5;             // requests per open: four redirects are followed
constexpr size_t kCommandSize = 512;     // an FTP command line, with its CRLF
constexpr size_t kMaxReply = 4096;       // an FTP reply, all of its lines
constexpr size_t kEnvMax = 2048;         // characters of an environment setting
const char kDefaultFtpPassword[] = "pindle";

// ---- Sockets with bounded waits ----

bool waitFor(int fd, short events, uint32_t timeout_ms) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, static_cast<int>(timeout_ms));
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// Connects to the first address of host that answers, within the timeout: the socket, or -1.
int connectTo(const char *host, uint16_t port, uint32_t timeout_ms) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (!host || getaddrinfo(host, nullptr, &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        sockaddr_in address = *reinterpret_cast<sockaddr_in *>(a->ai_addr);
        address.sin_port = htons(port);
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        int r = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        int error = 0;
        socklen_t len = sizeof error;
        if (r != 0 && !(errno == EINPROGRESS && waitFor(fd, POLLOUT, timeout_ms) &&
                        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)) {
            close(fd);
            fd = -1;
            continue;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    freeaddrinfo(found);
    return fd;
}

// Connects to the address a connected socket's peer has, on another port (FTP's data connection
// goes to the server the control connection reached, whatever address its reply names).
int connectToPeer(int control, uint16_t port, uint32_t timeout_ms) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(control, reinterpret_cast<sockaddr *>(&peer), &len) != 0 || peer.sin_family != AF_INET)
        return -1;
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
        return -1;
    return connectTo(text, port, timeout_ms);
}

// One receive within the timeout: the bytes, 0 at the end of the stream, -1 on error or time-out.
long recvSome(int fd, void *buffer, size_t size, uint32_t timeout_ms) {
    if (!waitFor(fd, POLLIN, timeout_ms))
        return -1;
    ssize_t n;
    do {
        n = recv(fd, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool sendAll(int fd, const void *data, size_t length, uint32_t timeout_ms) {
    auto *p = static_cast<const uint8_t *>(data);
    while (length) {
        if (!waitFor(fd, POLLOUT, timeout_ms))
            return false;
        ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

int sock(void *word) {
    return static_cast<int>(reinterpret_cast<intptr_t>(word)) - 1;
}

// A handle word holds socket + 1, so that a zeroed handle means "no socket".
void *word(int fd) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(fd + 1));
}

void closeWord(void *&w) {
    if (sock(w) >= 0)
        close(sock(w));
    w = word(-1);
}

// ---- Settings ----

std::string env(const char *name) {
    char buffer[kEnvMax + 1];
    slzstate st{};
    return slzgetevar(&st, name, 0, buffer, sizeof buffer, 0) > 0 ? std::string(buffer) : std::string();
}

void readNetSettings(xmlctx *ctx) {
    if (ctx->net_read)
        return;
    ctx->net_timeout_ms = kDefaultTimeoutMs;
    std::string t = env("TVX_XML_NET_TIMEOUT");
    if (!t.empty()) {
        char *end = nullptr;
        unsigned long seconds = std::strtoul(t.c_str(), &end, 10);
        if (!*end && seconds > 0 && seconds <= 3600)
            ctx->net_timeout_ms = static_cast<uint32_t>(seconds * 1000);
    }
    std::string password = env("TVX_XML_FTP_PASSWORD");
    if (password.empty())
        password = kDefaultFtpPassword;
    ctx->ftp_password = static_cast<char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, password.size() + 1, 0));
    std::memcpy(ctx->ftp_password, password.c_str(), password.size() + 1);
    ctx->net_read = 1;
}

// A zero-ended copy of n bytes in the context's memory.
char *byteCopy(xmlctx *ctx, const char *text, size_t n) {
    char *s = static_cast<char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, n + 1, 0));
    std::memcpy(s, text, n);
    s[n] = 0;
    return s;
}

bool decimalPort(const std::string &text, uint16_t *port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long p = std::strtoul(text.c_str(), nullptr, 10);
    if (p < 1 || p > 65535)
        return false;
    *port = static_cast<uint16_t>(p);
    return true;
}

// ---- HTTP ----

struct Response {
    int status = 0;
    std::string statusLine; // up to the first CR or LF
    std::string location;
    std::string contentType;
    long long contentLength = -1;
};

bool iequals(const std::string &a, const char *b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The status line "HTTP/x.y NNN reason"; false when it is none.
bool parseStatus(const std::string &line, Response &r) {
    if (line.compare(0, 5, "HTTP/") != 0)
        return false;
    size_t blank = line.find(' ');
    if (blank == std::string::npos || line.size() < blank + 4)
        return false;
    for (size_t i = blank + 1; i < blank + 4; ++i)
        if (!std::isdigit(static_cast<unsigned char>(line[i])))
            return false;
    if (line.size() > blank + 4 && line[blank + 4] != ' ')
        return false;
    r.status = std::stoi(line.substr(blank + 1, 3));
    return true;
}

// The header fields that matter here; false for a malformed Content-Length.
bool parseFields(const std::string &header, Response &r) {
    size_t at = header.find('\n');
    while (at != std::string::npos && at + 1 < header.size()) {
        size_t end = header.find('\n', at + 1);
        std::string line = header.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon), value = trim(line.substr(colon + 1));
        if (iequals(name, "Location")) {
            r.location = value;
        } else if (iequals(name, "Content-Type")) {
            r.contentType = value;
        } else if (iequals(name, "Content-Length")) {
            if (value.empty() || value.size() > 18 ||
                value.find_first_not_of("0123456789") != std::string::npos)
                return false;
            long long n = std::stoll(value);
            if (r.contentLength >= 0 && r.contentLength != n)
                return false;
            r.contentLength = n;
        }
    }
    return true;
}

// The charset parameter of a Content-Type, upper-cased, or empty.
std::string charsetOf(const std::string &contentType) {
    std::string lower;
    for (char c : contentType)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find("charset=");
    if (at == std::string::npos)
        return {};
    std::string v = contentType.substr(at + 8);
    v = v.substr(0, v.find(';'));
    v = trim(v);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    std::string out;
    for (char c : v) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != ':')
            return {};
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// What an HTTP input keeps between reads (handle word 1; word 0 is the socket).
struct HttpState {
    long long remaining; // body bytes still to come, -1 when the length is not known
    long long length;    // the Content-Length, -1 when there is none
};

std::string targetOf(const lpuparts &u, bool viaProxy, const std::string &hostPort) {
    std::string path = u.path && *u.path ? u.path : "/";
    std::string t = viaProxy ? "http://" + hostPort + path : path;
    if (u.query)
        t += std::string("?") + u.query;
    return t;
}

int httpOpen(xmlctx *ctx, const lpxtext *, lpuparts *url, uint32_t *size_hint, void *handle[3]) {
    handle[0] = word(-1);
    handle[1] = handle[2] = nullptr;
    *size_hint = 0;
    ctx->http_charset[0] = 0;
    readNetSettings(ctx);
    if (int err = quillxml::readProxySettings(ctx))
        return err;
    if (!url || !url->host || !*url->host)
        return LpxErrMsg(ctx, LPXERR_INTERNAL, "no hostname in URL");

    // The URL of each request, in buffers of its own: a redirect names the next.
    char buffers[2][LPU_BUFSIZE];
    lpuparts current = *url;
    int which = 0;
    for (int redirects = 0;;) {
        const char *host = current.host;
        uint16_t port = current.port ? current.port : 80;
        std::string hostPort = std::string(host) + (port != 80 ? ":" + std::to_string(port) : "");
        bool viaProxy = ctx->proxy_host && !quillxml::noProxyMatch(ctx, host, port);
        const char *peer = viaProxy ? reinterpret_cast<const char *>(ctx->proxy_host) : host;
        uint16_t peerPort = viaProxy ? (ctx->proxy_port ? ctx->proxy_port : 80) : port;

        int fd = connectTo(peer, peerPort, ctx->net_timeout_ms);
        if (fd < 0)
            return LpxErrMsg(ctx, 263, peer, static_cast<int>(peerPort));
        handle[0] = word(fd);
        std::string request = "GET " + targetOf(current, viaProxy, hostPort) +
                              " HTTP/1.0\r\n"
                              "Host: " +
                              hostPort +
                              "\r\n"
                              "Accept: */*\r\n"
                              "Connection: close\r\n\r\n";
        if (!sendAll(fd, request.data(), request.size(), ctx->net_timeout_ms)) {
            closeWord(handle[0]);
            return LpxErrMsg(ctx, 264, peer);
        }

        // The whole header, up to its blank line.
        std::string data;
        size_t headerEnd = std::string::npos, bodyAt = 0;
        char chunk[4096];
        for (;;) {
            long n = recvSome(fd, chunk, sizeof chunk, ctx->net_timeout_ms);
            if (n < 0 || (n == 0 && data.empty())) {
                closeWord(handle[0]);
                return LpxErrMsg(ctx, 265, peer);
            }
            if (n == 0)
                break;
            data.append(chunk, static_cast<size_t>(n));
            size_t crlf = data.find("\r\n\r\n"), lf = data.find("\n\n");
            if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
                headerEnd = crlf;
                bodyAt = crlf + 4;
            } else if (lf != std::string::npos) {
                headerEnd = lf;
                bodyAt = lf + 2;
            }
            if (headerEnd != std::string::npos)
                break;
            if (data.size() > kMaxHeader) {
                closeWord(handle[0]);
                return LpxErrMsg(ctx, 276);
            }
        }
        Response r;
        r.statusLine = data.substr(0, data.find_first_of("\r\n"));
        if (!parseStatus(r.statusLine, r)) {
            closeWord(handle[0]);
            return LpxErrMsg(ctx, 280, "missing status code");
        }
        if (headerEnd == std::string::npos || headerEnd > kMaxHeader ||
            !parseFields(data.substr(0, headerEnd + 1), r)) {
            closeWord(handle[0]);
            return LpxErrMsg(ctx, 276);
        }

        if (r.status / 100 == 2) {
            std::string body = data.substr(bodyAt);
            if (r.contentLength >= 0 && static_cast<long long>(body.size()) > r.contentLength)
                body.resize(static_cast<size_t>(r.contentLength));
            // The body bytes read with the header wait in the context for the first read.
            HttpState *state = nullptr;
            uint8_t *early = nullptr;
            if (!quillcore::lehGuard(ctx->leh_ctx, [&] {
                    state = static_cast<HttpState *>(LpxmemAlloc(ctx, LPXMEM_CHAR, sizeof(HttpState), 0));
                    if (!body.empty())
                        early = reinterpret_cast<uint8_t *>(byteCopy(ctx, body.data(), body.size()));
                })) {
                closeWord(handle[0]);
                return ctx->errcode ? ctx->errcode : LPXERR_NO_MEMORY;
            }
            state->remaining =
                r.contentLength >= 0 ? r.contentLength - static_cast<long long>(body.size()) : -1;
            state->length = r.contentLength;
            handle[1] = state;
            ctx->http_buf = early;
            ctx->http_len = static_cast<int32_t>(body.size());
            std::string cs = charsetOf(r.contentType);
            if (cs.size() < sizeof ctx->http_charset)
                std::memcpy(ctx->http_charset, cs.c_str(), cs.size() + 1);
            return 0;
        }
        closeWord(handle[0]);
        if (r.status / 100 != 3)
            return LpxErrMsg(ctx, 280, r.statusLine.c_str());
        if (r.location.empty())
            return LpxErrMsg(ctx, 280, r.statusLine.c_str());
        if (++redirects == kRequests)
            return LpxErrMsg(ctx, 280, "redirection loop");
        // The Location may be relative; it is resolved against the URL it answered, and it must
        // name an HTTP server.
        char encoded[LPU_BUFSIZE], parsed[LPU_BUFSIZE];
        lpuparts rel{}, next{};
        which ^= 1;
        if (!lpuencode(r.location.c_str(), encoded, sizeof encoded) || !lpuparse(encoded, parsed, &rel) ||
            !lpuresolve(&current, &rel, &next, buffers[which]) || next.code != LPU_HTTP || !next.host ||
            !*next.host)
            return LpxErrMsg(ctx, 280, r.statusLine.c_str());
        current = next;
    }
}

void httpClose(xmlctx *ctx, void *handle[3]) {
    closeWord(handle[0]);
    if (handle[1]) {
        quillcore::lehGuard(ctx->leh_ctx, [&] { LpxmemFree(ctx, handle[1]); });
        handle[1] = nullptr;
    }
    if (ctx->http_buf) {
        quillcore::lehGuard(ctx->leh_ctx, [&] { LpxmemFree(ctx, ctx->http_buf); });
        ctx->http_buf = nullptr;
        ctx->http_len = 0;
    }
}

int httpRead(xmlctx *ctx, const lpxtext *name, void *handle[3], uint8_t *buffer, uint32_t room, uint32_t *got,
             uint8_t *end) {
    *got = 0;
    *end = 0;
    // First the body bytes that came with the header.
    if (ctx->http_buf && ctx->http_len > 0) {
        uint32_t n =
            static_cast<uint32_t>(ctx->http_len) < room ? static_cast<uint32_t>(ctx->http_len) : room;
        std::memcpy(buffer, ctx->http_buf, n);
        std::memmove(ctx->http_buf, ctx->http_buf + n, static_cast<size_t>(ctx->http_len) - n);
        ctx->http_len -= static_cast<int32_t>(n);
        *got = n;
        if (ctx->http_len == 0) {
            LpxmemFree(ctx, ctx->http_buf);
            ctx->http_buf = nullptr;
        }
        return 0;
    }
    auto *state = static_cast<HttpState *>(handle[1]);
    if (state && state->remaining == 0) {
        *end = 1;
        return 0;
    }
    size_t want = room;
    if (state && state->remaining > 0 && static_cast<long long>(want) > state->remaining)
        want = static_cast<size_t>(state->remaining);
    long n = recvSome(sock(handle[0]), buffer, want, ctx->net_timeout_ms);
    // A stall or an error; a connection closed before the Content-Length came is a cut document,
    // never taken as a whole one.
    if (n < 0)
        return LpxErrMsg(ctx, 265, reinterpret_cast<const char *>(name));
    if (n == 0 && state && state->remaining > 0)
        return LpxErrMsg(ctx, LPXERR_HTTP_SHORT_BODY, reinterpret_cast<const char *>(name),
                         state->length - state->remaining, state->length);
    if (state && state->remaining > 0)
        state->remaining -= n;
    *got = static_cast<uint32_t>(n);
    *end = n == 0;
    return 0;
}

// ---- FTP ----

// A URL part unescaped; false when it holds CR, LF or a zero byte, which would end a command line.
bool commandText(const char *part, std::string &out) {
    out.clear();
    if (!part)
        return true;
    for (const char *p = part; *p; ++p) {
        char c = *p;
        if (c == '%' && std::isxdigit(static_cast<unsigned char>(p[1])) &&
            std::isxdigit(static_cast<unsigned char>(p[2]))) {
            char hex[3] = {p[1], p[2], 0};
            c = static_cast<char>(std::strtoul(hex, nullptr, 16));
            p += 2;
        }
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
        out += c;
    }
    return true;
}

struct FtpReply {
    int code = 0;
    std::string text; // the first line, without its line end
};

// A whole reply: its lines up to the last one, "NNN text" (a "NNN-" line continues it).
bool readReply(int fd, uint32_t timeout_ms, FtpReply &reply) {
    std::string data;
    char c;
    std::string line, first;
    for (;;) {
        long n = recvSome(fd, &c, 1, timeout_ms);
        if (n <= 0 || data.size() > kMaxReply)
            return false;
        data += c;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (first.empty()) {
            if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
                !std::isdigit(static_cast<unsigned char>(line[1])) ||
                !std::isdigit(static_cast<unsigned char>(line[2])))
                return false;
            first = line;
        }
        // The reply ends at a line with its code and a blank (or nothing) after it.
        if (line.compare(0, 3, first, 0, 3) == 0 && (line.size() == 3 || line[3] == ' '))
            break;
        line.clear();
    }
    reply.code = std::stoi(first.substr(0, 3));
    reply.text = first;
    return true;
}

struct Ftp {
    xmlctx *ctx;
    void **handle;
    const char *host;

    void closeAll() {
        for (int i = 0; i < 3; ++i)
            closeWord(handle[i]);
    }
    int fail(int number, const std::string &text) {
        closeAll();
        return LpxErrMsg(ctx, number, text.c_str());
    }
    // Reads a reply: 0, or 265 when none came (everything closed).
    int reply(FtpReply &r) {
        if (readReply(sock(handle[0]), ctx->net_timeout_ms, r))
            return 0;
        closeAll();
        return LpxErrMsg(ctx, 265, host);
    }
    // Sends a command and reads its reply; a reply of 400 or above is error number with its text.
    int command(const char *verb, const std::string &argument, int number, FtpReply &r) {
        char line[kCommandSize];
        int n = argument.empty() ? std::snprintf(line, sizeof line, "%s\r\n", verb)
                                 : std::snprintf(line, sizeof line, "%s %s\r\n", verb, argument.c_str());
        if (n < 0 || static_cast<size_t>(n) >= sizeof line) {
            closeAll();
            return LpxErrMsg(ctx, LPXERR_TOO_LONG, "FTP command", static_cast<int>(kCommandSize));
        }
        if (!sendAll(sock(handle[0]), line, static_cast<size_t>(n), ctx->net_timeout_ms)) {
            closeAll();
            return LpxErrMsg(ctx, 264, host);
        }
        do {
            if (int err = reply(r))
                return err;
        } while (r.code < 200); // a preliminary reply, then the real one
        return r.code >= 400 ? fail(number, r.text) : 0;
    }
};

// The port of a passive-mode reply "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)", or 0.
uint16_t passivePort(const std::string &text) {
    size_t open = text.find('(');
    unsigned v[6];
    if (open == std::string::npos ||
        std::sscanf(text.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) !=
            6 ||
        v[4] > 255 || v[5] > 255)
        return 0;
    return static_cast<uint16_t>(v[4] * 256 + v[5]);
}

int ftpOpen(xmlctx *ctx, const lpxtext *name, lpuparts *url, uint32_t *size_hint, void *handle[3]) {
    for (int i = 0; i < 3; ++i)
        handle[i] = word(-1);
    *size_hint = 0;
    readNetSettings(ctx);
    if (!url || !url->host || !*url->host)
        return LpxErrMsg(ctx, LPXERR_INTERNAL, "no hostname in URL");
    // The path is sent as the URL has it, unescaped.
    std::string user, password, path;
    if (!commandText(url->user, user) || !commandText(url->password, password) ||
        !commandText(url->path, path) || path.empty())
        return LpxErrMsg(ctx, LPXERR_URL_PARSE, reinterpret_cast<const char *>(name));
    if (!url->user) {
        user = "anonymous";
        password = ctx->ftp_password;
    }
    uint16_t port = url->port ? url->port : 21;
    int control = connectTo(url->host, port, ctx->net_timeout_ms);
    if (control < 0)
        return LpxErrMsg(ctx, 263, url->host, static_cast<int>(port));
    handle[0] = word(control);
    Ftp ftp{ctx, handle, url->host};
    FtpReply r;
    do {
        if (int err = ftp.reply(r))
            return err;
    } while (r.code < 200);
    if (r.code >= 400)
        return ftp.fail(272, r.text);
    if (int err = ftp.command("USER", user, 270, r))
        return err;
    if (r.code == 331 || r.code == 332) {
        if (int err = ftp.command("PASS", password, 271, r))
            return err;
    }
    if (int err = ftp.command("TYPE", "I", 270, r))
        return err;
    if (int err = ftp.command("PASV", "", 270, r))
        return err;
    uint16_t dataPort = passivePort(r.text);
    if (r.code != 227 || !dataPort)
        return ftp.fail(270, r.text);
    int data = connectToPeer(control, dataPort, ctx->net_timeout_ms);
    if (data < 0) {
        ftp.closeAll();
        return LpxErrMsg(ctx, 263, url->host, static_cast<int>(dataPort));
    }
    handle[2] = word(data);
    // The transfer starts with a preliminary reply (150); a refusal (550 no such file) ends it.
    char line[kCommandSize];
    int n = std::snprintf(line, sizeof line, "RETR %s\r\n", path.c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) {
        ftp.closeAll();
        return LpxErrMsg(ctx, LPXERR_TOO_LONG, "FTP command", static_cast<int>(kCommandSize));
    }
    if (!sendAll(control, line, static_cast<size_t>(n), ctx->net_timeout_ms)) {
        ftp.closeAll();
        return LpxErrMsg(ctx, 264, url->host);
    }
    if (int err = ftp.reply(r))
        return err;
    if (r.code >= 400)
        return ftp.fail(270, r.text);
    return 0;
}

void ftpClose(xmlctx *, void *handle[3]) {
    for (int i = 0; i < 3; ++i)
        closeWord(handle[i]);
}

int ftpRead(xmlctx *ctx, const lpxtext *name, void *handle[3], uint8_t *buffer, uint32_t room, uint32_t *got,
            uint8_t *end) {
    long n = recvSome(sock(handle[2]), buffer, room, ctx->net_timeout_ms);
    if (n < 0)
        return LpxErrMsg(ctx, 265, reinterpret_cast<const char *>(name));
    *got = static_cast<uint32_t>(n);
    *end = n == 0;
    return 0;
}

const lpxaccess kHttpMethod = {httpOpen, httpClose, httpRead};
const lpxaccess kFtpMethod = {ftpOpen, ftpClose, ftpRead};

} // namespace

namespace quillxml {

const lpxaccess *netMethod(int scheme) {
    return scheme == LPU_HTTP ? &kHttpMethod : scheme == LPU_FTP ? &kFtpMethod : nullptr;
}

int readProxySettings(xmlctx *ctx) {
    if (ctx->proxy_read)
        return 0;
    ctx->proxy_read = 1;
    std::string proxy = env("http_proxy");
    if (!proxy.empty()) {
        // "host:port" without a scheme is an HTTP proxy too.
        std::string text = proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
        char buffer[LPU_BUFSIZE];
        lpuparts parts{};
        if (!lpuparse(text.c_str(), buffer, &parts) || parts.code != LPU_HTTP || !parts.host || !*parts.host)
            return LpxErrMsg(ctx, 278, "HTTP", proxy.c_str());
        ctx->proxy_host = reinterpret_cast<lpxtext *>(byteCopy(ctx, parts.host, std::strlen(parts.host)));
        ctx->proxy_port = parts.port;
    }
    std::string list = env("no_proxy");
    size_t at = 0;
    while (at < list.size()) {
        size_t start = list.find_first_not_of(" \t,", at);
        if (start == std::string::npos)
            break;
        size_t stop = list.find_first_of(" \t,", start);
        std::string entry = list.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
        at = stop == std::string::npos ? list.size() : stop;
        uint16_t port = 0;
        size_t colon = entry.rfind(':');
        if (colon != std::string::npos) {
            if (!decimalPort(entry.substr(colon + 1), &port))
                return LpxErrMsg(ctx, 279, entry.c_str());
            entry.resize(colon);
        }
        // ".example.com" means the same as "example.com": the names ending in it.
        if (!entry.empty() && entry[0] == '.')
            entry.erase(0, 1);
        if (entry.empty())
            continue;
        auto *np = static_cast<lpxnoproxy *>(LpxmemAllocRecord(ctx, sizeof(lpxnoproxy), 1));
        np->host = byteCopy(ctx, entry.data(), entry.size());
        np->host_len = static_cast<uint32_t>(entry.size());
        np->port = port;
        ctx->no_proxy_list = LpxmListAppend(ctx, ctx->no_proxy_list, np);
    }
    return 0;
}

bool noProxyMatch(const xmlctx *ctx, const char *host, uint16_t port) {
    size_t len = std::strlen(host);
    for (const lpxlink *i = ctx->no_proxy_list ? ctx->no_proxy_list->first : nullptr; i; i = i->next) {
        auto *np = static_cast<const lpxnoproxy *>(LpxmListObject(i));
        if (np->port && np->port != port)
            continue;
        if (np->host_len == len && std::memcmp(np->host, host, len) == 0)
            return true;
        if (np->host_len < len && std::memcmp(np->host, host + len - np->host_len, np->host_len) == 0 &&
            host[len - np->host_len - 1] == '.')
            return true;
    }
    return false;
}

} // namespace quillxml

extern "C" {

int SlpxTCPinit(void) {
    return 1; // POSIX sockets need no start-up; sends use MSG_NOSIGNAL
}

int SlpxTCPopen(const char *host, uint16_t port) {
    return connectTo(host, port, kDefaultTimeoutMs);
}

int SlpxTCPlisten(uint16_t port, void *address_out) {
    char name[257] = {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    if (gethostname(name, sizeof name - 1) == 0 && getaddrinfo(name, nullptr, &hints, &found) == 0 && found) {
        address.sin_addr = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    address.sin_port = htons(port);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t len = sizeof address;
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &len) != 0) {
        close(fd);
        return -1;
    }
    if (address_out)
        std::memcpy(address_out, &address, sizeof address);
    return fd;
}

int SlpxTCPaccept(int socket) {
    return accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
}

void SlpxTCPclose(int socket) {
    if (socket >= 0)
        close(socket);
}

long SlpxTCPread(int socket, void *buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        long n = recvSome(socket, static_cast<uint8_t *>(buffer) + got, size - got, kDefaultTimeoutMs);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

long SlpxTCPrecv(int socket, void *buffer, size_t size) {
    return recv(socket, buffer, size, 0);
}

long SlpxTCPwrite(int socket, const void *data, size_t length) {
    return send(socket, data, length, MSG_NOSIGNAL);
}

} // extern "C"
