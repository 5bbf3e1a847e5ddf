// Points of XSLT 1.0 and XPath 1.0 that real stylesheets and other processors rely on: where the
// prefix of a QName named by a string resolves, argument counts, the recoveries XSLT allows,
// namespace nodes and namespaces in the result, and the expressions and declarations it refuses.
#include "xml/testing/xsltest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char *name;
    std::string body;
    std::string expected; // the printed result, or "error N"
    std::string source = "<doc><a n='1'>x</a><a n='2'>y</a></doc>";
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class XsltRulesTest : public ::testing::TestWithParam<Case> {};

TEST_P(XsltRulesTest, Result) {
    EXPECT_EQ(GetParam().expected, xsltest::run(GetParam().body, GetParam().source));
}

const char *const Key = "<xsl:key xmlns:q='urn:k' name='q:k' match='a' use='@n'/>";

// A temporary tree with a declaration of its own and a copy of a source element that inherits one.
// The instructions that read it declare the prefix of exsl:node-set, which the results leave out.
const char *const Fragment = "<xsl:template match='/'><xsl:variable name='r'><w "
                             "xmlns:t='urn:t'><i/><xsl:copy-of select='/doc/b'/></w></xsl:variable>";
const char *const FragmentSource = "<doc xmlns:p='urn:p'><b>v</b></doc>";
const char *const Exsl = "xmlns:exsl='http://exslt.org/common'";

const Case Cases[] = {
    // A QName in a string resolves at the element that holds the expression or pattern, not at the
    // instruction that runs it (xsl:choose, the calling xsl:apply-templates).
    {"FunctionAvailableInAWhen",
     "<xsl:template match='/'><xsl:choose><xsl:when xmlns:p='urn:p' test=\"function-available('p:f')\">"
     "yes</xsl:when><xsl:otherwise>no</xsl:otherwise></xsl:choose></xsl:template>",
     "no"},
    {"ElementAvailableAndSystemPropertyInAWhen",
     "<xsl:template match='/'><xsl:choose><xsl:when xmlns:x='http://www.w3.org/1999/XSL/Transform' "
     "test=\"element-available('x:if') and system-property('x:version') = 1\">yes</xsl:when>"
     "</xsl:choose></xsl:template>",
     "yes"},
    {"KeyInAWhen",
     std::string(Key) + "<xsl:template match='/'><xsl:choose><xsl:when xmlns:p='urn:k' "
                        "test=\"key('p:k', '2')\"><xsl:value-of select=\"key('p:k', '2')\" "
                        "xmlns:p='urn:k'/></xsl:when></xsl:choose></xsl:template>",
     "y"},
    {"KeyInAPatternDeclaredOnTheTemplate",
     std::string(Key) + "<xsl:template match='/'><xsl:apply-templates select='//a'/></xsl:template>"
                        "<xsl:template xmlns:p='urn:k' match=\"key('p:k', '1')\">[<xsl:value-of "
                        "select='.'/>]</xsl:template>",
     "[x]y"},
    {"DecimalFormatNamedInAWhen",
     "<xsl:decimal-format xmlns:q='urn:d' name='q:f' decimal-separator=',' grouping-separator='.'/>"
     "<xsl:template match='/'>"
     "<xsl:choose><xsl:when xmlns:p='urn:d' test=\"format-number(1.5, '0,0', 'p:f') = '1,5'\">yes"
     "</xsl:when></xsl:choose></xsl:template>",
     "yes"},
    // Core functions take their own numbers of arguments, checked before anything runs; concat any
    // number from two.
    {"TrueWithAnArgument", "<xsl:template match='/'><xsl:value-of select='true(1)'/></xsl:template>",
     "error 406"},
    {"RoundWithout", "<xsl:template match='/'><xsl:value-of select='round()'/></xsl:template>", "error 406"},
    {"NumberWithTwo", "<xsl:template match='/'><xsl:value-of select='number(8, a)'/></xsl:template>",
     "error 406"},
    {"UncalledTemplateStillChecked",
     "<xsl:template name='never'><xsl:value-of select='key(1)'/></xsl:template>", "error 406"},
    {"ConcatOfEleven",
     "<xsl:template match='/'><xsl:value-of select=\"concat('a','b','c','d','e','f','g','h','i','j','k')\"/>"
     "</xsl:template>",
     "abcdefghijk"},
    // Recoveries: comment and processing-instruction text made well-formed.
    {"CommentWithDashes",
     "<xsl:template match='/'><xsl:comment>a--b-</xsl:comment><xsl:comment>--</xsl:comment></xsl:template>",
     "<!--a- -b- --><!--- - -->"},
    {"PIWithItsEnd",
     "<xsl:template match='/'><xsl:processing-instruction name='p'>a?>b?>"
     "</xsl:processing-instruction></xsl:template>",
     "<?p a? >b? >?>"},
    // Namespace nodes are copied, by xsl:copy-of and by xsl:copy of the node or of its element.
    {"NamespaceNodesCopied",
     "<xsl:template match='/'><r><xsl:copy-of select='doc/e/namespace::m'/></r>"
     "<s><xsl:for-each select='doc/e/namespace::n'><xsl:copy/></xsl:for-each></s>"
     "<xsl:for-each select='doc/e'><xsl:copy/></xsl:for-each></xsl:template>",
     "<r xmlns:m=\"urn:m\"/><s xmlns:n=\"urn:n\"/><e xmlns:m=\"urn:m\" xmlns:n=\"urn:n\"/>",
     "<doc xmlns:n='urn:n'><e xmlns:m='urn:m'/></doc>"},
    // In a temporary tree made a node set, declarations are namespace nodes, never attributes; the
    // elements inside inherit them, and a copied element brings those in scope at the original.
    {"FragmentDeclarationsAreNoAttributes",
     std::string(Fragment) + "<xsl:for-each select='exsl:node-set($r)//*' " + Exsl +
         "><xsl:value-of select='count(@*)'/></xsl:for-each>|<xsl:copy-of "
         "select='exsl:node-set($r)/w/b/@*' " +
         Exsl + "/>|</xsl:template>",
     "000||", FragmentSource},
    {"FragmentElementsHaveTheirNamespaceNodes",
     std::string(Fragment) + "<xsl:for-each select='exsl:node-set($r)//*' " + Exsl +
         "><xsl:value-of select='name()'/>:<xsl:for-each select='namespace::*'><xsl:sort select='name()'/>"
         "<xsl:value-of select=\"concat(' ', name(), '=', "
         ".)\"/></xsl:for-each>;</xsl:for-each></xsl:template>",
     "w: t=urn:t xml=http://www.w3.org/XML/1998/namespace;i: t=urn:t "
     "xml=http://www.w3.org/XML/1998/namespace;"
     "b: p=urn:p t=urn:t xml=http://www.w3.org/XML/1998/namespace;",
     FragmentSource},
    {"FragmentNamespaceNodesCopied",
     std::string(Fragment) + "<c><xsl:copy-of select='exsl:node-set($r)/w/b/namespace::*' " + Exsl +
         "/></c></xsl:template>",
     "<c xmlns:p=\"urn:p\" xmlns:t=\"urn:t\"/>", FragmentSource},
    {"FragmentThroughTheIdentityRule",
     std::string(Fragment) + "<xsl:apply-templates select='exsl:node-set($r)/w' mode='copy' " + Exsl +
         "/></xsl:template><xsl:template match='@*|node()' mode='copy'><xsl:copy><xsl:apply-templates "
         "select='@*|node()' mode='copy'/></xsl:copy></xsl:template>",
     "<w xmlns:t=\"urn:t\"><i/><b xmlns:p=\"urn:p\">v</b></w>", FragmentSource},
    // The built-in rule for namespace nodes writes nothing, in any mode; rules for other kinds of
    // node match none.
    {"BuiltInRuleOfNamespaceNodes",
     "<xsl:template match='/'>[<xsl:apply-templates select='d/namespace::*'/>|<xsl:apply-templates "
     "select='d/namespace::*' mode='m'/>]</xsl:template>",
     "[|]", "<d xmlns:p='urn:p'/>"},
    {"BuiltInRuleOfNamespaceNodesBesideOtherRules",
     "<xsl:template match='/'>[<xsl:apply-templates select='d/namespace::*'/>|<xsl:apply-templates "
     "select='d/namespace::*' mode='m'/>]</xsl:template><xsl:template match='node()'>node</xsl:template>"
     "<xsl:template match='*'>element</xsl:template><xsl:template match='@*'>attribute</xsl:template>"
     "<xsl:template match='text()'>text</xsl:template><xsl:template match='node()|@*' mode='m'>m"
     "</xsl:template>",
     "[|]", "<d xmlns:p='urn:p'/>"},
    // A namespace is excluded whichever of its prefixes the list names.
    {"ExclusionByUri",
     "<xsl:template match='/'><r xmlns:a='urn:x' xmlns:b='urn:x' xsl:exclude-result-prefixes='b'/>"
     "</xsl:template>",
     "<r/>"},
    {"AttributeInTheXmlNamespace",
     "<xsl:template match='/'><r><xsl:attribute name='id' namespace='http://www.w3.org/XML/1998/namespace'>"
     "i</xsl:attribute><xsl:attribute name='xml:lang'>en</xsl:attribute></r></xsl:template>",
     "<r xml:id=\"i\" xml:lang=\"en\"/>"},
    // EXSLT: a fragment made a node set, and the sets' leading and trailing nodes.
    {"NodeSetOfAFragment",
     "<xsl:template match='/' xmlns:exsl='http://exslt.org/common'><xsl:variable name='f'><i>1</i><i>2</i>"
     "</xsl:variable><xsl:value-of select='count(exsl:node-set($f)/i)'/>:<xsl:apply-templates "
     "select='exsl:node-set($f)/i'/>:<xsl:value-of select=\"exsl:node-set('t')\"/></xsl:template>"
     "<xsl:template match='i'>[<xsl:value-of select='.'/>]</xsl:template>",
     "2:[1][2]:t"},
    {"LeadingAndTrailing",
     "<xsl:template match='/' xmlns:set='http://exslt.org/sets'><xsl:value-of "
     "select=\"count(set:leading(//a, "
     "//a[2]))\"/><xsl:value-of select=\"count(set:trailing(//a, //a[1]))\"/><xsl:value-of "
     "select=\"count(set:leading(//a, /nothing))\"/><xsl:value-of select=\"count(set:trailing(//a, /doc))\"/>"
     "</xsl:template>",
     "1120"},
    {"DynamicEvaluate",
     "<xsl:template match='/' xmlns:dyn='http://exslt.org/dynamic'><xsl:variable name='e' "
     "select=\"'count(//a)'\"/>"
     "<xsl:value-of select='dyn:evaluate($e) + 1'/>,<xsl:value-of select=\"count(dyn:evaluate('a b'))\"/>,"
     "<xsl:value-of select=\"function-available('dyn:evaluate')\"/></xsl:template>",
     "3,0,true"},
    // The temporary trees of a template that returned are gone: a later tree in their place has
    // its own generated id and key index.
    {"TemporaryTreesForgottenWhenTheirTemplateReturns",
     "<xsl:key name='k' match='i' use='@v'/><xsl:template match='/'><xsl:for-each select='//a'>"
     "<xsl:call-template name='t'><xsl:with-param name='v' select='string(@n)'/></xsl:call-template>"
     "</xsl:for-each></xsl:template><xsl:template name='t' xmlns:exsl='http://exslt.org/common'>"
     "<xsl:param name='v'/><xsl:variable name='f'><i v='{$v}'>i<xsl:value-of select='$v'/></i></xsl:variable>"
     "<xsl:for-each select='exsl:node-set($f)'>[<xsl:value-of select=\"key('k', $v)\"/>,"
     "<xsl:value-of select='generate-id(i)'/>]</xsl:for-each></xsl:template>",
     "[i1,id1][i2,id2]"},
    // Refusals.
    {"PathIntoAFragment",
     "<xsl:template match='/'><xsl:variable name='f'><x/></xsl:variable><xsl:value-of select='count($f/x)'/>"
     "</xsl:template>",
     "error 406"},
    {"PredicateOnAFragment",
     "<xsl:template match='/'><xsl:variable name='f'><x/></xsl:variable><xsl:value-of select='$f[1]'/>"
     "</xsl:template>",
     "error 406"},
    {"FragmentsStillCompare",
     "<xsl:template match='/'><xsl:variable name='f'><x>1</x></xsl:variable><xsl:value-of "
     "select=\"$f = '1' and string($f) = 1\"/></xsl:template>",
     "true"},
    {"PredicateAfterParentStep",
     "<xsl:template match='a'><xsl:value-of select='count(..[a])'/></xsl:template>", "error 409"},
    {"DocumentInAPattern", "<xsl:template match=\"document('d.xml')/x\"/>", "error 302"},
    {"KeyInAKeyUse", "<xsl:key name='k' match='a' use=\"key('k', 1)\"/>", "error 302"},
    {"KeyInAKeyPattern", "<xsl:key name='k' match=\"key('k', 'x')\" use='.'/>", "error 302"},
    {"ContentInADecimalFormat", "<xsl:decimal-format><x/></xsl:decimal-format>", "error 302"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XsltRulesTest, ::testing::ValuesIn(Cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
