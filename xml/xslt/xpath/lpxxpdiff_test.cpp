// The engine against a reference XPath processor (xmllint --xpath, as a black box) over small
// documents of our own (the reference binds no prefixes, so names are tested by their parts): node sets
// compared node by node as names and string values, numbers as numbers (the reference prints few digits),
// strings and booleans exactly.
#include "xml/testing/xptest.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

const char *const Xmllint = "/usr/bin/xmllint";

const char *const Docs[] = {
    "<catalog><item id='i1' price='10.5'><name>Pen</name><tag>red</tag><tag>blue</tag></item>"
    "<item id='i2' price='3'><name>Ink</name><tag>blue</tag></item>"
    "<item id='i3' price='7.25'><name>Pad</name><!-- note --><?pi data?></item>"
    "<misc>  spaced   text  </misc></catalog>",
    "<r><a><b><c>1</c><c>2</c></b><b><c>3</c></b></a><a><b><c>4</c></b></a><d>x<e/>y</d></r>",
    "<r xmlns:p='urn:p' xml:lang='en'><p:x>1</p:x><x p:y='2'>3</x><y xml:lang='de-AT'/></r>",
    // String values to compare: whole, split over elements, with a comment, a processing
    // instruction and CDATA among the text, a prefix, a last character apart, numbers in white space.
    "<r><s>abc</s><t>a<i>b</i>c</t><u>ab<!--x-->c<?p y?></u><c><![CDATA[ab]]>c</c><v>ab</v>"
    "<w>abd</w><n> 12 </n><n>-3.5</n><n>1 2</n><k>p</k><k>abc</k><l a='ab'>x</l><l a='q'>y</l></r>",
};

struct Case {
    int doc;
    const char *expr;
};

const Case Cases[] = {
    {0, "/catalog/item"},
    {0, "//name"},
    {0, "//item[@price > 5]/name"},
    {0, "//item[tag = 'blue']/@id"},
    {0, "//item[not(tag = 'red')]"},
    {0, "//tag[. = 'blue'][1]"},
    {0, "(//tag)[last()]"},
    {0, "//item[2]/following-sibling::*"},
    {0, "//item[3]/preceding::tag"},
    {0, "//item[3]/node()"},
    {0, "//comment() | //processing-instruction()"},
    {0, "//item/@*"},
    {0, "count(//tag)"},
    {0, "sum(//item/@price)"},
    {0, "sum(//item/@price) div count(//item)"},
    {0, "//item[@price mod 2 = 1]/@id"},
    {0, "normalize-space(//misc)"},
    {0, "string-length(//misc)"},
    {0, "substring(//name[1], 2)"},
    {0, "substring-before(//item[1]/@price, '.')"},
    {0, "translate(//name[2], 'nk', 'NK')"},
    {0, "concat(//name[1], '-', //name[3])"},
    {0, "boolean(//item[@price > 100])"},
    {0, "//item[@price > 100] = ''"},
    {0, "//item/@price > 10"},
    {0, "//item[name = 'Ink'] | //item[name = 'Pen']"},
    {0, "//*[starts-with(name(), 'ta')]"},
    {0, "//*[contains(., 'Pa')]"},
    {0, "//item[position() mod 2 = 1]"},
    {0, "//item[last() - 1]"},
    {0, "count(//item[3]/ancestor-or-self::node())"},
    {0, "-//item[2]/@price"},
    {0, "floor(//item[3]/@price) + ceiling(//item[3]/@price) + round(//item[3]/@price)"},
    {0, "number(//item[1]/@id)"},
    {0, "1 div 0"},
    {0, "-1 div 0"},
    {0, "7 mod -3"},
    {1, "//c"},
    {1, "//b[2]/c"},
    {1, "//b/c[1]"},
    {1, "(//b/c)[1]"},
    {1, "//a//c"},
    {1, "//c[../../following-sibling::a]"},
    {1, "//c[3]/ancestor::*"},
    {1, "//c[1]/ancestor::*[2]"},
    {1, "//c[4]/preceding::*[1]"},
    {1, "//c[4]/preceding::*"},
    {1, "//d/text()"},
    {1, "//d/node()[2]/following::node()"},
    {1, "//e/.."},
    {1, "//c[. > 1 and . < 4]"},
    {1, "//*[count(*) = 2]"},
    {1, "//b[c = 3] | //b[c = 1]"},
    {1, "sum(//c)"},
    {1, "string(/)"},
    {1, "//*[self::c or self::e]"},
    {1, "descendant::c[2]"},
    // A number as the first predicate of a step keeps one proximity position per context node,
    // counted backwards on the reverse axes; what follows it sees that node alone.
    {1, "//c/following::c[2]"},
    {1, "//c/preceding::c[2]"},
    {1, "//c/preceding::*[3]"},
    {1, "//c/following-sibling::*[1]"},
    {1, "//b/following-sibling::b[1]"},
    {1, "//c/preceding-sibling::c[1]"},
    {1, "//c/ancestor::*[2]"},
    {1, "//c/ancestor-or-self::*[3]"},
    {1, "//c/following::*[1.5]"},
    {1, "//c/following::*[0]"},
    {1, "//c/following::*[1][self::c]"},
    {1, "//c/following::*[self::c][1]"},
    {1, "//c/following::*[2][. > 1]"},
    {1, "//c/following::*[position() = 2]"},
    {1, "//c/following::c[last()]"},
    {1, "//e/preceding::node()[2]"},
    {1, "//d/descendant::node()[2]"},
    {1, "//a/descendant-or-self::*[3]"},
    {1, "//b/child::c[2]"},
    // The axes of many context nodes at once, their union in document order.
    {1, "//*/following::*"},
    {1, "//*/preceding::*"},
    {1, "//c/following-sibling::node()"},
    {1, "//node()/preceding-sibling::*"},
    {1, "count(//node()/following::node())"},
    {1, "count(//node()/preceding::node())"},
    {1, "//b/descendant::*"},
    {1, "//*/descendant-or-self::c"},
    {1, "//*/following::*[. > 2]"},
    {1, "//*/preceding::c[position() > 1]"},
    // (The reference leaves an attribute's following nodes inside its element out.)
    {0, "//@price/preceding::*[1]"},
    {0, "//@id/preceding::*"},
    {0, "//@price/ancestor::*[1]"},
    {2, "//*[namespace-uri() = 'urn:p']"},
    {2, "//@*[namespace-uri() = 'urn:p']"},
    {2, "local-name(//@*[1])"},
    {2, "name(//*[@*[local-name() = 'y']])"},
    {2, "count(//x/namespace::*)"},
    {2, "//*[lang('de')]"},
    {2, "//*[lang('en')]"},
    // Node sets compared by their members' string values: any pair decides.
    {3, "//s = //t"},
    {3, "//s = //u"},
    {3, "//s = //c"},
    {3, "//s = //v"},
    {3, "//v = //s"},
    {3, "//s = //w"},
    {3, "//s != //t"},
    {3, "(//s | //t | //u | //c) != //c"},
    {3, "//k != //k"},
    {3, "//k = //l"},
    {3, "//k = (//l | //t)"},
    {3, "//l/@a = (//v | //w)"},
    {3, "//k = //l/@a"},
    {3, "//r/*[. = //t]"},
    {3, "//*[. = ../s][not(self::s)]"},
    {3, "//*[. != //v]"},
    {3, "//n = 12"},
    {3, "//n != 12"},
    {3, "//n < //n"},
    {3, "//n > -3"},
    {3, "//n >= //s"},
    {3, "//t = 'abc'"},
    {3, "//t != 'abc'"},
    {3, "//none = //none"},
    {3, "//none != //s"},
};

std::string trimmed(std::string s) {
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

bool sameNumber(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return std::fabs(a - b) <= 1e-5 * std::max(1.0, std::fabs(a));
}

double referenceNumber(const std::string &out) {
    if (out == "NaN")
        return std::nan("");
    if (out == "Infinity")
        return HUGE_VAL;
    if (out == "-Infinity")
        return -HUGE_VAL;
    return std::strtod(out.c_str(), nullptr);
}

TEST(XPathDifferentialTest, ResultsAgreeWithTheReferenceProcessor) {
    if (!std::filesystem::exists(Xmllint))
        GTEST_SKIP() << "no " << Xmllint;
    testsupport::TempDir dir;
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::size(Docs); ++i) {
        paths.push_back((dir.path() / ("d" + std::to_string(i) + ".xml")).string());
        std::ofstream(paths.back()) << Docs[i];
    }
    auto reference = [&](int doc, const std::string &expr) {
        auto r = testsupport::runProgram(Xmllint, {"--xpath", expr, paths[static_cast<size_t>(doc)]});
        return trimmed(r.output);
    };
    for (const Case &c : Cases) {
        xptest::Doc d(Docs[c.doc]);
        ASSERT_EQ(d.parseError(), 0u);
        uint32_t err = 0;
        xpobj *o = d.object(c.expr, {}, &err);
        ASSERT_NE(o, nullptr) << c.expr << ": error " << err;
        switch (o->kind) {
        case XPOBJ_TYPE_NUM:
            EXPECT_PRED2(sameNumber, o->value.number, referenceNumber(reference(c.doc, c.expr))) << c.expr;
            break;
        case XPOBJ_TYPE_BOOL:
            EXPECT_EQ(o->value.boolean ? "true" : "false", reference(c.doc, c.expr)) << c.expr;
            break;
        case XPOBJ_TYPE_STR:
            EXPECT_EQ(quillxml::xpath::fromData(*d.xp(), o->value.string), reference(c.doc, c.expr))
                << c.expr;
            break;
        default: {
            // Each node as name=string-value, through both processors' name() and string().
            std::string ours, query = "concat(''";
            uint32_t i = 0;
            for (lpxndsetelem *e = o->value.nodes->first; e; e = e->next) {
                ++i;
                std::string at = "(" + std::string(c.expr) + ")[" + std::to_string(i) + "]";
                query += ", name(" + at + "), '=', string(" + at + "), ';'";
                ours +=
                    d.eval("name(" + at + ")").substr(7) + "=" + d.eval("string(" + at + ")").substr(7) + ";";
            }
            query += ")";
            EXPECT_EQ(reference(c.doc, "count(" + std::string(c.expr) + ")"), std::to_string(i)) << c.expr;
            if (i) {
                EXPECT_EQ(ours, reference(c.doc, query)) << c.expr;
            }
        }
        }
    }
}

} // namespace
