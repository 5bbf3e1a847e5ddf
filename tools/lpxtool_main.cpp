// lpxtool: the XML library's developer tool. "msg" prints a message of the library as a caller's
// handler receives it; "ctx" creates, clones, cleans and ends a parser context and prints its
// settings; "parse", "sax" and "canon" parse a document and print its tree, its SAX callbacks or its
// canonical form; "input" shows how a file is read: its encodings and its text as converted.
#include "quillxml/lpx.h"
#include "utf8.h"
#include "xmlcanon.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: lpxtool msg NUMBER [ARG...]\n"
                 "       lpxtool ctx [--in ENCODING] [--out ENCODING]\n"
                 "       lpxtool parse [--step N | --exact] [--out ENCODING] [--drop-space] FILE|URL\n"
                 "       lpxtool sax [--drop-space] FILE|URL\n"
                 "       lpxtool canon FILE|URL\n"
                 "       lpxtool input [--bufsize N] FILE\n");
    return 2;
}

int printMessage(void *, const char *text, int) {
    std::printf("%s\n", text);
    return 0;
}

// A whole decimal or 0x number becomes a number argument, anything else a string.
lpxarg argument(const char *text) {
    lpxarg a{};
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 0);
    if (*text && end && !*end && errno == 0) {
        a.kind = LPXARG_INT;
        a.v.i = v;
    } else {
        a.kind = LPXARG_STR;
        a.v.s = text;
    }
    return a;
}

int msgCommand(int argc, char **argv) {
    if (argc < 3)
        return usage();
    char *end = nullptr;
    long number = std::strtol(argv[2], &end, 10);
    if (!*argv[2] || *end || number < 0 || number > 99999)
        return usage();
    uint32_t err = 0;
    xmlctx *ctx = LpxInitialize(&err, nullptr, nullptr, nullptr, printMessage, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
    if (!ctx) {
        std::fprintf(stderr, "lpxtool: no context: error %u\n", err);
        return 1;
    }
    std::vector<lpxarg> args;
    for (int i = 3; i < argc; ++i)
        args.push_back(argument(argv[i]));
    LpxErrMsgV(ctx, static_cast<int>(number), args.data(), args.size());
    LpxTerminate(ctx);
    return 0;
}

const char *kindOf(const xmlctx *ctx) {
    return ctx->wide ? "UTF-16" : ctx->narrow ? "single-byte" : "multibyte";
}

void printSettings(const char *title, const xmlctx *ctx) {
    std::printf("%s\n", title);
    std::printf("  data encoding: %s (%s)\n", ctx->data_enc_name, kindOf(ctx));
    std::printf("  input encoding: %s\n", ctx->in_enc_name);
    std::printf("  language: %s\n", ctx->lang_name);
    std::printf("  message file: %s\n", ctx->msg_handle.status ? "not found" : "found");
    std::printf("  memory block size: %u\n", ctx->mem ? ctx->mem->block_size : 0);
    std::printf("  input buffer size: %u\n", ctx->buf_size);
}

int ctxCommand(int argc, char **argv) {
    const char *in = nullptr, *out = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--in") && i + 1 < argc)
            in = argv[++i];
        else if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else
            return usage();
    }
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, in, nullptr, out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
    if (!ctx) {
        std::printf("context not created: error %u\n", err);
        return 1;
    }
    printSettings("context", ctx);
    xmlctx *clone = LpxCloneContext(ctx);
    if (!clone) {
        std::printf("clone not created\n");
        LpxTerminate(ctx);
        return 1;
    }
    printSettings("clone", clone);
    std::printf("  language service shared: %s\n", clone->nls_ctx == ctx->nls_ctx ? "yes" : "no");
    LpxClean(ctx);
    std::printf("clean: %s\n", ctx->clean ? "ok" : "not clean");
    std::printf("terminate clone: %u\n", LpxTerminate(clone));
    std::printf("terminate: %u\n", LpxTerminate(ctx));
    return 0;
}

// A context for one parse: messages (with their location lines) to standard error.
xmlctx *parseContext(const char *out, const xmlsaxcb *sax, void *saxCtx) {
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, nullptr, nullptr, out, nullptr, nullptr, nullptr, nullptr, sax, saxCtx,
                                 nullptr, nullptr, nullptr);
    if (!ctx)
        std::fprintf(stderr, "lpxtool: no context: error %u\n", err);
    return ctx;
}

uint32_t parseSource(xmlctx *ctx, const char *source, uint32_t flags) {
    return LpxURIParse(ctx, reinterpret_cast<const lpxtext *>(source), nullptr, nullptr, nullptr, flags);
}

// The options of parse and sax; false on a bad command line.
struct ParseOptions {
    int step = 2;
    const char *out = "UTF8";
    uint32_t flags = 0;
    const char *source = nullptr;
};

bool parseOptions(int argc, char **argv, bool printing, ParseOptions &o) {
    for (int i = 2; i < argc; ++i) {
        if (printing && !std::strcmp(argv[i], "--step") && i + 1 < argc)
            o.step = std::atoi(argv[++i]);
        else if (printing && !std::strcmp(argv[i], "--exact"))
            o.step = LPX_PRINT_EXACT;
        else if (printing && !std::strcmp(argv[i], "--out") && i + 1 < argc)
            o.out = argv[++i];
        else if (!std::strcmp(argv[i], "--drop-space"))
            o.flags |= LPX_PARSE_DROP_SPACE;
        else if (!o.source && argv[i][0] != '-')
            o.source = argv[i];
        else
            return false;
    }
    return o.source != nullptr;
}

int parseCommand(int argc, char **argv) {
    ParseOptions o;
    if (!parseOptions(argc, argv, true, o))
        return usage();
    xmlctx *ctx = parseContext(o.out, nullptr, nullptr);
    if (!ctx)
        return 1;
    uint32_t err = parseSource(ctx, o.source, o.flags);
    if (!err) {
        LpxPrintStream(stdout, LpxGetDocument(ctx), o.step, 0);
        std::fflush(stdout);
    }
    LpxTerminate(ctx);
    return err ? 1 : 0;
}

// ---- sax: one line per callback ----

std::string quoted(const lpxtext *text, size_t n) {
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
        char c = static_cast<char>(text[i]);
        if (c == '\n')
            s += "\\n";
        else if (c == '\t')
            s += "\\t";
        else if (c == '"' || c == '\\')
            s += std::string("\\") + c;
        else
            s += c;
    }
    return s + "\"";
}

std::string quoted(const lpxtext *text) {
    return text ? quoted(text, std::strlen(reinterpret_cast<const char *>(text))) : "null";
}

const char *str(const lpxtext *t) {
    return t ? reinterpret_cast<const char *>(t) : "";
}

int saxStartDocument(void *) {
    std::printf("startDocument\n");
    return 0;
}
int saxEndDocument(void *) {
    std::printf("endDocument\n");
    return 0;
}
int saxXmlDecl(void *, const lpxtext *version, int encoding) {
    std::printf("xmlDecl %s encoding=%d\n", str(version), encoding);
    return 0;
}
int saxStartElement(void *, const lpxtext *qname, const lpxtext *local, const lpxtext *uri,
                    const lpxlist *attrs) {
    std::printf("startElement %s local=%s uri=%s\n", str(qname), str(local), uri ? str(uri) : "-");
    for (lpxlink *i = attrs ? attrs->first : nullptr; i; i = i->next) {
        auto *a = static_cast<xmlnode *>(LpxmListObject(i));
        std::printf("  attribute %s uri=%s value=%s\n", str(LpxGetNodeName(a)),
                    LpxGetNodeNamespace(a) ? str(LpxGetNodeNamespace(a)) : "-",
                    quoted(LpxGetNodeValue(a)).c_str());
    }
    return 0;
}
int saxEndElement(void *, const lpxtext *name) {
    std::printf("endElement %s\n", str(name));
    return 0;
}
int saxCharacters(void *, const lpxtext *text, size_t n) {
    std::printf("characters %s\n", quoted(text, n).c_str());
    return 0;
}
int saxWhitespace(void *, const lpxtext *text, size_t n) {
    std::printf("whitespace %s\n", quoted(text, n).c_str());
    return 0;
}
int saxPi(void *, const lpxtext *target, const lpxtext *data) {
    std::printf("processingInstruction %s %s\n", str(target), quoted(data).c_str());
    return 0;
}
int saxComment(void *, const lpxtext *text) {
    std::printf("comment %s\n", quoted(text).c_str());
    return 0;
}

int saxCommand(int argc, char **argv) {
    ParseOptions o;
    if (!parseOptions(argc, argv, false, o))
        return usage();
    xmlsaxcb cb{};
    cb.startDocument = saxStartDocument;
    cb.endDocument = saxEndDocument;
    cb.xmlDecl = saxXmlDecl;
    cb.startElementNS = saxStartElement;
    cb.endElement = saxEndElement;
    cb.characters = saxCharacters;
    cb.whitespace = saxWhitespace;
    cb.processingInstruction = saxPi;
    cb.comment = saxComment;
    xmlctx *ctx = parseContext("UTF8", &cb, nullptr);
    if (!ctx)
        return 1;
    uint32_t err = parseSource(ctx, o.source, o.flags);
    std::fflush(stdout);
    LpxTerminate(ctx);
    return err ? 1 : 0;
}

int canonCommand(int argc, char **argv) {
    if (argc != 3)
        return usage();
    xmlctx *ctx = parseContext("UTF8", nullptr, nullptr);
    if (!ctx)
        return 1;
    uint32_t err = parseSource(ctx, argv[2], 0);
    if (!err) {
        std::string form = xmlcanon::canonical(ctx);
        std::fwrite(form.data(), 1, form.size(), stdout);
        std::fflush(stdout);
    }
    LpxTerminate(ctx);
    return err ? 1 : 0;
}

// ---- input: how a file is read ----

struct InputRun {
    xmlctx *ctx = nullptr;
    const char *path = nullptr;
    std::string text; // the converted text, as UTF-8
    std::string inputEncoding;
    bool littleEndian = false;
    int chunks = 0;
    int result = 0;
};

void appendChunk(InputRun &r) {
    xmlctx *ctx = r.ctx;
    r.chunks++;
    if (ctx->narrow || ctx->utf8) {
        r.text.append(reinterpret_cast<const char *>(ctx->cur8), static_cast<size_t>(ctx->end8 - ctx->cur8));
        return;
    }
    size_t n = static_cast<size_t>(ctx->end16 - ctx->cur16);
    for (size_t i = 0, taken = 0; i < n; i += taken) {
        uint8_t seq[4];
        size_t k = quillunls::utf8Put(seq, quillunls::utf16Get(ctx->cur16 + i, n - i, taken));
        r.text.append(reinterpret_cast<const char *>(seq), k);
    }
}

void readInput(void *arg) {
    auto &r = *static_cast<InputRun *>(arg);
    r.result = LpxbufPushFile(r.ctx, r.path, nullptr, nullptr, nullptr, 0, 0);
    if (r.result)
        return;
    r.inputEncoding = r.ctx->input->enc_name;
    r.littleEndian = r.ctx->input->utf16 && r.ctx->input->le;
    do
        appendChunk(r);
    while (LpxbufNext(r.ctx));
}

int inputCommand(int argc, char **argv) {
    uint32_t bufsize = 0;
    const char *path = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--bufsize") && i + 1 < argc)
            bufsize = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (!path && argv[i][0] != '-')
            path = argv[i];
        else
            return usage();
    }
    if (!path)
        return usage();
    xmlctx *ctx = parseContext(nullptr, nullptr, nullptr);
    if (!ctx)
        return 1;
    if (bufsize)
        LpxSetBufferSize(ctx, bufsize);
    InputRun run;
    run.ctx = ctx;
    run.path = path;
    int raised = LpxRunGuarded(ctx, readInput, &run);
    LpxRunGuarded(
        ctx, [](void *c) { LpxbufCloseAll(static_cast<xmlctx *>(c)); }, ctx);
    int err = raised ? raised : run.result;
    if (!err) {
        std::printf("input encoding: %s%s\n", run.inputEncoding.c_str(),
                    run.inputEncoding == "UTF-16" ? (run.littleEndian ? " (little-endian)" : " (big-endian)")
                                                  : "");
        std::printf("data encoding: %s (%s)\n", ctx->data_enc_name, kindOf(ctx));
        std::printf("chunks: %d\n", run.chunks);
        int line = 1;
        size_t start = 0;
        while (start < run.text.size()) {
            size_t end = run.text.find('\n', start);
            size_t stop = end == std::string::npos ? run.text.size() : end;
            std::printf("%4d  %.*s\n", line++, static_cast<int>(stop - start), run.text.c_str() + start);
            start = stop + 1;
        }
    }
    LpxTerminate(ctx);
    return err ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    std::string command = argv[1];
    if (command == "msg")
        return msgCommand(argc, argv);
    if (command == "ctx")
        return ctxCommand(argc, argv);
    if (command == "parse")
        return parseCommand(argc, argv);
    if (command == "sax")
        return saxCommand(argc, argv);
    if (command == "canon")
        return canonCommand(argc, argv);
    if (command == "input")
        return inputCommand(argc, argv);
    return usage();
}
