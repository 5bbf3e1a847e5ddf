// Form pseudo-class styles, the layout's style filter and readers, and annotation copies.
#include "browser/render/AnnotationInfo.h"
#include "browser/render/ControllableNode.h"
#include "browser/render/TarvLayoutProcessor.h"
#include "browser/render/XFormsCssStyles.h"
#include "browser/testing/RenderedPage.h"

#include <gtest/gtest.h>

namespace {

using browser::XFormsCssStyles;

// Checks the style texts against exact strings, then the layout processor's static readers and the
// cloning of annotation data. The style tests build a fresh XFormsCssStyles, so they start from
// the built-in defaults. The label test needs a rendered page, because its readers take elements
// of the form, and it also looks into the shared process log. Expected texts include order and
// semicolons, so a change in how styles are joined shows up here.
constexpr uint32_t enabledReadOnly = browser::CSS_ENABLED | browser::CSS_READONLY;

TEST(XFormsCssStylesTest, StatesComposeInTheirFixedOrder) {
    XFormsCssStyles styles;
    EXPECT_EQ(styles.styleFor(browser::CSS_DISABLED, u""), u"display:none;");
    EXPECT_EQ(styles.styleFor(enabledReadOnly, u""), u"display:inline;background-color:aquamarine;");
    // The control's own style comes first and gains a semicolon, which keeps it apart from the
    // declarations that follow.
    EXPECT_EQ(styles.styleFor(browser::CSS_ENABLED | browser::CSS_INVALID, u"color:red"),
              u"color:red;display:inline;background-color:lightsalmon;");
    // Without state bits even a non-empty own style is dropped.
    EXPECT_EQ(styles.styleFor(0, u"color:red"), std::nullopt);
    // Neither state has default declarations, so the text stays empty and no style results; with
    // an own style, as in the next check, that style alone is returned.
    EXPECT_EQ(styles.styleFor(browser::CSS_VALID | browser::CSS_OPTIONAL, u""), std::nullopt);
    EXPECT_EQ(styles.styleFor(browser::CSS_VALID, u"color:red"), u"color:red;");
}

TEST(XFormsCssStylesTest, TheSheetReplacesTheRulesItNames) {
    struct Case {
        const char *sheet;
        uint32_t state;
        std::optional<std::u16string> style;
    };
    // The second case pins that a selector list is not split, so the disabled default survives.
    // The empty rule leaves valid without a style. The range case lists out-of-range first, yet
    // "y:2;" precedes "x:1;" because the composition order decides, not the sheet. In the last
    // case the two bytes of the accented letter are dropped and "gal" remains.
    const Case cases[] = {
        {"*:DISABLED { display : inline }", browser::CSS_DISABLED, u"display:inline;"},
        {"*:disabled, *:enabled { color: red }", browser::CSS_DISABLED, u"display:none;"},
        {"/* *:disabled { color: red } */", browser::CSS_DISABLED, u"display:none;"},
        {"*:valid { color : green }", browser::CSS_VALID, u"color:green;"},
        {"*:valid { }", browser::CSS_VALID, std::nullopt},
        {"p { color: red } *:required{font-weight:bold}", browser::CSS_REQUIRED, u"font-weight:bold;"},
        {"*:out-of-range{x:1} *:in-range{y:2}", browser::CSS_INRANGE | browser::CSS_OUTOFRANGE, u"y:2;x:1;"},
        {"*:read-only { color: \xC3\xA9gal }", browser::CSS_READONLY, u"color:gal;"},
    };
    for (const Case &c : cases) {
        // A new object per case, since parsed rules stay in the object and would leak into the
        // next one.
        XFormsCssStyles styles;
        styles.parse(c.sheet);
        EXPECT_EQ(styles.styleFor(c.state, u""), c.style) << c.sheet;
    }
}

TEST(LayoutPropertiesTest, TheStyleFilterDropsLayoutPropertiesOnly) {
    // The display property goes only with a grid value: "display:block" stays while "DISPLAY:Grid"
    // is removed. A part without a name is dropped too, and the kept text has no blanks around the
    // colon and no closing semicolon.
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"color: red; _tarv-grid-cells: 3", u"color:red"},
        {u"display: grid-cell; font-size : 10pt;", u"font-size:10pt"},
        {u"DISPLAY:Grid;display:block", u"display:block"},
        {u"_TARV-LABEL-SIDE:top;_tarv-grid-cellspan:2;_tarv-repeat-labels:once", u""},
        {u": x; ;width:5px", u"width:5px"},
        {u"", u""},
    };
    for (const auto &[style, filtered] : cases)
        EXPECT_EQ(browser::TarvLayoutProcessor::filterStyle(style), filtered) << platform::toUtf8(style);
}

TEST(LayoutPropertiesTest, LabelSidesAndRepeatLabelModesAreReadWithoutCase) {
    browser::testing::RenderedPage page(browser::testing::formPage(
        "<xf:output id='o1' ref='a'><xf:label id='l1'>x</xf:label></xf:output>"
        "<xf:output ref='a'><xf:label id='l2' align='RIGHT'>x</xf:label></xf:output>"
        "<xf:output ref='a'><xf:label id='l3' align='top'>x</xf:label></xf:output>"
        "<xf:output ref='a'><xf:label id='l4' align='Bottom'>x</xf:label></xf:output>"
        "<xf:output ref='a'><xf:label id='l5' align='middle'>x</xf:label></xf:output>"
        "<xf:repeat id='r1' nodeset='a' style:_tarv-repeat-labels='ONCE'/>"
        "<xf:repeat id='r2' nodeset='a' style:_tarv-repeat-labels='none'/>"
        "<xf:repeat id='r3' nodeset='a' style:_tarv-repeat-labels='sometimes'/><xf:repeat id='r4' "
        "nodeset='a'/>",
        "<d xmlns=''><a>1</a></d>"));
    // A label without an align attribute (l1) and one with an unknown value (l5) both count as
    // left, 1.
    const std::pair<const char16_t *, int32_t> sides[] = {
        {u"l1", 1}, {u"l2", 2}, {u"l3", 0}, {u"l4", 3}, {u"l5", 1}};
    for (const auto &[id, side] : sides)
        EXPECT_EQ(browser::TarvLayoutProcessor::labelAlign(page.engineElement(id)), side)
            << platform::toUtf8(id);
    auto &log = browser::testing::ProcessLog::instance();
    // Taken before the modes are read, so that only messages logged from here on can satisfy the
    // check at the end.
    const size_t mark = log.mark();
    // An unknown value (r3) and a missing property (r4) both give 'a'; the log check below covers
    // r3.
    const std::pair<const char16_t *, char16_t> modes[] = {
        {u"r1", u'1'}, {u"r2", u'0'}, {u"r3", u'a'}, {u"r4", u'a'}};
    for (const auto &[id, mode] : modes)
        EXPECT_EQ(browser::TarvLayoutProcessor::getReproducerElementLabelsProperty(page.engineElement(id)),
                  mode);
    EXPECT_TRUE(
        log.loggedSince(mark, "Invalid property _tarv-repeat-labels value is encountered for repeat element: "
                              "r3; the default value: &#39;always&#39; is chosen."));
}

TEST(AnnotationInfoTest, ACopyOwnsItsTexts) {
    browser::NormalIEAnnotationInfo first;
    browser::NormalIEAnnotationInfo outer;
    first.id = 4;
    first.style = u"color:red";
    first.help = u"help";
    first.sections = 3;
    // The list holds plain pointers, so outer has to outlive both first and its copy.
    first.ancestors = {&outer};
    auto copy = first.clone();
    // The clone has to keep the derived type; the assertion after the cast ends the test before a
    // null pointer is used.
    auto *ie = dynamic_cast<browser::NormalIEAnnotationInfo *>(copy.get());
    ASSERT_NE(ie, nullptr);
    // Changing the copy's style must leave the source's text as it was.
    ie->style = u"color:blue";
    EXPECT_EQ(first.style, u"color:red");
    EXPECT_EQ(ie->help, u"help");
    EXPECT_EQ(ie->sections, 3);
    ASSERT_EQ(ie->ancestors.size(), 1u);
    // The copy points to the same ancestor object as its source, so sections added through the
    // copy arrive in outer.
    ie->addSections(2);
    EXPECT_EQ(outer.sections, 2);
    // An object nobody has filled in pins the defaults; its label mode 'a' equals the layout
    // processor's own starting value.
    browser::NormalIEAnnotationInfo fresh;
    EXPECT_EQ(fresh.repeatLabels, u'a');
    EXPECT_EQ(fresh.reserved, -1);
    EXPECT_EQ(fresh.flag, 1);
}

} // namespace
