/*
 * Checks that a placement survives formatting and parsing unchanged, and that parsePlacement gives
 * nothing for malformed text rather than a partly filled result.
 */
#include "admin/ui/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

using admin::parsePlacement;

TEST(WindowPlacementTest, RoundTripsEveryField) {
    admin::WindowPlacement p;
    p.flags = admin::WindowPlacement::RESTORE_TO_MAXIMIZED;
    p.showCommand = admin::WindowPlacement::SHOW_MAXIMIZED;
    // minY and maxX keep their default of -1, so the expected text also pins where untouched
    // fields appear.
    p.minX = -32000;
    p.maxY = 7;
    p.left = 10;
    p.top = 20;
    p.right = 460;
    p.bottom = 320;
    const std::u16string text = admin::formatPlacement(p, 2);
    EXPECT_EQ(text, u"2,3,-32000,-1,-1,7,10,20,460,320,2");
    const auto back = parsePlacement(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->placement, p);
    EXPECT_EQ(back->kind, 2);
}

TEST(WindowPlacementTest, RefusesAnythingButElevenNumbers) {
    // The texts include ten and twelve fields, empty fields at the start, middle and end, and a
    // negative flags value. 4294967296 fits the 64-bit parse but exceeds the signed 32-bit range.
    for (const char16_t *text :
         {u"", u"0,1,-1,-1,-1,-1,10,20,460,320", u"0,1,-1,-1,-1,-1,10,20,460,320,0,0",
          u"0,1,-1,-1,-1,-1,10,20,460,320,x", u"0,1,-1,-1,-1,-1,10,20,460,320,0x",
          u"0,1,-1,-1,-1,-1,10,20,460,320,", u",0,1,-1,-1,-1,-1,10,20,460,320",
          u"0,1,-1,-1,-1,-1,10,,460,320,0", u"-1,1,-1,-1,-1,-1,10,20,460,320,0",
          u"0,1,-1,-1,-1,-1,10,20,460,4294967296,0", u" 0,1,-1,-1,-1,-1,10,20,460,320,0",
          u"0;1;-1;-1;-1;-1;10;20;460;320;0", u"text"})
        EXPECT_FALSE(parsePlacement(text))
            << std::string(text, text + std::char_traits<char16_t>::length(text));
    // Any kind number is a number; what it means is the window's business.
    const auto odd = parsePlacement(u"0,1,-1,-1,-1,-1,10,20,460,320,5");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->kind, 5);
}

} // namespace
