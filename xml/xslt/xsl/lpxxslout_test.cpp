// The stream and SAX outputs of the processor object: the bytes written in each method and
// encoding, the escapes, the method decision, indentation, namespace fix-up of copies, the
// stream's callbacks on every path, and the SAX events.
#include "quillxml/lpxxsl.h"
#include "xml/testing/testctx.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using lpxtest::printed;
using Processor = std::unique_ptr<lpxsctx, decltype(&LpxXSLTerminateCtx)>;

Processor make(xmlctx *style) {
    return Processor(LpxXSLInitializeCtx(nullptr, style, nullptr), LpxXSLTerminateCtx);
}

std::string sheet(const std::string &body) {
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" + body +
           "</xsl:stylesheet>";
}

// A caller's stream that keeps what it is given, and can be told to fail.
struct Recorder {
    xmlostream stream{open, write, close};
    std::string bytes;
    std::vector<size_t> writes;
    int opens = 0, closes = 0;
    int failOpen = 0, failWrite = 0, failClose = 0;
    static Recorder &of(xmlostream *s) { return *reinterpret_cast<Recorder *>(s); }
    static int open(xmlostream *s, void *) {
        ++of(s).opens;
        return of(s).failOpen;
    }
    static int write(xmlostream *s, size_t n, const uint8_t *b, void *, void *) {
        of(s).writes.push_back(n);
        of(s).bytes.append(reinterpret_cast<const char *>(b), n);
        return of(s).failWrite;
    }
    static int close(xmlostream *s, void *) {
        ++of(s).closes;
        return of(s).failClose;
    }
};

struct Streamed {
    uint32_t err = 0;
    std::string bytes;
};

// The bytes a stylesheet body writes over a source, with an output encoding when given, ended with a
// line feed where the method asks it when lineFeed is set.
Streamed stream(const std::string &body, const std::string &source = "<doc/>", const char *encoding = nullptr,
                bool lineFeed = false) {
    lpxtest::Context style, src;
    EXPECT_EQ(0u, lpxtest::parse(style, sheet(body))) << body;
    EXPECT_EQ(0u, lpxtest::parse(src, source));
    Processor xsl = make(style);
    EXPECT_TRUE(xsl) << style.messages.last();
    if (!xsl)
        return {1, {}};
    if (encoding) {
        EXPECT_EQ(0u, LpxXSLSetOutputEncoding(xsl.get(), encoding));
    }
    Recorder r;
    LpxXSLSetOutputStream(xsl.get(), &r.stream);
    LpxXSLSetOutputLineFeed(xsl.get(), lineFeed);
    Streamed out{LpxXSLProcessXML(xsl.get(), src, 0), r.bytes};
    EXPECT_EQ(1, r.opens);
    EXPECT_EQ(1, r.closes); // on every path
    return out;
}

struct Case {
    const char *name;
    std::string body;
    std::string expected; // the bytes, or "error N"
    std::string source = "<doc/>";
    const char *encoding = nullptr;
    bool lineFeed = false; // LpxXSLSetOutputLineFeed
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class XslStreamTest : public ::testing::TestWithParam<Case> {};

TEST_P(XslStreamTest, Writes) {
    const Case &c = GetParam();
    Streamed s = stream(c.body, c.source, c.encoding, c.lineFeed);
    if (s.err)
        EXPECT_EQ(c.expected, "error " + std::to_string(s.err));
    else
        EXPECT_EQ(c.expected, s.bytes);
}

const char *const Xml = "<xsl:output method='xml' omit-xml-declaration='yes'/>";
const char *const Html = "<xsl:output method='html'/>";

const Case Cases[] = {
    // Without xsl:output: no declaration, indented; an element with mixed content gets no breaks.
    {"DefaultIndentsWithoutDeclaration",
     "<xsl:template match='/'><a><b/><b/><c>t<d/></c><xsl:comment>x</xsl:comment></a></xsl:template>",
     "<a>\n   <b></b>\n   <b></b>\n   <c>t<d></d></c>\n   <!--x-->\n</a>"},
    {"DeclarationWithEncodingAndStandalone",
     "<xsl:output method='xml' encoding='ISO-8859-1' standalone='yes'/><xsl:template match='/'><r/>"
     "</xsl:template>",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n<r></r>"},
    // The encoding a caller sets is the one declared and written.
    {"DeclaredEncodingIsTheOneUsed",
     "<xsl:output method='xml' encoding='UTF-8'/><xsl:template match='/'><r>\xC3\xA9</r></xsl:template>",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\xE9</r>", "<doc/>", "ISO-8859-1"},
    {"UnrepresentableAsReferences",
     std::string(Xml) + "<xsl:template match='/'><r a='\xC3\xA9\xE2\x82\xAC'>\xE2\x82\xAC</r></xsl:template>",
     "<r a=\"&#233;&#8364;\">&#8364;</r>", "<doc/>", "US-ASCII"},
    {"UnrepresentableInACommentIsAnError",
     std::string(Xml) + "<xsl:template match='/'><xsl:comment>\xE2\x82\xAC</xsl:comment></xsl:template>",
     "error 340", "<doc/>", "ISO-8859-1"},
    {"UnrepresentableInCdataIsAnError",
     "<xsl:output omit-xml-declaration='yes' cdata-section-elements='r'/><xsl:template match='/'>"
     "<r>\xE2\x82\xAC</r></xsl:template>",
     "error 340", "<doc/>", "ISO-8859-1"},
    {"Utf16StartsWithAByteOrderMark", std::string(Xml) + "<xsl:template match='/'><r/></xsl:template>",
     std::string("\xFF\xFE<\0r\0>\0<\0/\0r\0>\0", 16), "<doc/>", "UTF-16"},
    {"TextEscapes", std::string(Xml) + "<xsl:template match='/'><r>a&lt;b>c&amp;]]&gt;</r></xsl:template>",
     "<r>a&#60;b>c&#38;]]&#62;</r>"},
    // A carriage return of text would be read back as a line feed.
    {"TextEscapesCarriageReturn",
     std::string(Xml) + "<xsl:template match='/'><r>a&#13;&#10;b</r></xsl:template>", "<r>a&#13;\nb</r>"},
    {"AttributeEscapesWhitespace",
     std::string(Xml) + "<xsl:template match='/'><r a='&#9;&#10;&#13;&quot;&lt;&amp;&apos;'/></xsl:template>",
     "<r a=\"&#9;&#10;&#13;&#34;&#60;&#38;&#39;\"></r>"},
    // "]]>" split between two text instructions is still escaped.
    {"CdataEndAcrossTexts",
     std::string(Xml) + "<xsl:template match='/'><r><xsl:text>]]</xsl:text><xsl:text>></xsl:text></r>"
                        "</xsl:template>",
     "<r>]]&#62;</r>"},
    {"CdataSectionsSplitAtTheirEnd",
     "<xsl:output omit-xml-declaration='yes' cdata-section-elements='r'/><xsl:template match='/'>"
     "<r>x]]&gt;y<xsl:value-of select='\"z\"'/></r><s>n</s></xsl:template>",
     "<r><![CDATA[x]]]]><![CDATA[>yz]]></r><s>n</s>"},
    {"DoctypeSystem",
     "<xsl:output omit-xml-declaration='yes' doctype-system='r.dtd'/><xsl:template match='/'><r/>"
     "</xsl:template>",
     "<!DOCTYPE r SYSTEM \"r.dtd\">\n<r></r>"},
    {"DoctypePublicAndSystem",
     "<xsl:output omit-xml-declaration='yes' doctype-public='-//P' doctype-system='r.dtd'/>"
     "<xsl:template match='/'><r/></xsl:template>",
     "<!DOCTYPE r PUBLIC \"-//P\" \"r.dtd\">\n<r></r>"},
    // A public identifier alone would make the xml ill-formed: it is left out.
    {"DoctypePublicAloneIsIgnoredInXml",
     "<xsl:output omit-xml-declaration='yes' doctype-public='-//P'/><xsl:template match='/'><r/>"
     "</xsl:template>",
     "<r></r>"},
    {"EmptyCommentAndPi",
     std::string(Xml) + "<xsl:template match='/'><xsl:comment/><xsl:processing-instruction name='t'/>"
                        "</xsl:template>",
     "<!----><?t?>"},
    {"DisabledEscapingThroughAVariable",
     std::string(Xml) + "<xsl:template match='/'><xsl:variable name='v'><xsl:text "
                        "disable-output-escaping='yes'>&lt;b/></xsl:text>&lt;</xsl:variable>"
                        "<r><xsl:copy-of select='$v'/><xsl:value-of select='\"&lt;i/>\"' "
                        "disable-output-escaping='yes'/></r></xsl:template>",
     "<r><b/>&#60;<i/></r>"},
    // An attribute after content is left out, whatever the output.
    {"AttributeAfterContentIsDropped",
     std::string(Xml) + "<xsl:template match='/'><r>t<xsl:attribute name='a'>1</xsl:attribute></r>"
                        "</xsl:template>",
     "<r>t</r>"},
    {"LaterAttributeOfANameWins",
     std::string(Xml) + "<xsl:template match='/'><r a='1'><xsl:attribute name='a'>2</xsl:attribute>"
                        "<xsl:attribute name='b'>3</xsl:attribute></r></xsl:template>",
     "<r a=\"2\" b=\"3\"></r>"},
    // Method decision: an html element first (any case, no namespace) gives html; leading text does
    // not give text, and an HTML element in a namespace gives xml.
    {"HtmlFirstElementDecidesHtml",
     "<xsl:template match='/'><xsl:text> </xsl:text><HTML><br/><option selected='selected' "
     "title='title'/></HTML></xsl:template>",
     " <HTML>\n   <br>\n   <option selected title=\"title\"></option>\n</HTML>"},
    {"LeadingTextGivesXml", "<xsl:template match='/'>Hello<a/></xsl:template>", "Hello<a></a>"},
    {"HtmlInANamespaceGivesXml",
     "<xsl:output indent='no'/><xsl:template match='/'><html xmlns='http://www.w3.org/1999/xhtml'/>"
     "</xsl:template>",
     "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"></html>"},
    {"HtmlEscapesAndRawScript",
     std::string(Html) + "<xsl:template match='/'><p a='x&lt;&amp;' checked='checked'>a&lt;b&gt;c&#160;"
                         "<script>if (a &lt; b &amp;&amp; c) x();</script><xsl:processing-instruction "
                         "name='p'>d</xsl:processing-instruction></p></xsl:template>",
     "<p a=\"x<&#38;\" checked>a&#60;b&gt;c&nbsp;<script>if (a < b && c) x();</script><?p d></p>"},
    {"HtmlDoctypeAndMeta",
     "<xsl:output method='html' doctype-public='-//W3C//DTD HTML 4.01//EN'/><xsl:template match='/'>"
     "<html><head/></html></xsl:template>",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><meta http-equiv=\"Content-Type\" "
     "content=\"text/html; charset=UTF-8\"></head></html>"},
    // Whatever the first element is called, an html document type names html.
    {"HtmlDoctypeNamesHtml",
     "<xsl:output method='html' doctype-public='-//W3C//DTD HTML 4.01//EN'/><xsl:template match='/'>"
     "<root><p>x</p></root></xsl:template>",
     "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<root><p>x</p></root>"},
    // An xsl:output encoding no character set is known by gives way to UTF-8, declared as such.
    {"UnknownEncodingWritesUtf8",
     "<xsl:output method='xml' encoding='NO-SUCH-SET'/><xsl:template "
     "match='/'><r>\xC3\xA9</r></xsl:template>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\xC3\xA9</r>"},
    {"TextMethodWritesTextOnly",
     "<xsl:output method='text'/><xsl:template match='/'>a &lt; b<x>&amp;</x><xsl:comment>c</xsl:comment>"
     "</xsl:template>",
     "a < b&"},
    // The line feed that ends an xml or html result is written in the output encoding; a text
    // result, an empty one (the byte-order mark alone) and one that ends with a line feed get none.
    {"LineFeedInUtf16", std::string(Xml) + "<xsl:template match='/'><r/></xsl:template>",
     std::string("\xFF\xFE<\0r\0>\0<\0/\0r\0>\0\n\0", 18), "<doc/>", "UTF-16", true},
    {"LineFeedInUtf16BigEndian", std::string(Xml) + "<xsl:template match='/'><r/></xsl:template>",
     std::string("\0<\0r\0>\0<\0/\0r\0>\0\n", 16), "<doc/>", "UTF-16BE", true},
    {"LineFeedInUtf16LittleEndian", std::string(Xml) + "<xsl:template match='/'><r/></xsl:template>",
     std::string("<\0r\0>\0<\0/\0r\0>\0\n\0", 16), "<doc/>", "UTF-16LE", true},
    {"LineFeedInUtf32", std::string(Xml) + "<xsl:template match='/'><r/></xsl:template>",
     std::string("<\0\0\0r\0\0\0>\0\0\0<\0\0\0/\0\0\0r\0\0\0>\0\0\0\n\0\0\0", 32), "<doc/>", "UTF-32LE",
     true},
    {"LineFeedAfterHtml", std::string(Html) + "<xsl:template match='/'><p>x</p></xsl:template>", "<p>x</p>\n",
     "<doc/>", nullptr, true},
    {"NoLineFeedAfterText", "<xsl:output method='text'/><xsl:template match='/'>abc</xsl:template>", "abc",
     "<doc/>", nullptr, true},
    {"NoLineFeedAfterNothing", std::string(Xml) + "<xsl:template match='/'/>", "\xFF\xFE", "<doc/>", "UTF-16",
     true},
    {"NoSecondLineFeed",
     std::string(Xml) + "<xsl:template match='/'><r/><xsl:text>&#10;</xsl:text></xsl:template>", "<r></r>\n",
     "<doc/>", nullptr, true},
    // The byte-order mark is no line: an indented result starts right after it.
    {"IndentedUtf16StartsAfterTheMark", "<xsl:template match='/'><r/></xsl:template>",
     std::string("\xFF\xFE<\0r\0>\0<\0/\0r\0>\0", 16), "<doc/>", "UTF-16"},
    // A copied subtree keeps the namespaces it inherits, and leaves a default namespace it is out of.
    {"CopiesKeepTheirNamespaces",
     std::string(Xml) + "<xsl:template match='/'><r xmlns='urn:r'><xsl:copy-of select='//q:a' "
                        "xmlns:q='urn:q'/><xsl:copy-of select='//e'/></r></xsl:template>",
     "<r xmlns=\"urn:r\"><q:a xmlns=\"urn:d\" xmlns:q=\"urn:q\" z=\"1\">t</q:a><e xmlns:q=\"urn:q\" "
     "xmlns=\"\"></e></r>",
     "<doc xmlns='urn:d' xmlns:q='urn:q'><q:a z='1'>t</q:a><e xmlns=''/></doc>"},
    // Every namespace is declared once on an element, whatever leads to it: a temporary tree's
    // elements copied by the identity rule, their namespace nodes copied, an attribute named like a
    // declaration (in no namespace it is an attribute of its local name).
    {"FragmentCopiesDeclareEachNamespaceOnce",
     std::string(Xml) + "<xsl:template match='/'><xsl:variable name='r'><w xmlns:t='urn:t'><i/><xsl:copy-of "
                        "select='/doc/b'/></w></xsl:variable><xsl:apply-templates "
                        "select='exsl:node-set($r)/w' xmlns:exsl='http://exslt.org/common'/></xsl:template>"
                        "<xsl:template match='@*|node()'><xsl:copy><xsl:apply-templates select='@*|node()'/>"
                        "</xsl:copy></xsl:template>",
     "<w xmlns:t=\"urn:t\"><i></i><b xmlns:p=\"urn:p\">v</b></w>", "<doc xmlns:p='urn:p'><b>v</b></doc>"},
    {"FragmentNamespaceNodesDeclaredOnce",
     std::string(Xml) + "<xsl:template match='/'><xsl:variable name='r'><w xmlns:t='urn:t'><xsl:copy-of "
                        "select='/doc/b'/></w></xsl:variable><xsl:for-each select='exsl:node-set($r)/w/b' "
                        "xmlns:exsl='http://exslt.org/common'><c xmlns:t='urn:t' "
                        "xsl:exclude-result-prefixes='exsl'><xsl:copy-of "
                        "select='namespace::*|@*'/></c></xsl:for-each></xsl:template>",
     "<c xmlns:t=\"urn:t\" xmlns:p=\"urn:p\"></c>", "<doc xmlns:p='urn:p'><b>v</b></doc>"},
    {"AttributeNamedLikeADeclaration",
     std::string(Xml) + "<xsl:template match='/'><r xmlns:p='urn:p'><xsl:attribute name='xmlns:p' "
                        "namespace=''>urn:other</xsl:attribute><xsl:attribute name='q:x' namespace=''>1"
                        "</xsl:attribute><p:e/></r></xsl:template>",
     "<r xmlns:p=\"urn:p\" p=\"urn:other\" x=\"1\"><p:e></p:e></r>"},
    // html writes an ampersand before a brace in an attribute value as it is, for the browsers that
    // read "&{" as a script entity; xml, and html text, escape it.
    {"HtmlAmpersandBeforeABrace",
     std::string(Html) + "<xsl:template match='/'><td bgcolor='&amp;{{randomrbg}};' title='a&amp;b &amp;{{'>"
                         "<a href='x?a=1&amp;{{b}}'>&amp;{</a></td></xsl:template>",
     "<td bgcolor=\"&{randomrbg};\" title=\"a&#38;b &{\"><a href=\"x?a=1&{b}\">&#38;{</a></td>"},
    {"XmlAmpersandBeforeABrace",
     std::string(Xml) + "<xsl:template match='/'><td bgcolor='&amp;{{randomrbg}};'/></xsl:template>",
     "<td bgcolor=\"&#38;{randomrbg};\"></td>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XslStreamTest, ::testing::ValuesIn(Cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The namespace fix-up of copies holds in a DOM result too, and an attribute after content is
// dropped there as in the stream.
TEST(XslOutput, TreeResultMatchesTheStreamOnCopiesAndLateAttributes) {
    lpxtest::Context style, src, out;
    ASSERT_EQ(
        0u, lpxtest::parse(style, sheet("<xsl:template match='/'><r xmlns='urn:r'><xsl:copy-of "
                                        "select='//q:a' xmlns:q='urn:q'/><xsl:copy-of select='//e'/>t"
                                        "<xsl:attribute name='late'>1</xsl:attribute></r></xsl:template>")));
    ASSERT_EQ(
        0u, lpxtest::parse(src, "<doc xmlns='urn:d' xmlns:q='urn:q'><q:a z='1'>t</q:a><e xmlns=''/></doc>"));
    Processor xsl = make(style);
    LpxXSLSetOutputDOMCtx(xsl.get(), out);
    ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0));
    EXPECT_EQ("<r xmlns=\"urn:r\"><q:a z=\"1\" xmlns=\"urn:d\" xmlns:q=\"urn:q\">t</q:a><e xmlns=\"\" "
              "xmlns:q=\"urn:q\"/>t</r>",
              printed(LpxXSLGetResultDocFragment(xsl.get())));
}

// Text of more than one buffer, with a long name, goes out whole over several writes.
TEST(XslOutput, ResultAcrossTheBufferBoundary) {
    std::string name(2000, 'n'), text;
    for (int i = 0; i < 700; ++i)
        text += "\xC3\xA9"; // two bytes each: a character must not be split between writes
    lpxtest::Context style, src;
    ASSERT_EQ(0u, lpxtest::parse(style, sheet(std::string(Xml) + "<xsl:template match='/'><" + name + ">" +
                                              text + "</" + name + "></xsl:template>")));
    ASSERT_EQ(0u, lpxtest::parse(src, "<doc/>"));
    for (const char *encoding : {"UTF-8", "ISO-8859-1"}) {
        Processor xsl = make(style);
        LpxXSLSetOutputEncoding(xsl.get(), encoding);
        Recorder r;
        LpxXSLSetOutputStream(xsl.get(), &r.stream);
        ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0));
        EXPECT_GT(r.writes.size(), 2u);
        for (size_t n : r.writes)
            EXPECT_LE(n, 1023u);
        std::string body = std::string(encoding) == "UTF-8" ? text : std::string(700, '\xE9');
        EXPECT_EQ("<" + name + ">" + body + "</" + name + ">", r.bytes) << encoding;
    }
}

// A failing callback ends the run with its number; the stream is closed after a failed write or
// run, and never after a failed open.
TEST(XslOutput, CallbackFailuresEndTheRunAndTheStreamIsClosed) {
    lpxtest::Context style, src, bad;
    ASSERT_EQ(0u, lpxtest::parse(style, sheet("<xsl:template match='/'><r><xsl:if test='//bad'>"
                                              "<xsl:message terminate='yes'>no</xsl:message></xsl:if>"
                                              "</r></xsl:template>")));
    ASSERT_EQ(0u, lpxtest::parse(src, "<doc/>"));
    ASSERT_EQ(0u, lpxtest::parse(bad, "<doc><bad/></doc>"));
    Processor xsl = make(style);
    struct Try {
        int open, write, close;
        xmlctx *source;
        uint32_t err;
        int closes;
    } tries[] = {
        {0, 5, 0, src, 5, 1},
        {7, 0, 0, src, 7, 0},
        {0, 0, 9, src, 9, 1},
        {0, 0, 0, bad, 325, 1},
    };
    for (const Try &t : tries) {
        Recorder r;
        r.failOpen = t.open, r.failWrite = t.write, r.failClose = t.close;
        LpxXSLSetOutputStream(xsl.get(), &r.stream);
        EXPECT_EQ(t.err, LpxXSLProcessXML(xsl.get(), t.source, 0));
        EXPECT_EQ(t.closes, r.closes) << t.err;
        // The report of a callback's number says a callback gave it.
        if (t.err != 325) {
            EXPECT_NE(std::string::npos, style.messages.last().find("output callback"))
                << style.messages.last();
        }
    }
    // After the failures the processor runs as before.
    Recorder r;
    LpxXSLSetOutputStream(xsl.get(), &r.stream);
    EXPECT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0));
    EXPECT_EQ("<r></r>", r.bytes);
}

TEST(XslOutput, OutputSettersExcludeEachOther) {
    lpxtest::Context style, out;
    ASSERT_EQ(0u, lpxtest::parse(style, sheet("<xsl:template match='/'/>")));
    Processor xsl = make(style);
    Recorder r;
    xmlsaxcb cb{};
    int saxCtx = 0;
    LpxXSLSetOutputDOMCtx(xsl.get(), out);
    LpxXSLSetOutputStream(xsl.get(), &r.stream);
    EXPECT_EQ(nullptr, LpxXSLGetOutputDOMCtx(xsl.get()));
    EXPECT_EQ(&r.stream, LpxXSLGetOutputStream(xsl.get()));
    LpxXSLSetOutputSAXCtx(xsl.get(), &saxCtx);
    LpxXSLSetOutputSAX(xsl.get(), &cb);
    EXPECT_EQ(nullptr, LpxXSLGetOutputStream(xsl.get()));
    EXPECT_EQ(&cb, LpxXSLGetOutputSAX(xsl.get()));
    LpxXSLSetOutputDOMCtx(xsl.get(), out);
    EXPECT_EQ(nullptr, LpxXSLGetOutputSAX(xsl.get()));

    EXPECT_EQ(314u, LpxXSLSetOutputEncoding(nullptr, "UTF-8"));
    EXPECT_EQ(201u, LpxXSLSetOutputEncoding(xsl.get(), nullptr));
    EXPECT_EQ(201u, LpxXSLSetOutputEncoding(xsl.get(), "NO-SUCH-SET"));
    EXPECT_EQ(0u, LpxXSLSetOutputEncoding(xsl.get(), "ISO-8859-1"));
}

// One line per SAX event, as the callbacks below print them.
struct SaxLog {
    std::string log;
    int failAt = -1;
    int events = 0;
    static SaxLog &of(void *c) { return *static_cast<SaxLog *>(c); }
    static std::string s(const lpxtext *t) { return t ? reinterpret_cast<const char *>(t) : "-"; }
    int add(const std::string &line) {
        log += line + "\n";
        return events++ == failAt ? 42 : 0;
    }
    static int start(void *c, const lpxtext *q, const lpxtext *l, const lpxtext *u, const lpxlist *attrs) {
        std::string line = "start " + s(q) + " " + s(l) + " " + s(u);
        for (uint32_t i = 0, n = LpxNumAttributes(attrs); i < n; ++i) {
            xmlnode *a = LpxGetChildNode(attrs, i);
            line +=
                " " + s(LpxGetNodeName(a)) + "{" + s(LpxGetNodeNamespace(a)) + "}=" + s(LpxGetAttrValue(a));
        }
        return of(c).add(line);
    }
    static int end(void *c, const lpxtext *q) { return of(c).add("end " + s(q)); }
    static int chars(void *c, const lpxtext *t, size_t n) {
        return of(c).add("text " + std::string(reinterpret_cast<const char *>(t), n));
    }
    static int comment(void *c, const lpxtext *t) { return of(c).add("comment " + s(t)); }
    static int pi(void *c, const lpxtext *t, const lpxtext *d) {
        return of(c).add("pi " + s(t) + " " + s(d));
    }
};

TEST(XslOutput, SaxEventsCarryNamespaceUris) {
    lpxtest::Context style, src;
    ASSERT_EQ(
        0u, lpxtest::parse(style, sheet("<xsl:template match='/'><p:r xmlns:p='urn:p' p:a='1'><b/>"
                                        "<xsl:comment>c</xsl:comment><xsl:copy-of select='//t/text()'/>"
                                        "<xsl:processing-instruction name='i'>d</xsl:processing-instruction>"
                                        "<b/></p:r></xsl:template>")));
    ASSERT_EQ(0u, lpxtest::parse(src, "<doc><t>x</t></doc>"));
    Processor xsl = make(style);
    xmlsaxcb cb{};
    cb.startElementNS = SaxLog::start;
    cb.endElement = SaxLog::end;
    cb.characters = SaxLog::chars;
    cb.comment = SaxLog::comment;
    cb.processingInstruction = SaxLog::pi;
    SaxLog log;
    LpxXSLSetOutputSAXCtx(xsl.get(), &log);
    LpxXSLSetOutputSAX(xsl.get(), &cb);
    ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0));
    EXPECT_EQ("start p:r r urn:p xmlns:p{http://www.w3.org/2000/xmlns/}=urn:p p:a{urn:p}=1\n"
              "start b b -\nend b\ncomment c\ntext x\npi i d\nstart b b -\nend b\nend p:r\n",
              log.log);
    EXPECT_EQ(nullptr, LpxXSLGetResultDocFragment(xsl.get()));

    SaxLog failing;
    failing.failAt = 2;
    LpxXSLSetOutputSAXCtx(xsl.get(), &failing);
    EXPECT_EQ(42u, LpxXSLProcessXML(xsl.get(), src, 0));
    EXPECT_EQ("start p:r r urn:p xmlns:p{http://www.w3.org/2000/xmlns/}=urn:p p:a{urn:p}=1\n"
              "start b b -\nend b\n",
              failing.log);
}

// Stream runs keep nothing in the stylesheet's context, however many there are.
TEST(XslOutput, StreamRunsKeepNothingInTheStylesheetContext) {
    lpxtest::CountingAllocator styleMemory;
    lpxtest::Context style(nullptr, false, &styleMemory), src;
    ASSERT_EQ(0u,
              lpxtest::parse(style, sheet("<xsl:template match='/'><xsl:variable name='v'><i/></xsl:variable>"
                                          "<r><xsl:copy-of select='$v'/></r></xsl:template>")));
    ASSERT_EQ(0u, lpxtest::parse(src, "<doc/>"));
    Processor xsl = make(style);
    Recorder r;
    LpxXSLSetOutputStream(xsl.get(), &r.stream);
    ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0));
    long after = styleMemory.live;
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0));
    EXPECT_EQ(after, styleMemory.live);
}

} // namespace
