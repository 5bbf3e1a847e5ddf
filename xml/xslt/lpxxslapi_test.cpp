// The processor object from C: compiling once and running over several sources, its parameters and
// output settings, its refusals, that a failed run leaves it whole, and that runs keep nothing in
// the long-lived contexts.
#include "quillxml/lpxxsl.h"
#include "xml/parser/testing/testctx.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const char *const Style = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                          "<xsl:param name='p' select='0'/><xsl:template match='/'>"
                          "<xsl:if test='//bad'><xsl:message terminate='yes'>bad</xsl:message></xsl:if>"
                          "<xsl:variable name='t'><i><xsl:value-of select='count(//*)'/></i></xsl:variable>"
                          "<r p='{$p}'><xsl:copy-of select='$t'/><xsl:comment>c</xsl:comment></r>"
                          "</xsl:template></xsl:stylesheet>";

const lpxtext *t(const char *s) {
    return reinterpret_cast<const lpxtext *>(s);
}

std::string printed(xmlnode *frag) {
    std::string out;
    for (xmlnode *c = frag ? LpxGetFirstChild(frag) : nullptr; c; c = LpxGetNextSibling(c)) {
        std::vector<uint8_t> buf(LpxPrintSize(c, LPX_PRINT_EXACT, 0) + 4);
        LpxPrintBuffer(buf.data(), buf.size(), c, LPX_PRINT_EXACT, 0);
        out += reinterpret_cast<const char *>(buf.data());
    }
    return out;
}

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

    EXPECT_EQ(0u, LpxXSLSetTextVar(xsl.get(), t("p"), t("'one'")));
    EXPECT_EQ(0u, LpxXSLSetTextVar(xsl.get(), t("p"), t("1+1"))); // replaces the first
    EXPECT_EQ("1+1", lpxtest::text(LpxXSLGetTextVar(xsl.get(), t("p"))));
    EXPECT_EQ(nullptr, LpxXSLGetTextVar(xsl.get(), t("q")));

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

    LpxXSLSetTextVar(xsl.get(), t("p"), nullptr); // back to the stylesheet's own
    EXPECT_EQ(0u, LpxXSLProcessXML(xsl.get(), a, 0));
    EXPECT_EQ("<r p=\"0\"><i>2</i><!--c--></r>", printed(LpxXSLGetResultDocFragment(xsl.get())));
    EXPECT_EQ(0u, LpxXSLResetAllVars(xsl.get()));
    EXPECT_EQ(style.get(), LpxXSLGetXSLCtx(xsl.get()));
    EXPECT_EQ(nullptr, LpxXSLGetBaseURI(xsl.get()));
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

    // UTF-16 contexts are refused rather than read as bytes.
    lpxtest::Context wideStyle("UTF-16"), wideSource("UTF-16");
    ASSERT_EQ(0u, lpxtest::parse(wideStyle, Style));
    ASSERT_EQ(0u, lpxtest::parse(wideSource, "<doc/>"));
    EXPECT_FALSE(make(wideStyle, &err));
    EXPECT_EQ(314u, err);

    Processor xsl = make(style);
    LpxXSLSetOutputDOMCtx(xsl.get(), out);
    EXPECT_EQ(314u, LpxXSLProcessXML(xsl.get(), wideSource, 0));
    EXPECT_EQ(1u, LpxXSLProcessXML(xsl.get(), nullptr, 0));
    EXPECT_EQ(1u, LpxXSLSetOutputMethod(xsl.get(), 4));
    EXPECT_EQ(0u, LpxXSLSetOutputMethod(xsl.get(), LPXS_METHOD_TEXT));
    EXPECT_EQ(319u, LpxXSLProcessXMLDocFrag(xsl.get(), src, LpxGetDocumentElement(src), 0));
    // Over a fragment the run starts at the fragment, which stands for the root.
    xmlnode *frag = LpxCreateDocumentFragment(src);
    LpxAppendChild(src, frag, LpxCreateElement(src, t("x")));
    EXPECT_EQ(0u, LpxXSLProcessXMLDocFrag(xsl.get(), src, frag, 0));
    EXPECT_EQ("<r p=\"0\"><i>1</i><!--c--></r>", printed(LpxXSLGetResultDocFragment(xsl.get())));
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

} // namespace
