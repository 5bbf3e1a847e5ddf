// Location paths: every axis from elements, attributes and the root, namespace nodes, document
// order of unions, and nodes of a fragment that carries no order numbers.
#include "xml/testing/xptest.h"

namespace {

const char *const Doc = "<r xmlns='urn:d' xmlns:p='urn:p'>"
                        "<a id='1'><b/><![CDATA[cd]]>t<c xmlns:q='urn:q' xmlns:p='urn:p2'/></a>"
                        "<d xmlns=''><e/></d>"
                        "</r>";

struct Case {
    const char *expr;
    const char *want;
    const char *at = "";
};

class XPathAxisTest : public ::testing::TestWithParam<const char *> {};

TEST_P(XPathAxisTest, AxesSelectWhatXPathSays) {
    const Case cases[] = {
        {"count(//*)", "number 6"},
        {"count(//node()[self::*])", "number 6"},
        {"name(/*)", "string r"},
        {"ancestor::node()", "nodes / r a", "//*[local-name() = 'c']"},
        {"ancestor::node()", "nodes /", "/*"},
        {"ancestor-or-self::node()", "nodes / r", "/*"},
        {"parent::node()", "nodes /", "/*"},
        {"ancestor::*[1]", "nodes a", "//*[local-name() = 'c']"},
        {"(ancestor::*)[1]", "nodes r", "//*[local-name() = 'c']"},
        {"preceding::node()", "nodes b 'cd' 't'", "//*[local-name() = 'c']"},
        {"preceding::node()[1]", "nodes 't'", "//*[local-name() = 'c']"},
        {"preceding-sibling::node()", "nodes b 'cd' 't'", "//*[local-name() = 'c']"},
        {"preceding-sibling::node()[2]", "nodes 'cd'", "//*[local-name() = 'c']"},
        {"following::node()", "nodes d e", "//*[local-name() = 'c']"},
        {"following-sibling::node()", "nodes 'cd' 't' c", "//*[local-name() = 'b']"},
        {"text()", "nodes 'cd' 't'", "//*[local-name() = 'a']"},
        {"self::node()[1]", "nodes a", "//*[local-name() = 'a']"},
        // Attributes: declarations are namespace nodes; an attribute has no descendants and no
        // siblings, its following nodes start with its element's children.
        {"@*", "nodes @id", "//*[local-name() = 'a']"},
        {"count(@*)", "number 0", "/*"},
        {"descendant::node()", "nodes", "//@id"},
        {"following-sibling::node()", "nodes", "//@id"},
        {"following::node()[1]", "nodes b", "//@id"},
        {"preceding::node()", "nodes", "//@id"},
        {"parent::*", "nodes a", "//@id"},
        {"following::node()[3]", "nodes 't'", "//@id"},
        {"following::*[2]", "nodes c", "//@id"},
        {"preceding::node()[1]", "nodes", "//@id"},
        {"ancestor::node()[2]", "nodes r", "//@id"},
        {"following::*[1]", "nodes a", "/*/namespace::p"},
        // The union of an axis over many context nodes, attributes among them.
        {"(//@id | //*[local-name() = 'c'])/following::*", "nodes b c d e"},
        {"(//@id | //*[local-name() = 'b'])/preceding::node()", "nodes"},
        {"(//*[local-name() = 'b'] | //*[local-name() = 'c'])/preceding::node()", "nodes b 'cd' 't'"},
        {"(//@id | //e)/ancestor::*", "nodes r a d"},
        {"(//@id | //*[local-name() = 'b'])/following-sibling::node()", "nodes 'cd' 't' c"},
        {"(//*[local-name() = 'b'] | //*[local-name() = 'c'])/following-sibling::node()", "nodes 'cd' 't' c"},
        {"(//*[local-name() = 'b'] | //*[local-name() = 'c'])/preceding-sibling::node()", "nodes b 'cd' 't'"},
        {"(//@id | //*[local-name() = 'a'])/descendant-or-self::node()", "nodes a @id b 'cd' 't' c"},
        {"(/* | //*[local-name() = 'a'])/descendant::*", "nodes a b c d e"},
        {"(//*[local-name() = 'b'] | /*)/following::*[not(self::e)]", "nodes c d"},
        {"self::*", "nodes", "//@id"},
        {"self::node()", "nodes @id", "//@id"},
        // The namespace axis: the in-scope namespaces with xml, nearest declaration first.
        {"count(namespace::*)", "number 3", "/*"},
        {"string(namespace::p)", "string urn:p2", "//*[local-name() = 'c']"},
        {"count(namespace::*)", "number 4", "//*[local-name() = 'c']"},
        {"string(namespace::xml)", "string http://www.w3.org/XML/1998/namespace", "//e"},
        {"count(namespace::*)", "number 2", "//e"},
        {"name(namespace::*[. = 'urn:d'])", "string ", "/*"},
        {"parent::*", "nodes r", "/*/namespace::p"},
        {"count(namespace::* | namespace::*)", "number 3", "/*"},
        {"count(namespace::node() | @* | *)", "number 6", "//*[local-name() = 'a']"},
        {"count(//e/namespace::* | /*/namespace::*)", "number 5"},
    };
    xptest::Doc d(Doc, GetParam());
    ASSERT_EQ(d.parseError(), 0u);
    for (const Case &c : cases)
        EXPECT_EQ(d.eval(c.expr, c.at), c.want) << c.expr << " at " << c.at;
}

INSTANTIATE_TEST_SUITE_P(Encodings, XPathAxisTest, ::testing::ValuesIn(xptest::Encodings));

// Declarations a caller (or a temporary tree) set by name alone, with no prefix of their own, are
// namespace nodes as parsed ones are, never attributes; a name that only begins like one is an
// attribute.
TEST_P(XPathAxisTest, DeclarationsSetByNameAreNamespaceNodes) {
    xptest::Doc d("<r><a/></r>", GetParam());
    ASSERT_EQ(d.parseError(), 0u);
    xmlnode *a = LpxGetFirstChild(LpxGetDocumentElement(d.ctx()));
    std::vector<std::string> texts; // the names and values live as long as the document
    for (auto [name, value] :
         {std::pair{"xmlns:p", "urn:p"}, {"xmlns", "urn:d"}, {"xmlnsx", "1"}, {"k", "2"}}) {
        texts.push_back(xptest::dataText(d.wide(), name));
        texts.push_back(xptest::dataText(d.wide(), value));
    }
    for (size_t i = 0; i < texts.size(); i += 2)
        ASSERT_NE(nullptr, LpxSetAttribute(d.ctx(), a, reinterpret_cast<const lpxtext *>(texts[i].c_str()),
                                           reinterpret_cast<const lpxtext *>(texts[i + 1].c_str())));
    EXPECT_EQ(d.eval("//a/@*"), "nodes @xmlnsx @k");
    EXPECT_EQ(d.eval("count(//a/namespace::*)"), "number 3");
    EXPECT_EQ(d.eval("string(//a/namespace::p)"), "string urn:p");
    EXPECT_EQ(d.eval("string(//a/namespace::*[name() = ''])"), "string urn:d");
}

TEST(XPathAxisTest, NodesOfAnUnnumberedFragmentKeepTreeOrderInUnions) {
    xptest::Doc d("<r/>");
    xmlctx *ctx = d.ctx();
    // A fragment made after the document was numbered: its nodes carry no order numbers.
    xmlnode *frag = LpxCreateDocumentFragment(ctx);
    xmlnode *a = LpxCreateElement(ctx, reinterpret_cast<const lpxtext *>("a"));
    xmlnode *b = LpxCreateElement(ctx, reinterpret_cast<const lpxtext *>("b"));
    xmlnode *c = LpxCreateElement(ctx, reinterpret_cast<const lpxtext *>("c"));
    ASSERT_EQ(LpxAppendChild(ctx, frag, a) | LpxAppendChild(ctx, frag, b) | LpxAppendChild(ctx, a, c), 0);
    lpxxpctx *xp = LpxMakeXPathCtx(ctx, nullptr, frag, nullptr, 0, nullptr);
    ASSERT_NE(xp, nullptr);
    ASSERT_EQ(LpxGetDocOrder(a) | LpxGetDocOrder(b) | LpxGetDocOrder(c), 0u);
    uint32_t err = 0;
    xpexpr *e = LpxParseXPathExpr(xp, reinterpret_cast<const lpxtext *>("b | a | a/c | b"), &err);
    xpobj *o = LpxEvalXPathExpr(xp, e, &err);
    ASSERT_NE(o, nullptr) << err;
    std::vector<xmlnode *> got;
    for (lpxndsetelem *el = xpgetfirstnsetelem(xpgetnsetval(o)); el; el = xpgetnextnsetelem(el))
        got.push_back(xpgetnsetelemnode(el));
    EXPECT_EQ(got, (std::vector<xmlnode *>{a, c, b}));
    // The axes of many of its nodes at once, in the same order.
    auto nodes = [&](const char *expr) {
        xpobj *r =
            LpxEvalXPathExpr(xp, LpxParseXPathExpr(xp, reinterpret_cast<const lpxtext *>(expr), &err), &err);
        std::vector<xmlnode *> v;
        for (lpxndsetelem *el = r ? xpgetfirstnsetelem(xpgetnsetval(r)) : nullptr; el;
             el = xpgetnextnsetelem(el))
            v.push_back(xpgetnsetelemnode(el));
        return v;
    };
    EXPECT_EQ(nodes("(a | a/c | b)/following::node()"), (std::vector<xmlnode *>{b}));
    EXPECT_EQ(nodes("(b | a/c)/preceding::node()"), (std::vector<xmlnode *>{a, c}));
    EXPECT_EQ(nodes("(a/c | a)/descendant-or-self::node()"), (std::vector<xmlnode *>{a, c}));
    LpxFreeXPathCtx(xp);
}

// Over many context nodes a step walks only the sources whose axes hold the others'; the union
// must be the one the sources' walks give one by one, nested sources and attributes among them.
TEST(XPathAxisTest, AnAxisOverManySourcesIsTheUnionOfEachSourcesAxis) {
    std::string doc = "<r xmlns:p='urn:p'>";
    for (int i = 0; i < 20; ++i) {
        doc += "<e a='" + std::to_string(i) + "' b='x'><f>t</f><g/>";
        if (i % 3 == 0)
            doc += "<e a='in'><f/><p:g/></e>";
        doc += "</e>";
    }
    doc += "</r>";
    xptest::Doc d(doc);
    ASSERT_EQ(d.parseError(), 0u);
    const char *const sources[] = {"//e", "//f | //@a", "//e | //@a", "//@*", "//node()", "/r/e | //e/e/f"};
    const char *const steps[] = {"following::node()",         "preceding::node()",
                                 "following-sibling::node()", "preceding-sibling::node()",
                                 "descendant::node()",        "descendant-or-self::node()",
                                 "following::*[not(self::g)]"};
    for (const char *src : sources) {
        std::string n = d.eval(std::string("count(") + src + ")");
        ASSERT_EQ(n.rfind("number ", 0), 0u) << src;
        int count = std::stoi(n.substr(7));
        ASSERT_GE(count, 16) << src;
        for (const char *step : steps) {
            std::string whole = std::string("(") + src + ")/" + step;
            std::string each;
            for (int i = 1; i <= count; ++i)
                each += std::string(each.empty() ? "" : " | ") + "(" + src + ")[" + std::to_string(i) + "]/" +
                        step;
            std::string want = d.eval("count(" + each + ")");
            EXPECT_EQ(d.eval("count(" + whole + ")"), want) << whole;
            EXPECT_EQ(d.eval("count(" + whole + " | " + each + ")"), want) << whole;
        }
    }
}

} // namespace
