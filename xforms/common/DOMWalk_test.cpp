// The walk over a subtree: document order with depths, the subtrees climbed out of, a subtree passed
// over, the root's siblings never reached, and children added on the way walked.
#include "xforms/common/DOMWalk.h"

#include "platform/Text.h"
#include "xforms/testing/ParsedXml.h"

#include <gtest/gtest.h>

#include <string>

using namespace xforms;
using xercesc::DOMNode;
using xforms::testing::ParsedXml;

namespace {

std::string name(const DOMNode *n) {
    return platform::toUtf8(n->getNodeName());
}

TEST(SubtreeWalkTest, WalksInDocumentOrderAndClimbsOutOfEachSubtree) {
    ParsedXml xml("<r><a><b><c/>t</b><d/></a><e/></r>");
    SubtreeWalk<const DOMNode> walk(xml.element(u"a"));
    std::string seen, left;
    const auto climbed = [&left](const DOMNode *n) { left += name(n) + " "; };
    // The step runs after the body, so depth() is still that of n when it is recorded.
    for (const DOMNode *n = walk.current(); n; n = walk.next(climbed))
        seen += name(n) + "@" + std::to_string(walk.depth()) + " ";
    // After the text at depth 2 there is no sibling, so the step pops b, reports it as left and
    // goes on to d at depth 1.
    EXPECT_EQ(seen, "a@0 b@1 c@2 #text@2 d@1 ") << "the root's sibling e is not walked";
    EXPECT_EQ(left, "b a ") << "only nodes with children are climbed out of, the root last";
    EXPECT_EQ(walk.next(), nullptr) << "a walk past its end stays there";
}

TEST(SubtreeWalkTest, SkipPassesOverTheSubtreeAndNewChildrenAreWalked) {
    ParsedXml xml("<a><b><c/></b><d/></a>");
    SubtreeWalk<DOMNode> walk(xml.element(u"a"));
    ASSERT_EQ(walk.next(), xml.element(u"b"));
    // The step to b put a on the path, so at depth 1 skip may look at b's sibling.
    EXPECT_EQ(walk.skip(), xml.element(u"d")) << "b's child c is left out";
    // The append must come before the next step, which is when d is asked for its first child.
    xml.element(u"d")->appendChild(xml.document()->createElement(u"added"));
    ASSERT_NE(walk.next(), nullptr);
    EXPECT_EQ(name(walk.current()), "added");
    // Neither the new node nor d has a sibling, so the climb reaches a at depth 0 and ends.
    EXPECT_EQ(walk.skip(), nullptr);

    // At depth 0 no sibling is looked for.
    SubtreeWalk<DOMNode> leaf(xml.element(u"c"));
    EXPECT_EQ(leaf.next(), nullptr) << "a root without children ends the walk at once";
}

} // namespace
