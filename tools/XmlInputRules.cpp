// The XML tools' rules for what their documents lead them to read (see XmlInputRules.h).
#include "XmlInputRules.h"

#include "quillxml/lpxerr.h"
#include "quillxml/lpxparse.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xmltools {

namespace {

InputRules rules;
std::set<const xmlctx *> ownContexts;

// The schemes the rules cover: files, and the network's built-in methods.
constexpr uint32_t kFile = 2, kHttp = 3, kFtp = 4;

bool readsAsNamed(const xmlctx *ctx) {
    return LpxInputDepth(ctx) == 0 && ownContexts.count(ctx) != 0;
}

int refuse(xmlctx *ctx, const lpxtext *name, const std::string &rule) {
    return LpxErrMsg(ctx, LPXERR_INPUT_REFUSED, reinterpret_cast<const char *>(name), rule.c_str());
}

// The rule an open breaks before anything is opened, or empty.
std::string refusedBefore(const xmlctx *ctx, bool network) {
    if (readsAsNamed(ctx))
        return {};
    if (rules.noExternal && LpxInputDepth(ctx) > 0)
        return "--no-external reads no external entity and no external DTD subset";
    if (network && !rules.network)
        return "the network is read only with --allow-network";
    return {};
}

// The local path of a file URL or a plain path, with its %XX escapes decoded; false for a file URL
// of another host.
bool localPath(const char *name, std::string &path) {
    std::string n = name;
    if (n.rfind("file://", 0) == 0) {
        size_t slash = n.find('/', 7);
        std::string host = n.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
        if (slash == std::string::npos || (!host.empty() && host != "localhost"))
            return false;
        n = n.substr(slash);
    } else if (n.rfind("file:", 0) == 0) {
        n = n.substr(5);
    }
    path.clear();
    for (size_t i = 0; i < n.size(); ++i) {
        if (n[i] == '%' && i + 2 < n.size() && std::isxdigit(static_cast<unsigned char>(n[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(n[i + 2]))) {
            path += static_cast<char>(std::stoi(n.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += n[i];
        }
    }
    return true;
}

// Files: opened without blocking, so that a named pipe without a writer or a terminal is seen for
// what it is before anything is read; read as a stream once it is known to be a regular file.
int fileOpen(xmlctx *ctx, const lpxtext *name, lpuparts *, uint32_t *size_hint, void *handle[3]) {
    const char *text = reinterpret_cast<const char *>(name);
    std::string rule = refusedBefore(ctx, false);
    if (!rule.empty())
        return refuse(ctx, name, rule);
    std::string path;
    if (!localPath(text, path))
        return refuse(ctx, name, "only local files are read, and this names another host");
    bool asNamed = readsAsNamed(ctx);
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (asNamed ? 0 : O_NONBLOCK));
    if (fd < 0)
        return LpxErrMsg(ctx, LPXERR_FILE_OPEN, path.c_str());
    if (const char *what = asNamed ? nullptr : LpxFileNotRegular(fd)) {
        ::close(fd);
        return refuse(ctx, name,
                      std::string("only regular local files are read, and this is ") + what +
                          " (no option reads it)");
    }
    if (!asNamed)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return LpxErrMsg(ctx, LPXERR_FILE_OPEN, path.c_str());
    }
    struct stat st {};
    *size_hint = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 0xFFFFFFFF
                     ? static_cast<uint32_t>(st.st_size)
                     : 0;
    handle[0] = f;
    return 0;
}

void fileClose(xmlctx *, void *handle[3]) {
    if (handle[0])
        std::fclose(static_cast<FILE *>(handle[0]));
    handle[0] = nullptr;
}

int fileRead(xmlctx *ctx, const lpxtext *name, void *handle[3], uint8_t *buffer, uint32_t room, uint32_t *got,
             uint8_t *end) {
    FILE *f = static_cast<FILE *>(handle[0]);
    size_t n = std::fread(buffer, 1, room, f);
    if (n == 0 && std::ferror(f))
        return LpxErrMsg(ctx, LPXERR_FILE_READ, reinterpret_cast<const char *>(name));
    *got = static_cast<uint32_t>(n);
    *end = n == 0;
    return 0;
}

// The network: the built-in methods, behind the rules.
template <uint32_t Scheme>
int netOpen(xmlctx *ctx, const lpxtext *name, lpuparts *url, uint32_t *hint, void *h[3]) {
    std::string rule = refusedBefore(ctx, true);
    if (!rule.empty())
        return refuse(ctx, name, rule);
    lpxopenfn open = nullptr;
    if (LpxBuiltInAccess(Scheme, &open, nullptr, nullptr) != 0)
        return LpxErrMsg(ctx, LPXERR_NO_ACCESS, reinterpret_cast<const char *>(name));
    return open(ctx, name, url, hint, h);
}

template <uint32_t Scheme> void install(xmlctx *ctx) {
    lpxclosefn close = nullptr;
    lpxreadfn read = nullptr;
    if (LpxBuiltInAccess(Scheme, nullptr, &close, &read) == 0)
        LpxAccess(ctx, Scheme, netOpen<Scheme>, close, read);
}

} // namespace

void setInputRules(const InputRules &r) {
    rules = r;
}

const InputRules &inputRules() {
    return rules;
}

void applyInputRules(xmlctx *ctx, bool own) {
    if (!ctx)
        return;
    if (own)
        ownContexts.insert(ctx);
    LpxAccess(ctx, kFile, fileOpen, fileClose, fileRead);
    install<kHttp>(ctx);
    install<kFtp>(ctx);
}

uint32_t inputFlags() {
    return rules.network ? LPX_PARSE_EXTERNAL : 0;
}

} // namespace xmltools
