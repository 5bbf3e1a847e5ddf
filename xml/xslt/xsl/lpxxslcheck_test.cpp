// Tests of the stylesheet checks made before anything runs: the attributes of XSLT elements, names
// and prefixes the stylesheet must declare, patterns that may read no variable, and of the
// stylesheets that are one literal result element, extension instructions and forwards-compatible
// top-level elements.
#include "xml/testing/xsltest.h"

#include <gtest/gtest.h>

namespace {

using namespace quillxml::xslt;

// The two a elements carry ids in ascending order, so a descending sort by @id is seen to work
// when "yx" comes out instead of "xy". The counts and positions expected below, such as count(//a)
// giving 2 and //a[2] giving y, rest on this text too.
const char *Source = "<doc><a id='1'>x</a><a id='2'>y</a></doc>";

// A whole stylesheet document compiled and run, its printed result or "error N".
std::string runSheet(const std::string &sheet) {
    // The contexts stand outside the try block and outlive the compiled stylesheet, whose
    // instructions keep pointers to the nodes of the document in style.
    lpxtest::Context style, src, out;
    // A function that returns a value cannot use the ASSERT macros, so a sheet that does not parse
    // is recorded as a failure and the run goes on.
    EXPECT_EQ(0u, lpxtest::parse(style, sheet)) << sheet;
    EXPECT_EQ(0u, lpxtest::parse(src, Source));
    try {
        // The stylesheet that compile() returns is a temporary, which lives to the end of the full
        // expression. So it is still there while transform() runs and while its result is printed.
        return xsltest::printed(transform(*compile(style), src, out));
    } catch (const XslError &e) {
        // Errors of compiling and of running both end here and look alike. Only the number is
        // kept: 303 is expected both for an attribute an element does not take and for a bad
        // value, so such a case does not tell which check refused it.
        return "error " + std::to_string(e.number);
    }
}

// No version is added here: the caller gives it in attrs, with any namespace declarations the body
// needs. The case NoVersion passes an empty attrs and relies on this to get error 308.
std::string stylesheet(const std::string &attrs, const std::string &body) {
    return "<xsl:stylesheet xmlns:xsl='http://www.w3.org/1999/XSL/Transform' " + attrs + ">" + body +
           "</xsl:stylesheet>";
}

// The body holds top-level elements only, without the xsl:stylesheet element around them. The
// expected text is compared whole, so a case that should fail gives "error N" and nothing of the
// message.
struct Case {
    const char *name, *body, *expected;
};

TEST(XsltChecks, StylesheetBodies) {
    // Some cases pin when an error is found. EmptyAttributeNameNeverRun has a template that
    // matches nothing in Source, yet fails, because a name given as plain text is checked while
    // compiling. XmlnsNamespaceComputed builds its namespace with concat(), which the compiler
    // lets pass, so its error comes from the run. In SetCycleThroughCopy neither set names the
    // other on its own element: nestedSets() finds b inside the attribute of a, and a inside that
    // of b, and the walk from a to b meets a again while it is still on the path.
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
    // One failing case does not stop the others, and its name says which one it was. The
    // comparison is by content because run's side is a std::string; two plain char pointers would
    // be compared by address.
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, xsltest::run(c.body, Source)) << c.name;
}

// The outcome of compiling a stylesheet body: "compiled", or the error's number and text.
std::string compiled(const std::string &body, const std::string &version = "1.0") {
    // The prefix p is declared on every sheet built here, since a pattern such as p:* cannot be
    // resolved without it. Any version text other than exactly "1.0" makes the compiler read the
    // sheet forwards-compatibly.
    lpxtest::Context style;
    EXPECT_EQ(0u, lpxtest::parse(style, stylesheet("version='" + version + "' xmlns:p='urn:p'", body)))
        << body;
    try {
        // The compiled stylesheet is dropped at once and nothing is run, so "compiled" says only
        // that no check of the compiler refused the body. An expression that fails when evaluated
        // still counts as compiled.
        compile(style);
        return "compiled";
    } catch (const XslError &e) {
        return "error " + std::to_string(e.number) + ": " + e.detail;
    }
}

// Only the child and attribute axes, '/', '//', and id() and key() of literals at the start make a
// pattern, with any expression in a predicate; every other expression is refused wherever a pattern
// stands, by an error naming the pattern and the attribute and element it stands in.
TEST(XsltChecks, PatternsKeepToThePatternGrammar) {
    // A sheet body is before + pattern + after. The attribute is delimited by double quotes,
    // because patterns such as id('x') contain single ones; a pattern with a double quote in it
    // would break the sheet.
    struct Place {
        const char *named; // the element and attribute, as the error names them
        std::string before, after;
    };
    // The variable v and the key k exist in every sheet, so that a pattern naming them is judged
    // by its form and not by a missing declaration. The key under test is named j to keep it apart
    // from k.
    const std::string common = "<xsl:variable name='v' select='1'/><xsl:key name='k' match='z' use='.'/>";
    // These are the four attributes the compiler reads through pattern(). An attribute that comes
    // to be read that way belongs here too, named as the compiler names it in its error. The
    // xsl:number places need a template around them, as that instruction is refused at the top
    // level.
    const Place places[] = {
        {"xsl:template match", common + "<xsl:template match=\"", "\"/>"},
        {"xsl:key match", common + "<xsl:key name='j' match=\"", "\" use='.'/>"},
        {"xsl:number count", common + "<xsl:template match='/'><xsl:number count=\"", "\"/></xsl:template>"},
        {"xsl:number from", common + "<xsl:template match='/'><xsl:number from=\"", "\"/></xsl:template>"},
    };
    // Axes, dots and parentheses that are refused in a step are allowed inside a predicate, whose
    // tokens are skipped by counting brackets. For a[following-sibling::*[1]/self::b] the depth
    // goes 1, 2, 1, 0, and the step ends at the last bracket.
    const char *const accepted[] = {
        "a",
        "child::a",
        "attribute::b",
        "@*",
        "@b",
        "node()",
        "text()",
        "comment()",
        "processing-instruction()",
        "processing-instruction('x')",
        "*",
        "p:*",
        "/",
        "/a",
        "//a",
        "a//b",
        "a/b/c",
        "/a//b/@c",
        "a|b",
        "a | /b | //c",
        "id('x')",
        "id('x y')/a",
        "id('x')//a",
        "a[1]",
        "a[@b = 1][last()]",
        "a[count(descendant::b) > 1 and (. or ../c)]",
        "a[following-sibling::*[1]/self::b]",
        "child::a[position() = 2]/attribute::*",
        "key('k', 'v')",
        "key('k', 'v')/a",
    };
    // The field why is a fragment of the reason, not the whole of it, so the rest of the message
    // may be reworded without touching the table.
    struct Refused {
        const char *pattern, *why;
    };
    // The check works on the tokens as written: a//b is accepted above while its long form
    // a/descendant-or-self::node()/b is refused. For id(@x) the scan over literals and commas
    // stops at the @ without moving on, so the function itself is reported. In "a or b" the step a
    // is read first, and the operator after it is neither a separator, a '|' nor the end.
    const Refused refused[] = {
        {"descendant::a", "the descendant axis"},
        {"/descendant::a", "the descendant axis"},
        {"a/descendant-or-self::node()/b", "the descendant-or-self axis"},
        {"self::a", "the self axis"},
        {"ancestor::a", "the ancestor axis"},
        {"a/parent::b", "the parent axis"},
        {"namespace::*", "the namespace axis"},
        {"following-sibling::a", "the following-sibling axis"},
        {"preceding::a", "the preceding axis"},
        {".", "'.'"},
        {"a/..", "'..'"},
        {"(a)", "parentheses"},
        {"(a)[1]", "parentheses"},
        {"a|(b)", "parentheses"},
        {"(a|b)/c", "parentheses"},
        {"id(@x)", "id() with arguments other than literals"},
        {"key('k', @v)", "key() with arguments other than literals"},
        {"count(a)", "a call of count()"},
        {"$v", "a variable reference"},
        {"$v/a", "a variable reference"},
        {"1", "no location path"},
        {"a or b", "no location path"},
    };
    for (const Place &at : places) {
        for (const char *p : accepted) {
            // key() in the pattern of a key could need the key itself: refused apart.
            if (std::string(at.named) == "xsl:key match" && std::string(p).rfind("key(", 0) == 0)
                continue;
            EXPECT_EQ("compiled", compiled(at.before + p + at.after)) << at.named << " " << p;
        }
        for (const Refused &r : refused) {
            std::string got = compiled(at.before + r.pattern + at.after);
            // The variable reference gets this same message even in a template or key, because the
            // grammar check comes before the separate check that a pattern reads no variable.
            std::string lead = "error 302: the pattern \"" + std::string(r.pattern) + "\" of " + at.named +
                               " is no pattern: ";
            // If the pattern compiled by mistake, substr() gives the short text "compiled", the
            // comparison fails and the whole outcome is printed.
            EXPECT_EQ(lead, got.substr(0, lead.size())) << got;
            // The search starts after the lead, so the pattern quoted there cannot supply the
            // reason. A start beyond the end of a shorter text finds nothing and fails the check.
            EXPECT_NE(std::string::npos, got.find(r.why, lead.size())) << got;
        }
    }
    // Read forwards-compatibly, a pattern the XPath 1.0 grammar cannot read could match by nothing.
    EXPECT_EQ(
        "error 302: the pattern \"a[\" of xsl:template match is no pattern: an expression the XPath 1.0 "
        "grammar cannot read",
        compiled("<xsl:template match='a['/>", "2.0"));
    EXPECT_EQ("compiled", compiled("<xsl:template match='a'/><xsl:template name='t'><xsl:value-of "
                                   "select='a['/></xsl:template>",
                                   "2.0"));
}

// These cases vary the document element itself, so each one gives a whole sheet to runSheet()
// instead of a body.
TEST(XsltChecks, WholeStylesheets) {
    const char *xslns = "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'";
    struct {
        const char *name;
        // The sheets are joined from pieces at run time, so the table has to own them; a char
        // pointer, as in Case, would outlast the temporary string it points into.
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
    // ExtensionWithoutFallback and ExtensionWithoutFallbackNotRun belong together: the compiler
    // accepts e:do in both, and only the one whose template is applied fails. ForwardsStillEmpty
    // fails even at version 2.0, since the check that xsl:apply-imports is empty does not look at
    // the version.
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, runSheet(c.sheet)) << c.name;
}

} // namespace
