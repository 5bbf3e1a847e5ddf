// The source documents of a run: the principal one, the stylesheet modules as document('') sees
// them, and the documents document() reads, each once per run under the access policy, numbered so
// that the nodes of a document read later follow every node read before.
#include "xml/xslt/xsl/lpxxsllib.h"

#include "quillxml/lpxerr.h"

#include "quillcore.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/parser/input/lpxnetint.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

namespace quillxml::xslt {

namespace fs = std::filesystem;
using namespace quillxml::xpath;

namespace {

// The scheme of a URI reference in lower case, or empty for a reference without one.
std::string schemeOf(const std::string &ref) {
    size_t colon = ref.find(':');
    if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(ref[0])))
        return {};
    std::string s;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char ch = static_cast<unsigned char>(ref[i]);
        if (!std::isalnum(ch) && ch != '+' && ch != '-' && ch != '.')
            return {};
        s += static_cast<char>(std::tolower(ch));
    }
    return s;
}

bool networkScheme(const std::string &s) {
    return s == "http" || s == "https" || s == "ftp";
}

// The native path of a file URL or a path; empty when it names none (another host, a bad escape).
std::string filePath(const std::string &url) {
    char path[LPU_BUFSIZE];
    return LpxFilePath(nullptr, url.c_str(), nullptr, path, sizeof path) == 0 ? path : std::string();
}

// The native path of the local file the reference r (ref, as document() was given it, without its
// fragment) names, its escapes decoded as the parser decodes every file name: refused when it names
// a file of another host, and when an escape decodes to what no file name holds.
std::string localFile(const std::string &ref, const std::string &r) {
    char path[LPU_BUFSIZE];
    int err = LpxFilePath(nullptr, r.c_str(), nullptr, path, sizeof path);
    if (err == 1)
        fail(ErrRefused,
             "document(\"" + ref +
                 "\"): a file of another host; by the document access policy only local files are "
                 "read");
    if (err == LPXERR_FILE_NAME)
        fail(LPXERR_FILE_NAME, "document(\"" + ref + "\")");
    if (err)
        fail(ErrDocument, "document(\"" + ref + "\"): no file name can be made of it");
    return path;
}

// The absolute, normalised form of a path; symbolic links are followed where the path exists, so
// that a link cannot lead out of an allowed folder unseen.
std::string realPath(const std::string &p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec)
        r = fs::absolute(p).lexically_normal();
    return r.string();
}

bool inside(const std::string &path, const std::string &folder) {
    if (folder.empty())
        return false;
    std::string f = folder.back() == '/' ? folder : folder + "/";
    return path.compare(0, f.size(), f) == 0;
}

xmlnode *topOf(xmlnode *n) {
    while (xmlnode *p = parentOf(n))
        n = p;
    return n;
}

// The file or URL a node was read from: the input its record names (the document's, or that of the
// external entity the node stands in), else its document element's; empty for nodes made through the
// DOM or read from a buffer.
std::string readFrom(xmlnode *n) {
    if (n && xpath::typeOf(n) == LPX_DOCUMENT_NODE)
        if (xmlnode *e = LpxGetDocumentElement(n->ctx); e && topOf(e) == n)
            n = e;
    for (; n; n = parentOf(n))
        if (n->loc && n->loc->name)
            return text(n->loc->name);
    return {};
}

std::string folderOf(const std::string &file) {
    std::string r = realPath(file.empty() ? "." : file);
    return file.empty() ? r : fs::path(r).parent_path().string();
}

// A document read over the network is bounded like a file, by the bytes it takes: the method that
// reads it (the caller's for the scheme, or the built-in one) is wrapped for the length of the
// parse, counting what it hands over and stopping past the bound, which no length the server
// announces or leaves out can lift. One parse runs at a time on a thread, so the count is the
// thread's.
struct NetworkRead {
    lpxaccess inner{};
    uint64_t limit = 0, read = 0;
    bool over = false;
};
thread_local NetworkRead *networkRead = nullptr;

int boundedOpen(xmlctx *ctx, const lpxtext *name, lpuparts *url, uint32_t *hint, void *handle[3]) {
    return networkRead->inner.open(ctx, name, url, hint, handle);
}

void boundedClose(xmlctx *ctx, void *handle[3]) {
    networkRead->inner.close(ctx, handle);
}

int boundedRead(xmlctx *ctx, const lpxtext *name, void *handle[3], uint8_t *buffer, uint32_t room,
                uint32_t *got, uint8_t *end) {
    NetworkRead &r = *networkRead;
    if (int err = r.inner.read(ctx, name, handle, buffer, room, got, end))
        return err;
    r.read += *got;
    if (r.read > r.limit) {
        r.over = true;
        return LPXERR_FILE_READ;
    }
    return 0;
}

// The parser's errors for a document beyond one of its bounds: a name or literal too long, elements
// nested too deep, entities that expand too far, a content model too large or nested too deep, a
// text node too long.
bool parserBound(uint32_t err) {
    return err == LPXERR_TOO_LONG || err == LPXERR_TOO_DEEP || err == LPXERR_ENTITY_LIMIT ||
           err == LPXERR_MODEL_TOO_BIG || err == LPXERR_MODEL_TOO_DEEP || err == LPXERR_TEXT_TOO_LONG;
}

} // namespace

HeldParseMessage::HeldParseMessage(xmlctx *ctx)
    : ctx_(ctx), handler_(ctx->msg_handler), handlerCtx_(ctx->msg_ctx) {
    ctx_->msg_handler = hold;
    ctx_->msg_ctx = this;
}

HeldParseMessage::~HeldParseMessage() {
    if (!done_)
        pass();
    ctx_->msg_handler = handler_;
    ctx_->msg_ctx = handlerCtx_;
}

int HeldParseMessage::hold(void *self, const char *text, int number) {
    auto *h = static_cast<HeldParseMessage *>(self);
    h->pass();
    // A warning (the validity messages, 100 to 199) does not end the parse: it goes on at once, with
    // the place a context without a handler writes before it.
    if (number >= 100 && number < 200 && !h->ctx_->fatal_msg) {
        h->forward(number, text, true);
        return 0;
    }
    h->text_ = text;
    h->number_ = number;
    h->held_ = true;
    // The place the parse stands at, innermost input last, while the input is still open; at the
    // end of the input, the document's name and last line.
    int32_t line = 0;
    const void *name = nullptr;
    for (int depth = 0; LpxErrWhere(h->ctx_, &line, &name, depth); ++depth) {
    }
    if (!name && !h->ctx_->input_first && h->ctx_->last_input[0]) {
        name = h->ctx_->last_input;
        line = h->ctx_->last_line;
    }
    h->place_ = name ? "; at line " + std::to_string(line) + " of " + static_cast<const char *>(name) : "";
    return 0;
}

void HeldParseMessage::pass() {
    if (!held_)
        return;
    held_ = false;
    forward(number_, text_.c_str(), false);
}

void HeldParseMessage::forward(int number, const char *text, bool place) {
    // The handler the context had, or its error stream when it had none.
    ctx_->msg_handler = handler_;
    ctx_->msg_ctx = handlerCtx_;
    if (place)
        LpxErrLoc(ctx_);
    LpxErrOut(ctx_, number, text);
    ctx_->msg_handler = hold;
    ctx_->msg_ctx = this;
}

void HeldParseMessage::discard() {
    done_ = true;
    held_ = false;
}

std::string HeldParseMessage::why(uint32_t err) {
    done_ = true;
    std::string out = "error " + std::to_string(err);
    if (!held_)
        return out;
    held_ = false;
    // The text without its lead ("LPX-00202: "), whose number the line says already.
    size_t lead = text_.find(": ");
    return out + ": " + (lead == std::string::npos ? text_ : text_.substr(lead + 2)) + place_;
}

SourceDocuments::SourceDocuments(const Stylesheet &sheet, xmlctx *source, xmlnode *root,
                                 const RunOptions &opts)
    : sheet_(sheet), opts_(opts), source_(source), root_(root) {}

// The folders relative references may lead to, and the principal source under its own path, found
// when the run first looks for a document: a run that reads none asks the file system nothing.
void SourceDocuments::settle() {
    if (settled_)
        return;
    settled_ = true;
    for (const auto &[ctx, path] : sheet_.modulePaths)
        if (!path.empty() && schemeOf(path).empty())
            folders_.push_back(folderOf(path));
    if (!opts_.baseUri.empty() && schemeOf(opts_.baseUri).empty())
        folders_.push_back(folderOf(opts_.baseUri));
    std::string own = source_->base_url_set ? baseOf(root_) : readFrom(root_);
    if (schemeOf(own) == "file")
        own = filePath(own);
    if (!own.empty() && schemeOf(own).empty()) {
        std::string path = realPath(own);
        folders_.push_back(fs::path(path).parent_path().string());
        // The principal source read by its own name gives its own nodes.
        roots_[path] = root_;
    }
}

SourceDocuments::~SourceDocuments() {
    for (xmlctx *c : owned_)
        LpxTerminate(c);
}

// A node's base URI is its document's: the file or URL a loaded document was read from, a module's
// file, the base URI the caller gave the source's context, the file or URL the node itself was read
// from (its external entity's, or its document's), or else the processor's base, as a principal
// source read from a buffer is taken to sit beside the stylesheet.
std::string SourceDocuments::baseOf(xmlnode *n) const {
    const xmlctx *ctx = n ? topOf(n)->ctx : nullptr;
    if (!ctx)
        return opts_.baseUri;
    auto read = paths_.find(ctx);
    if (read != paths_.end())
        return read->second;
    auto module = sheet_.modulePaths.find(ctx);
    if (module != sheet_.modulePaths.end() && !module->second.empty())
        return module->second;
    if (ctx->base_url_set) {
        char buffer[LPU_BUFSIZE];
        if (lpucompose(&ctx->base_url, buffer))
            return buffer;
    }
    std::string input = readFrom(n);
    return input.empty() ? opts_.baseUri : input;
}

std::string SourceDocuments::styleBase(xmlnode *styleNode) const {
    if (styleNode) {
        auto it = sheet_.modulePaths.find(styleNode->ctx);
        if (it != sheet_.modulePaths.end() && !it->second.empty())
            return it->second;
    }
    return opts_.baseUri.empty() ? baseOf(styleNode) : opts_.baseUri;
}

SourceDocuments::Target SourceDocuments::resolve(const std::string &ref, const std::string &base) const {
    std::string r = ref.substr(0, ref.find('#')); // fragment identifiers are not followed
    std::string scheme = schemeOf(r);
    if (scheme == "file")
        return {realPath(localFile(ref, r)), false};
    if (networkScheme(scheme))
        return {r, true};
    if (!scheme.empty())
        fail(ErrRefused, "document(\"" + ref + "\"): the scheme " + scheme +
                             " is not one the document access policy allows");
    std::string b = base;
    std::string bs = schemeOf(b);
    if (networkScheme(bs)) {
        char bw[LPU_BUFSIZE], rw[LPU_BUFSIZE], out[LPU_BUFSIZE], text[LPU_BUFSIZE];
        lpuparts bp, rp, res;
        if (!lpuparse(b.c_str(), bw, &bp) || !lpuparse(r.c_str(), rw, &rp) ||
            !lpuresolve(&bp, &rp, &res, out) || !lpucompose(&res, text))
            fail(ErrDocument, "document(\"" + ref + "\"): cannot be resolved against " + b);
        return {text, true};
    }
    if (bs == "file")
        b = filePath(b);
    // A reference is a URI: its escapes stand for the bytes of the file's name.
    r = localFile(ref, r);
    if (!r.empty() && r[0] == '/')
        return {realPath(r), false};
    std::string dir = b.empty() ? std::string() : fs::path(b).parent_path().string();
    if (r.empty())
        return {realPath(b.empty() ? "." : b), false};
    return {realPath((dir.empty() ? fs::path(r) : fs::path(dir) / r).string()), false};
}

// Refuses what the access policy does not allow, naming the policy: a URL unless the network is
// allowed; a file outside the allowed folders, where the folders of the stylesheet's modules and
// of the source count only for references written relative.
void SourceDocuments::check(const std::string &ref, const Target &t) const {
    const AccessPolicy &p = opts_.access;
    if (t.url) {
        if (!p.network)
            fail(ErrRefused, "document(\"" + ref + "\"): " + t.key +
                                 " is on the network, which the document access policy does not allow");
        return;
    }
    bool relative = schemeOf(ref).empty() && (ref.empty() || ref[0] != '/');
    bool ok = std::any_of(p.folders.begin(), p.folders.end(),
                          [&](const std::string &f) { return inside(t.key, realPath(f)); });
    ok = ok || (relative && std::any_of(folders_.begin(), folders_.end(),
                                        [&](const std::string &f) { return inside(t.key, f); }));
    if (!ok)
        fail(ErrRefused, "document(\"" + ref + "\"): " + t.key +
                             " lies outside the folders the document access policy allows");
    // Only a regular file is a document: a named pipe would hold the run up, a device, a socket or
    // a file of /proc is none. The probe opens it without blocking and reads nothing.
    if (const char *what = LpxPathNotRegular(t.key.c_str()))
        fail(ErrRefused, "document(\"" + ref + "\"): " + t.key + " is " + what +
                             ", and the document access policy reads regular files only");
    std::error_code ec;
    uintmax_t size = fs::file_size(t.key, ec);
    if (!ec && size > p.maxBytes)
        fail(ErrTooMany, "document(\"" + ref + "\"): " + t.key + " has " + std::to_string(size) +
                             " bytes, more than the document access policy's bound of " +
                             std::to_string(p.maxBytes));
}

// Numbers a document after everything read before it and hands out its root.
xmlnode *SourceDocuments::registered(xmlctx *ctx) {
    if (!nextOrder_)
        nextOrder_ = LpxSetDocOrder(source_, 1);
    nextOrder_ = LpxSetDocOrder(ctx, nextOrder_);
    return LpxGetDocument(ctx);
}

xmlnode *SourceDocuments::load(const std::string &ref, const std::string &base) {
    // A reference met again against the same base needs no second resolution.
    std::string memo = base + '\n' + ref;
    auto again = byReference_.find(memo);
    if (again != byReference_.end())
        return again->second;
    xmlnode *root = find(ref, base);
    byReference_[memo] = root;
    return root;
}

xmlnode *SourceDocuments::find(const std::string &ref, const std::string &base) {
    settle();
    Target t = resolve(ref, base);
    auto known = roots_.find(t.key);
    if (known != roots_.end())
        return known->second;
    // A stylesheet module is read as it was parsed; document("") names the module itself.
    for (const auto &[ctx, path] : sheet_.modulePaths)
        if (!path.empty() && !t.url && realPath(path) == t.key) {
            // The module is the compiled stylesheet's, but its numbers serve document order only.
            xmlnode *root = registered(const_cast<xmlctx *>(ctx));
            roots_[t.key] = root;
            return root;
        }
    check(ref, t);
    if (owned_.size() >= opts_.access.maxDocuments)
        fail(ErrTooMany, "document(\"" + ref + "\"): more than " + std::to_string(opts_.access.maxDocuments) +
                             " documents, the document access policy's bound");
    xmlctx *ctx = LpxCloneContext(source_);
    if (!ctx)
        fail(ErrDocument, "document(\"" + ref + "\"): no context to read it in");
    owned_.push_back(ctx);
    // The nodes keep the name they were read under, so the parse reads the path that lives with
    // the context.
    const std::string &path = paths_[ctx] = t.key;
    // External entities and external DTD subsets of loaded documents are never read. A failure is
    // the one warning or error below.
    uint32_t err = 0;
    HeldParseMessage held(ctx);
    if (t.url) {
        NetworkRead bound;
        bound.limit = opts_.access.maxBytes;
        int s = schemeOf(t.key) == "ftp" ? LPU_FTP : schemeOf(t.key) == "https" ? LPU_HTTPS : LPU_HTTP;
        const lpxaccess *builtIn = quillxml::netMethod(s);
        bound.inner = ctx->access[s].open ? ctx->access[s] : builtIn ? *builtIn : lpxaccess{};
        if (bound.inner.open)
            LpxAccess(ctx, static_cast<uint32_t>(s), boundedOpen, boundedClose, boundedRead);
        NetworkRead *outer = std::exchange(networkRead, &bound);
        err = LpxURIParse(ctx, asData(path), nullptr, nullptr, nullptr, LPX_PARSE_NO_EXTERNAL);
        networkRead = outer;
        if (bound.over) {
            held.discard(); // the parse failed because the read was stopped: the bound is the reason
            fail(ErrTooMany, "document(\"" + ref + "\"): " + t.key +
                                 " has more than the document access policy's bound of " +
                                 std::to_string(opts_.access.maxBytes) + " bytes");
        }
    } else {
        err = LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, LPX_PARSE_NO_EXTERNAL);
    }
    // A document that breaks a bound of the parser is beyond the policy's bounds as much as one
    // too large: an error, never a document quietly left out.
    if (parserBound(err))
        fail(ErrTooMany, "document(\"" + ref + "\"): " + t.key + " goes beyond a bound of the parser (" +
                             held.why(err) + ")");
    // A document that cannot be read adds no node, as XSLT lets a processor recover; the warning
    // says which, and why.
    if (err || !LpxGetDocument(ctx)) {
        report(opts_.messages, "warning: document(\"" + ref + "\"): " + t.key + " cannot be read (" +
                                   held.why(err) + "); it gives no node");
        roots_[t.key] = nullptr;
        return nullptr;
    }
    xmlnode *root = registered(ctx);
    if (prepare)
        prepare(root);
    roots_[t.key] = root;
    return root;
}

std::string SourceDocuments::unparsedEntityUri(xmlnode *n, const std::string &name) const {
    xmlnode *doctype = n && n->ctx ? LpxGetDocType(n->ctx) : nullptr;
    lpxlist *entities = doctype ? LpxGetDocTypeEntities(doctype) : nullptr;
    if (!entities)
        return {};
    for (lpxlink *i = entities->first; i; i = i->next) {
        auto *e = static_cast<xmlnode *>(LpxmListObject(i));
        if (text(nameOf(e)) != name || !LpxGetEntityNotation(e))
            continue;
        std::string id = text(LpxGetEntitySysID(e));
        if (id.empty() || !schemeOf(id).empty() || id[0] == '/')
            return id;
        // A relative system identifier is resolved against the document that declares it, as the
        // document was named: relative to its folder, and absolute only when that name is.
        std::string base = baseOf(topOf(n));
        if (!schemeOf(base).empty()) {
            char bw[LPU_BUFSIZE], rw[LPU_BUFSIZE], out[LPU_BUFSIZE], resolved[LPU_BUFSIZE];
            lpuparts bp, rp, res;
            if (lpuparse(base.c_str(), bw, &bp) && lpuparse(id.c_str(), rw, &rp) &&
                lpuresolve(&bp, &rp, &res, out) && lpucompose(&res, resolved))
                return resolved;
            return id;
        }
        size_t slash = base.rfind('/');
        return slash == std::string::npos ? id : base.substr(0, slash + 1) + id;
    }
    return {};
}

} // namespace quillxml::xslt
