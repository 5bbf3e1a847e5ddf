// The XPath interface end to end: from C, from the C++ classes, the context list, errors into the
// slot or to the message handler, and objects freed early.
#include "xml/testing/xptest.h"

#include "quillxml/lpxcpp.h"

#include <cstring>
#include <memory>

extern "C" int lpxxpCheckFromC(xmlctx *ctx);

namespace {

const char *const Doc = "<r><a n='1'>x</a><a n='2'>y</a></r>";

TEST(XPathApiTest, CCallerParsesEvaluatesAndReadsObjects) {
    lpxtest::Context ctx;
    ASSERT_EQ(lpxtest::parse(ctx, Doc), 0u);
    EXPECT_EQ(lpxxpCheckFromC(ctx), 0);
}

TEST(XPathApiTest, CppClassesWrapTheContextAndObjects) {
    testsupport::ScopedEnv mesg("TVX_XML_MESG", QUILLXML_MESG_SOURCE);
    lpxtest::Messages messages;
    XMLParser parser;
    ASSERT_EQ(parser.xmlinit(nullptr, lpxtest::Messages::handler, &messages), 0u);
    ASSERT_EQ(parser.xmlparseBuffer(reinterpret_cast<const uint8_t *>(Doc), std::strlen(Doc), nullptr, 0),
              0u);
    Node *root = reinterpret_cast<Node *>(LpxGetDocument(parser.context()));
    struct Ending { // the parser ends after the XPath context over its document
        XMLParser &p;
        ~Ending() { p.xmlterm(); }
    } ending{parser};
    XPath xp(&parser, root, root, nullptr, 0, nullptr);
    ASSERT_NE(xp.context(), nullptr);
    uint32_t err = 1;
    xpexpr *e = xp.parsexpathexpr(reinterpret_cast<const lpxtext *>("sum(//a/@n)"), &err);
    ASSERT_NE(e, nullptr);
    std::unique_ptr<XPObject> o(xp.evalxpathexpr(e, &err));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(o->getxpobjtyp(), XPOBJ_TYPE_NUM);
    EXPECT_EQ(o->getnumval(), 3.0);
    std::unique_ptr<XPObject> s(
        xp.evalxpathexpr(xp.parsexpathexpr(reinterpret_cast<const lpxtext *>("string(//a)"), &err), &err));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(s->getstrval()), "x");
    EXPECT_EQ(s->getnsetval(), nullptr);
    // A failing evaluation gives none with the number.
    xpexpr *bad = xp.parsexpathexpr(reinterpret_cast<const lpxtext *>("count('x')"), &err);
    EXPECT_EQ(xp.evalxpathexpr(bad, &err), nullptr);
    EXPECT_EQ(err, 406u);
    // Without a slot the error goes to the handler and nothing comes back.
    EXPECT_EQ(xp.parsexpathexpr(reinterpret_cast<const lpxtext *>("f(1 2)"), nullptr), nullptr);
    ASSERT_FALSE(messages.got.empty());
    EXPECT_EQ(messages.got.back().first, 408);
    EXPECT_NE(messages.last().find("')' expected"), std::string::npos) << messages.last();
    // A view of nothing answers zeros.
    XPObject none(nullptr);
    EXPECT_EQ(none.getxpobjtyp(), XPOBJ_TYPE_BOOL);
    EXPECT_EQ(none.getbooleanval(), 0);
    EXPECT_EQ(none.getnumval(), 0.0);
    EXPECT_EQ(none.getstrval(), nullptr);
    EXPECT_EQ(none.getnsetval(), nullptr);
}

TEST(XPathApiTest, ContextListGivesPositionAndLast) {
    xptest::Doc d(Doc);
    uint32_t err = 0;
    xpobj *as = d.object("//a", {}, &err);
    ASSERT_NE(as, nullptr);
    xmlnode *nodes[] = {as->value.nodes->first->node, as->value.nodes->last->node};
    auto eval = [&](lpxxpctx *xp, const char *text) {
        xpobj *o =
            LpxEvalXPathExpr(xp, LpxParseXPathExpr(xp, reinterpret_cast<const lpxtext *>(text), &err), &err);
        return o ? d.show(o) : "error " + std::to_string(err);
    };
    lpxxpctx *second = LpxMakeXPathCtx(d.ctx(), nullptr, nodes[1], nullptr, 2, nodes);
    EXPECT_EQ(eval(second, "concat(position(), '/', last(), ' ', .)"), "string 2/2 y");
    LpxFreeXPathCtx(second);
    // One node that is the context node makes no list.
    lpxxpctx *alone = LpxMakeXPathCtx(d.ctx(), nullptr, nodes[0], nullptr, 1, nodes);
    EXPECT_EQ(eval(alone, "last()"), "number 1");
    LpxFreeXPathCtx(alone);
    // A context node outside its list has no position.
    lpxxpctx *outside = LpxMakeXPathCtx(d.ctx(), nullptr, d.root(), nullptr, 2, nodes);
    EXPECT_EQ(eval(outside, "last()"), "number 2");
    EXPECT_EQ(eval(outside, "position()"), "error 499");
    LpxFreeXPathCtx(outside);
    EXPECT_EQ(LpxMakeXPathCtx(nullptr, nullptr, d.root(), nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(LpxMakeXPathCtx(d.ctx(), nullptr, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(XPathApiTest, ObjectsAndTreesFreedEarlyAndCopiesAreDeep) {
    xptest::Doc d(Doc);
    uint32_t err = 0;
    xpobj *s = d.object("string(//a[2])", {}, &err);
    ASSERT_NE(s, nullptr);
    xpobj *copy = lpxxpcopyxobj(d.xp(), s);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->value.string, s->value.string);
    lpxxpfreexobj(d.xp(), s);
    EXPECT_STREQ(reinterpret_cast<const char *>(copy->value.string), "y");
    xpobj *set = d.object("//a", {}, &err);
    xpobj *setCopy = lpxxpcopyxobj(d.xp(), set);
    lpxxpfreexobj(d.xp(), set);
    ASSERT_EQ(setCopy->value.nodes->count, 2u);
    lpxxpfreexobj(d.xp(), nullptr);
    xpexpr *e = LpxParseXPathExpr(d.xp(), reinterpret_cast<const lpxtext *>("1"), &err);
    lpxparsefreeexpr(d.xp(), e);
    // A freed tree is no longer the context's: evaluating it is refused, not a use after free.
    EXPECT_EQ(LpxEvalXPathExpr(d.xp(), e, &err), nullptr);
    EXPECT_EQ(err, 1u);
}

} // namespace
