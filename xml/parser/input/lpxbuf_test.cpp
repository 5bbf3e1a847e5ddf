// Inputs and their encodings: detection from byte-order marks and declarations, the data encoding
// settled from the first document, caller's streams and files read in chunks of any size (characters,
// line ends and keywords split across chunks), the caller's buffer left untouched, and every
// character set read as iconv converts it.
#include "quillxml/lpx.h"
#include "xml/testing/testctx.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using lpxtest::Context;
using lpxtest::parse;
using lpxtest::text;

std::string utf16(const std::string &ascii, bool le, bool bom) {
    std::string out;
    if (bom)
        out += le ? "\xFF\xFE" : "\xFE\xFF";
    for (unsigned char c : ascii) {
        // Latin-1 text widened to UTF-16.
        char hi = 0, lo = static_cast<char>(c);
        if (le)
            out += lo, out += hi;
        else
            out += hi, out += lo;
    }
    return out;
}

// The encoding an input was detected in, read through the input layer.
std::string detected(xmlctx *ctx, const std::string &doc, bool *le = nullptr) {
    std::string name;
    int err = lpxtest::raised(ctx, [&] {
        int e = LpxbufPushString(ctx, reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), nullptr,
                                 nullptr, nullptr);
        if (e == 0 && ctx->input) {
            name = LpxInputEncName(ctx, ctx->input);
            if (le)
                *le = ctx->input->le;
        } else {
            name = "error " + std::to_string(e);
        }
        LpxbufCloseAll(ctx);
    });
    return err ? "raised " + std::to_string(err) : name;
}

TEST(LpxbufTest, TheInputEncodingComesFromTheByteOrderMarkOrTheDeclaration) {
    const std::string decl = "<?xml version='1.0'?><a>\xE9</a>";
    struct Case {
        std::string doc;
        std::string encoding;
        bool le;
    } cases[] = {
        {"\xEF\xBB\xBF<a>\xC3\xA9</a>", "UTF-8", false},
        {utf16(decl, false, true), "UTF-16", false},
        {utf16(decl, true, true), "UTF-16", true},
        {utf16(decl, false, false), "UTF-16", false},
        {utf16(decl, true, false), "UTF-16", true},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", "ISO-8859-1", false},
        // The declaration in EBCDIC bytes: <?xml version="1.0" encoding="IBM1047"?><a>e</a>
        {"\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E\x7F\xF1\x4B\xF0\x7F\x40\x85\x95\x83\x96"
         "\x84\x89"
         "\x95\x87\x7E\x7F\xC9\xC2\xD4\xF1\xF0\xF4\xF7\x7F\x6F\x6E\x4C\x81\x6E\x85\x4C\x61\x81\x6E",
         "IBM1047", false},
    };
    for (const Case &c : cases) {
        Context ctx("UTF8");
        bool le = false;
        EXPECT_EQ(detected(ctx, c.doc, &le), c.encoding) << c.encoding;
        if (c.encoding == "UTF-16") {
            EXPECT_EQ(le, c.le);
        }
        std::string want = c.encoding == "IBM1047" ? "<a>e</a>" : "<a>\xC3\xA9</a>";
        EXPECT_EQ(lpxtest::canonical(ctx, c.doc), want) << c.encoding;
    }
}

// The declared encoding is the value of the first "encoding" before the declaration's end, wherever
// the word's first letter stands before it.
TEST(LpxbufTest, TheDeclaredEncodingIsTheFirstEncodingInTheDeclaration) {
    struct Case {
        std::string doc, encoding;
    } cases[] = {
        {"<?xml encoding='ISO-8859-1'?><a/>", "ISO-8859-1"},
        {"<?xml version='1.0' eencoding='ISO-8859-1'?><a/>", "ISO-8859-1"},
        {"<?xml version='1.0' encodinG='ISO-8859-1'?><a/>", "UTF-8"},
        {"<?xml version='1.0' encodin='ISO-8859-1'?><a/>", "UTF-8"},
        {"<?xml version='1.0'?><a encoding='ISO-8859-1'/>", "UTF-8"},
        {"<?xml version='1.0' encoding?><a/>", "error 210"},
        {"<?xml version='1.0'encoding='US-ASCII' encoding='ISO-8859-1'?><a/>", "US-ASCII"},
    };
    for (const Case &c : cases) {
        Context ctx("UTF8");
        EXPECT_EQ(detected(ctx, c.doc), c.encoding) << c.doc;
    }
}

TEST(LpxbufTest, Utf16NamedByTheCallerIsInTheHostsOrder) {
    Context ctx("UTF8");
    std::string doc = utf16("<a>x</a>", true, false);
    ASSERT_EQ(parse(ctx, doc, LPX_PARSE_FIXED_ENCODING, "UTF16"), 0u);
    EXPECT_EQ(xmlcanon::canonical(ctx), "<a>x</a>");
    ASSERT_EQ(parse(ctx, doc, 0, "UTF16"), 0u);
    EXPECT_EQ(xmlcanon::canonical(ctx), "<a>x</a>");
}

TEST(LpxbufTest, EncodingDetectionFailures) {
    struct Case {
        std::string doc;
        uint32_t err;
    } cases[] = {
        {std::string("\0\0\0<\0\0\0a", 8), 281},
        {std::string("<\0\0\0a\0\0\0", 8), 281},
        {std::string("\0\0<\0\0\0a\0", 8), 281},
        {std::string("\xFF\xFE\0\0<\0\0\0", 8), 281},
        {"<?xml version='1.0' encoding  ='x'?><a/>", 210},
        {"<?xml version='1.0' encoding=x?><a/>", 210},
        {"<?xml version='1.0' encoding='UTF-8?><a/>", 277},
        {"<?xml version='1.0' encoding='NO-SUCH-SET'?><a/>", 201},
        {"<?xml version='1.0' " + std::string(300, ' ') + "?><a/>", 5},
        {"\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><a/>", 287},
    };
    for (const Case &c : cases) {
        Context ctx("UTF8");
        EXPECT_EQ(parse(ctx, c.doc), c.err) << c.doc;
    }
    // A declaration without an encoding, read where the default input encoding is of another family.
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, "UTF16", nullptr, "UTF8", nullptr, nullptr, lpxtest::Messages::handler,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    lpxtest::Messages m;
    ctx->msg_ctx = &m;
    EXPECT_EQ(parse(ctx, "<?xml version='1.0'?><a/>"), 283u);
    LpxTerminate(ctx);
}

TEST(LpxbufTest, AByteOrderMarkAloneIsAnUnexpectedEndNotAFailedConversion) {
    for (const char *bom : {"\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"}) {
        Context ctx("UTF8");
        EXPECT_EQ(parse(ctx, bom), 7u) << ctx.messages.last();
        EXPECT_EQ(ctx.messages.last(), "LPX-00007: unexpected end of input");
    }
}

TEST(LpxbufTest, TheDataEncodingIsSettledByTheFirstDocument) {
    Context ctx(nullptr);
    ASSERT_EQ(parse(ctx, "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>"), 0u);
    EXPECT_STREQ(ctx->data_enc_name, "ISO-8859-1");
    EXPECT_TRUE(ctx->narrow);
    EXPECT_EQ(text(LpxGetNodeValue(LpxGetFirstChild(LpxGetDocumentElement(ctx)))), "\xE9");
    // A later document keeps it, and the encoding cannot change before LpxClean.
    ASSERT_EQ(parse(ctx, "<a>\xC3\xA9</a>"), 0u);
    EXPECT_STREQ(ctx->data_enc_name, "ISO-8859-1");
    EXPECT_EQ(text(LpxGetNodeValue(LpxGetFirstChild(LpxGetDocumentElement(ctx)))), "\xE9");
    EXPECT_EQ(LpxEncodingSet(ctx, "UTF8"), 275);
    LpxClean(ctx);
    EXPECT_EQ(LpxEncodingSet(ctx, "UTF8"), 0);
    EXPECT_FALSE(ctx->narrow);
    // A UTF-16 document makes a new context wide.
    Context wide(nullptr);
    ASSERT_EQ(parse(wide, utf16("<a>x</a>", true, true)), 0u);
    EXPECT_TRUE(wide->wide);
    EXPECT_STREQ(wide->data_enc_name, "UTF-16");
    EXPECT_EQ(xmlcanon::canonical(wide), "<a>x</a>");
    // Names of sets.
    lxhnd h{};
    ASSERT_NE(LpxFindCharset(ctx, "single", &h), nullptr);
    char name[LPX_ENC_NAME];
    LpxCharsetName(name, &h, ctx->nls_ctx);
    EXPECT_STREQ(name, "US-ASCII");
    ASSERT_NE(LpxFindCharset(ctx, "multi", &h), nullptr);
    LpxCharsetName(name, &h, ctx->nls_ctx);
    EXPECT_STREQ(name, "UTF-8");
    EXPECT_EQ(LpxFindCharset(ctx, "Single", &h), nullptr);
}

// A caller's stream that hands out at most step bytes per read.
struct Stream {
    std::string data;
    size_t at = 0, step = 1;
    static int open(xmlctx *, const lpxtext *, lpuparts *, uint32_t *, void *handle[3]) {
        static_cast<Stream *>(handle[0])->at = 0;
        return 0;
    }
    static void close(xmlctx *, void *[3]) {}
    static int read(xmlctx *, const lpxtext *, void *handle[3], uint8_t *buffer, uint32_t room, uint32_t *got,
                    uint8_t *end) {
        auto *s = static_cast<Stream *>(handle[0]);
        size_t n = std::min<size_t>({room, s->step, s->data.size() - s->at});
        std::memcpy(buffer, s->data.data() + s->at, n);
        s->at += n;
        *got = static_cast<uint32_t>(n);
        *end = s->at == s->data.size();
        return 0;
    }
};

// What a parse gives: the canonical form, and the line of every element and text node.
std::string outcome(xmlctx *ctx, uint32_t err) {
    if (err)
        return "error " + std::to_string(err);
    std::string lines;
    std::vector<xmlnode *> stack{LpxGetDocumentElement(ctx)};
    while (!stack.empty()) {
        xmlnode *n = stack.back();
        stack.pop_back();
        lines += std::to_string(n->line) + " ";
        for (xmlnode *c = LpxGetLastChild(n); c; c = LpxGetPreviousSibling(c))
            stack.push_back(c);
    }
    return xmlcanon::canonical(ctx) + " | " + lines;
}

// UTF-8 sequences read alike wherever they stand: after ASCII, after other characters beyond ASCII
// (where they are read as one run), at any offset from the start of the text and at its end. A
// sequence that is not a character is refused with the same message in every place.
TEST(LpxbufTest, Utf8SequencesAreCheckedWhereverTheyStand) {
    struct Case {
        const char *bytes;
        bool valid;
    };
    const Case cases[] = {
        {"\xc2\x80", true},
        {"\xdf\xbf", true},
        {"\xe0\xa0\x80", true},
        {"\xed\x9f\xbf", true},
        {"\xee\x80\x80", true},
        {"\xef\xbf\xbd", true},
        {"\xf0\x90\x80\x80", true},
        {"\xf4\x8f\xbf\xbf", true},
        {"\xc0\x80", false},
        {"\xc1\xbf", false},
        {"\xe0\x9f\xbf", false},
        {"\xed\xa0\x80", false},
        {"\xed\xbf\xbf", false},
        {"\xef\xbf\xbe", false},
        {"\xef\xbf\xbf", false},
        {"\x80", false},
        {"\xc3", false},
        {"\xe4\xb8", false},
        {"\xc3\x28", false},
        {"\xe4\x28\x80", false},
        {"\xf5\x80\x80\x80", false},
    };
    const std::string before[] = {"", "ab", "\xc3\xa9", "\xe5\xb0\x81", "x\xc3\xa9\xe5\xb0\x81"};
    for (const Case &c : cases) {
        uint32_t refused = 0;
        for (const std::string &lead : before) {
            for (size_t pad = 0; pad <= 18; ++pad) {
                const std::string body = std::string(pad, 'p') + lead + c.bytes + c.bytes;
                Context ctx("UTF8");
                uint32_t err = parse(ctx, "<a>" + body + "</a>");
                if (c.valid) {
                    ASSERT_EQ(err, 0u) << pad << " " << lead;
                    EXPECT_EQ(text(LpxGetNodeValue(LpxGetFirstChild(LpxGetDocumentElement(ctx)))), body);
                } else {
                    EXPECT_NE(err, 0u) << pad << " " << lead;
                    if (!refused)
                        refused = err;
                    EXPECT_EQ(err, refused) << pad << " " << lead;
                }
                // At the very end of the input, cut off or whole.
                Context end("UTF8");
                EXPECT_NE(parse(end, "<a/>" + body), 0u);
            }
        }
    }
}

TEST(LpxbufTest, ChunksOfAnySizeReadTheSameDocument) {
    // Characters of two, three and four bytes, CR LF pairs and lone CRs, keywords the scanner steps
    // back over (a style-sheet PI after "<?xml"), names, references and CDATA ends, all at every
    // position of a chunk boundary.
    const std::string doc =
        "<?xml version='1.0' encoding='UTF-8' standalone='no'?>\r\n<?xml-stylesheet href='a'?>\r\n"
        "<root attribute-name='v\xC3\xA9\r\nw' b='&amp;&#x1F600;'>\r\r\n"
        "<longer-element-name>\xE2\x82\xAC \xF0\x9F\x98\x80 text &lt; &#233;</longer-element-name>\r"
        "<!-- comment - with dashes --><![CDATA[c]]]]]>\r\n<e/><?pi data?></root>\r\n";
    Context whole("UTF8");
    std::string want = outcome(whole, parse(whole, doc));
    ASSERT_EQ(want.rfind("error", 0), std::string::npos) << want;
    for (const char *data : {"UTF8", "UTF16"}) {
        for (size_t step = 1; step <= 41; ++step) {
            Context ctx(data);
            Stream s{doc, 0, step};
            ASSERT_EQ(LpxAccess(ctx, 7, Stream::open, Stream::close, Stream::read), 0);
            EXPECT_EQ(outcome(ctx, LpxStreamParse(ctx, &s, nullptr, nullptr, nullptr, 0)), want)
                << data << " step " << step;
        }
    }
}

// SAX mode frees chunks between events: what it hands out must not depend on where they end.
struct SaxLog {
    std::string log;
    static SaxLog &of(void *c) { return *static_cast<SaxLog *>(c); }
    static int start(void *c, const lpxtext *name, const lpxlist *attrs) {
        of(c).log += "<" + text(name);
        for (lpxlink *i = attrs ? attrs->first : nullptr; i; i = i->next) {
            auto *a = static_cast<xmlnode *>(LpxmListObject(i));
            of(c).log += " " + text(a->name) + "=" + text(static_cast<const lpxtext *>(a->value));
        }
        of(c).log += ">";
        return 0;
    }
    static int end(void *c, const lpxtext *name) {
        of(c).log += "</" + text(name) + ">";
        return 0;
    }
    static int chars(void *c, const lpxtext *t, size_t n) {
        of(c).log += "[" + std::string(reinterpret_cast<const char *>(t), n) + "]";
        return 0;
    }
    static int pi(void *c, const lpxtext *t, const lpxtext *d) {
        of(c).log += "?" + text(t) + " " + text(d);
        return 0;
    }
    static int comment(void *c, const lpxtext *t) {
        of(c).log += "!" + text(t);
        return 0;
    }
};

std::string saxRun(const std::string &doc, size_t step) {
    xmlsaxcb cb{};
    cb.startElement = SaxLog::start;
    cb.endElement = SaxLog::end;
    cb.characters = cb.whitespace = SaxLog::chars;
    cb.processingInstruction = SaxLog::pi;
    cb.comment = SaxLog::comment;
    SaxLog log;
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, lpxtest::Messages::handler,
                                 nullptr, &cb, &log, nullptr, nullptr, nullptr);
    lpxtest::Messages m;
    ctx->msg_ctx = &m;
    Stream s{doc, 0, step};
    LpxAccess(ctx, 7, Stream::open, Stream::close, Stream::read);
    err = LpxStreamParse(ctx, &s, nullptr, nullptr, nullptr, 0);
    LpxTerminate(ctx);
    return err ? "error " + std::to_string(err) : log.log;
}

TEST(LpxbufTest, SaxEventsDoNotDependOnChunkEnds) {
    const std::string doc =
        "<?xml version='1.0'?><r a='&#233;x\ny' b='&amp;'><long-name-of-child c='1' d='2'>"
        "text that runs &lt; on</long-name-of-child><!--note--><?pi d?>"
        "<![CDATA[x]]]]></r>";
    std::string want = saxRun(doc, doc.size());
    ASSERT_EQ(want.rfind("error", 0), std::string::npos) << want;
    for (size_t step = 1; step <= 23; ++step)
        EXPECT_EQ(saxRun(doc, step), want) << step;
}

TEST(LpxbufTest, Utf16InputsSplitAnywhere) {
    // A surrogate pair and an odd byte at every chunk end.
    std::string doc = "\xFF\xFE";
    for (lxuchar u : {0x3C, 0x61, 0x3E, 0xD83D, 0xDE00, 0xE9, 0x0D, 0x0A, 0x78, 0x3C, 0x2F, 0x61, 0x3E}) {
        doc += static_cast<char>(u & 0xFF);
        doc += static_cast<char>(u >> 8);
    }
    for (const char *data : {"UTF8", "UTF16", "ISO-8859-1"}) {
        for (size_t step = 1; step <= 9; ++step) {
            Context ctx(data);
            Stream s{doc, 0, step};
            ASSERT_EQ(LpxAccess(ctx, 7, Stream::open, Stream::close, Stream::read), 0);
            uint32_t err = LpxStreamParse(ctx, &s, nullptr, nullptr, nullptr, 0);
            if (std::string(data) == "ISO-8859-1") {
                EXPECT_EQ(err, 200u) << step; // no such character in the data encoding
                continue;
            }
            ASSERT_EQ(err, 0u) << data << " step " << step;
            EXPECT_EQ(xmlcanon::canonical(ctx), "<a>\xF0\x9F\x98\x80\xC3\xA9&#10;x</a>")
                << data << " step " << step;
        }
    }
}

TEST(LpxbufTest, FilesReadInSmallChunks) {
    testsupport::TempDir dir;
    std::string path = (dir.path() / "doc.xml").string();
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += "<item n='" + std::to_string(i) + "'>caf\xC3\xA9\r\n</item>";
    std::ofstream(path, std::ios::binary) << "<list>" << body << "</list>";
    Context ctx("UTF8");
    LpxSetBufferSize(ctx, 10);
    EXPECT_EQ(ctx->buf_size, 32u);
    ASSERT_EQ(LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(LpxNumChildNodes(LpxGetChildNodes(LpxGetDocumentElement(ctx))), 200u);
    EXPECT_EQ(LpxGetLastChild(LpxGetDocumentElement(ctx))->line, 200);
    // An empty file holds no document.
    std::string empty = (dir.path() / "empty.xml").string();
    std::ofstream(empty, std::ios::binary).flush();
    EXPECT_EQ(LpxFileParse(ctx, empty.c_str(), nullptr, nullptr, nullptr, 0), 229u);
    EXPECT_EQ(ctx->input, nullptr);
}

// The name of an input's encoding is shown where it is asked for: in the message of a character
// that does not convert (the encoding the input was read in by then, named or declared) and to the
// caller of LpxReadFile.
TEST(LpxbufTest, TheInputsEncodingIsNamedWhereItIsShown) {
    struct Case {
        std::string doc;
        const char *message;
    } cases[] = {
        {"<a>\xC3</a>", "LPX-00200: the byte sequence 0xC3 0x3C does not convert from UTF-8 to UTF-8"},
        {"<?xml version='1.0' encoding='US-ASCII'?><a>\xE9</a>",
         "LPX-00200: the byte 0xE9 does not convert from US-ASCII to UCS2"},
        {"\xEF\xBB\xBF<a>\xC3</a>",
         "LPX-00200: the byte sequence 0xC3 0x3C does not convert from UTF-8 to UTF-8"},
        {"<a>\xE2\x82",
         "LPX-00200: the byte sequence 0xE2 0x82 at the end of the input does not convert from "
         "UTF-8 to UTF-8"},
    };
    for (const Case &c : cases) {
        Context ctx("UTF8");
        EXPECT_EQ(parse(ctx, c.doc), 200u) << c.doc;
        EXPECT_EQ(ctx.messages.last(), c.message) << c.doc;
    }
    testsupport::TempDir dir;
    std::string path = (dir.path() / "latin.xml").string();
    std::ofstream(path, std::ios::binary) << "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>";
    Context ctx("UTF8");
    char encoding[40] = "unset";
    int littleEndian = -1;
    auto ignore = [](void *, const void *, size_t, int) {};
    ASSERT_EQ(LpxReadFile(ctx, path.c_str(), ignore, nullptr, encoding, sizeof encoding, &littleEndian), 0);
    EXPECT_STREQ(encoding, "ISO-8859-1");
    EXPECT_EQ(littleEndian, 0);
}

// A document or a DTD read from a file that does not begin as XML does is named, and nothing it
// holds is shown: the message of the parser's first failure would quote its first character.
TEST(LpxbufTest, AFileThatIsNoXmlIsNamedNotQuoted) {
    testsupport::TempDir dir;
    auto file = [&](const std::string &name, const std::string &text) {
        std::string path = (dir.path() / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    struct Case {
        std::string name, text;
        uint32_t flags, result;
    } cases[] = {
        {"passwd", "root:x:0:0:secret\n", 0, 296},
        {"spaced.xml", " \n\t<a/>", 0, 0},
        {"utf16", utf16("secret", true, true), 0, 296},
        {"utf16.xml", utf16("\n<a/>", false, true), 0, 0},
        {"dtd", "secret <!ELEMENT a ANY>", LPX_PARSE_DTD_ONLY, 296},
        {"pe.dtd", "\n%undeclared;", LPX_PARSE_DTD_ONLY, 226},
        {"subset.xml", "<!DOCTYPE a SYSTEM 'passwd'><a/>", LPX_PARSE_READ_SUBSET, 296},
    };
    for (const Case &c : cases) {
        std::string path = file(c.name, c.text);
        Context ctx("UTF8");
        EXPECT_EQ(LpxURIParse(ctx, reinterpret_cast<const lpxtext *>(path.c_str()), nullptr, nullptr, nullptr,
                              c.flags),
                  c.result)
            << c.name;
        if (c.result == 296) {
            EXPECT_EQ(ctx.messages.last().find("secret"), std::string::npos) << ctx.messages.last();
            EXPECT_NE(ctx.messages.last().find("is not XML"), std::string::npos) << ctx.messages.last();
        }
    }
    // Text the caller hands over is the caller's to be told about.
    Context ctx("UTF8");
    EXPECT_EQ(parse(ctx, "root"), 210u);
}

// A caller's access method can check what it opens and hand it on to the built-in one: it is told
// whether it opens the document itself or what the document names.
std::vector<uint32_t> depths;
int depthOpen(xmlctx *ctx, const lpxtext *name, lpuparts *url, uint32_t *hint, void *handle[3]) {
    depths.push_back(LpxInputDepth(ctx));
    lpxopenfn open = nullptr;
    return LpxBuiltInAccess(LPU_FILE, &open, nullptr, nullptr) ? 262 : open(ctx, name, url, hint, handle);
}

TEST(LpxbufTest, AnAccessMethodKnowsWhatItOpensAndCanHandItOn) {
    testsupport::TempDir dir;
    std::ofstream(dir.path() / "d.dtd") << "<!ENTITY e SYSTEM 'e.ent'>";
    std::ofstream(dir.path() / "e.ent") << "<i>&f;</i>";
    std::ofstream(dir.path() / "f.ent") << "inner";
    std::ofstream(dir.path() / "doc.xml")
        << "<!DOCTYPE r SYSTEM 'd.dtd' [<!ENTITY f SYSTEM 'f.ent'>]><r>&e;</r>";
    lpxopenfn open = nullptr;
    lpxclosefn close = nullptr;
    lpxreadfn read = nullptr;
    ASSERT_EQ(LpxBuiltInAccess(LPU_FILE, &open, &close, &read), 0);
    EXPECT_EQ(LpxBuiltInAccess(LPU_HTTP, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(LpxBuiltInAccess(7, nullptr, nullptr, nullptr), 262);
    Context ctx("UTF8");
    ASSERT_EQ(LpxAccess(ctx, LPU_FILE, depthOpen, close, read), 0);
    depths.clear();
    std::string doc = (dir.path() / "doc.xml").string();
    ASSERT_EQ(LpxFileParse(ctx, doc.c_str(), nullptr, nullptr, nullptr, LPX_PARSE_READ_SUBSET), 0u)
        << ctx.messages.last();
    EXPECT_EQ(xmlcanon::canonical(ctx), "<r><i>inner</i></r>");
    // The document, its subset, the entity in the content, the entity in the entity.
    EXPECT_EQ(depths, (std::vector<uint32_t>{0, 1, 1, 2}));
    EXPECT_EQ(LpxInputDepth(ctx), 0u);
}

// What keeps an open file from being read as a document, asked without reading from it.
TEST(LpxbufTest, WhatIsNoRegularFile) {
    testsupport::TempDir dir;
    std::ofstream(dir.path() / "plain.xml") << "<a/>";
    ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char *what;
    } cases[] = {
        {(dir.path() / "plain.xml").string(), nullptr},
        {(dir.path() / "pipe").string(), "a named pipe"},
        {"/dev/null", "a character device"},
        {dir.path().string(), "a folder"},
        {"/proc/self/status", "a file of /proc"},
    };
    for (const Case &c : cases) {
        int fd = ::open(c.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.path;
        const char *what = LpxFileNotRegular(fd);
        ::close(fd);
        EXPECT_STREQ(what, c.what) << c.path;
        EXPECT_STREQ(LpxPathNotRegular(c.path.c_str()), c.what) << c.path;
    }
    // By its path, also what cannot be opened at all: a socket is one; a missing file is left to the
    // caller's open.
    const std::string socketPath = (dir.path() / "sock").string();
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_STREQ(LpxPathNotRegular(socketPath.c_str()), "a socket");
    ::close(s);
    EXPECT_EQ(LpxPathNotRegular((dir.path() / "missing").c_str()), nullptr);
}

// Every reference that names a file becomes its name in one place: a plain path or a file URL of no
// host or localhost, with its escapes decoded once and its query and fragment left out. A reference
// of another host or scheme names no local file; one whose escape decodes to a zero byte names none
// at all, and is refused by its own error naming it as written, never cut short to a file that
// exists.
TEST(LpxbufTest, AReferenceBecomesAFileNameInOnePlace) {
    struct Case {
        const char *reference;
        int result;
        const char *path; // for 0
    } cases[] = {
        {"plain.xml", 0, "plain.xml"},
        {"../up/a%20b.xml", 0, "../up/a b.xml"},
        {"/abs/caf%C3%A9.xml?q=1#f", 0, "/abs/caf\xc3\xa9.xml"},
        {"a%2541.xml", 0, "a%41.xml"},
        {"file:///abs/x.xml", 0, "/abs/x.xml"},
        {"file://localhost/abs/x.xml", 0, "/abs/x.xml"},
        {"FILE://LocalHost/abs/x.xml", 0, "/abs/x.xml"},
        {"file:rel/x.xml", 0, "rel/x.xml"},
        {"file://example.org/abs/x.xml", 1, nullptr},
        {"//127.0.0.1:8080/x.xml", 1, nullptr},
        {"http://example.org/x.xml", 1, nullptr},
        {"urn:x", 1, nullptr},
        {"beside.ent%00.junk", LPXERR_FILE_NAME, nullptr},
        {"file:///etc/passwd%00.ent", LPXERR_FILE_NAME, nullptr},
    };
    for (const Case &c : cases) {
        Context ctx("UTF8");
        char path[LPU_BUFSIZE] = "untouched";
        EXPECT_EQ(LpxFilePath(ctx, c.reference, nullptr, path, sizeof path), c.result) << c.reference;
        if (c.result == 0) {
            EXPECT_STREQ(path, c.path) << c.reference;
        }
        if (c.result == LPXERR_FILE_NAME) {
            EXPECT_EQ(ctx.messages.last(),
                      "LPX-00295: an escape in this reference decodes to a character no file "
                      "name holds, so it names no file: " +
                          std::string(c.reference));
        } else {
            EXPECT_TRUE(ctx.messages.got.empty()) << c.reference << ": " << ctx.messages.last();
        }
    }
    // The message names the reference as its document wrote it, when the caller has it; without a
    // context nothing is reported.
    Context ctx("UTF8");
    char path[LPU_BUFSIZE];
    EXPECT_EQ(LpxFilePath(ctx, "/in/x%00", "x%00", path, sizeof path), LPXERR_FILE_NAME);
    EXPECT_NE(ctx.messages.last().find("names no file: x%00"), std::string::npos) << ctx.messages.last();
    EXPECT_EQ(LpxFilePath(nullptr, "x%00", nullptr, path, sizeof path), LPXERR_FILE_NAME);
    EXPECT_EQ(LpxFilePath(ctx, "/a/long/name.xml", nullptr, path, 8), LPXERR_TOO_LONG);
}

TEST(LpxbufTest, TheCallersBufferIsNeverChanged) {
    std::string doc = utf16("<a b='c'>text</a>", false, true);
    const std::string before = doc;
    Context ctx("UTF8");
    ASSERT_EQ(parse(ctx, doc), 0u);
    EXPECT_EQ(doc, before);
    EXPECT_EQ(xmlcanon::canonical(ctx), "<a b=\"c\">text</a>");
    // Characters a UTF-16 input may not hold.
    const std::string lone("\xFF\xFE<\0a\0>\0\x00\xD8<\0/\0a\0>\0", 18);
    EXPECT_EQ(parse(ctx, lone), 217u);
}

} // namespace

// iconv's own reading of bytes in a set, as UTF-8 (the held-back letter given out at the end).
std::string iconvRead(const char *set, const std::string &bytes) {
    iconv_t cd = iconv_open("UTF-8", set);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << set;
    std::string out(bytes.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(bytes.data()), *o = out.data();
    size_t inLeft = bytes.size(), outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<size_t>(-1)) << set;
    EXPECT_NE(iconv(cd, nullptr, nullptr, &o, &outLeft), static_cast<size_t>(-1)) << set;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// UTF-8 text written in a set by iconv; empty when the set has no form for it.
std::string iconvWrite(const char *set, const std::string &utf8) {
    iconv_t cd = iconv_open(set, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << set;
    std::string out(utf8.size() * 8 + 16, '\0');
    char *in = const_cast<char *>(utf8.data()), *o = out.data();
    size_t inLeft = utf8.size(), outLeft = out.size();
    bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &o, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return ok ? out : std::string();
}

TEST(LpxbufTest, EveryCharacterSetReadsAsIconvConvertsIt) {
    // Letters, marks that join the letter before them (Hebrew points, Vietnamese tones), symbols and
    // the scripts of the sets below; each set's document holds what of it the set can write.
    std::vector<std::string> sample;
    for (uint32_t c = 0x20; c < 0x250; ++c) {
        if (c == '<' || c == '&' || c == '>' || c == '"' || (c >= 0x7F && c < 0xA0))
            continue;
        std::string s;
        if (c < 0x80)
            s += static_cast<char>(c);
        else
            s += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        sample.push_back(s);
    }
    for (const char *more : {"A\xCC\x81",
                             "e\xCC\x83",
                             "o\xCC\x89",
                             "a\xCC\xA3",
                             "\xCC\x80",
                             "\xD7\x91\xD6\xBC",
                             "\xD7\xA9\xD7\x81",
                             "\xD7\x90",
                             "\xD7\x9D",
                             "\xD6\xB7",
                             "\xD7\xAA\xD6\xB8",
                             "\xCE\xB1\xCE\xA9",
                             "\xD0\x96\xD1\x8F",
                             "\xD8\xB9\xD8\xB1",
                             "\xE0\xB8\x81\xE0\xB8\xB1",
                             "\xE3\x81\x82\xE3\x82\xA2",
                             "\xE6\xBC\xA2\xE5\xAD\x97",
                             "\xED\x95\x9C",
                             "\xE2\x82\xAC",
                             "\xE2\x80\x9C",
                             "\xD5\x80",
                             "\xE1\x83\x90"})
        sample.push_back(more);
    const char *const sets[] = {
        "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
        "windows-1256", "windows-1257", "windows-1258", "ISO-8859-2",   "ISO-8859-5",   "ISO-8859-7",
        "ISO-8859-8",   "ISO-8859-9",   "ISO-8859-15",  "KOI8-R",       "KOI8-U",       "IBM866",
        "IBM850",       "macintosh",    "TIS-620",      "TCVN5712-1",   "VISCII",       "ARMSCII-8",
        "Shift_JIS",    "EUC-JP",       "ISO-2022-JP",  "EUC-KR",       "GBK",          "GB18030",
        "Big5",         "IBM037",       "IBM1047",
    };
    for (const char *set : sets) {
        std::string content;
        for (const std::string &piece : sample)
            content += iconvWrite(set, piece);
        ASSERT_FALSE(content.empty()) << set;
        const std::string doc =
            iconvWrite(set, std::string("<?xml version='1.0' encoding='") + set + "'?><r>") + content +
            iconvWrite(set, "</r>");
        const std::string want = "<r>" + iconvRead(set, content) + "</r>";
        Context whole("UTF8");
        EXPECT_EQ(lpxtest::canonical(whole, doc), want) << set;
        // Read in pieces: a letter and the mark that joins it may come in different reads.
        for (size_t step : {1, 7}) {
            Context ctx("UTF8");
            Stream s{doc, 0, step};
            ASSERT_EQ(LpxAccess(ctx, 7, Stream::open, Stream::close, Stream::read), 0);
            uint32_t err = LpxStreamParse(ctx, &s, nullptr, nullptr, nullptr, 0);
            EXPECT_EQ(err ? "error " + std::to_string(err) : xmlcanon::canonical(ctx), want)
                << set << " in reads of " << step;
        }
    }
}
