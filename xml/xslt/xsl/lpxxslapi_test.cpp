// The processor object from C: compiling once and running over several sources, its parameters and
// output settings, its refusals, that a failed run leaves it whole, and that runs keep nothing in
// the long-lived contexts.
#include "quillxml/lpxxsl.h"
#include "xml/testing/xsltest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

extern "C" int lpxxslExtensionsFromC(xmlctx *style, xmlctx *source, xmlctx *result, char *out, size_t size);

namespace {

const char *const Style = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                          "<xsl:param name='p' select='0'/><xsl:template match='/'>"
                          "<xsl:if test='//bad'><xsl:message terminate='yes'>bad</xsl:message></xsl:if>"
                          "<xsl:variable name='t'><i><xsl:value-of select='count(//*)'/></i></xsl:variable>"
                          "<r p='{$p}'><xsl:copy-of select='$t'/><xsl:comment>c</xsl:comment></r>"
                          "</xsl:template></xsl:stylesheet>";

using lpxtest::T;

using lpxtest::printed;

using Processor = std::unique_ptr<lpxsctx, decltype(&LpxXSLTerminateCtx)>;

Processor make(xmlctx *style, uint32_t *err = nullptr) {
    return Processor(LpxXSLInitializeCtx(err, style, nullptr), LpxXSLTerminateCtx);
}

TEST(XslProcessorObject, RunsOverSourcesWithParametersAndAfterAFailedRun) {
    lpxtest::Context style, a, bad, b, out;
    ASSERT_EQ(0u, lpxtest::parse(style, Style));
    ASSERT_EQ(0u, lpxtest::parse(a, "<doc><x/></doc>"));
    ASSERT_EQ(0u, lpxtest::parse(bad, "<doc><bad/></doc>"));
    ASSERT_EQ(0u, lpxtest::parse(b, "<doc><x/><x/></doc>"));
    Processor xsl = make(style);
    ASSERT_TRUE(xsl);
    EXPECT_EQ(321u, LpxXSLProcessXML(xsl.get(), a, 0)); // no output yet
    LpxXSLSetOutputDOMCtx(xsl.get(), out);
    EXPECT_EQ(out.get(), LpxXSLGetOutputDOMCtx(xsl.get()));
    EXPECT_EQ(0u, LpxXSLProcessXML(xsl.get(), a, 0));
    EXPECT_EQ("<r p=\"0\"><i>2</i><!--c--></r>", printed(LpxXSLGetResultDocFragment(xsl.get())));

    EXPECT_EQ(0u, LpxXSLSetTextVar(xsl.get(), T("p"), T("'one'")));
    EXPECT_EQ(0u, LpxXSLSetTextVar(xsl.get(), T("p"), T("1+1"))); // replaces the first
    EXPECT_EQ("1+1", lpxtest::text(LpxXSLGetTextVar(xsl.get(), T("p"))));
    EXPECT_EQ(nullptr, LpxXSLGetTextVar(xsl.get(), T("q")));

    EXPECT_EQ(325u, LpxXSLProcessXML(xsl.get(), bad, 0));
    // The report says where the run stood in the stylesheet; at the root there is no source node
    // to name.
    EXPECT_NE(std::string::npos,
              style.messages.last().find("in the stylesheet: node xsl:message at line 1 of buffer"))
        << style.messages.last();
    EXPECT_EQ(std::string::npos, style.messages.last().find("in the source document"))
        << style.messages.last();
    EXPECT_EQ(nullptr, LpxXSLGetResultDocFragment(xsl.get()));
    EXPECT_EQ(0u, LpxXSLProcessXML(xsl.get(), b, 0));
    EXPECT_EQ("<r p=\"2\"><i>3</i><!--c--></r>", printed(LpxXSLGetResultDocFragment(xsl.get())));

    LpxXSLSetTextVar(xsl.get(), T("p"), nullptr); // back to the stylesheet's own
    EXPECT_EQ(0u, LpxXSLProcessXML(xsl.get(), a, 0));
    EXPECT_EQ("<r p=\"0\"><i>2</i><!--c--></r>", printed(LpxXSLGetResultDocFragment(xsl.get())));
    EXPECT_EQ(0u, LpxXSLResetAllVars(xsl.get()));
    EXPECT_EQ(style.get(), LpxXSLGetXSLCtx(xsl.get()));
    EXPECT_EQ(nullptr, LpxXSLGetBaseURI(xsl.get()));
}

// A string parameter is its text as it stands, quotes and operators included; the two setters
// replace each other's value for one name.
TEST(XslProcessorObject, StringParametersAreTakenAsText) {
    lpxtest::Context style, a, out;
    ASSERT_EQ(0u, lpxtest::parse(style, Style));
    ASSERT_EQ(0u, lpxtest::parse(a, "<doc><x/></doc>"));
    Processor xsl = make(style);
    ASSERT_TRUE(xsl);
    LpxXSLSetOutputDOMCtx(xsl.get(), out);
    struct Step {
        bool asText;
        const char *value; // null removes the parameter
        const char *result;
    };
    const Step steps[] = {
        {true, "1+1", "<r p=\"1+1\"><i>2</i><!--c--></r>"},
        {true, "it's \"x\" & //x", "<r p=\"it's &quot;x&quot; &amp; //x\"><i>2</i><!--c--></r>"},
        {false, "1+1", "<r p=\"2\"><i>2</i><!--c--></r>"},
        {true, "')", "<r p=\"')\"><i>2</i><!--c--></r>"},
        {true, nullptr, "<r p=\"0\"><i>2</i><!--c--></r>"},
    };
    for (const Step &s : steps) {
        auto set = s.asText ? LpxXSLSetStringVar : LpxXSLSetTextVar;
        EXPECT_EQ(0u, set(xsl.get(), T("p"), s.value ? T(s.value) : nullptr));
        ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), a, 0)) << s.value;
        EXPECT_EQ(s.result, printed(LpxXSLGetResultDocFragment(xsl.get()))) << s.value;
        // A text set as a string is no expression to hand back.
        EXPECT_EQ(nullptr, s.asText ? LpxXSLGetTextVar(xsl.get(), T("p")) : nullptr);
    }
    EXPECT_EQ(0u, LpxXSLSetStringVar(xsl.get(), T("p"), T("kept")));
    EXPECT_EQ(0u, LpxXSLResetAllVars(xsl.get()));
    ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), a, 0));
    EXPECT_EQ("<r p=\"0\"><i>2</i><!--c--></r>", printed(LpxXSLGetResultDocFragment(xsl.get())));
    EXPECT_EQ(1u, LpxXSLSetStringVar(nullptr, T("p"), T("x")));
    EXPECT_EQ(1u, LpxXSLSetStringVar(xsl.get(), nullptr, T("x")));
}

TEST(XslProcessorObject, RunErrorsSayWhereTheyHappened) {
    lpxtest::Context style, src, out;
    ASSERT_EQ(0u, lpxtest::parse(style, "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/"
                                        "Transform'><xsl:template match='x'>\n<xsl:value-of select='$nope'/>"
                                        "</xsl:template></xsl:stylesheet>"));
    ASSERT_EQ(0u, lpxtest::parse(src, "<doc>\n\n<x/></doc>"));
    Processor xsl = make(style);
    LpxXSLSetOutputDOMCtx(xsl.get(), out);
    EXPECT_EQ(410u, LpxXSLProcessXML(xsl.get(), src, 0));
    std::string m = style.messages.last();
    EXPECT_NE(std::string::npos, m.find("in the stylesheet: node xsl:value-of at line 2 of buffer")) << m;
    EXPECT_NE(std::string::npos, m.find("in the source document: node x at line 3 of buffer")) << m;
}

TEST(XslProcessorObject, RefusalsAndFragments) {
    lpxtest::Context style, notStyle, src, out;
    ASSERT_EQ(0u, lpxtest::parse(style, Style));
    ASSERT_EQ(0u, lpxtest::parse(notStyle, "<doc/>"));
    ASSERT_EQ(0u, lpxtest::parse(src, "<doc><x/></doc>"));
    uint32_t err = 0;
    EXPECT_FALSE(make(notStyle, &err));
    EXPECT_EQ(326u, err);
    EXPECT_EQ(nullptr, LpxXSLInitializeCtx(&err, nullptr, nullptr));
    EXPECT_EQ(1u, err);
    EXPECT_EQ(1u, LpxXSLTerminateCtx(nullptr));

    Processor xsl = make(style);
    LpxXSLSetOutputDOMCtx(xsl.get(), out);
    EXPECT_EQ(1u, LpxXSLProcessXML(xsl.get(), nullptr, 0));
    EXPECT_EQ(1u, LpxXSLSetOutputMethod(xsl.get(), 4));
    EXPECT_EQ(0u, LpxXSLSetOutputMethod(xsl.get(), LPXS_METHOD_TEXT));
    EXPECT_EQ(319u, LpxXSLProcessXMLDocFrag(xsl.get(), src, LpxGetDocumentElement(src), 0));
    // Over a fragment the run starts at the fragment, which stands for the root.
    xmlnode *frag = LpxCreateDocumentFragment(src);
    LpxAppendChild(src, frag, LpxCreateElement(src, T("x")));
    EXPECT_EQ(0u, LpxXSLProcessXMLDocFrag(xsl.get(), src, frag, 0));
    EXPECT_EQ("<r p=\"0\"><i>1</i><!--c--></r>", printed(LpxXSLGetResultDocFragment(xsl.get())));
}

// A source edited between two runs is taken in its new order: the order of the first run is not
// kept for the second.
TEST(XslProcessorObject, RunsSeeTheSourceAsEditedSinceTheLastRun) {
    lpxtest::Context style, src, out;
    ASSERT_EQ(0u, lpxtest::parse(style, "<xsl:stylesheet version='1.0' "
                                        "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                        "<xsl:template match='/'><r><xsl:for-each select='//b | //a'>"
                                        "<xsl:value-of select='name()'/></xsl:for-each></r></xsl:template>"
                                        "</xsl:stylesheet>"));
    ASSERT_EQ(0u, lpxtest::parse(src, "<doc><a/><b/></doc>"));
    Processor xsl = make(style);
    LpxXSLSetOutputDOMCtx(xsl.get(), out);
    ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0));
    EXPECT_EQ("<r>ab</r>", printed(LpxXSLGetResultDocFragment(xsl.get())));
    xmlnode *doc = LpxGetDocumentElement(src);
    LpxAppendChild(src, doc, LpxGetFirstChild(doc)); // a moves behind b
    ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0));
    EXPECT_EQ("<r>ba</r>", printed(LpxXSLGetResultDocFragment(xsl.get())));
    LpxInsertBefore(src, doc, LpxCreateElement(src, T("a")), LpxGetFirstChild(doc));
    ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0));
    EXPECT_EQ("<r>aba</r>", printed(LpxXSLGetResultDocFragment(xsl.get())));
}

// Any of the stylesheet, source and output contexts may hold UTF-16: the result is the same, the
// parameters and the base URI are in the stylesheet context's data encoding, and the result
// fragment is in the output context's.
TEST(XslProcessorObject, Utf16ContextsGiveTheSameResults) {
    const char *sheet = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                        "<xsl:param name='p'/><xsl:param name='s'/><xsl:template match='/'>"
                        "<r\xC3\xA9 p='{$p}' s='{$s}' n='{string-length(//b\xC4\x89)}'>"
                        "<xsl:for-each select='//b\xC4\x89'><xsl:sort select='.'/>"
                        "<i>\xF0\x9D\x84\x9E<xsl:value-of select='.'/></i></xsl:for-each>"
                        "</r\xC3\xA9></xsl:template></xsl:stylesheet>";
    const char *source = "<doc><b\xC4\x89>\xF0\x9D\x84\x9Ez</b\xC4\x89>"
                         "<b\xC4\x89>\xC3\xBC</b\xC4\x89></doc>";
    const std::string first = "<i>\xF0\x9D\x84\x9E\xF0\x9D\x84\x9Ez</i>";
    const std::string expected = "<r\xC3\xA9 p=\"\xC3\xBC"
                                 "1\" s=\"'x'\" n=\"2\">" +
                                 first + "<i>\xF0\x9D\x84\x9E\xC3\xBC</i></r\xC3\xA9>";
    for (int wide = 0; wide < 8; ++wide) {
        auto encoding = [&](int bit) { return wide & bit ? "UTF-16" : "UTF8"; };
        lpxtest::Context style(encoding(1)), src(encoding(2)), out(encoding(4)), reader("UTF8");
        ASSERT_EQ(0u, lpxtest::parse(style, sheet));
        ASSERT_EQ(0u, lpxtest::parse(src, source));
        // The caller's strings in the stylesheet context's data encoding.
        auto data = [&](const char *ascii, const char16_t *units) {
            return wide & 1 ? reinterpret_cast<const lpxtext *>(units) : T(ascii);
        };
        uint32_t err = 1;
        Processor xsl(LpxXSLInitializeCtx(&err, style, data("s.xsl", u"s.xsl")), LpxXSLTerminateCtx);
        ASSERT_TRUE(xsl) << wide << ": " << err;
        EXPECT_EQ(0u, LpxXSLSetTextVar(xsl.get(), data("p", u"p"),
                                       data("concat(//b\xC4\x89[2], 1)", u"concat(//b\u0109[2], 1)")));
        EXPECT_EQ(0u, LpxXSLSetStringVar(xsl.get(), data("s", u"s"), data("'x'", u"'x'")));
        const lpxtext *got = LpxXSLGetTextVar(xsl.get(), data("p", u"p"));
        ASSERT_NE(nullptr, got);
        if (wide & 1) {
            EXPECT_EQ(std::u16string(u"concat(//b\u0109[2], 1)"), reinterpret_cast<const char16_t *>(got));
            EXPECT_EQ(std::u16string(u"s.xsl"),
                      reinterpret_cast<const char16_t *>(LpxXSLGetBaseURI(xsl.get())));
        }
        LpxXSLSetOutputDOMCtx(xsl.get(), out);
        ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0)) << wide << ": " << style.messages.last();
        xmlnode *frag = LpxXSLGetResultDocFragment(xsl.get());
        ASSERT_NE(nullptr, frag);
        EXPECT_EQ(static_cast<xmlctx *>(out), frag->ctx) << wide;
        xmlnode *readable = nullptr;
        ASSERT_EQ(0, LpxImportNode(reader, frag, 1, &readable));
        EXPECT_EQ(expected, printed(readable)) << wide;
        // The stream writes the same bytes whatever the contexts hold.
        xsltest::StreamBytes kept;
        LpxXSLSetOutputStream(xsl.get(), &kept.stream);
        ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0)) << wide;
        EXPECT_NE(std::string::npos, kept.bytes.find(first)) << kept.bytes;
        // SAX callbacks receive the texts in the stylesheet context's data encoding, lengths in its
        // units, and the element names likewise.
        struct Events {
            size_t unit; // bytes of one unit of the data encoding
            std::string text, names;
        } events{wide & 1 ? 2u : 1u, {}, {}};
        xmlsaxcb sax{};
        sax.characters = [](void *ctx, const lpxtext *t, size_t n) {
            auto *e = static_cast<Events *>(ctx);
            e->text.append(reinterpret_cast<const char *>(t), n * e->unit);
            return 0;
        };
        sax.startElement = [](void *ctx, const lpxtext *name, const lpxlist *) {
            static_cast<Events *>(ctx)->names.append(reinterpret_cast<const char *>(name), 2);
            return 0;
        };
        LpxXSLSetOutputSAX(xsl.get(), &sax);
        LpxXSLSetOutputSAXCtx(xsl.get(), &events);
        ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0)) << wide;
        std::u16string units = u"\U0001D11E\U0001D11Ez\U0001D11E\u00FC";
        EXPECT_EQ(wide & 1 ? std::string(reinterpret_cast<const char *>(units.data()), units.size() * 2)
                           : "\xF0\x9D\x84\x9E\xF0\x9D\x84\x9Ez\xF0\x9D\x84\x9E\xC3\xBC",
                  events.text)
            << wide;
        EXPECT_EQ(wide & 1 ? std::string("r\0i\0i\0", 6) : std::string("r\xC3i\0i\0", 6), events.names)
            << wide;
    }
}

// A run error over UTF-16 contexts names the nodes readably, and a fragment of a UTF-16 source runs
// as a fragment.
TEST(XslProcessorObject, Utf16ContextsReportErrorsAndRunFragments) {
    lpxtest::Context style("UTF-16"), src("UTF-16"), out("UTF-16"), reader("UTF8");
    ASSERT_EQ(0u, lpxtest::parse(style, "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/"
                                        "Transform'><xsl:template match='x'><xsl:value-of select='$nope'/>"
                                        "</xsl:template><xsl:template match='/'><r><xsl:apply-templates/></r>"
                                        "</xsl:template><xsl:template match='y'><y/></xsl:template>"
                                        "</xsl:stylesheet>"));
    ASSERT_EQ(0u, lpxtest::parse(src, "<doc>\n<x/></doc>"));
    Processor xsl = make(style);
    ASSERT_TRUE(xsl);
    LpxXSLSetOutputDOMCtx(xsl.get(), out);
    EXPECT_EQ(410u, LpxXSLProcessXML(xsl.get(), src, 0));
    EXPECT_NE(std::string::npos,
              style.messages.last().find("in the stylesheet: node xsl:value-of at line 1 of buffer"))
        << style.messages.last();
    EXPECT_NE(std::string::npos,
              style.messages.last().find("in the source document: node x at line 2 of buffer"))
        << style.messages.last();
    xmlnode *frag = LpxCreateDocumentFragment(src);
    LpxAppendChild(src, frag, LpxCreateElement(src, reinterpret_cast<const lpxtext *>(u"y")));
    ASSERT_EQ(0u, LpxXSLProcessXMLDocFrag(xsl.get(), src, frag, 0));
    xmlnode *readable = nullptr;
    ASSERT_EQ(0, LpxImportNode(reader, LpxXSLGetResultDocFragment(xsl.get()), 1, &readable));
    EXPECT_EQ("<r><y/></r>", printed(readable));
}

// Runs allocate nothing that stays in the stylesheet context, and their temporary trees (the
// variable's fragment, the comment's text) do not pile up in the output context either.
TEST(XslProcessorObject, RunsKeepNothingInTheLongLivedContexts) {
    lpxtest::CountingAllocator styleMemory, outMemory;
    lpxtest::Context style(nullptr, false, &styleMemory), src, out(nullptr, false, &outMemory);
    ASSERT_EQ(0u, lpxtest::parse(style, Style));
    ASSERT_EQ(0u, lpxtest::parse(src, "<doc><x/></doc>"));
    Processor xsl = make(style);
    LpxXSLSetOutputDOMCtx(xsl.get(), out);
    ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0));
    long styleAfterOne = styleMemory.live, outAfterOne = outMemory.live;
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(0u, LpxXSLProcessXML(xsl.get(), src, 0));
    EXPECT_EQ(styleAfterOne, styleMemory.live);
    // The output context holds the results it was given and nothing else: a few blocks a run at
    // most, however large the temporary trees were.
    EXPECT_LT(outMemory.live - outAfterOne, 10000L * 8);
}

// A C caller registers a namespace of two functions, one with an optional argument: the stylesheet
// sees them as function-available(), their results have the declared types (a number adds, a text
// concatenates), and a call with more arguments than max takes fails; a bad signature and a sixth
// namespace are refused with 314.
TEST(XslProcessorTest, ExtensionFunctionsRegisteredFromC) {
    lpxtest::Context style, src, out;
    ASSERT_EQ(
        0u, lpxtest::parse(style,
                           "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
                           "xmlns:m='urn:m' exclude-result-prefixes='m'><xsl:param name='many' "
                           "select='0'/><xsl:template match='/'>"
                           "<r><xsl:value-of select='m:max(2, 7) + 1'/>|<xsl:value-of select='m:max(5)'/>|"
                           "<xsl:value-of select=\"concat(m:join('a', 1), '!')\"/>|<xsl:value-of "
                           "select=\"m:join(/doc)\"/>|<xsl:value-of select=\"function-available('m:join')\"/>"
                           "<xsl:if test='$many = 1'><xsl:value-of select='m:max(1, 2, 3)'/></xsl:if></r>"
                           "</xsl:template></xsl:stylesheet>"));
    ASSERT_EQ(0u, lpxtest::parse(src, "<doc>d</doc>"));
    char text[256] = {0};
    EXPECT_EQ(0, lpxxslExtensionsFromC(style, src, out, text, sizeof text)) << style.messages.last();
    EXPECT_STREQ("<r>8|5|a-1!|d-none|true</r>", text);
}

// An unknown XSLT instruction inside a literal result element of a later xsl:version runs its
// fallback, and is an error only when it runs without one; without xsl:version it is refused when
// the stylesheet is compiled.
TEST(XslProcessorTest, LiteralResultElementVersionSwitchesForwardsCompatibleMode) {
    struct Case {
        const char *body;
        uint32_t compileError, runError;
        const char *result;
    } cases[] = {
        {"<r xsl:version='2.0'><xsl:sequence select='1'><xsl:fallback>old</xsl:fallback></xsl:sequence></r>",
         0, 0, "<r>old</r>"},
        {"<r xsl:version='2.0'><xsl:if test='/nothing'><xsl:future-thing/></xsl:if>ok</r>", 0, 0,
         "<r>ok</r>"},
        {"<r xsl:version='2.0'><xsl:future-thing/></r>", 0, 302, nullptr},
        {"<r><xsl:sequence select='1'><xsl:fallback>old</xsl:fallback></xsl:sequence></r>", 302, 0, nullptr},
    };
    for (const Case &c : cases) {
        lpxtest::Context style, src, out;
        ASSERT_EQ(0u, lpxtest::parse(style, std::string("<xsl:stylesheet version='1.0' "
                                                        "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                                        "<xsl:template match='/'>") +
                                                c.body + "</xsl:template></xsl:stylesheet>"));
        ASSERT_EQ(0u, lpxtest::parse(src, "<doc/>"));
        uint32_t err = 0;
        Processor xsl = make(style, &err);
        EXPECT_EQ(c.compileError, err) << c.body;
        if (!xsl)
            continue;
        LpxXSLSetOutputDOMCtx(xsl.get(), out);
        uint32_t run = LpxXSLProcessXML(xsl.get(), src, 0);
        if (c.result) {
            EXPECT_EQ(0u, run) << c.body;
            EXPECT_EQ(c.result, printed(LpxXSLGetResultDocFragment(xsl.get()))) << c.body;
        } else if (c.runError) {
            EXPECT_EQ(c.runError, run) << c.body;
        }
    }
}

} // namespace
