// xsltconf: runs every case of the OASIS XSLT 1.0 conformance suite (both submitters' catalogs, or
// the categories --category names) over the XSLT processor, in the case's own folder, and prints per
// category and in all "N passed, N failed".
// Each case runs twice, into a DOM and through the stream output, and passes when both results
// match. XML results are compared with the reference outputs as infosets (names by URI and local
// name, attribute order ignored, text exact); html output is compared the same way once both sides
// are read by xmllint's HTML parser (so that <br> and <br/>, or checked and checked="checked", are
// one); text output as bytes with line endings normalised. A case that matches only once
// whitespace-only text is dropped counts as passed and apart as "pass-ws" when indentation explains
// the difference (no xsl:output, indent="yes", or html), and fails otherwise. Execution-error cases pass
// on a non-zero result, whose number is recorded. Cases named in the expected-failures file (with a
// reason each) are counted apart; an unexpected failure or an unexpected pass fails the run. With
// --peer xsltproc or --peer Xalan the same cases go through that program and its score is printed
// beside ours.
// The project's own cases (xml/conformance/xslt-cases, a catalog of the same form whose
// execution-error scenarios may name the error number they expect, and whose outputs may be
// compared as bytes: compare="bytes") run after the suite's, are counted apart and must all pass. Exit 0 when
// nothing was unexpected, 77 without the suite and the project's cases.
#include "quillxml/lpx.h"
#include "quillxml/lpxxsl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <pthread.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *XslNs = "http://www.w3.org/1999/XSL/Transform";

struct Case {
    std::string id, category, dir, data, style, output, compare;
    bool error = false;    // an execution-error case
    uint32_t expected = 0; // the error number an execution-error case expects, when it names one
};

int quiet(void *, const char *, int) {
    return 0;
}

xmlctx *newContext() {
    uint32_t err = 0;
    return LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, quiet, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr);
}

struct Context {
    xmlctx *ctx = newContext();
    ~Context() { LpxTerminate(ctx); }
    Context() = default;
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
};

std::string text(const lpxtext *t) {
    return t ? reinterpret_cast<const char *>(t) : "";
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string attribute(xmlnode *e, const char *local) {
    lpxlist *l = LpxGetAttributes(e);
    for (uint32_t i = 0, n = l ? LpxNumAttributes(l) : 0; i < n; ++i) {
        xmlnode *a = LpxGetChildNode(l, i);
        if (text(LpxGetNodeLocal(a)) == local)
            return text(LpxGetAttrValue(a));
    }
    return "";
}

std::vector<xmlnode *> elements(xmlnode *parent, const char *local) {
    std::vector<xmlnode *> out;
    for (xmlnode *c = LpxGetFirstChild(parent); c; c = LpxGetNextSibling(c))
        if (LpxGetNodeType(c) == LPX_ELEMENT_NODE && text(LpxGetNodeLocal(c)) == local)
            out.push_back(c);
    return out;
}

std::string content(xmlnode *e) {
    std::string s;
    for (xmlnode *c = LpxGetFirstChild(e); c; c = LpxGetNextSibling(c))
        if (LpxGetNodeType(c) == LPX_TEXT_NODE || LpxGetNodeType(c) == LPX_CDATA_NODE)
            s += text(LpxGetNodeValue(c));
    return s;
}

bool readCatalog(const fs::path &root, std::vector<Case> &cases) {
    Context x;
    if (!x.ctx || LpxFileParse(x.ctx, (root / "catalog.xml").c_str(), nullptr, nullptr, nullptr, 0))
        return false;
    for (xmlnode *cat : elements(LpxGetDocumentElement(x.ctx), "test-catalog")) {
        std::string major;
        for (xmlnode *m : elements(cat, "major-path"))
            major = content(m);
        for (xmlnode *t : elements(cat, "test-case")) {
            Case c;
            c.id = attribute(t, "id");
            for (xmlnode *p : elements(t, "file-path"))
                c.category = content(p);
            c.dir = (root / major / c.category).string();
            for (xmlnode *s : elements(t, "scenario")) {
                c.error = attribute(s, "operation") == "execution-error";
                c.expected = static_cast<uint32_t>(std::strtoul(attribute(s, "error").c_str(), nullptr, 10));
                for (xmlnode *f : elements(s, "input-file")) {
                    if (attribute(f, "role") == "principal-data")
                        c.data = content(f);
                    else if (attribute(f, "role") == "principal-stylesheet")
                        c.style = content(f);
                }
                for (xmlnode *f : elements(s, "output-file"))
                    if (attribute(f, "role") == "principal") {
                        c.output = (root / major / "REF_OUT" / c.category / content(f)).string();
                        c.compare = attribute(f, "compare");
                    }
            }
            cases.push_back(std::move(c));
        }
    }
    return true;
}

// The infoset of a node's children as one string: elements by URI and local name with their
// attributes sorted (namespace declarations left out), text merged and kept exact, comments and
// processing instructions. Whitespace-only text between top-level nodes is no content of a
// written document and is dropped; with strip, all whitespace-only text is.
void infoset(xmlnode *parent, bool strip, std::string &out, bool top = true, bool collapse = false) {
    std::string pending;
    auto flush = [&] {
        if (collapse) {
            // HTML: every run of whitespace is one space, and none at either end of a text.
            std::string c;
            for (char ch : pending)
                if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
                    if (!c.empty() && c.back() != ' ')
                        c += ' ';
                } else {
                    c += ch;
                }
            while (!c.empty() && c.back() == ' ')
                c.pop_back();
            pending = c;
        }
        if (!pending.empty() &&
            !((strip || top) && pending.find_first_not_of(" \t\r\n") == std::string::npos))
            out += "T" + std::to_string(pending.size()) + ":" + pending;
        pending.clear();
    };
    for (xmlnode *c = LpxGetFirstChild(parent); c; c = LpxGetNextSibling(c)) {
        uint32_t type = LpxGetNodeType(c);
        if (type == LPX_TEXT_NODE || type == LPX_CDATA_NODE) {
            pending += text(LpxGetNodeValue(c));
            continue;
        }
        flush();
        if (type == LPX_ELEMENT_NODE) {
            out += "<{" + text(LpxGetNodeNamespace(c)) + "}" + text(LpxGetNodeLocal(c));
            std::vector<std::string> attrs;
            lpxlist *l = LpxGetAttributes(c);
            for (uint32_t i = 0, n = l ? LpxNumAttributes(l) : 0; i < n; ++i) {
                xmlnode *a = LpxGetChildNode(l, i);
                std::string name = text(LpxGetNodeName(a));
                if (name == "xmlns" || name.rfind("xmlns:", 0) == 0)
                    continue;
                std::string value = text(LpxGetAttrValue(a));
                attrs.push_back("{" + text(LpxGetNodeNamespace(a)) + "}" + text(LpxGetNodeLocal(a)) + "=" +
                                std::to_string(value.size()) + ":" + value);
            }
            std::sort(attrs.begin(), attrs.end());
            for (const std::string &a : attrs)
                out += " " + a;
            out += ">";
            infoset(c, strip, out, false, collapse);
            out += "</>";
        } else if (type == LPX_COMMENT_NODE) {
            out += "C" + text(LpxGetNodeValue(c)) + "\n";
        } else if (type == LPX_PI_NODE) {
            out += "P" + text(LpxGetNodeName(c)) + " " + text(LpxGetNodeValue(c)) + "\n";
        }
    }
    flush();
}

// UTF-16 text (after its byte-order mark) as UTF-8, its declaration naming no encoding any more.
std::string fromUtf16(const std::string &bytes) {
    bool big = bytes[0] == '\xFE';
    std::string out;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        auto lo = static_cast<unsigned char>(bytes[i + (big ? 1 : 0)]),
             hi = static_cast<unsigned char>(bytes[i + (big ? 0 : 1)]);
        uint32_t cp = hi << 8 | lo;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
            auto lo2 = static_cast<unsigned char>(bytes[i + 2 + (big ? 1 : 0)]),
                 hi2 = static_cast<unsigned char>(bytes[i + 2 + (big ? 0 : 1)]);
            cp = 0x10000 + ((cp - 0xD800) << 10) + ((hi2 << 8 | lo2) - 0xDC00);
            i += 2;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    if (out.rfind("<?xml ", 0) == 0) {
        size_t end = out.find("?>"), enc = out.find(" encoding=");
        if (enc != std::string::npos && enc < end) {
            size_t q = out.find_first_of("\"'", enc);
            size_t q2 = q == std::string::npos ? q : out.find(out[q], q + 1);
            if (q2 != std::string::npos && q2 < end)
                out.erase(enc, q2 + 1 - enc);
        }
    }
    return out;
}

// The reference (or a peer's output) read as a sequence of nodes: wrapped in one element after its
// XML declaration, so that several top-level elements and top-level text parse.
bool parseOutput(std::string bytes, Context &x, xmlnode *&parent, bool written = false) {
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3); // a byte-order mark is no content
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)
        bytes = fromUtf16(bytes);
    size_t start = 0;
    if (bytes.rfind("<?xml ", 0) == 0) {
        start = bytes.find("?>") + 2;
        // The line feed a processor writes after its declaration belongs to the prolog, not to the
        // content (the references have none there).
        if (written && bytes.compare(start, 1, "\n") == 0)
            start += 1;
    }
    if (bytes.find("<!DOCTYPE") == std::string::npos) {
        std::string wrapped = bytes.substr(0, start) + "<tvx-wrap>" + bytes.substr(start) + "</tvx-wrap>";
        if (LpxBufferParse(x.ctx, reinterpret_cast<const uint8_t *>(wrapped.data()), wrapped.size(), nullptr,
                           nullptr, nullptr, 0) == 0) {
            parent = LpxGetDocumentElement(x.ctx);
            return true;
        }
        LpxTerminate(x.ctx);
        x.ctx = newContext();
    }
    if (bytes.empty() || LpxBufferParse(x.ctx, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                        nullptr, nullptr, nullptr, 0) != 0)
        return false;
    parent = LpxGetDocument(x.ctx);
    return true;
}

std::string normaliseLines(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string noSpace(const std::string &s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            out += c;
    return out;
}

enum class Method { Xml, Html, Text };

// The output method the principal stylesheet asks for; without one, html when the written result's
// first element is html in no namespace.
Method methodOf(xmlnode *top, const std::string &written) {
    std::string method;
    for (xmlnode *c = LpxGetFirstChild(top); c; c = LpxGetNextSibling(c))
        if (LpxGetNodeType(c) == LPX_ELEMENT_NODE && text(LpxGetNodeNamespace(c)) == XslNs &&
            text(LpxGetNodeLocal(c)) == "output" && !attribute(c, "method").empty())
            method = attribute(c, "method");
    if (method == "text")
        return Method::Text;
    if (method == "html")
        return Method::Html;
    if (!method.empty())
        return Method::Xml;
    for (size_t at = written.find('<'); at != std::string::npos; at = written.find('<', at + 1)) {
        if (written.compare(at, 2, "<?") == 0 || written.compare(at, 2, "<!") == 0)
            continue;
        std::string name;
        for (size_t i = at + 1; i < written.size() && std::isalnum(static_cast<unsigned char>(written[i]));
             ++i)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(written[i])));
        return name == "html" && written.compare(at + 5, 1, ":") != 0 ? Method::Html : Method::Xml;
    }
    return Method::Xml;
}

// Whether indentation explains whitespace the result and the reference differ in: the stylesheet
// has no xsl:output (the processor then indents), asks for indent="yes", or writes html without
// indent="no" (where indenting is the method's default).
bool indentationExplains(xmlnode *top, Method method) {
    bool declared = false, yes = false, no = false;
    for (xmlnode *c = LpxGetFirstChild(top); c; c = LpxGetNextSibling(c))
        if (LpxGetNodeType(c) == LPX_ELEMENT_NODE && text(LpxGetNodeNamespace(c)) == XslNs &&
            text(LpxGetNodeLocal(c)) == "output") {
            declared = true;
            yes = yes || attribute(c, "indent") == "yes";
            no = no || attribute(c, "indent") == "no";
        }
    return !declared || yes || (method == Method::Html && !no);
}

// Runs a program with its standard output into a file; its exit status. A program still running
// after a minute (a peer caught in a runaway case) is stopped and counts as failed.
int runTo(const std::vector<std::string> &args, const std::string &out) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        dup2(null, 2);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool validUtf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (!n || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// HTML read by xmllint's HTML parser and written out as XML. UTF-8 text is marked as such, since
// the parser would take a document without a META element for ISO-8859-1.
std::string htmlAsXml(std::string html) {
    if (validUtf8(html) && html.rfind("\xEF\xBB\xBF", 0) != 0)
        html = "\xEF\xBB\xBF" + html;
    fs::path tmp = fs::temp_directory_path();
    std::string in = (tmp / ("xsltconf-" + std::to_string(getpid()) + ".html")).string();
    std::string out = (tmp / ("xsltconf-" + std::to_string(getpid()) + ".xhtml")).string();
    {
        std::ofstream f(in, std::ios::binary);
        f << html;
    }
    runTo({"xmllint", "--html", "--xmlout", "--nowarning", "--noblanks", in}, out);
    std::string x = readFile(out);
    fs::remove(in);
    fs::remove(out);
    return x;
}

std::string stringValue(xmlnode *n) {
    std::string s;
    for (xmlnode *c = LpxGetFirstChild(n); c; c = LpxGetNextSibling(c)) {
        uint32_t type = LpxGetNodeType(c);
        if (type == LPX_TEXT_NODE || type == LPX_CDATA_NODE)
            s += text(LpxGetNodeValue(c));
        else if (type == LPX_ELEMENT_NODE)
            s += stringValue(c);
    }
    return s;
}

enum Verdict { Pass, PassWs, Fail };

bool show = false; // --show: print both sides of the comparison

struct Outcome {
    Verdict verdict = Fail;
    uint32_t code = 0;
    std::string why;
};

// Text after its byte-order mark and XML declaration.
std::string withoutDeclaration(std::string s) {
    if (s.rfind("\xEF\xBB\xBF", 0) == 0)
        s.erase(0, 3);
    if (s.rfind("<?xml ", 0) == 0 && s.find("?>") != std::string::npos)
        s.erase(0, s.find("?>") + 2);
    size_t start = s.find_first_not_of("\r\n");
    return start == std::string::npos ? std::string() : s.substr(start);
}

// Compares a result with a reference text (the case's reference output unless given): a node whose
// children are the result, or the bytes a processor wrote. For html, where whitespace is layout, the
// second try also collapses whitespace inside text.
Verdict compare(const Case &c, xmlnode *result, const std::string &written, Method method, std::string &why,
                const std::string *given = nullptr, bool html = false) {
    std::string ref = given ? *given : readFile(c.output);
    if (method == Method::Text) {
        std::string got = normaliseLines(result ? stringValue(result) : written);
        ref = normaliseLines(ref);
        if (got == ref)
            return Pass;
        if (noSpace(got) == noSpace(ref))
            return PassWs;
        why = "text differs";
        return Fail;
    }
    if (method == Method::Html && !result) {
        // The HTML parser keeps carriage returns, which an XML parser would have read as line ends.
        std::string refXml = htmlAsXml(normaliseLines(ref));
        Verdict v = compare(c, nullptr, htmlAsXml(normaliseLines(written)), Method::Xml, why, &refXml, true);
        if (v == Fail)
            why = "html differs";
        return v;
    }
    Context rx, wx;
    xmlnode *refParent = nullptr;
    if (!parseOutput(ref, rx, refParent)) {
        // Output that escaping disabled made ill-formed, say: compared as written, after the XML
        // declaration, with line endings normalised.
        if (!result) {
            std::string a = normaliseLines(withoutDeclaration(written)),
                        b = normaliseLines(withoutDeclaration(ref));
            while (!a.empty() && std::isspace(static_cast<unsigned char>(a.back())))
                a.pop_back();
            while (!b.empty() && std::isspace(static_cast<unsigned char>(b.back())))
                b.pop_back();
            if (a == b)
                return Pass;
            if (noSpace(a) == noSpace(b))
                return PassWs;
        }
        why = "reference is not XML";
        return Fail;
    }
    if (!result && !parseOutput(written, wx, result, true)) {
        why = "output is not XML";
        return Fail;
    }
    std::string a, b;
    infoset(result, false, a);
    infoset(refParent, false, b);
    if (show)
        std::printf("result:    %s\nreference: %s\n", a.c_str(), b.c_str());
    if (a == b)
        return Pass;
    a.clear(), b.clear();
    infoset(result, true, a, true, html);
    infoset(refParent, true, b, true, html);
    if (show)
        std::printf("stripped:  %s\nreference: %s\n", a.c_str(), b.c_str());
    if (a == b)
        return PassWs;
    why = "result differs";
    return Fail;
}

struct MemoryStream {
    xmlostream stream{nullptr, write, nullptr};
    std::string bytes;
    static int write(xmlostream *s, size_t count, const uint8_t *data, void *, void *) {
        reinterpret_cast<MemoryStream *>(s)->bytes.append(reinterpret_cast<const char *>(data), count);
        return 0;
    }
};

// The result of a case through the stream output: 0 and the bytes written, or the error.
// document() may read the case's folder and, as some cases name files of sibling folders, the rest
// of its submitter's folder.
void allowCaseFolders(lpxsctx *xsl, const Case &c) {
    LpxXSLAllowDocumentFolder(xsl, c.dir.c_str());
    LpxXSLAllowDocumentFolder(xsl, fs::path(c.dir).parent_path().c_str());
}

uint32_t streamed(const Case &c, xmlctx *style, xmlctx *source, std::string &written) {
    uint32_t err = 0;
    lpxsctx *xsl = LpxXSLInitializeCtx(&err, style, reinterpret_cast<const lpxtext *>(c.style.c_str()));
    if (!xsl)
        return err;
    allowCaseFolders(xsl, c);
    MemoryStream out;
    LpxXSLSetOutputStream(xsl, &out.stream);
    err = LpxXSLProcessXML(xsl, source, 0);
    LpxXSLTerminateCtx(xsl);
    written = out.bytes;
    return err;
}

Verdict worse(Verdict a, Verdict b) {
    return a == Fail || b == Fail ? Fail : a == PassWs || b == PassWs ? PassWs : Pass;
}

// One case through this processor, in the calling (child) process, which is in the case's folder:
// into a DOM and through the stream output. Writes the verdict and, for a failed run, its error
// number.
void runOurs(const Case &c, Verdict &verdict, uint32_t &code, std::string &why) {
    Context style, source, result;
    // Both are read with their external DTD subsets, for the entities, defaults and IDs declared there,
    // as the other processors read them.
    code = LpxFileParse(style.ctx, c.style.c_str(), nullptr, nullptr, nullptr, LPX_PARSE_READ_SUBSET);
    if (!code)
        code = LpxFileParse(source.ctx, c.data.c_str(), nullptr, nullptr, nullptr, LPX_PARSE_READ_SUBSET);
    xmlnode *fragment = nullptr;
    if (!code) {
        lpxsctx *xsl =
            LpxXSLInitializeCtx(&code, style.ctx, reinterpret_cast<const lpxtext *>(c.style.c_str()));
        if (xsl) {
            allowCaseFolders(xsl, c);
            LpxXSLSetOutputDOMCtx(xsl, result.ctx);
            code = LpxXSLProcessXML(xsl, source.ctx, 0);
            fragment = LpxXSLGetResultDocFragment(xsl);
            LpxXSLTerminateCtx(xsl);
        }
    }
    std::string written;
    uint32_t streamCode = code ? code : streamed(c, style.ctx, source.ctx, written);
    if (c.error) {
        verdict = code && streamCode ? Pass : Fail;
        why = code ? "no error through the stream" : "no error";
        if (verdict == Pass && c.expected && code != c.expected) {
            verdict = Fail;
            why = "error " + std::to_string(code) + " where " + std::to_string(c.expected) + " is expected";
        }
        return;
    }
    if (code || streamCode) {
        verdict = Fail;
        why = code ? "error " + std::to_string(code)
                   : "error " + std::to_string(streamCode) + " through the stream";
        code = code ? code : streamCode;
        return;
    }
    // A project's case may compare the written bytes, where reading either side back would hide the
    // difference (an escape and the character it stands for).
    if (c.compare == "bytes") {
        std::string got = normaliseLines(written), ref = normaliseLines(readFile(c.output));
        while (!got.empty() && got.back() == '\n')
            got.pop_back();
        while (!ref.empty() && ref.back() == '\n')
            ref.pop_back();
        verdict = got == ref ? Pass : Fail;
        why = "the written bytes differ";
        if (show)
            std::printf("written:   %s\nreference: %s\n", got.c_str(), ref.c_str());
        return;
    }
    Method method = methodOf(LpxGetDocumentElement(style.ctx), written);
    std::string whyDom, whyStream;
    // A tree says nothing of html, nor of text written with escaping disabled (where the reference
    // is no XML): those are compared as written only.
    Context rx;
    xmlnode *refParent = nullptr;
    bool treeComparable =
        method == Method::Text || (method == Method::Xml && parseOutput(readFile(c.output), rx, refParent));
    Verdict dom = treeComparable ? compare(c, fragment, {}, method, whyDom) : Pass;
    Verdict stream = compare(c, nullptr, written, method, whyStream);
    verdict = worse(dom, stream);
    why = dom == Fail ? whyDom + (stream == Fail ? ", and through the stream" : " (in the DOM only)")
                      : whyStream + " through the stream";
    // Whitespace that no indentation explains is a difference like any other.
    if (verdict == PassWs && !indentationExplains(LpxGetDocumentElement(style.ctx), method)) {
        verdict = Fail;
        why = "whitespace differs, and no indentation explains it";
    }
}

// The command line of a peer: xsltproc takes the stylesheet first, Xalan the source first; both
// write the result to standard output.
std::vector<std::string> peerCommand(const std::string &peer, const Case &c) {
    if (peer == "xsltproc")
        return {"xsltproc", "--nonet", c.style, c.data};
    return {"Xalan", c.data, c.style};
}

void runPeer(const std::string &peer, const Case &c, Verdict &verdict, uint32_t &code, std::string &why) {
    std::string out =
        (fs::temp_directory_path() / ("xsltconf-" + std::to_string(getpid()) + ".out")).string();
    code = static_cast<uint32_t>(runTo(peerCommand(peer, c), out));
    std::string written = readFile(out);
    fs::remove(out);
    if (c.error) {
        verdict = code ? Pass : Fail;
        return;
    }
    if (code) {
        verdict = Fail;
        why = "exit " + std::to_string(code);
        return;
    }
    Context style;
    Method method = LpxFileParse(style.ctx, c.style.c_str(), nullptr, nullptr, nullptr, 0) == 0
                        ? methodOf(LpxGetDocumentElement(style.ctx), written)
                        : Method::Xml;
    verdict = compare(c, nullptr, written, method, why);
}

// Runs work on a thread of a large stack: the cases of runaway recursion must meet the processor's
// depth limit before the stack's end, also in a sanitizer's build, whose frames are much larger.
// The whole run takes place on it.
template <class Work> void onBigStack(Work &&work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t(1) << 30);
    pthread_t thread;
    auto run = [](void *w) -> void * {
        (*static_cast<Work *>(w))();
        return nullptr;
    };
    if (pthread_create(&thread, &attr, run, &work) == 0)
        pthread_join(thread, nullptr);
    else
        work();
    pthread_attr_destroy(&attr);
}

// Runs a case in the case's folder, with xsl:message texts kept off the console; the peer runs as
// a program of its own.
Outcome inFolder(const Case &c, const std::string &peer) {
    Outcome o;
    fs::path here = fs::current_path();
    if (chdir(c.dir.c_str()) != 0) {
        o.why = "no folder";
        return o;
    }
    std::fflush(stderr);
    int saved = dup(2), null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
    if (!peer.empty())
        runPeer(peer, c, o.verdict, o.code, o.why);
    else
        runOurs(c, o.verdict, o.code, o.why);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fs::current_path(here);
    return o;
}

// "id<TAB>reason" per line; # starts a comment.
std::map<std::string, std::string> readKnown(const std::string &path) {
    std::map<std::string, std::string> known;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t tab = line.find('\t');
        known[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
    }
    return known;
}

// The project's own cases, beside this harness's source.
fs::path ownCases() {
    fs::path d = fs::path(XSLTCONF_SOURCE_DIR) / "xml/conformance/xslt-cases";
    return fs::exists(d / "catalog.xml") ? d : fs::path();
}

fs::path findSuite() {
    const char *env = std::getenv("TVX_XSLT_SUITE");
    if (env && *env)
        return env;
    for (fs::path d = XSLTCONF_SOURCE_DIR; !d.empty(); d = d.parent_path()) {
        if (fs::exists(d / "shared/conformance/xslt-oasis/TESTS/catalog.xml"))
            return d / "shared/conformance/xslt-oasis/TESTS";
        if (d == d.parent_path())
            break;
    }
    return {};
}

} // namespace

int runSuite(int argc, char **argv) {
    std::string peer;
    bool listFailures = false, all = false;
    std::set<std::string> chosen;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc)
            peer = argv[++i];
        else if (std::strcmp(argv[i], "--list-failures") == 0)
            listFailures = true;
        else if (std::strcmp(argv[i], "--all") == 0)
            all = true; // the default; kept for the scripts that name it
        else if (std::strcmp(argv[i], "--category") == 0 && i + 1 < argc)
            chosen.insert(argv[++i]);
        else if (std::strcmp(argv[i], "--show") == 0 && i + 1 < argc)
            only = argv[++i], show = true;
        else {
            std::fprintf(stderr,
                         "usage: xsltconf [--peer xsltproc|Xalan] [--list-failures] [--all] [--category "
                         "NAME]... [--show ID]\n");
            return 2;
        }
    }
    if (peer == "xalan")
        peer = "Xalan";
    if (!peer.empty() && peer != "xsltproc" && peer != "Xalan") {
        std::fprintf(stderr, "xsltconf: unknown peer %s (xsltproc, Xalan)\n", peer.c_str());
        return 2;
    }
    fs::path suite = findSuite(), own = ownCases();
    std::vector<Case> cases, owned;
    bool haveSuite = !suite.empty() && readCatalog(suite, cases);
    if (!own.empty() && !readCatalog(own, owned)) {
        std::printf("xsltconf: the project's cases in %s cannot be read\n", own.c_str());
        return 1;
    }
    if (!haveSuite && owned.empty()) {
        std::printf("xsltconf: no suite found, skipped\n");
        return 77;
    }
    if (!haveSuite)
        std::printf("xsltconf: no suite found; the project's cases only\n");
    // Every category runs unless some are chosen.
    all = chosen.empty();
    std::map<std::string, std::string> known = readKnown(XSLTCONF_KNOWN);
    struct Score {
        int passed = 0, failed = 0, ws = 0, errors = 0, peerPassed = 0, peerFailed = 0, peerErrors = 0;
    };
    std::map<std::string, Score> byCategory;
    Score total;
    std::map<uint32_t, int> errorNumbers;
    int unexpected = 0;
    // The suite's cases against the expected failures; the project's, which all pass.
    auto runCases = [&](const std::vector<Case> &list, std::map<std::string, Score> &scores, bool owned) {
        for (const Case &c : list) {
            if ((!all && !chosen.count(c.category)) || (!only.empty() && c.id != only))
                continue;
            Score &s = scores[c.category];
            Outcome o = inFolder(c, {});
            bool ok = o.verdict != Fail;
            (ok ? s.passed : s.failed)++;
            if (o.verdict == PassWs)
                ++s.ws;
            if (ok && c.error) {
                ++s.errors;
                if (!owned)
                    ++errorNumbers[o.code];
            }
            bool listed = !owned && known.count(c.id);
            if (listFailures) {
                if (!ok)
                    std::printf("FAIL\t%s\t%s\n", c.id.c_str(), o.why.c_str());
            } else if (ok && listed) {
                std::printf("expected failure passes: %s\n", c.id.c_str());
                ++unexpected;
            } else if (!ok && !listed) {
                std::printf("unexpected failure: %s (%s)\n", c.id.c_str(), o.why.c_str());
                ++unexpected;
            }
            if (!peer.empty()) {
                bool peerOk = inFolder(c, peer).verdict != Fail;
                (peerOk ? s.peerPassed : s.peerFailed)++;
                s.peerErrors += peerOk && c.error;
            }
        }
    };
    std::map<std::string, Score> ownCategories;
    runCases(cases, byCategory, false);
    runCases(owned, ownCategories, true);
    auto printScores = [&](const std::map<std::string, Score> &scores, const char *lead, Score &sum) {
        for (const auto &[name, s] : scores) {
            std::printf("%s%s: %d passed, %d failed (%d pass-ws, %d execution errors)", lead, name.c_str(),
                        s.passed, s.failed, s.ws, s.errors);
            if (!peer.empty())
                std::printf("; %s %d passed, %d failed", peer.c_str(), s.peerPassed, s.peerFailed);
            std::printf("\n");
            sum.passed += s.passed, sum.failed += s.failed, sum.ws += s.ws, sum.errors += s.errors;
            sum.peerPassed += s.peerPassed, sum.peerFailed += s.peerFailed, sum.peerErrors += s.peerErrors;
        }
    };
    printScores(byCategory, "", total);
    Score ownTotal;
    printScores(ownCategories, "project's ", ownTotal);
    if (!ownCategories.empty())
        std::printf("the project's cases: %d passed, %d failed\n", ownTotal.passed, ownTotal.failed);
    if (!haveSuite)
        return unexpected && !listFailures ? 1 : 0;
    std::printf("execution-error cases passed by number:");
    for (const auto &[number, count] : errorNumbers)
        std::printf(" %u x%d", number, count);
    std::printf("\n");
    if (!peer.empty())
        std::printf("%s: %d passed, %d failed (%d execution errors)\n", peer.c_str(), total.peerPassed,
                    total.peerFailed, total.peerErrors);
    std::printf("%d passed, %d failed (%d pass-ws, %d execution errors)\n", total.passed, total.failed,
                total.ws, total.errors);
    return unexpected && !listFailures ? 1 : 0;
}

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int rc = 0;
    onBigStack([&] { rc = runSuite(argc, argv); });
    return rc;
}
