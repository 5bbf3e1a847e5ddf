// Tests of the stylesheet checks made before anything runs: the attributes of XSLT elements, names
// and prefixes the stylesheet must declare, patterns that may read no variable, and of the
// stylesheets that are one literal result element, extension instructions and forwards-compatible
// top-level elements.
#include "xml/testing/xsltest.h"

#include <gtest/gtest.h>

namespace {

using namespace quillxml::xslt;

const char *Source = "<doc><a id='1'>x</a><a id='2'>y</a></doc>";

// A whole stylesheet document compiled and run, its printed result or "error N".
std::string runSheet(const std::string &sheet) {
    lpxtest::Context style, src, out;
    EXPECT_EQ(0u, lpxtest::parse(style, sheet)) << sheet;
    EXPECT_EQ(0u, lpxtest::parse(src, Source));
    try {
        return xsltest::printed(transform(*compile(style), src, out));
    } catch (const XslError &e) {
        return "error " + std::to_string(e.number);
    }
}

std::string stylesheet(const std::string &attrs, const std::string &body) {
    return "<xsl:stylesheet xmlns:xsl='http://www.w3.org/1999/XSL/Transform' " + attrs + ">" + body +
           "</xsl:stylesheet>";
}

struct Case {
    const char *name, *body, *expected;
};

TEST(XsltChecks, StylesheetBodies) {
    const Case cases[] = {
        // Attributes an element does not take, and yes-or-no values.
        {"UnknownAttribute", "<xsl:template match='/'><xsl:comment name='c'/></xsl:template>", "error 303"},
        {"OtherNamespaceAttribute",
         "<xsl:template match='/' xmlns:o='urn:o'><xsl:comment o:name='c'>c</xsl:comment></xsl:template>",
         "<!--c-->"},
        {"SortLangCapital",
         "<xsl:template match='/'><xsl:for-each select='//a'><xsl:sort Lang='en'/>"
         "</xsl:for-each></xsl:template>",
         "error 303"},
        {"KeyAttribute", "<xsl:key name='k' match='a' use='@id' foo='bar'/>", "error 303"},
        {"EscapingNeitherYesNorNo",
         "<xsl:template match='/'><xsl:text disable-output-escaping=''/></xsl:template>", "error 303"},
        {"TerminateFoo", "<xsl:template match='/'><xsl:message terminate='foo'/></xsl:template>",
         "error 303"},
        {"SortOrderEmpty",
         "<xsl:template match='/'><xsl:for-each select='//a'><xsl:sort "
         "order=''/></xsl:for-each></xsl:template>",
         "error 303"},
        {"SortDataTypeComputed",
         "<xsl:template match='/'><xsl:for-each select='//a'><xsl:sort data-type='{\"number\"}' "
         "select='@id' order='descending'/><xsl:value-of select='.'/></xsl:for-each></xsl:template>",
         "yx"},
        // Empty instructions and stylesheet comments.
        {"ValueOfWithContent",
         "<xsl:template match='/'><xsl:value-of select='1'>x</xsl:value-of></xsl:template>", "error 302"},
        {"CommentsInText", "<xsl:template match='/'><xsl:text>a<!--c-->b<?p?>c</xsl:text></xsl:template>",
         "abc"},
        {"CdataSpaceBeforeSort",
         "<xsl:template match='/'><xsl:for-each select='//a'><![CDATA[ ]]><xsl:sort select='@id' "
         "order='descending'/><xsl:value-of select='.'/></xsl:for-each></xsl:template>",
         "yx"},
        // The top level.
        {"TopLevelInNoNamespace", "<foo/><xsl:template match='/'>r</xsl:template>", "error 302"},
        {"TopLevelOfOtherNamespace", "<o:foo xmlns:o='urn:o'/><xsl:template match='/'>r</xsl:template>", "r"},
        {"TopLevelText", "text<xsl:template match='/'>r</xsl:template>", "error 302"},
        {"GlobalTwice", "<xsl:variable name='v' select='1'/><xsl:param name='v' select='2'/>", "error 318"},
        {"ModeWithoutMatch", "<xsl:template name='t' mode='m'/>", "error 302"},
        // Names and prefixes that must be declared.
        {"AliasUndeclared", "<xsl:namespace-alias stylesheet-prefix='my' result-prefix='xsl'/>", "error 307"},
        {"AliasEmptyPrefix", "<xsl:namespace-alias stylesheet-prefix='' result-prefix='xsl'/>", "error 307"},
        {"UndeclaredSet", "<xsl:template match='/'><r xsl:use-attribute-sets='s'/></xsl:template>",
         "error 318"},
        {"SetCycleThroughCopy",
         "<xsl:attribute-set name='a'><xsl:attribute name='x'><xsl:copy use-attribute-sets='b'/>"
         "</xsl:attribute></xsl:attribute-set><xsl:attribute-set name='b'><xsl:attribute name='y'>"
         "<xsl:copy use-attribute-sets='a'/></xsl:attribute></xsl:attribute-set>",
         "error 329"},
        {"UndeclaredKey",
         "<xsl:template match='/'><xsl:value-of select=\"count(key('k', '1'))\"/></xsl:template>",
         "error 318"},
        {"KeyNameNoQName",
         "<xsl:key name='k' match='a' use='@id'/><xsl:template match='/'><xsl:value-of "
         "select=\"count(key(' k', '1'))\"/></xsl:template>",
         "error 315"},
        {"SystemPropertyNoQName",
         "<xsl:template match='/'><xsl:value-of select='system-property(123)'/></xsl:template>", "error 315"},
        // Computed names given as plain text, and the namespace of namespace declarations.
        {"EmptyAttributeNameNeverRun",
         "<xsl:template match='nothing'><xsl:attribute name=''/></xsl:template>", "error 315"},
        {"XmlnsNamespace",
         "<xsl:template match='/'><r><xsl:attribute name='a' "
         "namespace='http://www.w3.org/2000/xmlns/'>v</xsl:attribute></r></xsl:template>",
         "error 315"},
        {"XmlnsNamespaceComputed",
         "<xsl:template match='/'><xsl:element name='e' "
         "namespace=\"{concat('http://www.w3.org/2000/', 'xmlns/')}\"/></xsl:template>",
         "error 315"},
        // Patterns of templates and keys.
        {"VariableInMatch", "<xsl:variable name='v' select='1'/><xsl:template match='a[$v]'/>", "error 302"},
        {"CurrentInMatch", "<xsl:template match='a[current()]'/>", "error 302"},
        {"VariableInKeyUse", "<xsl:variable name='v' select='1'/><xsl:key name='k' match='a' use='$v'/>",
         "error 302"},
        // Results: aliases of the null namespace, an attribute given the prefix xmlns, and the data
        // of a processing instruction, which cannot begin with whitespace.
        {"AliasOfNoNamespace",
         "<xsl:namespace-alias stylesheet-prefix='#default' result-prefix='o' xmlns:o='urn:o'/>"
         "<xsl:template match='/'><r a='1'/></xsl:template>",
         "<r xmlns=\"urn:o\" a=\"1\"/>"},
        {"XmlnsPrefixWithNamespace",
         "<xsl:template match='/'><r><xsl:attribute name='xmlns:x' namespace='urn:w'>v</xsl:attribute></r>"
         "</xsl:template>",
         "<r ns0:x=\"v\" xmlns:ns0=\"urn:w\"/>"},
        {"PIDataLeadingSpace",
         "<xsl:template match='/'><xsl:processing-instruction name='p'><xsl:text>\n  d </xsl:text>"
         "</xsl:processing-instruction></xsl:template>",
         "<?p d ?>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, xsltest::run(c.body, Source)) << c.name;
}

TEST(XsltChecks, WholeStylesheets) {
    const char *xslns = "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'";
    struct {
        const char *name;
        std::string sheet;
        const char *expected;
    } cases[] = {
        {"NoVersion", stylesheet("", "<xsl:template match='/'>r</xsl:template>"), "error 308"},
        {"VersionNotANumber", stylesheet("version='Hello'", ""), "error 303"},
        {"ExcludedPrefixUndeclared", stylesheet("version='1.0' exclude-result-prefixes='foo'", ""),
         "error 307"},
        {"ExtensionPrefixUndeclared", stylesheet("version='1.0' extension-element-prefixes='foo:bar'", ""),
         "error 307"},
        // A literal result element as the whole stylesheet.
        {"Simplified",
         std::string("<out ") + xslns +
             " xsl:version='1.0' n='{count(//a)}'><xsl:value-of select='//a[2]'/></out>",
         "<out n=\"2\">y</out>"},
        {"SimplifiedWithoutVersion", std::string("<out ") + xslns + "/>", "error 326"},
        // Extension instructions: the fallback, or an error when instantiated without one.
        {"ExtensionFallback",
         stylesheet(
             "version='1.0' xmlns:e='urn:e' extension-element-prefixes='e'",
             "<xsl:template match='/'><r><e:do><xsl:fallback>fb</xsl:fallback></e:do></r></xsl:template>"),
         "<r>fb</r>"},
        {"ExtensionWithoutFallback",
         stylesheet("version='1.0' xmlns:e='urn:e' extension-element-prefixes='e'",
                    "<xsl:template match='/'><r><e:do/></r></xsl:template>"),
         "error 302"},
        {"ExtensionWithoutFallbackNotRun",
         stylesheet("version='1.0' xmlns:e='urn:e' extension-element-prefixes='e'",
                    "<xsl:template match='/'>r</xsl:template><xsl:template match='a'><e:do/></xsl:template>"),
         "r"},
        {"ExtensionOnLiteral",
         stylesheet("version='1.0' xmlns:e='urn:e'",
                    "<xsl:template match='/'><r xsl:extension-element-prefixes='e'><e:do><xsl:fallback/>"
                    "</e:do></r></xsl:template>"),
         "<r/>"},
        {"ExtensionDefaultWithoutDefault",
         std::string("<x ") + xslns + " xsl:version='1.0' xsl:extension-element-prefixes='#default'/>",
         "error 307"},
        // A later version: unknown attributes and top-level elements are ignored.
        {"ForwardsTopLevel",
         stylesheet("version='1.5'",
                    "<xsl:foo att='bar'><xsl:text>no</xsl:text></xsl:foo><xsl:fallback>no</xsl:fallback>"
                    "<xsl:template match='/' new='x'>r</xsl:template>"),
         "r"},
        {"UnknownTopLevel", stylesheet("version='1.0'", "<xsl:foo/>"), "error 302"},
        {"ForwardsStillEmpty",
         stylesheet("version='2.0'",
                    "<xsl:template match='/'><xsl:apply-imports><xsl:new><xsl:fallback/></xsl:new>"
                    "</xsl:apply-imports></xsl:template>"),
         "error 302"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, runSheet(c.sheet)) << c.name;
}

} // namespace
