// lpxtool: the XML library's developer tool. "msg" prints a message of the library as a caller's
// handler receives it; "ctx" creates, clones, cleans and ends a parser context and prints its
// settings; "parse", "sax" and "canon" parse a document and print its tree, its SAX callbacks or its
// canonical form; "input" shows how a file is read: its encodings and its text as converted; "iter"
// walks a document with the function-table iterator; "xpath" evaluates an XPath expression over a
// document; "xsl" transforms a document by a stylesheet and writes the result as xsl:output says
// (or prints its tree, or its SAX events).
#include "XmlInputRules.h"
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
                 "                     [--no-external | --allow-network] FILE|URL\n"
                 "       lpxtool sax [-v | -V] [--drop-space] [--no-external | --allow-network] FILE|URL\n"
                 "       lpxtool canon [-v] [--notations] [--no-external | --allow-network] FILE|URL\n"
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

// A context for one parse: messages (with their location lines) to standard error; what the
// document leads to is read by the tools' input rules.
xmlctx *parseContext(const char *out, const xmlsaxcb *sax, void *saxCtx) {
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, nullptr, nullptr, out, nullptr, nullptr, nullptr, nullptr, sax, saxCtx,
                                 nullptr, nullptr, nullptr);
    if (!ctx)
        std::fprintf(stderr, "lpxtool: no context: error %u\n", err);
    xmltools::applyInputRules(ctx, true);
    return ctx;
}

uint32_t parseSource(xmlctx *ctx, const char *source, uint32_t flags) {
    return LpxURIParse(ctx, reinterpret_cast<const lpxtext *>(source), nullptr, nullptr, nullptr,
                       flags | xmltools::inputFlags());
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
    xmltools::InputRules rules;
    for (int i = 2; i < argc; ++i) {
        if (command == Command::Canon && !std::strcmp(argv[i], "--notations"))
            o.notations = true;
        else if (!std::strcmp(argv[i], "--no-external"))
            rules.noExternal = true;
        else if (!std::strcmp(argv[i], "--allow-network") || !std::strcmp(argv[i], "--external"))
            rules.network = true;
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
    xmltools::setInputRules(rules);
    // No external entity at all, and external entities from the network, contradict each other.
    return o.source != nullptr && !(rules.noExternal && rules.network);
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

// The last message the library reported, with its number. A message handler gets no location lines:
// a message made while the context parsing (a UTF-8 one) reads its input is followed by the line and
// input the parse stands at.
// Where the parse of a (UTF-8) context stands, for a message made while it reads: "; at line N of
// NAME" of the innermost input (an external entity's own line, or the document's); else nothing.
std::string parsePlace(xmlctx *parsing) {
    int32_t line = 0;
    const void *name = nullptr;
    for (int depth = 0; parsing && LpxErrWhere(parsing, &line, &name, depth); ++depth) {
    }
    return name ? "; at line " + std::to_string(line) + " of " + static_cast<const char *>(name) : "";
}

struct LastMessage {
    int number = 0;
    std::string text;
    xmlctx *parsing = nullptr;
    static int handler(void *self, const char *text, int number) {
        auto *m = static_cast<LastMessage *>(self);
        m->number = number;
        m->text = text + parsePlace(m->parsing);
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
    xmltools::applyInputRules(ctx, true);
    int rc = 1;
    last.parsing = wide ? nullptr : ctx;
    err = parseSource(ctx, source, 0);
    last.parsing = nullptr;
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

// The stream output of xsl: the result's bytes go to standard output as they are written.
struct StdoutStream {
    xmlostream stream{nullptr, write, nullptr};
    static int write(xmlostream *, size_t count, const uint8_t *bytes, void *, void *) {
        return std::fwrite(bytes, 1, count, stdout) == count ? 0 : 1;
    }
};

// The messages of an xsl run. Each goes to standard error once the next one comes (a warning, or
// the reason a refusal or a failure gives before its error) or before the transformation starts;
// the last one of a failed step is written as its error. While the transformation runs, the
// parser's messages (of the documents document() reads) go out at once, among the warnings the
// processor writes itself: only the processor's own errors end a run.
struct RunMessages {
    std::string text;
    bool pending = false;
    bool running = false;
    xmlctx *parsing = nullptr; // the context whose parse the messages name the place of
    static int handler(void *self, const char *text, int number) {
        auto *m = static_cast<RunMessages *>(self);
        m->flush();
        m->text = text + parsePlace(m->parsing);
        m->pending = true;
        if (m->running && number < 300)
            m->flush();
        return 0;
    }
    void flush() {
        if (pending)
            std::fprintf(stderr, "%s\n", text.c_str());
        pending = false;
    }
    void error(uint32_t err) {
        std::string line = "error " + std::to_string(err);
        if (pending)
            line += ": " + text;
        pending = false;
        // The document access policy's refusal: what widens it (nothing reads what is no regular
        // file).
        if (err == 330 && line.find("reads regular files only") == std::string::npos)
            line += " (lpxtool xsl widens the policy with --allow-files DIR and --allow-network)";
        std::fprintf(stderr, "%s\n", line.c_str());
    }
};

// Parses the stylesheet or the source of xsl: as named, with its external DTD subset read for its
// entities, defaults and IDs, and what both lead to under the tools' input rules.
uint32_t parseDocument(xmlctx *ctx, const char *document) {
    xmltools::applyInputRules(ctx, true);
    return parseSource(ctx, document, LPX_PARSE_READ_SUBSET);
}

int xslCommand(int argc, char **argv) {
    enum class Output { Stream, Dom, Sax } output = Output::Stream;
    const char *encoding = nullptr;
    std::vector<std::string> names, values, folders;
    std::vector<bool> asText; // --string-param: the value is a text, not an expression
    xmltools::InputRules rules;
    int i = 2;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string opt = argv[i];
        if (opt == "--dom" || opt == "--sax") {
            output = opt == "--dom" ? Output::Dom : Output::Sax;
            continue;
        }
        // The network, for everything the run reads; more folders for document().
        if (opt == "--allow-network") {
            rules.network = true;
            continue;
        }
        if (opt == "--no-external") {
            rules.noExternal = true;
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
    xmltools::setInputRules(rules);
    RunMessages messages;
    uint32_t err = 0;
    auto make = [&] {
        return LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, RunMessages::handler,
                              &messages, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    xmlctx *style = make(), *source = make(), *result = make();
    lpxsctx *xsl = nullptr;
    int rc = 1;
    xmlsaxcb cb = saxPrinter();
    StdoutStream out;
    // A message of either parse names the line and document it stands at.
    auto parsed = [&](xmlctx *ctx, const char *document) {
        messages.parsing = ctx;
        uint32_t e = parseDocument(ctx, document);
        messages.parsing = nullptr;
        return e;
    };
    // The stylesheet's modules are read from any regular local file and, with --allow-network,
    // from the network: the input rules, which the modules' contexts inherit, decide.
    if (!style || !source || !result) {
        std::fprintf(stderr, "lpxtool: no context: error %u\n", err);
    } else if ((err = parsed(style, argv[i])) || (err = parsed(source, argv[i + 1])) ||
               !(xsl = LpxXSLInitializeCtxEx(&err, style, reinterpret_cast<const lpxtext *>(argv[i]),
                                             LPXS_ALLOW_NETWORK))) {
        messages.error(err);
    } else if (encoding && (err = LpxXSLSetOutputEncoding(xsl, encoding))) {
        messages.flush();
        std::fprintf(stderr, "lpxtool: unknown encoding %s\n", encoding);
        rc = 2;
    } else {
        for (size_t k = 0; k < names.size(); ++k)
            (asText[k] ? LpxXSLSetStringVar
                       : LpxXSLSetTextVar)(xsl, reinterpret_cast<const lpxtext *>(names[k].c_str()),
                                           reinterpret_cast<const lpxtext *>(values[k].c_str()));
        LpxXSLSetDocumentAccess(xsl, rules.network ? LPXS_ALLOW_NETWORK : 0, 0, 0);
        for (const std::string &f : folders)
            LpxXSLAllowDocumentFolder(xsl, f.c_str());
        // The warnings of the parses stand before what the run writes.
        messages.flush();
        messages.running = true;
        if (output == Output::Dom)
            LpxXSLSetOutputDOMCtx(xsl, result);
        else if (output == Output::Sax)
            LpxXSLSetOutputSAX(xsl, &cb);
        else
            LpxXSLSetOutputStream(xsl, &out.stream);
        // An xml or html result ends with a line feed, as other XSLT tools end it (in the result's
        // encoding); a text result is written as the stylesheet makes it.
        LpxXSLSetOutputLineFeed(xsl, 1);
        err = LpxXSLProcessXML(xsl, source, 0);
        std::fflush(stdout);
        if (err) {
            // What was written stays on standard output; the error goes apart.
            messages.error(err);
        } else {
            messages.flush();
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
