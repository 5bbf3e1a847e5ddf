// The XML tools' rules for what their documents lead them to read (see XmlInputRules.h).
#include "XmlInputRules.h"

#include "quillxml/lpxerr.h"
#include "quillxml/lpxparse.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xmltools {

namespace {

InputRules rules;
std::set<const xmlctx *> ownContexts;
bool namedPending = false; // a NamedDocument waits for its document to be opened

// The schemes the rules cover: files, and the network's built-in methods.
constexpr uint32_t kFile = 2, kHttp = 3, kFtp = 4;

// Whether what ctx opens now is a document of the command line, read as named: a document (not an
// entity or a subset it names) that the tool parses in a context of its own, or the first one a
// library opens for the tool while a NamedDocument waits (which takes it).
bool openedAsNamed(const xmlctx *ctx) {
    if (LpxInputDepth(ctx) != 0)
        return false;
    return ownContexts.count(ctx) != 0 || std::exchange(namedPending, false);
}

int refuse(xmlctx *ctx, const lpxtext *name, const std::string &rule) {
    return LpxErrMsg(ctx, LPXERR_INPUT_REFUSED, reinterpret_cast<const char *>(name), rule.c_str());
}

// The rule a file that is not regular breaks.
std::string notRegular(const char *what) {
    return std::string("only regular local files are read, and this is ") + what + " (no option reads it)";
}

// The rule an open breaks before anything is opened, or empty.
std::string refusedBefore(const xmlctx *ctx, bool asNamed, bool network) {
    if (asNamed)
        return {};
    if (rules.noExternal && LpxInputDepth(ctx) > 0)
        return "--no-external reads no external entity and no external DTD subset";
    if (network && !rules.network)
        return "the network is read only with --allow-network";
    return {};
}

// Files: opened without blocking, so that a named pipe without a writer or a terminal is seen for
// what it is before anything is read; read as a stream once it is known to be a regular file.
int fileOpen(xmlctx *ctx, const lpxtext *name, lpuparts *url, uint32_t *size_hint, void *handle[3]) {
    const char *text = reinterpret_cast<const char *>(name);
    bool asNamed = openedAsNamed(ctx);
    std::string rule = refusedBefore(ctx, asNamed, false);
    if (!rule.empty())
        return refuse(ctx, name, rule);
    // A URL names its file through the library's reading of it (escapes decoded once); an input
    // pushed as a file is named by its path as it stands.
    char decoded[LPU_BUFSIZE];
    const char *path = text;
    if (url) {
        int err = LpxFilePath(ctx, text, nullptr, decoded, sizeof decoded);
        if (err == 1)
            return refuse(ctx, name, "only local files are read, and this names another host");
        if (err)
            return err;
        path = decoded;
    }
    int fd = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | (asNamed ? 0 : O_NONBLOCK));
    if (fd < 0) {
        // A socket cannot be opened at all: it is refused as what it is.
        const char *what = asNamed ? nullptr : LpxPathNotRegular(path);
        if (what)
            return refuse(ctx, name, notRegular(what));
        return LpxErrMsg(ctx, LPXERR_FILE_OPEN, path);
    }
    if (const char *what = asNamed ? nullptr : LpxFileNotRegular(fd)) {
        ::close(fd);
        return refuse(ctx, name, notRegular(what));
    }
    if (!asNamed)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return LpxErrMsg(ctx, LPXERR_FILE_OPEN, path);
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
    std::string rule = refusedBefore(ctx, openedAsNamed(ctx), true);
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

NamedDocument::NamedDocument(const char *name) {
    std::string scheme;
    for (const char *c = name; c && *c && *c != ':' && *c != '/'; ++c)
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    network_ =
        name && name[scheme.size()] == ':' && (scheme == "http" || scheme == "https" || scheme == "ftp");
    namedPending = true;
}

NamedDocument::~NamedDocument() {
    namedPending = false;
}

uint32_t inputFlags() {
    return rules.network ? LPX_PARSE_EXTERNAL : 0;
}

} // namespace xmltools
