// The XSLT core over the library's DOM: compilation and its refusals, template selection, variables
// and parameters, and the instructions that build a result, each checked on the printed result.
#include "xml/testing/xsltest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace quillxml::xslt;

const char *const Source = "<doc><a n='1'>x</a><b n='2'><a n='3'>y</a></b><c/></doc>";

// The printed result of a stylesheet body (inside xsl:stylesheet) over a source, or "error N".
std::string run(const std::string &body, const std::string &source = Source, RunOptions opts = {}) {
    return xsltest::run(body, source, std::move(opts));
}

struct Case {
    const char *name;
    std::string body;
    std::string expected;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class XsltCoreTest : public ::testing::TestWithParam<Case> {};

TEST_P(XsltCoreTest, Result) {
    EXPECT_EQ(GetParam().expected, run(GetParam().body));
}

const Case Cases[] = {
    {"BuiltInRulesCopyText", "", "xy"},
    {"LiteralAndValueOf",
     "<xsl:template match='/'><r v='{count(//a)}-{{x}}'><xsl:value-of select='doc/a'/></r></xsl:template>",
     "<r v=\"2-{x}\">x</r>"},
    {"LaterOfEqualRulesWins",
     "<xsl:template match='a'>1</xsl:template><xsl:template match='a'>2</xsl:template><xsl:template "
     "match='text()'/>",
     "22"},
    {"PriorityBeatsOrder",
     "<xsl:template match='b/a' priority='-1'>low</xsl:template><xsl:template match='a'>A</xsl:template>"
     "<xsl:template match='text()'/>",
     "AA"},
    {"UnionPrioritiesPerAlternative",
     "<xsl:template match='a|b/a'>U</xsl:template><xsl:template match='a'>N</xsl:template><xsl:template "
     "match='text()'/>",
     "NU"},
    {"PatternsWithPredicatesAndDescendants",
     "<xsl:template match='doc//a[@n=3]'>[3]</xsl:template><xsl:template "
     "match='/doc/*[1]'>[first]</xsl:template>"
     "<xsl:template match='text()'/>",
     "[first][3]"},
    {"ModesReachThroughBuiltIns",
     "<xsl:template match='/'><xsl:apply-templates mode='m'/></xsl:template>"
     "<xsl:template match='a' mode='m'>(<xsl:value-of select='@n'/>)</xsl:template><xsl:template "
     "match='a'>no</xsl:template>",
     "(1)(3)"},
    {"NamedTemplateWithParam",
     "<xsl:template match='/'><xsl:variable name='v' select='5'/><xsl:call-template name='t'>"
     "<xsl:with-param name='p' select='$v * 2'/></xsl:call-template></xsl:template>"
     "<xsl:template name='t'><xsl:param name='p' select='1'/><xsl:param name='q' select='7'/>"
     "<xsl:value-of select='$p + $q'/></xsl:template>",
     "17"},
    {"GlobalShadowedByLocalAndForwardGlobals",
     "<xsl:variable name='g' select='$h + 1'/><xsl:variable name='h' select='10'/>"
     "<xsl:template match='/'><xsl:value-of select='$g'/>,<xsl:variable name='g' select='0'/><xsl:value-of "
     "select='$g'/></xsl:template>",
     "11,0"},
    // A template sees its parameters and the globals only, however deep the calls around it nest, and
    // the caller's locals are as they were after the callee's own have come and gone.
    {"CalleesSeeNoCallerLocals",
     "<xsl:variable name='x' select=\"'global'\"/>"
     "<xsl:template match='/'><xsl:variable name='x' select=\"'local'\"/><xsl:variable name='y' "
     "select='//a'/><xsl:call-template name='deep'><xsl:with-param name='n' select='40'/></xsl:call-template>"
     "<xsl:value-of select=\"concat('|', $x, count($y))\"/></xsl:template>"
     "<xsl:template name='deep'><xsl:param name='n'/><xsl:param name='d' select='$x'/>"
     "<xsl:variable name='v1' select='$n'/><xsl:variable name='v2' select='$n * 2'/>"
     "<xsl:if test='$n = 1'><xsl:value-of select='$d'/></xsl:if><xsl:if test='$n &gt; 1'>"
     "<xsl:call-template name='deep'><xsl:with-param name='n' select='$v1 - 1'/></xsl:call-template>"
     "</xsl:if><xsl:if test='$v2 != $n * 2'>!</xsl:if></xsl:template>",
     "global|local2"},
    // Variables as operands: node sets, numbers, fragments and unions, read where they are bound.
    {"VariablesAsOperands",
     "<xsl:variable name='limit' select='2'/><xsl:template match='/'><xsl:variable name='a' select='//a'/>"
     "<xsl:variable name='n' select='//@n'/><xsl:variable name='f'><i>y</i></xsl:variable>"
     "<xsl:value-of select=\"concat($a = 'y', $n &gt; $limit, $n &lt; $limit, $a = $a, $f = 'y', "
     "$f = $a, count($a | $n), $limit + $limit, -$limit)\"/></xsl:template>",
     "truetruetruetruetruetrue54-2"},
    // A literal element's names, made many times over, in the result and in temporary trees copied to it.
    {"LiteralNamesInTheResultAndTemporaryTrees",
     "<xsl:template match='a'><xsl:variable name='t'><e k='{@n}' xml:lang='t'/></xsl:variable>"
     "<e k='{@n}' xml:lang='r'/><xsl:copy-of select='$t'/></xsl:template><xsl:template match='text()'/>",
     "<e k=\"1\" xml:lang=\"r\"/><e k=\"1\" xml:lang=\"t\"/><e k=\"3\" xml:lang=\"r\"/><e k=\"3\" "
     "xml:lang=\"t\"/>"},
    {"ForEachScopesPerIteration",
     "<xsl:template match='/'><xsl:for-each select='//a'><xsl:variable name='x' select='@n'/>"
     "<xsl:value-of select='concat($x, position(), last())'/>;</xsl:for-each></xsl:template>",
     "112;322;"},
    {"ChooseAndIf",
     "<xsl:template match='a'><xsl:choose><xsl:when "
     "test='@n=1'>one</xsl:when><xsl:otherwise>other</xsl:otherwise>"
     "</xsl:choose><xsl:if test='@n=3'>!</xsl:if></xsl:template>",
     "oneother!"},
    {"ElementAttributeAndLastAttributeWins",
     "<xsl:template match='/'><xsl:element name='e{1+1}'><xsl:attribute name='k'>1</xsl:attribute>"
     "<xsl:attribute name='k'>2</xsl:attribute>t</xsl:element></xsl:template>",
     "<e2 k=\"2\">t</e2>"},
    {"AttributeAfterChildrenDropped",
     "<xsl:template match='/'><r>t<xsl:attribute name='late'>1</xsl:attribute></r></xsl:template>",
     "<r>t</r>"},
    {"CopyOfAttributesFirstAndFragments",
     "<xsl:template match='/'><xsl:variable name='f'><i>1</i></xsl:variable><r><xsl:copy-of select='//b | "
     "//b/@n'/>"
     "<xsl:copy-of select='$f'/></r></xsl:template>",
     "<r n=\"2\"><b n=\"2\"><a n=\"3\">y</a></b><i>1</i></r>"},
    {"CopyCommentAndPI",
     "<xsl:template match='b'><xsl:copy><xsl:comment>c</xsl:comment><xsl:processing-instruction name='p'>d"
     "</xsl:processing-instruction></xsl:copy></xsl:template><xsl:template match='text()'/>",
     "<b><!--c--><?p d?></b>"},
    {"XslTextAndXmlSpace",
     "<xsl:template match='/'><r xml:space='preserve'> <xsl:text> </xsl:text></r><s> </s></xsl:template>",
     "<r xml:space=\"preserve\">  </r><s/>"},
    {"NamespacesCopiedUnlessExcluded",
     "<xsl:template match='/' xmlns:p='urn:p' xmlns:q='urn:q' xmlns:z='urn:z' "
     "xsl:exclude-result-prefixes='z'>"
     "<r xmlns:x='urn:x' xsl:exclude-result-prefixes='x'><s/></r></xsl:template>",
     "<r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><s/></r>"},
    // An attribute named like a declaration, in no namespace, is an attribute of its local name: it
    // declares nothing, so the element inside declares its own namespace. A computed element's
    // declaration serves the elements inside.
    {"DeclarationsAsAttributes",
     "<xsl:template match='/'><r><xsl:attribute name='xmlns:p' namespace=''>urn:p</xsl:attribute>"
     "<p:e xmlns:p='urn:p'/></r><s><xsl:element name='q:e' namespace='urn:q'><xsl:element name='q:f' "
     "namespace='urn:q'/></xsl:element></s></xsl:template>",
     "<r p=\"urn:p\"><p:e xmlns:p=\"urn:p\"/></r><s><q:e xmlns:q=\"urn:q\"><q:f/></q:e></s>"},
    {"XsltAttributesNotCopied", "<xsl:template match='/'><r xsl:version='1.0' a='b'/></xsl:template>",
     "<r a=\"b\"/>"},
    // Sets of one name merge; used sets come first, then the set's own attributes, then the
    // element's, and a later attribute of a name wins.
    {"AttributeSetsMergeAndOverride",
     "<xsl:attribute-set name='s' use-attribute-sets='u'><xsl:attribute name='a'>s</xsl:attribute>"
     "</xsl:attribute-set><xsl:attribute-set name='u'><xsl:attribute name='a'>u</xsl:attribute>"
     "<xsl:attribute name='b'>u</xsl:attribute></xsl:attribute-set>"
     "<xsl:attribute-set name='s'><xsl:attribute name='c'><xsl:value-of select='count(//a)'/>"
     "</xsl:attribute></xsl:attribute-set>"
     "<xsl:template match='/'><r xsl:use-attribute-sets='s' b='lre'/><xsl:element name='e' "
     "use-attribute-sets='s'/><xsl:for-each select='doc'><xsl:copy use-attribute-sets='u'/></xsl:for-each>"
     "</xsl:template>",
     "<r a=\"s\" b=\"lre\" c=\"2\"/><e a=\"s\" b=\"u\" c=\"2\"/><doc a=\"u\" b=\"u\"/>"},
    {"AttributeSetsSeeGlobalsOnly",
     "<xsl:variable name='v' select='1'/><xsl:attribute-set name='s'><xsl:attribute name='v'>"
     "<xsl:value-of select='$v'/></xsl:attribute></xsl:attribute-set><xsl:template match='/'>"
     "<xsl:variable name='v' select='2'/><r xsl:use-attribute-sets='s'/></xsl:template>",
     "<r v=\"1\"/>"},
    {"NamespaceAliasMapsElementsAndAttributes",
     "<xsl:namespace-alias stylesheet-prefix='o' result-prefix='xsl' xmlns:o='urn:out'/>"
     "<xsl:template match='/' xmlns:o='urn:out'><o:stylesheet o:version='1.0'/></xsl:template>",
     "<o:stylesheet xmlns:o=\"http://www.w3.org/1999/XSL/Transform\" o:version=\"1.0\"/>"},
    {"GenerateIdPerNode",
     "<xsl:template match='/'><r><xsl:value-of select='generate-id(//a)=generate-id(/doc/a)'/>"
     "<xsl:value-of select='generate-id(//a)=generate-id(//b/a)'/><xsl:value-of "
     "select='generate-id(/nothing)'/>|<xsl:value-of select='starts-with(generate-id(), \"id\")'/>"
     "</r></xsl:template>",
     "<r>truefalse|true</r>"},
    // Only text made directly counts for attributes, comments and processing instructions.
    {"ComputedTextLeavesOutOtherNodes",
     "<xsl:template match='/'><r><xsl:attribute name='a'>1<b>2</b>3</xsl:attribute><xsl:comment>c<b>x</b>"
     "</xsl:comment></r></xsl:template>",
     "<r a=\"13\"><!--c--></r>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XsltCoreTest, ::testing::ValuesIn(Cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(XsltCoreErrors, CompileAndRunRefusals) {
    const Case cases[] = {
        {"SingleBrace", "<xsl:template match='/'><r a='x}'/></xsl:template>", "error 305"},
        {"OpenBrace", "<xsl:template match='/'><r a='{1'/></xsl:template>", "error 306"},
        {"ChooseWithoutWhen", "<xsl:template match='/'><xsl:choose/></xsl:template>", "error 310"},
        {"OtherwiseFirst",
         "<xsl:template match='/'><xsl:choose><xsl:otherwise/><xsl:when "
         "test='1'/></xsl:choose></xsl:template>",
         "error 302"},
        {"StrangerInChoose", "<xsl:template match='/'><xsl:choose><r/></xsl:choose></xsl:template>",
         "error 302"},
        {"IfWithoutTest", "<xsl:template match='/'><xsl:if/></xsl:template>", "error 308"},
        {"ValueOfWithoutSelect", "<xsl:template match='/'><xsl:value-of/></xsl:template>", "error 308"},
        {"UnknownNamedTemplate", "<xsl:template match='/'><xsl:call-template name='nope'/></xsl:template>",
         "error 318"},
        {"GlobalCycle", "<xsl:variable name='a' select='$b'/><xsl:variable name='b' select='$a'/>",
         "error 327"},
        {"UndefinedVariable", "<xsl:template match='/'><xsl:value-of select='$nope'/></xsl:template>",
         "error 410"},
        {"BadElementName", "<xsl:template match='/'><xsl:element name='1x'/></xsl:template>", "error 315"},
        {"PITargetXml", "<xsl:template match='/'><xsl:processing-instruction name='XML'/></xsl:template>",
         "error 315"},
        {"Recursion", "<xsl:template match='/' name='r'><xsl:call-template name='r'/></xsl:template>",
         "error 324"},
        {"AttributeSetCycle",
         "<xsl:attribute-set name='a' use-attribute-sets='b'/><xsl:attribute-set name='b' "
         "use-attribute-sets='a'/>",
         "error 329"},
        {"AttributeSetWithoutName", "<xsl:attribute-set/>", "error 300"},
        {"AttributeSetChildNotAttribute", "<xsl:attribute-set name='a'><r/></xsl:attribute-set>",
         "error 302"},
        {"OutputYesNo", "<xsl:output indent='maybe'/>", "error 314"},
        {"MessageTerminates",
         "<xsl:template match='/'><xsl:message terminate='yes'>stop</xsl:message></xsl:template>",
         "error 325"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, run(c.body)) << c.name;
}

TEST(XsltCoreParams, TextParametersAreExpressionsAndStringParametersText) {
    RunOptions opts;
    opts.params["p"] = "1 + 2";
    opts.stringParams["s"] = "1 + 2";
    EXPECT_EQ(
        "3|1 + 2|d",
        run("<xsl:param name='p'/><xsl:param name='s'/><xsl:param name='d' select=\"'d'\"/>"
            "<xsl:template match='/'><xsl:value-of select=\"concat($p, '|', $s, '|', $d)\"/></xsl:template>",
            Source, opts));
}

TEST(XsltCoreParams, MessagesAreCollected) {
    std::string messages;
    RunOptions opts;
    opts.messages = &messages;
    EXPECT_EQ(
        "",
        run("<xsl:template match='/'><xsl:message>m<xsl:value-of select='1+1'/></xsl:message></xsl:template>",
            Source, opts));
    EXPECT_EQ("m2\n", messages);
}

} // namespace

namespace {

// Stylesheet modules written to a folder of their own; the main one is compiled from its file.
class XsltModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = ::testing::TempDir() + "xslmodules_" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void write(const std::string &name, const std::string &body) {
        std::ofstream(dir_ + name) << "<xsl:stylesheet version='1.0' "
                                      "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                   << body << "</xsl:stylesheet>";
    }

    // main compiled from its file; with network, modules may come from the fake web as well.
    std::string run(const std::string &main, bool network = false) {
        lpxtest::Context style, src, out;
        std::string path = dir_ + main;
        EXPECT_EQ(0u, LpxAccess(style, LPU_HTTP, lpxtest::FakeWeb::open, lpxtest::FakeWeb::close,
                                lpxtest::FakeWeb::read));
        EXPECT_EQ(0u, LpxFileParse(style, path.c_str(), nullptr, nullptr, nullptr, 0));
        EXPECT_EQ(0u, lpxtest::parse(src, Source));
        try {
            auto compiled = compile(style, path, network);
            return xsltest::printed(transform(*compiled, src, out));
        } catch (const XslError &e) {
            return "error " + std::to_string(e.number);
        }
    }

    // The bytes the main module writes to a stream, ended with a line feed where the method asks it.
    std::string written(const std::string &main) {
        lpxtest::Context style, src;
        std::string path = dir_ + main;
        EXPECT_EQ(0u, LpxFileParse(style, path.c_str(), nullptr, nullptr, nullptr, 0));
        EXPECT_EQ(0u, lpxtest::parse(src, Source));
        uint32_t err = 0;
        lpxsctx *xsl = LpxXSLInitializeCtx(&err, style, reinterpret_cast<const lpxtext *>(path.c_str()));
        if (!xsl)
            return "error " + std::to_string(err);
        xsltest::StreamBytes out;
        LpxXSLSetOutputStream(xsl, &out.stream);
        LpxXSLSetOutputLineFeed(xsl, 1);
        err = LpxXSLProcessXML(xsl, src, 0);
        LpxXSLTerminateCtx(xsl);
        return err ? "error " + std::to_string(err) : out.bytes;
    }

    std::string dir_;
};

// The xsl:output elements of every module make one set of output settings: each attribute from the
// module of the highest import precedence that gives it, the CDATA section elements of all of them
// (XSLT 1.0, 16). So the method of an imported module holds unless the importing one names another,
// and a text result gets no line feed at its end.
TEST_F(XsltModulesTest, OutputSettingsMergeAcrossModulesByImportPrecedence) {
    write("text.xsl", "<xsl:output method='text'/>");
    write("latin.xsl", "<xsl:output method='xml' encoding='ISO-8859-1' cdata-section-elements='a'/>");
    struct Case {
        const char *main;
        std::string expected;
    } cases[] = {
        {"<xsl:import href='text.xsl'/><xsl:template match='/'>abc</xsl:template>", "abc"},
        {"<xsl:import href='text.xsl'/><xsl:output indent='no'/><xsl:template match='/'><a>abc</a>"
         "</xsl:template>",
         "abc"},
        {"<xsl:import href='text.xsl'/><xsl:output method='xml' omit-xml-declaration='yes'/>"
         "<xsl:template match='/'><a>abc</a></xsl:template>",
         "<a>abc</a>\n"},
        {"<xsl:import href='latin.xsl'/><xsl:output cdata-section-elements='b'/><xsl:template match='/'>"
         "<r><a>x</a><b>\xC3\xA9</b><c>z</c></r></xsl:template>",
         "<?xml version=\"1.0\" "
         "encoding=\"ISO-8859-1\"?>\n<r><a><![CDATA[x]]></a><b><![CDATA[\xE9]]></b><c>z</c>"
         "</r>\n"},
    };
    for (const Case &c : cases) {
        write("main.xsl", c.main);
        EXPECT_EQ(c.expected, written("main.xsl")) << c.main;
    }
}

TEST_F(XsltModulesTest, ImportPrecedenceWithIncludesInPlace) {
    // main imports low and high (high later, so above low); high includes inc, whose rules take
    // high's precedence; low imports lowest. apply-imports looks only at what the rule's own
    // module imports: high imports nothing, so inc's rule for b goes on with the built-in one.
    write("lowest.xsl", "<xsl:template match='c'>lowest-c</xsl:template><xsl:template match='text()'/>");
    write("low.xsl", "<xsl:import href='lowest.xsl'/><xsl:template match='a'>low-a </xsl:template>"
                     "<xsl:template match='b'>low-b <xsl:apply-templates/></xsl:template>");
    write("inc.xsl", "<xsl:template match='b'>inc-b <xsl:apply-imports/></xsl:template>");
    write("high.xsl", "<xsl:include href='inc.xsl'/><xsl:template match='a'>high-a </xsl:template>");
    write("main.xsl", "<xsl:import href='low.xsl'/><xsl:import href='high.xsl'/>"
                      "<xsl:template match='a[@n=3]'>main-a3 <xsl:apply-imports/></xsl:template>");
    EXPECT_EQ("high-a inc-b main-a3 high-a lowest-c", run("main.xsl"));
}

TEST_F(XsltModulesTest, AGlobalOfAnIncludedModuleReadsDocumentsFromItsFolder) {
    std::filesystem::create_directories(dir_ + "sub");
    std::ofstream(dir_ + "sub/data.xml") << "<d>sub data</d>";
    write("sub/inc.xsl", "<xsl:variable name='d' select=\"document('data.xml')\"/>"
                         "<xsl:template name='t'><xsl:value-of select='$d/d'/></xsl:template>");
    write("main.xsl", "<xsl:include href='sub/inc.xsl'/><xsl:template match='/'><xsl:call-template name='t'/>"
                      "</xsl:template>");
    EXPECT_EQ("sub data", run("main.xsl"));
}

// Definitions of an attribute set merge by import precedence, each one's used sets before its own
// attributes: the importing module's set wins even where its value comes from a set it uses.
TEST_F(XsltModulesTest, AttributeSetsMergeByImportPrecedence) {
    write("low.xsl", "<xsl:attribute-set name='s'><xsl:attribute name='a'>low</xsl:attribute>"
                     "<xsl:attribute name='b'>low</xsl:attribute></xsl:attribute-set>");
    write("main.xsl", "<xsl:import href='low.xsl'/><xsl:attribute-set name='s' use-attribute-sets='t'/>"
                      "<xsl:attribute-set name='t'><xsl:attribute name='a'>main</xsl:attribute>"
                      "</xsl:attribute-set><xsl:template match='/'><r xsl:use-attribute-sets='s'/>"
                      "</xsl:template>");
    EXPECT_EQ("<r a=\"main\" b=\"low\"/>", run("main.xsl"));
}

// A module is read from any local path, but only from a regular file: a named pipe (which would hold
// the compilation up) or a folder is refused, and so is a module on the network unless allowed. An
// href in a module read from the network resolves against its URL.
TEST_F(XsltModulesTest, ModulesAreRegularFilesAndTheNetworkOnlyWhenAllowed) {
    std::string elsewhere =
        ::testing::TempDir() + "xslmodules_elsewhere_" + std::to_string(::getpid()) + ".xsl";
    std::ofstream(elsewhere)
        << "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
           "<xsl:template match='/'>elsewhere</xsl:template></xsl:stylesheet>";
    write("abs.xsl", "<xsl:include href='" + elsewhere + "'/>");
    EXPECT_EQ("elsewhere", run("abs.xsl"));
    std::filesystem::remove(elsewhere);
    ASSERT_EQ(0, mkfifo((dir_ + "pipe.xsl").c_str(), 0600));
    write("pipe-main.xsl", "<xsl:import href='pipe.xsl'/>");
    EXPECT_EQ("error 334", run("pipe-main.xsl"));
    std::filesystem::create_directories(dir_ + "folder");
    write("folder-main.xsl", "<xsl:include href='folder'/>");
    EXPECT_EQ("error 334", run("folder-main.xsl"));
    const std::string sheet =
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>";
    lpxtest::FakeWeb::pages() = {
        {"http://web.test/m/web.xsl", sheet + "<xsl:include href='inner.xsl'/></xsl:stylesheet>"},
        {"http://web.test/m/inner.xsl",
         sheet + "<xsl:template match='/'>from the web</xsl:template></xsl:stylesheet>"},
    };
    write("web-main.xsl", "<xsl:include href='http://web.test/m/web.xsl'/>");
    EXPECT_EQ("error 334", run("web-main.xsl"));
    EXPECT_EQ("from the web", run("web-main.xsl", true));
    // What cannot be read is named by its URL.
    lpxtest::FakeWeb::pages().erase("http://web.test/m/inner.xsl");
    try {
        lpxtest::Context style;
        std::string path = dir_ + "web-main.xsl";
        ASSERT_EQ(0u, LpxAccess(style, LPU_HTTP, lpxtest::FakeWeb::open, lpxtest::FakeWeb::close,
                                lpxtest::FakeWeb::read));
        ASSERT_EQ(0u, LpxFileParse(style, path.c_str(), nullptr, nullptr, nullptr, 0));
        compile(style, path, true);
        ADD_FAILURE() << "compiled without its module";
    } catch (const XslError &e) {
        EXPECT_EQ(e.number, 322);
        EXPECT_EQ(e.detail.rfind("http://web.test/m/inner.xsl (error ", 0), 0u) << e.detail;
    }
}

TEST_F(XsltModulesTest, CyclesAndApplyImportsOutsideARule) {
    write("self.xsl", "<xsl:include href='other.xsl'/>");
    write("other.xsl", "<xsl:import href='self.xsl'/>");
    EXPECT_EQ("error 328", run("self.xsl"));
    // A module named by another spelling of its own path is the same module.
    std::string folder = std::filesystem::path(dir_).parent_path().filename().string();
    for (const std::string &href :
         {std::string("./dot.xsl"), "../" + folder + "/dot.xsl", std::string(".//dot.xsl")}) {
        write("dot.xsl", "<xsl:include href='" + href + "'/>");
        EXPECT_EQ("error 328", run("dot.xsl")) << href;
    }
    write("each.xsl", "<xsl:template match='/'><xsl:for-each select='//a'><xsl:apply-imports/></xsl:for-each>"
                      "</xsl:template>");
    EXPECT_EQ("error 323", run("each.xsl"));
    write("missing.xsl", "<xsl:import href='nowhere.xsl'/>");
    EXPECT_EQ("error 322", run("missing.xsl"));
}

} // namespace

namespace {

TEST(XsltCoreRuns, ACompiledStylesheetRunsAgainAfterAFailedRun) {
    lpxtest::Context style, bad, good, out;
    ASSERT_EQ(0u, lpxtest::parse(style,
                                 "<xsl:stylesheet version='1.0' "
                                 "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'><xsl:template match='/'>"
                                 "<xsl:if test='/doc/bad'><xsl:message terminate='yes'>bad</xsl:message>"
                                 "</xsl:if><r><xsl:value-of select='count(//*)'/></r></xsl:template>"
                                 "</xsl:stylesheet>"));
    ASSERT_EQ(0u, lpxtest::parse(bad, "<doc><bad/></doc>"));
    ASSERT_EQ(0u, lpxtest::parse(good, "<doc><a/><a/></doc>"));
    auto sheet = compile(style);
    std::string messages;
    RunOptions opts;
    opts.messages = &messages;
    try {
        transform(*sheet, bad, out, opts);
        ADD_FAILURE() << "the run did not stop";
    } catch (const XslError &e) {
        EXPECT_EQ(ErrTerminated, e.number);
    }
    EXPECT_EQ("<r>3</r>", xsltest::printed(transform(*sheet, good, out, opts)));
    EXPECT_EQ("bad\n", messages);
}

TEST(XsltCoreRuns, ARunTakesTheRoomOfTheListsTheRunBeforeLeft) {
    // The 3,000 rows applied to make the run's one long list; a counting pattern picks the last.
    std::string rows = "<doc>";
    for (int i = 0; i < 3000; ++i)
        rows += "<row/>";
    rows += "</doc>";
    lpxtest::Context style, src, out;
    ASSERT_EQ(0u, lpxtest::parse(style, "<xsl:stylesheet version='1.0' "
                                        "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                        "<xsl:template match='row'>o</xsl:template>"
                                        "<xsl:template match='row[position() = last()]'>L</xsl:template>"
                                        "</xsl:stylesheet>"));
    ASSERT_EQ(0u, lpxtest::parse(src, rows));
    auto sheet = compile(style);
    quillxml::xpath::SpareLists lists;
    RunOptions opts;
    opts.lists = &lists;
    const std::string expected = std::string(2999, 'o') + "L";
    EXPECT_EQ(expected, xsltest::printed(transform(*sheet, src, out, opts)));
    quillxml::xpath::NodeVec room = lists.take(3000);
    ASSERT_GE(room.capacity(), 3000u);
    const void *at = room.data();
    lists.give(std::move(room));
    EXPECT_EQ(expected, xsltest::printed(transform(*sheet, src, out, opts)));
    EXPECT_EQ(lists.take(3000).data(), at);
}

TEST(XsltCoreRuns, FallbackRunsOnlyInForwardsCompatibleMode) {
    auto sheet = [](const char *version, const char *body) {
        return std::string("<xsl:stylesheet version='") + version +
               "' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'><xsl:template match='/'>" + body +
               "</xsl:template></xsl:stylesheet>";
    };
    const char *unknown = "<xsl:future><xsl:fallback>fb</xsl:fallback></xsl:future>";
    const char *known = "<xsl:if test='1'>if<xsl:fallback>fb</xsl:fallback></xsl:if>";
    struct {
        std::string style, expected;
    } cases[] = {
        {sheet("2.0", unknown), "fb"},
        {sheet("1.0", unknown), "error 302"},
        {sheet("2.0", known), "if"},
        {sheet("2.0", "<xsl:future/>"), "error 302"},
    };
    for (const auto &c : cases) {
        lpxtest::Context style, src, out;
        ASSERT_EQ(0u, lpxtest::parse(style, c.style));
        ASSERT_EQ(0u, lpxtest::parse(src, Source));
        std::string got;
        try {
            got = xsltest::printed(transform(*compile(style), src, out));
        } catch (const XslError &e) {
            got = "error " + std::to_string(e.number);
        }
        EXPECT_EQ(c.expected, got) << c.style;
    }
}

TEST(XsltCoreRuns, ComputedNamesTakeTheirNamespaces) {
    EXPECT_EQ("<e xmlns=\"urn:d\"><p:f xmlns:p=\"urn:p\" p:g=\"1\"/><h/></e>",
              run("<xsl:template match='/' xmlns='urn:d' xmlns:p='urn:p'><xsl:element name='e'>"
                  "<xsl:element name='p:f'><xsl:attribute name='p:g'>1</xsl:attribute></xsl:element>"
                  "<xsl:element name='h' namespace='urn:d'/></xsl:element></xsl:template>"));
    EXPECT_EQ("error 307", run("<xsl:template match='/'><xsl:element name='q:e'/></xsl:template>"));
}

} // namespace

namespace {

// Stripped text is gone for every expression, not only for apply-templates; preserve-space with
// its higher priority keeps text under pre, xml:space keeps it anywhere, and of two rules the one
// of higher import precedence decides.
TEST(XsltDeclarations, StripSpaceBeforeTheRun) {
    const std::string source = "<doc> <a> </a> <pre> </pre><k xml:space='preserve'> </k><t> x </t></doc>";
    EXPECT_EQ(
        "<r>3:<doc><a/><pre> </pre><k xml:space=\"preserve\"> </k><t> x </t></doc></r>",
        run("<xsl:strip-space elements='*'/><xsl:preserve-space elements='pre'/><xsl:template match='/'>"
            "<r><xsl:value-of select='count(//text())'/>:<xsl:copy-of select='doc'/></r></xsl:template>",
            source));
    EXPECT_EQ("<r>6</r>", run("<xsl:template match='/'><r><xsl:value-of select='count(//text())'/></r>"
                              "</xsl:template>",
                              source));
}

TEST(XsltDeclarations, OutputSettingsAddUp) {
    lpxtest::Context style;
    ASSERT_EQ(0u, lpxtest::parse(style,
                                 "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/"
                                 "Transform' xmlns:p='urn:p'><xsl:output method='html' indent='yes' "
                                 "cdata-section-elements='p:a b'/><xsl:output indent='no' standalone='yes' "
                                 "encoding='ISO-8859-1' doctype-system='s.dtd'/></xsl:stylesheet>"));
    auto sheet = compile(style);
    const OutputSettings &o = sheet->output;
    EXPECT_TRUE(o.declared);
    EXPECT_EQ(3, o.method);
    EXPECT_FALSE(o.indent);
    EXPECT_EQ(2, o.standalone);
    EXPECT_EQ("ISO-8859-1", o.encoding);
    EXPECT_EQ("s.dtd", o.doctypeSystem);
    EXPECT_EQ((std::vector<std::string>{"urn:p:a", "b"}), o.cdataElements);
}

} // namespace

namespace {

// A pattern that starts with id() keeps its separators.
TEST(XsltPatterns, IdPatternsKeepTheirSteps) {
    const std::string source = "<!DOCTYPE doc [<!ATTLIST b id ID #IMPLIED>]>"
                               "<doc><b id='x'><a/><c><a/></c></b><b id='y'><a/></b></doc>";
    EXPECT_EQ(
        "1", run("<xsl:template match=\"id('x')/a\">1</xsl:template><xsl:template match='text()'/>", source));
    EXPECT_EQ("22", run("<xsl:template match=\"id('x')//a\">2</xsl:template><xsl:template match='text()'/>",
                        source));
    // A pattern gives id() no predicate.
    EXPECT_EQ(
        "error 302",
        run("<xsl:template match=\"id('x y')[@id='y']/a\">3</xsl:template><xsl:template match='text()'/>",
            source));
}

} // namespace

namespace {

// Positions in predicates. In a pattern a node's position is among its parent's children that pass
// the step's node test and the predicates before, for each parent apart.
class XsltPositionsTest : public ::testing::TestWithParam<Case> {};

TEST_P(XsltPositionsTest, Result) {
    const std::string source = "<doc><g><row k='a'>1</row><row k='b'>2</row><x/><row k='a'>3</row>"
                               "<row k='a'>4</row></g><g><row k='b'>5</row><row k='a'>6</row></g></doc>";
    EXPECT_EQ(GetParam().expected,
              run("<xsl:output method='text'/><xsl:template match='text()'/>" + GetParam().body, source));
}

const std::string Other = "<xsl:template match='row'>o</xsl:template>";

const Case PositionCases[] = {
    {"EvenRows", Other + "<xsl:template match='row[position() mod 2 = 0]'>e</xsl:template>", "oeoeoe"},
    // The other children count for *, not for row; g is a child of doc as well.
    {"EvenElements", Other + "<xsl:template match='*[position() mod 2 = 0]'>E</xsl:template>", "oEEoE"},
    {"LastOfEachParent", Other + "<xsl:template match='row[position() = last()]'>L</xsl:template>", "oooLoL"},
    {"LastAsANumber", Other + "<xsl:template match='row[last()]'>L</xsl:template>", "oooLoL"},
    {"PositionAfterAnotherPredicate", Other + "<xsl:template match=\"row[@k='a'][2]\">S</xsl:template>",
     "ooSooo"},
    {"PredicateAfterAPosition", Other + "<xsl:template match=\"row[2][@k='a']\">S</xsl:template>", "oooooS"},
    {"PositionOrAttribute",
     Other + "<xsl:template match=\"row[position() = 1 or @k = 'b']\">F</xsl:template>", "FFooFo"},
    // A number is compared with the position; anything else is taken as a boolean.
    {"NumberPredicate", Other + "<xsl:template match='row[string-length(@k)]'>N</xsl:template>", "NoooNo"},
    {"BooleanPredicate", Other + "<xsl:template match='row[boolean(string-length(@k))]'>B</xsl:template>",
     "BBBBBB"},
    {"PositionsOnTwoSteps", Other + "<xsl:template match='g[2]/row[1]'>F</xsl:template>", "ooooFo"},
    {"NumberCount",
     "<xsl:template match='row'><xsl:number count='row[position() mod 2 = 1]'/>,</xsl:template>",
     "1,,2,,1,,"},
    {"KeyMatch",
     "<xsl:key name='k' match='row[position() &gt; 1]' use='@k'/><xsl:template match='/'>"
     "<xsl:value-of select=\"count(key('k','a'))\"/>-<xsl:for-each select=\"key('k','b')\">"
     "<xsl:value-of select='.'/></xsl:for-each></xsl:template>",
     "3-2"},
    // Temporary trees made one after another, each of its own length (of 20 and 18 nodes, enough
    // for their positions to be kept), where the records of the one before may come back as the
    // nodes of the next.
    {"TemporaryTreesOneAfterAnother",
     "<xsl:template match='/'><xsl:for-each select='doc/g'><xsl:call-template name='t'><xsl:with-param "
     "name='n' select='16 + count(row)'/></xsl:call-template>|</xsl:for-each></xsl:template>"
     "<xsl:template name='t'><xsl:param name='n'/><xsl:variable name='f'><xsl:for-each "
     "select='(//node() | //@*)[position() &lt;= $n]'><row/></xsl:for-each></xsl:variable>"
     "<xsl:apply-templates select='exsl:node-set($f)/row' mode='m' xmlns:exsl='http://exslt.org/common'/>"
     "</xsl:template><xsl:template match='row' mode='m'>o</xsl:template>"
     "<xsl:template match='row[position() = last()]' mode='m'>L</xsl:template>",
     "oooooooooooooooooooL|oooooooooooooooooL|"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XsltPositionsTest, ::testing::ValuesIn(PositionCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A step's predicates count proximity positions, backwards on the reverse axes; a number as the
// first predicate keeps the node at that position, anything else is taken as a boolean.
Case stepCase(const char *name, const std::string &expr, const char *expected,
              const std::string &before = {}) {
    return {name,
            "<xsl:template match='/'>" + before + "<xsl:for-each select='doc/g/row'><xsl:value-of select=\"" +
                expr + "\"/>,</xsl:for-each></xsl:template>",
            expected};
}

const Case StepCases[] = {
    stepCase("VariableHoldingANumber", "following-sibling::row[$n]", "3,4,,,,,",
             "<xsl:variable name='n' select='2'/>"),
    stepCase("VariableHoldingAString", "following-sibling::row[$n]", "2,3,4,,6,,",
             "<xsl:variable name='n' select=\"'2'\"/>"),
    stepCase("ReverseAxisPosition", "preceding::row[2]", ",,1,2,3,4,"),
    stepCase("FilterInDocumentOrder", "(preceding::row)[2]", ",,2,2,2,2,"),
    stepCase("TestAfterThePosition", "preceding-sibling::*[1][self::row]", ",1,,3,,5,"),
    stepCase("FollowingAcrossParents", "following::*[2]", ",3,56,5,,,"),
    stepCase("AncestorPosition", "name(ancestor-or-self::*[3])", "doc,doc,doc,doc,doc,doc,"),
    // key() hands out its index's list: sorting, filtering, uniting and numbering what it gives
    // leave the list as it is for the next call.
    {"KeyListsStayAsTheyAre",
     "<xsl:key name='k' match='row' use='@k'/><xsl:template match='/'><xsl:for-each select=\"key('k','a')\">"
     "<xsl:sort select='.' order='descending'/><xsl:value-of select='.'/></xsl:for-each>|"
     "<xsl:value-of select=\"key('k','a')[2]\"/>|<xsl:value-of select=\"key('k','a')[. &gt; 3][1]\"/>|"
     "<xsl:value-of select=\"key('k','a')[1]\"/>|<xsl:value-of select=\"count(key('k','a') | "
     "key('k','b'))\"/>|"
     "<xsl:variable name='v' select=\"key('k','b')\"/><xsl:value-of select='$v[2]'/>"
     "<xsl:value-of select='count($v/..)'/>|<xsl:for-each select=\"key('k','a')\"><xsl:value-of select='.'/>"
     "</xsl:for-each>|<xsl:value-of select=\"sum(key('k','a'))\"/>|<xsl:value-of "
     "select=\"key('k','a')[last()]\"/>"
     "</xsl:template>",
     "6431|3|4|1|6|52|1346|14|6"},
};

INSTANTIATE_TEST_SUITE_P(Steps, XsltPositionsTest, ::testing::ValuesIn(StepCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
