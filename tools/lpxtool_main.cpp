// lpxtool: the XML library's developer tool. "msg" prints a message of the library as a caller's
// handler receives it; "ctx" creates, clones, cleans and ends a parser context and prints its
// settings; "parse", "sax" and "canon" parse a document and print its tree, its SAX callbacks or its
// canonical form; "input" shows how a file is read: its encodings and its text as converted; "iter"
// walks a document with the function-table iterator; "xpath" evaluates an XPath expression over a
// document; "xsl" transforms a document by a stylesheet and writes the result as xsl:output says
// (or prints its tree, or its SAX events).
#include "quillxml/lpx.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxxp.h"
#include "quillxml/lpxxsl.h"
#include "quillxml/vltdom.h"
#include "utf8.h"
#include "xmlcanon.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: lpxtool msg NUMBER [ARG...]\n"
                 "       lpxtool ctx [--in ENCODING] [--out ENCODING]\n"
                 "       lpxtool parse [-v | -V] [--step N | --exact] [--out ENCODING] [--drop-space]\n"
                 "                     [--no-external | --external] FILE|URL\n"
                 "       lpxtool sax [-v | -V] [--drop-space] [--no-external | --external] FILE|URL\n"
                 "       lpxtool canon [-v] [--notations] [--no-external | --external] FILE|URL\n"
                 "       lpxtool input [--bufsize N] FILE\n"
                 "       lpxtool iter [--mask MASK] [--back] FILE|URL\n"
                 "       lpxtool xpath [--utf16] FILE|URL EXPR [CONTEXT-EXPR]\n"
                 "       lpxtool xsl [--dom | --sax] [--encoding NAME] [--param NAME=XPATH]\n"
                 "                   [--string-param NAME=TEXT] [--allow-network] [--allow-files DIR]...\n"
                 "                   [--no-external]\n"
                 "                   STYLE.xsl IN.xml\n");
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

lpxsettings settingsOf(xmlctx *ctx) {
    lpxsettings s{};
    LpxGetSettings(ctx, &s);
    return s;
}

const char *kindOf(const lpxsettings &s) {
    return s.data_kind == LPX_DATA_UTF16         ? "UTF-16"
           : s.data_kind == LPX_DATA_SINGLE_BYTE ? "single-byte"
                                                 : "multibyte";
}

void printSettings(const char *title, xmlctx *ctx) {
    lpxsettings s = settingsOf(ctx);
    std::printf("%s\n", title);
    std::printf("  data encoding: %s (%s)\n", s.data_encoding, kindOf(s));
    std::printf("  input encoding: %s\n", s.input_encoding);
    std::printf("  language: %s\n", s.language);
    std::printf("  message file: %s\n", s.message_file ? "found" : "not found");
    std::printf("  memory block size: %u\n", s.memory_block_size);
    std::printf("  input buffer size: %u\n", s.input_buffer_size);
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
    std::printf("  language service shared: %s\n",
                settingsOf(clone).language_service == settingsOf(ctx).language_service ? "yes" : "no");
    LpxClean(ctx);
    std::printf("clean: %s\n", settingsOf(ctx).clean ? "ok" : "not clean");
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

// The options of parse, sax and canon; false on a bad command line.
struct ParseOptions {
    int step = 2;
    const char *out = "UTF8";
    uint32_t flags = 0;
    bool notations = false;
    const char *source = nullptr;
};

enum class Command { Parse, Sax, Canon };

bool parseOptions(int argc, char **argv, Command command, ParseOptions &o) {
    bool printing = command == Command::Parse;
    for (int i = 2; i < argc; ++i) {
        if (command == Command::Canon && !std::strcmp(argv[i], "--notations"))
            o.notations = true;
        else if (!std::strcmp(argv[i], "--no-external"))
            o.flags |= LPX_PARSE_NO_EXTERNAL;
        else if (!std::strcmp(argv[i], "--external"))
            o.flags |= LPX_PARSE_EXTERNAL;
        else if (command != Command::Canon && !std::strcmp(argv[i], "--drop-space"))
            o.flags |= LPX_PARSE_DROP_SPACE;
        else if (command != Command::Canon && !std::strcmp(argv[i], "-V"))
            o.flags |= LPX_PARSE_VALIDATE | LPX_PARSE_STOP_ON_WARNING;
        else if (printing && !std::strcmp(argv[i], "--step") && i + 1 < argc)
            o.step = std::atoi(argv[++i]);
        else if (printing && !std::strcmp(argv[i], "--exact"))
            o.step = LPX_PRINT_EXACT;
        else if (printing && !std::strcmp(argv[i], "--out") && i + 1 < argc)
            o.out = argv[++i];
        else if (!std::strcmp(argv[i], "-v"))
            o.flags |= LPX_PARSE_VALIDATE;
        else if (!o.source && argv[i][0] != '-')
            o.source = argv[i];
        else
            return false;
    }
    // Both external-entity flags at once contradict each other.
    bool both = (o.flags & LPX_PARSE_NO_EXTERNAL) && (o.flags & LPX_PARSE_EXTERNAL);
    return o.source != nullptr && !both;
}

int parseCommand(int argc, char **argv) {
    ParseOptions o;
    if (!parseOptions(argc, argv, Command::Parse, o))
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

// Writes the text in double quotes to standard output, line feeds, tabs, quotes and backslashes
// escaped, in runs between them: a text of many megabytes is not built again as a string.
void putQuoted(const lpxtext *text, size_t n) {
    const char *s = reinterpret_cast<const char *>(text);
    std::fputc('"', stdout);
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        const char *escape = c == '\n'   ? "\\n"
                             : c == '\t' ? "\\t"
                             : c == '"'  ? "\\\""
                             : c == '\\' ? "\\\\"
                                         : nullptr;
        if (!escape)
            continue;
        std::fwrite(s + from, 1, i - from, stdout);
        std::fputs(escape, stdout);
        from = i + 1;
    }
    std::fwrite(s + from, 1, n - from, stdout);
    std::fputc('"', stdout);
}

void putQuoted(const lpxtext *text) {
    if (text)
        putQuoted(text, std::strlen(reinterpret_cast<const char *>(text)));
    else
        std::fputs("null", stdout);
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
        std::printf("  attribute %s uri=%s value=", str(LpxGetNodeName(a)),
                    LpxGetNodeNamespace(a) ? str(LpxGetNodeNamespace(a)) : "-");
        putQuoted(LpxGetNodeValue(a));
        std::fputc('\n', stdout);
    }
    return 0;
}
int saxEndElement(void *, const lpxtext *name) {
    std::printf("endElement %s\n", str(name));
    return 0;
}
int saxCharacters(void *, const lpxtext *text, size_t n) {
    std::fputs("characters ", stdout);
    putQuoted(text, n);
    std::fputc('\n', stdout);
    return 0;
}
int saxWhitespace(void *, const lpxtext *text, size_t n) {
    std::fputs("whitespace ", stdout);
    putQuoted(text, n);
    std::fputc('\n', stdout);
    return 0;
}
int saxPi(void *, const lpxtext *target, const lpxtext *data) {
    std::printf("processingInstruction %s ", str(target));
    putQuoted(data);
    std::fputc('\n', stdout);
    return 0;
}
int saxComment(void *, const lpxtext *text) {
    std::fputs("comment ", stdout);
    putQuoted(text);
    std::fputc('\n', stdout);
    return 0;
}

// The callbacks that print one line each, for sax and for xsl --sax.
xmlsaxcb saxPrinter() {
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
    return cb;
}

int saxCommand(int argc, char **argv) {
    ParseOptions o;
    if (!parseOptions(argc, argv, Command::Sax, o))
        return usage();
    xmlsaxcb cb = saxPrinter();
    xmlctx *ctx = parseContext("UTF8", &cb, nullptr);
    if (!ctx)
        return 1;
    uint32_t err = parseSource(ctx, o.source, o.flags);
    std::fflush(stdout);
    LpxTerminate(ctx);
    return err ? 1 : 0;
}

// With -v the external subset is read (and validity is reported), so that defaulted attributes
// and the notations of the second form (--notations) are there.
int canonCommand(int argc, char **argv) {
    ParseOptions o;
    if (!parseOptions(argc, argv, Command::Canon, o))
        return usage();
    xmlctx *ctx = parseContext("UTF8", nullptr, nullptr);
    if (!ctx)
        return 1;
    uint32_t err = parseSource(ctx, o.source, o.flags);
    if (!err) {
        std::string form = xmlcanon::canonical(ctx, o.notations);
        std::fwrite(form.data(), 1, form.size(), stdout);
        std::fflush(stdout);
    }
    LpxTerminate(ctx);
    return err ? 1 : 0;
}

// ---- input: how a file is read ----

struct InputRun {
    std::string text; // the converted text, as UTF-8
    int chunks = 0;
};

void appendChunk(void *arg, const void *text, size_t units, int wide) {
    auto &r = *static_cast<InputRun *>(arg);
    r.chunks++;
    if (!wide) {
        r.text.append(static_cast<const char *>(text), units);
        return;
    }
    const auto *text16 = static_cast<const lxuchar *>(text);
    for (size_t i = 0, taken = 0; i < units; i += taken) {
        uint8_t seq[4];
        size_t k = quillunls::utf8Put(seq, quillunls::utf16Get(text16 + i, units - i, taken));
        r.text.append(reinterpret_cast<const char *>(seq), k);
    }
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
    char encoding[100] = "";
    int littleEndian = 0;
    int err = LpxReadFile(ctx, path, appendChunk, &run, encoding, sizeof encoding, &littleEndian);
    if (!err) {
        std::string inputEncoding = encoding;
        std::printf("input encoding: %s%s\n", inputEncoding.c_str(),
                    inputEncoding == "UTF-16" ? (littleEndian ? " (little-endian)" : " (big-endian)") : "");
        lpxsettings settings = settingsOf(ctx);
        std::printf("data encoding: %s (%s)\n", settings.data_encoding, kindOf(settings));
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

// ---- iter: the function-table iterator ----

// One line per node the iterator yields: its type number, its name and, for nodes with a value,
// the value quoted.
int iterCommand(int argc, char **argv) {
    uint32_t mask = VLTDOM_SHOW_ALL;
    bool back = false;
    const char *source = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--mask") && i + 1 < argc) {
            char *end = nullptr;
            errno = 0;
            unsigned long m = std::strtoul(argv[++i], &end, 0);
            if (!*argv[i] || *end || errno || m > 0xFFFFFFFFul)
                return usage();
            mask = static_cast<uint32_t>(m);
        } else if (!std::strcmp(argv[i], "--back")) {
            back = true;
        } else if (!source && argv[i][0] != '-') {
            source = argv[i];
        } else {
            return usage();
        }
    }
    if (!source)
        return usage();
    xmlctx *ctx = parseContext("UTF8", nullptr, nullptr);
    if (!ctx)
        return 1;
    vltdomdoc handle;
    VltDomInitDomDoc(&handle, LpxGetImplementation(ctx));
    uint32_t err = VltDomParseURI(&handle, reinterpret_cast<const lpxtext *>(source), nullptr, 0);
    if (!err) {
        lpxiter *it = VltDomIterCreate(&handle, nullptr, handle.document, mask, nullptr, 0);
        if (!it)
            std::printf("no iterator for mask 0x%X\n", mask);
        while (xmlnode *n =
                   it ? (back ? VltDomIterPrev(&handle, it) : VltDomIterNext(&handle, it)) : nullptr) {
            std::printf("%u %s", LpxGetNodeType(n), str(LpxGetNodeName(n)));
            if (const lpxtext *v = LpxGetNodeValue(n)) {
                std::fputc(' ', stdout);
                putQuoted(v);
            }
            std::printf("\n");
        }
    }
    LpxTerminate(ctx);
    return err ? 1 : 0;
}

// ---- xpath ----

// The last message the library reported, with its number.
struct LastMessage {
    int number = 0;
    std::string text;
    static int handler(void *self, const char *text, int number) {
        auto *m = static_cast<LastMessage *>(self);
        m->number = number;
        m->text = text;
        return 0;
    }
};

// Texts of a wide context are UTF-16 units; the tool reads and writes UTF-8.
std::string toWide(const char *utf8) {
    std::string out;
    auto put = [&](uint32_t u) {
        lxuchar unit = static_cast<lxuchar>(u);
        out.append(reinterpret_cast<const char *>(&unit), 2);
    };
    auto *p = reinterpret_cast<const uint8_t *>(utf8);
    size_t n = std::strlen(utf8);
    for (size_t i = 0; i < n;) {
        uint32_t cp = 0xFFFD;
        int len = quillunls::utf8Get(p + i, n - i, cp);
        if (len <= 0) {
            cp = 0xFFFD;
            len = 1;
        }
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
        i += static_cast<size_t>(len);
    }
    out.push_back('\0');
    return out;
}

std::string fromData(bool wide, const lpxtext *text) {
    if (!text)
        return {};
    if (!wide)
        return reinterpret_cast<const char *>(text);
    auto *u = reinterpret_cast<const lxuchar *>(text);
    size_t n = 0;
    while (u[n])
        ++n;
    std::string out;
    uint8_t buf[4];
    for (size_t i = 0; i < n;) {
        size_t taken = 1;
        uint32_t cp = quillunls::utf16Get(u + i, n - i, taken);
        out.append(reinterpret_cast<char *>(buf),
                   quillunls::utf8Put(buf, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp));
        i += taken;
    }
    return out;
}

// A node as XPath names it: the qualified name, or #text, #comment, the target, "/".
std::string nodeName(bool wide, xmlnode *n) {
    switch (LpxGetNodeType(n)) {
    case LPX_ELEMENT_NODE:
        return fromData(wide, LpxGetNodeName(n));
    case LPX_ATTRIBUTE_NODE:
        return std::string("@").append(fromData(wide, LpxGetNodeName(n)));
    case LPX_TEXT_NODE:
    case LPX_CDATA_NODE:
        return "#text";
    case LPX_COMMENT_NODE:
        return "#comment";
    case LPX_PI_NODE:
        return std::string("?").append(fromData(wide, LpxGetNodeName(n)));
    case LPX_DOCUMENT_NODE:
        return "/";
    default:
        return "#node";
    }
}

// The XPath string value of a node: the text below an element or the root, else the node's value.
std::string stringValue(bool wide, xmlnode *n) {
    uint32_t type = LpxGetNodeType(n);
    if (type == LPX_PI_NODE)
        return fromData(wide, LpxGetPIData(n));
    if (type != LPX_ELEMENT_NODE && type != LPX_DOCUMENT_NODE && type != LPX_FRAGMENT_NODE)
        return fromData(wide, LpxGetNodeValue(n));
    std::string out;
    xmlnode *x = LpxGetFirstChild(n);
    while (x) {
        uint32_t t = LpxGetNodeType(x);
        if (t == LPX_TEXT_NODE || t == LPX_CDATA_NODE)
            out += fromData(wide, LpxGetNodeValue(x));
        if (xmlnode *down = LpxGetFirstChild(x)) {
            x = down;
            continue;
        }
        while (x != n && !LpxGetNextSibling(x))
            x = LpxGetParentNode(x);
        x = x == n ? nullptr : LpxGetNextSibling(x);
    }
    return out;
}

// Parses and evaluates text on xp; prints the error and gives null when either fails.
xpobj *evaluate(lpxxpctx *xp, bool wide, const char *text, LastMessage &last) {
    std::string expr = wide ? toWide(text) : std::string(text);
    xpexpr *tree = LpxParseXPathExpr(xp, reinterpret_cast<const lpxtext *>(expr.c_str()), nullptr);
    xpobj *o = tree ? LpxEvalXPathExpr(xp, tree, nullptr) : nullptr;
    if (!o)
        std::printf("error %d: %s\n", last.number, last.text.c_str());
    return o;
}

int xpathCommand(int argc, char **argv) {
    bool wide = false;
    int i = 2;
    if (i < argc && !std::strcmp(argv[i], "--utf16")) {
        wide = true;
        ++i;
    }
    if (argc - i < 2 || argc - i > 3)
        return usage();
    const char *source = argv[i], *expr = argv[i + 1], *contextExpr = argc - i == 3 ? argv[i + 2] : nullptr;
    LastMessage last;
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, nullptr, nullptr, wide ? "UTF-16" : "UTF8", nullptr, nullptr,
                                 LastMessage::handler, &last, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!ctx) {
        std::fprintf(stderr, "lpxtool: no context: error %u\n", err);
        return 1;
    }
    int rc = 1;
    err = parseSource(ctx, source, 0);
    lpxxpctx *xp = nullptr;
    if (err) {
        std::printf("error %u: %s\n", err, last.text.c_str());
    } else {
        xmlnode *root = LpxGetDocument(ctx);
        xmlnode *nsnode = LpxGetDocumentElement(ctx);
        xp = LpxMakeXPathCtx(ctx, nsnode, root, nullptr, 0, nullptr);
        std::vector<xmlnode *> list;
        if (xp && contextExpr) {
            // The context expression's nodes become the context list, the first the context node.
            xpobj *o = evaluate(xp, wide, contextExpr, last);
            if (o && xpgetxpobjtyp(o) == XPOBJ_TYPE_NDSET)
                for (lpxndsetelem *e = xpgetfirstnsetelem(xpgetnsetval(o)); e; e = xpgetnextnsetelem(e))
                    list.push_back(xpgetnsetelemnode(e));
            LpxFreeXPathCtx(xp);
            xp = nullptr;
            if (o && list.empty())
                std::printf("error: the context expression selects no nodes\n");
            if (!list.empty())
                xp = LpxMakeXPathCtx(ctx, nsnode, list.front(), nullptr, static_cast<uint32_t>(list.size()),
                                     list.data());
        }
        if (xp) {
            if (xpobj *o = evaluate(xp, wide, expr, last)) {
                rc = 0;
                switch (xpgetxpobjtyp(o)) {
                case XPOBJ_TYPE_BOOL:
                    std::printf("boolean %s\n", xpgetbooleanval(o) ? "true" : "false");
                    break;
                case XPOBJ_TYPE_NUM: {
                    // The shortest digits that read back as the same number.
                    double d = xpgetnumval(o);
                    char buf[64] = "NaN";
                    if (std::isinf(d))
                        std::strcpy(buf, d > 0 ? "Infinity" : "-Infinity");
                    else if (!std::isnan(d))
                        *std::to_chars(buf, buf + sizeof buf - 1, d).ptr = '\0';
                    std::printf("number %s\n", buf);
                    break;
                }
                case XPOBJ_TYPE_STR:
                    std::fputs("string ", stdout);
                    putQuoted(reinterpret_cast<const lpxtext *>(fromData(wide, xpgetstrval(o)).c_str()));
                    std::fputc('\n', stdout);
                    break;
                case XPOBJ_TYPE_NDSET: {
                    xpnset *set = xpgetnsetval(o);
                    std::printf("nodeset %u\n", set ? set->count : 0u);
                    uint32_t pos = 0;
                    for (lpxndsetelem *e = xpgetfirstnsetelem(set); e; e = xpgetnextnsetelem(e)) {
                        xmlnode *n = xpgetnsetelemnode(e);
                        std::printf("%u %s ", ++pos, nodeName(wide, n).c_str());
                        putQuoted(reinterpret_cast<const lpxtext *>(stringValue(wide, n).c_str()));
                        std::fputc('\n', stdout);
                    }
                    break;
                }
                default:
                    std::printf("fragment\n");
                }
            }
        }
    }
    LpxFreeXPathCtx(xp);
    LpxTerminate(ctx);
    return rc;
}

// ---- xsl ----

// The stream output of xsl: the result's bytes go to standard output as they are written; the
// last one is kept, so that a result can be ended with a line feed.
struct StdoutStream {
    xmlostream stream{nullptr, write, nullptr};
    int last = -1;
    static int write(xmlostream *s, size_t count, const uint8_t *bytes, void *, void *) {
        if (count)
            reinterpret_cast<StdoutStream *>(s)->last = bytes[count - 1];
        return std::fwrite(bytes, 1, count, stdout) == count ? 0 : 1;
    }
};

// Whether the result is written as text: the method the last xsl:output of the principal
// stylesheet names (an xml or html result ends with a line feed, as other XSLT tools end it; a text
// result is written as the stylesheet makes it).
bool textMethod(xmlctx *style) {
    lpxxpctx *xp =
        LpxMakeXPathCtx(style, LpxGetDocumentElement(style), LpxGetDocument(style), nullptr, 0, nullptr);
    if (!xp)
        return false;
    uint32_t err = 0;
    bool text = false;
    xpexpr *e =
        LpxParseXPathExpr(xp,
                          reinterpret_cast<const lpxtext *>(
                              "string(/*/*[local-name() = 'output' and namespace-uri() = "
                              "'http://www.w3.org/1999/XSL/Transform'][@method][last()]/@method) = 'text'"),
                          &err);
    if (xpobj *o = e ? LpxEvalXPathExpr(xp, e, &err) : nullptr)
        text = xpgetbooleanval(o) != 0;
    LpxFreeXPathCtx(xp);
    return text;
}

// What the external entities and external subsets of the stylesheet and the source may read: as
// document() may, files under the folder of the stylesheet, of the source or of an --allow-files
// folder; nothing with --no-external. The network is read only with --allow-network (the parse flag
// that lets it). The policy is the tool's for its one run.
struct EntityPolicy {
    bool none = false;
    std::vector<std::string> folders;   // absolute, normalised, each ending in "/"
    std::vector<std::string> documents; // the stylesheet and the source themselves
};
EntityPolicy entityPolicy;

std::string absolutePath(const std::string &path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? std::filesystem::absolute(path).lexically_normal().string() : p.string();
}

std::string folderPath(const std::string &file, bool isFolder) {
    std::string f =
        isFolder ? absolutePath(file) : std::filesystem::path(absolutePath(file)).parent_path().string();
    return f.empty() || f.back() != '/' ? f + "/" : f;
}

// The local path a file URL or plain path names, with its %XX escapes decoded.
std::string localPath(const char *name) {
    std::string n = name;
    if (n.rfind("file://", 0) == 0) {
        size_t slash = n.find('/', 7);
        n = slash == std::string::npos ? std::string() : n.substr(slash);
    } else if (n.rfind("file:", 0) == 0) {
        n = n.substr(5);
    }
    std::string out;
    for (size_t i = 0; i < n.size(); ++i) {
        if (n[i] == '%' && i + 2 < n.size() && std::isxdigit(static_cast<unsigned char>(n[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(n[i + 2]))) {
            out += static_cast<char>(std::stoi(n.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += n[i];
        }
    }
    return out;
}

int policyOpen(xmlctx *ctx, const lpxtext *name, lpuparts *, uint32_t *, void *handle[3]) {
    const char *text = reinterpret_cast<const char *>(name);
    std::string path = absolutePath(localPath(text));
    bool document = std::find(entityPolicy.documents.begin(), entityPolicy.documents.end(), path) !=
                    entityPolicy.documents.end();
    bool inside = std::any_of(entityPolicy.folders.begin(), entityPolicy.folders.end(),
                              [&](const std::string &f) { return path.compare(0, f.size(), f) == 0; });
    if (!document && (entityPolicy.none || !inside))
        return LpxErrMsg(ctx, LPXERR_EXTERNAL_REFUSED, quillxml::DataText{name});
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return LpxErrMsg(ctx, LPXERR_FILE_OPEN, text);
    handle[0] = f;
    return 0;
}

void policyClose(xmlctx *, void *handle[3]) {
    if (handle[0])
        std::fclose(static_cast<FILE *>(handle[0]));
    handle[0] = nullptr;
}

int policyRead(xmlctx *ctx, const lpxtext *name, void *handle[3], uint8_t *buffer, uint32_t room,
               uint32_t *got, uint8_t *end) {
    FILE *f = static_cast<FILE *>(handle[0]);
    size_t n = std::fread(buffer, 1, room, f);
    if (n == 0 && std::ferror(f))
        return LpxErrMsg(ctx, LPXERR_FILE_READ, reinterpret_cast<const char *>(name));
    *got = static_cast<uint32_t>(n);
    *end = n == 0;
    return 0;
}

// Parses a stylesheet or a source (a file; a URL is read as parse reads it) with its external
// entities under the policy: the files beside either document or in the folders allowed.
uint32_t parseUnderPolicy(xmlctx *ctx, const char *document, const char *other,
                          const std::vector<std::string> &folders, bool network) {
    if (!std::strstr(document, "://")) {
        entityPolicy.documents = {absolutePath(document)};
        entityPolicy.folders = {folderPath(document, false)};
        if (!std::strstr(other, "://"))
            entityPolicy.folders.push_back(folderPath(other, false));
        for (const std::string &f : folders)
            entityPolicy.folders.push_back(folderPath(f, true));
        LpxAccess(ctx, 2, policyOpen, policyClose, policyRead); // file
    }
    uint32_t flags = entityPolicy.none ? LPX_PARSE_NO_EXTERNAL : network ? LPX_PARSE_EXTERNAL : 0;
    return parseSource(ctx, document, flags | LPX_PARSE_READ_SUBSET);
}

int xslCommand(int argc, char **argv) {
    enum class Output { Stream, Dom, Sax } output = Output::Stream;
    const char *encoding = nullptr;
    std::vector<std::string> names, values, folders;
    std::vector<bool> asText; // --string-param: the value is a text, not an expression
    bool network = false;
    int i = 2;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string opt = argv[i];
        if (opt == "--dom" || opt == "--sax") {
            output = opt == "--dom" ? Output::Dom : Output::Sax;
            continue;
        }
        // What document() may read beyond the files beside the stylesheet and the source.
        if (opt == "--allow-network") {
            network = true;
            continue;
        }
        if (opt == "--no-external") {
            entityPolicy.none = true;
            continue;
        }
        if (opt == "--allow-files" && i + 1 < argc) {
            folders.push_back(argv[++i]);
            continue;
        }
        if (opt == "--encoding" && i + 1 < argc) {
            encoding = argv[++i];
            continue;
        }
        if ((opt != "--param" && opt != "--string-param") || i + 1 >= argc)
            return usage();
        std::string assignment = argv[++i];
        size_t eq = assignment.find('=');
        if (eq == std::string::npos || eq == 0)
            return usage();
        names.push_back(assignment.substr(0, eq));
        values.push_back(assignment.substr(eq + 1));
        asText.push_back(opt == "--string-param");
    }
    if (argc - i != 2)
        return usage();
    LastMessage last;
    uint32_t err = 0;
    auto make = [&] {
        return LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, LastMessage::handler, &last,
                              nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    xmlctx *style = make(), *source = make(), *result = make();
    lpxsctx *xsl = nullptr;
    int rc = 1;
    xmlsaxcb cb = saxPrinter();
    StdoutStream out;
    // The documents' external DTD subsets are read for their entities, defaults and IDs; one that
    // cannot be read is an error rather than a silent loss.
    if (!style || !source || !result) {
        std::fprintf(stderr, "lpxtool: no context: error %u\n", err);
    } else if ((err = parseUnderPolicy(style, argv[i], argv[i + 1], folders, network)) ||
               (err = parseUnderPolicy(source, argv[i + 1], argv[i], folders, network)) ||
               !(xsl = LpxXSLInitializeCtx(&err, style, reinterpret_cast<const lpxtext *>(argv[i])))) {
        std::fprintf(stderr, "error %u: %s\n", err, last.text.c_str());
    } else if (encoding && (err = LpxXSLSetOutputEncoding(xsl, encoding))) {
        std::fprintf(stderr, "lpxtool: unknown encoding %s\n", encoding);
        rc = 2;
    } else {
        for (size_t k = 0; k < names.size(); ++k)
            (asText[k] ? LpxXSLSetStringVar
                       : LpxXSLSetTextVar)(xsl, reinterpret_cast<const lpxtext *>(names[k].c_str()),
                                           reinterpret_cast<const lpxtext *>(values[k].c_str()));
        LpxXSLSetDocumentAccess(xsl, network ? LPXS_ALLOW_NETWORK : 0, 0, 0);
        for (const std::string &f : folders)
            LpxXSLAllowDocumentFolder(xsl, f.c_str());
        if (output == Output::Dom)
            LpxXSLSetOutputDOMCtx(xsl, result);
        else if (output == Output::Sax)
            LpxXSLSetOutputSAX(xsl, &cb);
        else
            LpxXSLSetOutputStream(xsl, &out.stream);
        err = LpxXSLProcessXML(xsl, source, 0);
        if (!err && output == Output::Stream && out.last >= 0 && out.last != '\n' && !textMethod(style))
            std::fputc('\n', stdout);
        std::fflush(stdout);
        if (err) {
            // What was written stays on standard output; the error goes apart.
            std::fprintf(stderr, "error %u: %s\n", err, last.text.c_str());
        } else {
            if (output == Output::Dom) {
                xmlnode *frag = LpxXSLGetResultDocFragment(xsl);
                for (xmlnode *c = LpxGetFirstChild(frag); c; c = LpxGetNextSibling(c))
                    LpxPrintStream(stdout, c, LPX_PRINT_EXACT, 0);
                std::printf("\n");
            }
            rc = 0;
        }
    }
    if (xsl)
        LpxXSLTerminateCtx(xsl);
    LpxTerminate(result);
    LpxTerminate(source);
    LpxTerminate(style);
    return rc;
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
    if (command == "iter")
        return iterCommand(argc, argv);
    if (command == "xpath")
        return xpathCommand(argc, argv);
    if (command == "xsl")
        return xslCommand(argc, argv);
    return usage();
}
