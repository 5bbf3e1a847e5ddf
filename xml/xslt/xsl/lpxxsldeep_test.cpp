// Stylesheets that nest deep or recurse far, made at test time: compiled and run on the deep stack
// whatever stack the caller has, or ended with 324 where they pass a bound, never by overflowing
// the stack; and the shapes whose cost grew faster than their size.
#include "quillcore.h"
#include "quillxml/lpxxsl.h"
#include "xml/testing/testctx.h"
#include "xml/testing/xsltest.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

const std::string Open = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                         "<xsl:output method='xml' omit-xml-declaration='yes' indent='no'/>";
const std::string Close = "</xsl:stylesheet>";

std::string repeat(const std::string &s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A template for the root whose body is text inside n nested xsl:if, each testing test.
std::string nestedIfs(int n, const char *test) {
    return Open + "<xsl:template match='/'>" + repeat(std::string("<xsl:if test='") + test + "'>", n) + "x" +
           repeat("</xsl:if>", n) + "</xsl:template>" + Close;
}

// A named template that calls itself n times, each level inside per nested xsl:if.
std::string deepCalls(int n, int per) {
    return Open + "<xsl:template match='/'><xsl:call-template name='r'><xsl:with-param name='n' select='" +
           std::to_string(n) +
           "'/></xsl:call-template></xsl:template>"
           "<xsl:template name='r'><xsl:param name='n'/>" +
           repeat("<xsl:if test='true()'>", per) +
           "<xsl:choose><xsl:when test='$n = 0'>bottom</xsl:when><xsl:otherwise>"
           "<xsl:call-template name='r'><xsl:with-param name='n' select='$n - 1'/></xsl:call-template>"
           "</xsl:otherwise></xsl:choose>" +
           repeat("</xsl:if>", per) + "</xsl:template>" + Close;
}

// n global variables, each defined by the next one ($v0 by $v1 ...) or by the one before.
std::string globalChain(int n, bool forward) {
    std::string s = Open;
    for (int i = 0; i < n; ++i) {
        int from = forward ? i : n - i, to = forward ? i + 1 : n - i - 1;
        s += "<xsl:variable name='v" + std::to_string(from) + "' select='$v" + std::to_string(to) + " + 1'/>";
    }
    s += "<xsl:variable name='v" + std::to_string(forward ? n : 0) + "' select='0'/>";
    return s + "<xsl:template match='/'><xsl:value-of select='$v" + std::to_string(forward ? 0 : n) +
           "'/></xsl:template>" + Close;
}

// The printed result of a stylesheet run through the C API into a DOM, or "error N".
std::string process(const std::string &sheet, const std::string &source = "<a/>") {
    lpxtest::Context style, src, out;
    if (lpxtest::parse(style, sheet) != 0)
        return "stylesheet does not parse";
    EXPECT_EQ(0u, lpxtest::parse(src, source));
    xmlnode *fragment = nullptr;
    uint32_t err = LpxProcessXSL(src, style, out, &fragment);
    return err ? "error " + std::to_string(err) : xsltest::printed(fragment);
}

struct DeepCase {
    const char *name;
    std::function<std::string()> sheet;
    std::string expected;
};

void PrintTo(const DeepCase &c, std::ostream *os) {
    *os << c.name;
}

class XslDeepTest : public ::testing::TestWithParam<DeepCase> {};

TEST_P(XslDeepTest, RunsOrEndsWithTheBoundsError) {
    EXPECT_EQ(GetParam().expected, process(GetParam().sheet()));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, XslDeepTest,
    ::testing::Values(
        // Instructions nested as deep as the parser reads a stylesheet (10,000 elements), whether the
        // branches run or not.
        DeepCase{"IfNested7000", [] { return nestedIfs(7000, "true()"); }, "x"},
        DeepCase{"IfNested9990", [] { return nestedIfs(9990, "true()"); }, "x"},
        DeepCase{"IfNested9990NotRun", [] { return nestedIfs(9990, "false()"); }, ""},
        DeepCase{"LiteralNested9990",
                 [] {
                     return Open + "<xsl:template match='/'>" + repeat("<e>", 9990) + "x" +
                            repeat("</e>", 9990) + "</xsl:template>" + Close;
                 },
                 repeat("<e>", 9990) + "x" + repeat("</e>", 9990)},
        // Under the template bound, with bodies that take much stack per level: it fits the deep
        // stack of an optimised build; a sanitizer build, with a smaller stack and larger frames,
        // stops at its stack's bound first.
        DeepCase{"NamedRecursion2900With50Ifs", [] { return deepCalls(2900, 50); },
                 Sanitized ? "error 324" : "bottom"},
        DeepCase{"NamedRecursion2900With5Ifs", [] { return deepCalls(2900, 5); }, "bottom"},
        // Recursion without end: through apply-templates, and through a template that calls itself
        // to build the text it writes.
        DeepCase{"EndlessApplyTemplates",
                 [] {
                     return Open +
                            "<xsl:template match='/'><xsl:apply-templates select='.'/></xsl:template>" +
                            Close;
                 },
                 "error 324"},
        DeepCase{"EndlessStringBuilding",
                 [] {
                     return Open +
                            "<xsl:template match='/'><xsl:call-template name='r'/></xsl:template>"
                            "<xsl:template name='r'><xsl:variable name='v'><xsl:call-template name='r'/>"
                            "</xsl:variable><xsl:value-of select='concat($v, \"x\")'/></xsl:template>" +
                            Close;
                 },
                 "error 324"},
        DeepCase{"TemplateBoundPassed", [] { return deepCalls(3001, 0); }, "error 324"},
        // Past the stack's bound before the template bound: 3,000 levels of 5,000 nested xsl:if
        // each need gigabytes of stack in any build.
        DeepCase{"StackBoundPassedFirst", [] { return deepCalls(2999, 5000); }, "error 324"},
        // Attribute sets each using the next twice: each set is expanded once, not 2^30 times.
        DeepCase{"AttributeSetsEachUsingTheNextTwice",
                 [] {
                     std::string s = Open;
                     for (int i = 0; i < 30; ++i)
                         s += "<xsl:attribute-set name='a" + std::to_string(i) + "' use-attribute-sets='a" +
                              std::to_string(i + 1) + " a" + std::to_string(i + 1) +
                              "'><xsl:attribute name='n'>" + std::to_string(i) +
                              "</xsl:attribute></xsl:attribute-set>";
                     return s +
                            "<xsl:attribute-set name='a30'><xsl:attribute name='last'>30</xsl:attribute>"
                            "</xsl:attribute-set><xsl:template match='/'><r xsl:use-attribute-sets='a0'/>"
                            "</xsl:template>" +
                            Close;
                 },
                 "<r last=\"30\" n=\"0\"/>"},
        // A chain of globals, each needing the next, in both orders: a chain, not a cycle.
        DeepCase{"GlobalChainForward", [] { return globalChain(10000, true); }, "10000"},
        DeepCase{"GlobalChainBackward", [] { return globalChain(10000, false); }, "10000"}),
    [](const ::testing::TestParamInfo<DeepCase> &info) { return std::string(info.param.name); });

// The run takes the deep stack whatever stack the calling thread has: a thread of 256 KiB gets the
// results the test's own thread gets.
TEST(XslDeepStack, ASmallCallingStackGetsTheSameResults) {
    struct Job {
        std::string deepIfs, recursion;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 << 10);
    pthread_t t;
    ASSERT_EQ(0, pthread_create(
                     &t, &attr,
                     [](void *p) -> void * {
                         auto *j = static_cast<Job *>(p);
                         j->deepIfs = process(nestedIfs(5000, "true()"));
                         j->recursion = process(deepCalls(2000, 10));
                         return nullptr;
                     },
                     &job));
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ("x", job.deepIfs);
    EXPECT_EQ("bottom", job.recursion);
}

// The message of each bound says what nested too deep.
TEST(XslDeepStack, BoundsSayWhatNests) {
    lpxtest::Context style, src, out;
    ASSERT_EQ(0u, lpxtest::parse(style, deepCalls(2999, 5000)));
    ASSERT_EQ(0u, lpxtest::parse(src, "<a/>"));
    xmlnode *fragment = nullptr;
    EXPECT_EQ(324u, LpxProcessXSL(src, style, out, &fragment));
    EXPECT_NE(style.messages.last().find("stack of " + std::to_string(LSK_STACK_BYTES >> 20) + " MiB"),
              std::string::npos)
        << style.messages.last();
    style.messages.got.clear();
    lpxtest::Context style2;
    ASSERT_EQ(0u, lpxtest::parse(style2, deepCalls(3001, 0)));
    EXPECT_EQ(324u, LpxProcessXSL(src, style2, out, &fragment));
    EXPECT_NE(style2.messages.last().find("templates nested deeper than 3000"), std::string::npos)
        << style2.messages.last();
}

// Memory that runs out while a copy is made ends the run with the out-of-memory error, at whatever
// allocation of the copy it happens.
TEST(XslResources, MemoryExhaustedWhileCopyingIsOutOfMemory) {
    std::string source = "<doc>" + repeat("<item a='1' b='2'>text<sub>more</sub></item>", 20000) + "</doc>";
    std::string sheet =
        Open + "<xsl:template match='/'><r><xsl:copy-of select='doc'/></r></xsl:template>" + Close;
    lpxtest::Context style, src;
    ASSERT_EQ(0u, lpxtest::parse(style, sheet));
    ASSERT_EQ(0u, lpxtest::parse(src, source));
    for (long after : {1L, 2L, 4L, 8L}) {
        lpxtest::CountingAllocator memory;
        lpxtest::Context out(nullptr, false, &memory);
        memory.failAt = memory.calls + after;
        xmlnode *fragment = nullptr;
        EXPECT_EQ(2u, LpxProcessXSL(src, style, out, &fragment)) << after;
    }
}

// So does memory that runs out while text is joined to the text before it: the result is not
// handed back short.
TEST(XslResources, MemoryExhaustedWhileJoiningTextIsOutOfMemory) {
    std::string source = "<doc>" + repeat("<item a='" + std::string(1000, 'v') + "'/>", 200) + "</doc>";
    std::string sheet =
        Open +
        "<xsl:template match='/'><r><xsl:for-each select='doc/item'><xsl:value-of select='@a'/>"
        "</xsl:for-each></r></xsl:template>" +
        Close;
    lpxtest::Context style, src;
    ASSERT_EQ(0u, lpxtest::parse(style, sheet));
    ASSERT_EQ(0u, lpxtest::parse(src, source));
    lpxtest::CountingAllocator memory;
    lpxtest::Context out(nullptr, false, &memory);
    xmlnode *fragment = nullptr;
    ASSERT_EQ(0u, LpxProcessXSL(src, style, out, &fragment));
    EXPECT_EQ(LpxGetCharLength(LpxGetFirstChild(LpxGetFirstChild(fragment))), 200000u);
    // A fresh output context, so the joined text cannot reuse blocks the first run gave back.
    lpxtest::CountingAllocator tight;
    tight.failAbove = 150000;
    lpxtest::Context tightOut(nullptr, false, &tight);
    EXPECT_EQ(2u, LpxProcessXSL(src, style, tightOut, &fragment));
}

} // namespace
