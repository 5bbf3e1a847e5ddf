// URL parsing, composition and resolution (RFC 3986), escaping, and native paths of file URLs.
#include "quillcore.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Copies strings into a caller's work area, refusing what does not fit.
class Area {
public:
    Area(char *buffer, size_t size) : cur_(buffer), left_(size) {}
    const char *put(const char *text, size_t len) {
        if (len + 1 > left_) {
            ok_ = false;
            return nullptr;
        }
        char *out = cur_;
        std::memcpy(out, text, len);
        out[len] = '\0';
        cur_ += len + 1;
        left_ -= len + 1;
        return out;
    }
    const char *put(const std::string &text) { return put(text.data(), text.size()); }
    bool ok() const { return ok_; }

private:
    char *cur_;
    size_t left_;
    bool ok_ = true;
};

int schemeCode(const char *scheme) {
    if (!scheme)
        return LPU_NONE;
    if (!lstclo(scheme, "file"))
        return LPU_FILE;
    if (!lstclo(scheme, "http"))
        return LPU_HTTP;
    if (!lstclo(scheme, "ftp"))
        return LPU_FTP;
    if (!lstclo(scheme, "https"))
        return LPU_HTTPS;
    return LPU_OTHER;
}

bool isSchemeText(const char *text, size_t len) {
    if (len == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (size_t i = 1; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// Splits an authority into user, password, host and port; false when it is malformed.
bool parseAuthority(const char *auth, size_t len, Area &area, lpuparts *parts) {
    const char *end = auth + len;
    const char *at = nullptr;
    for (const char *c = auth; c < end; ++c)
        if (*c == '@')
            at = c;
    const char *hp = auth;
    if (at) {
        const char *colon = static_cast<const char *>(std::memchr(auth, ':', at - auth));
        if (colon) {
            parts->user = area.put(auth, colon - auth);
            parts->password = area.put(colon + 1, at - colon - 1);
        } else {
            parts->user = area.put(auth, at - auth);
        }
        hp = at + 1;
    }
    const char *hostEnd;
    const char *portText = nullptr;
    if (hp < end && *hp == '[') {
        const char *close = static_cast<const char *>(std::memchr(hp, ']', end - hp));
        if (!close)
            return false;
        hostEnd = close + 1;
        if (hostEnd < end) {
            if (*hostEnd != ':')
                return false;
            portText = hostEnd + 1;
        }
    } else {
        const char *colon = nullptr;
        for (const char *c = hp; c < end; ++c)
            if (*c == ':')
                colon = c;
        hostEnd = colon ? colon : end;
        if (colon)
            portText = colon + 1;
    }
    parts->host = area.put(hp, hostEnd - hp);
    if (portText) {
        unsigned long port = 0;
        for (const char *c = portText; c < end; ++c) {
            if (!std::isdigit(static_cast<unsigned char>(*c)))
                return false;
            port = port * 10 + (*c - '0');
            if (port > 65535)
                return false;
        }
        parts->port = static_cast<uint16_t>(port);
    }
    return true;
}

// The dot-segment removal of RFC 3986, section 5.2.4. A relative path (a plain path against a plain
// base) stays relative: the algorithm would otherwise turn "d/../x" into "/x".
std::string removeDots(std::string in) {
    bool relative = !in.empty() && in[0] != '/';
    std::string out;
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            out += in.substr(0, next);
            in.erase(0, next == std::string::npos ? in.size() : next);
        }
    }
    if (relative && !out.empty() && out[0] == '/')
        out.erase(0, 1);
    return out;
}

const char *opt(const char *s) {
    return s ? s : "";
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

extern "C" {

lpuparts *lpuparse(const char *text, char *buffer, lpuparts *parts) {
    if (!text || !buffer || !parts)
        return nullptr;
    size_t len = strnlen(text, LPU_BUFSIZE);
    if (len >= LPU_BUFSIZE)
        return nullptr;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return nullptr;
    }
    *parts = lpuparts{};
    Area area(buffer, LPU_BUFSIZE);
    const char *rest = text;
    size_t schemeLen = std::strcspn(text, ":/?#");
    if (text[schemeLen] == ':' && isSchemeText(text, schemeLen)) {
        parts->scheme = area.put(text, schemeLen);
        rest = text + schemeLen + 1;
    }
    if (rest[0] == '/' && rest[1] == '/') {
        const char *auth = rest + 2;
        size_t authLen = std::strcspn(auth, "/?#");
        if (!parseAuthority(auth, authLen, area, parts))
            return nullptr;
        rest = auth + authLen;
    }
    size_t pathLen = std::strcspn(rest, "?#");
    parts->path = area.put(rest, pathLen);
    rest += pathLen;
    if (*rest == '?') {
        size_t queryLen = std::strcspn(rest + 1, "#");
        parts->query = area.put(rest + 1, queryLen);
        rest += 1 + queryLen;
    }
    if (*rest == '#')
        parts->fragment = area.put(rest + 1, std::strlen(rest + 1));
    if (!area.ok())
        return nullptr;
    parts->code = schemeCode(parts->scheme);
    return parts;
}

int lpuresolve(const lpuparts *base, const lpuparts *rel, lpuparts *result, char *buffer) {
    if (!base || !rel || !result || !buffer || !base->path || !rel->path)
        return 0;
    // Everything is built in strings first: base or rel may live in the buffer being written.
    struct Text {
        bool set = false;
        std::string value;
        void assign(const char *s) {
            set = s != nullptr;
            value = opt(s);
        }
    } scheme, user, password, host, query, fragment;
    std::string path;
    uint16_t port = 0;
    auto takeAuthority = [&](const lpuparts *from) {
        user.assign(from->user);
        password.assign(from->password);
        host.assign(from->host);
        port = from->port;
    };
    if (rel->scheme) {
        scheme.assign(rel->scheme);
        takeAuthority(rel);
        path = removeDots(rel->path);
        query.assign(rel->query);
    } else {
        if (rel->host) {
            takeAuthority(rel);
            path = removeDots(rel->path);
            query.assign(rel->query);
        } else {
            if (!*rel->path) {
                path = base->path;
                query.assign(rel->query ? rel->query : base->query);
            } else {
                if (rel->path[0] == '/') {
                    path = removeDots(rel->path);
                } else {
                    std::string merged;
                    if (base->host && !*base->path) {
                        merged = std::string("/") + rel->path;
                    } else {
                        const char *slash = std::strrchr(base->path, '/');
                        merged =
                            slash ? std::string(base->path, slash + 1) + rel->path : std::string(rel->path);
                    }
                    path = removeDots(merged);
                }
                query.assign(rel->query);
            }
            takeAuthority(base);
        }
        scheme.assign(base->scheme);
    }
    fragment.assign(rel->fragment);

    lpuparts out{};
    Area area(buffer, LPU_BUFSIZE);
    auto put = [&](const Text &t) { return t.set ? area.put(t.value) : nullptr; };
    out.scheme = put(scheme);
    out.user = put(user);
    out.password = put(password);
    out.host = put(host);
    out.port = port;
    out.path = area.put(path);
    out.query = put(query);
    out.fragment = put(fragment);
    if (!area.ok())
        return 0;
    out.code = schemeCode(out.scheme);
    *result = out;
    return 1;
}

char *lpucompose(const lpuparts *parts, char *buffer) {
    if (!parts || !buffer)
        return nullptr;
    std::string url;
    if (parts->scheme)
        url.append(parts->scheme).append(":");
    if (parts->host) {
        url += "//";
        if (parts->user) {
            url += parts->user;
            if (parts->password)
                url.append(":").append(parts->password);
            url += "@";
        }
        url += parts->host;
        if (parts->port)
            url.append(":").append(std::to_string(parts->port));
    }
    url += opt(parts->path);
    if (parts->query)
        url.append("?").append(parts->query);
    if (parts->fragment)
        url.append("#").append(parts->fragment);
    if (url.size() >= LPU_BUFSIZE)
        return nullptr;
    std::memcpy(buffer, url.c_str(), url.size() + 1);
    return buffer;
}

char *lpuencode(const char *url, char *buffer, size_t size) {
    if (!url || !buffer || !size)
        return nullptr;
    static const char hex[] = "0123456789ABCDEF";
    size_t n = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(url); *c; ++c) {
        bool escape = *c <= 0x20 || *c >= 0x7F || std::strchr("<>\"{}|\\^`", *c);
        size_t need = escape ? 3 : 1;
        if (n + need >= size)
            return nullptr;
        if (escape) {
            buffer[n++] = '%';
            buffer[n++] = hex[*c >> 4];
            buffer[n++] = hex[*c & 0xF];
        } else {
            buffer[n++] = static_cast<char>(*c);
        }
    }
    buffer[n] = '\0';
    return buffer;
}

char *slpupath(const lpuparts *parts, char *buffer, size_t size) {
    if (!parts || !buffer || !parts->path)
        return nullptr;
    if (!size)
        size = LPU_BUFSIZE;
    if (parts->code != LPU_NONE && parts->code != LPU_FILE && parts->code != LPU_FTP)
        return nullptr;
    if (parts->code == LPU_FILE && parts->host && *parts->host && lstclo(parts->host, "localhost"))
        return nullptr;
    size_t n = 0;
    for (const char *c = parts->path; *c; ++c) {
        char out = *c;
        int hi, lo;
        if (*c == '%' && (hi = hexValue(c[1])) >= 0 && (lo = hexValue(c[2])) >= 0) {
            out = static_cast<char>(hi * 16 + lo);
            if (!out)
                return nullptr;
            c += 2;
        }
        if (n + 1 >= size)
            return nullptr;
        buffer[n++] = out;
    }
    buffer[n] = '\0';
    return buffer;
}

} // extern "C"
