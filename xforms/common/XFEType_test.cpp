// Category ranges of element type codes.
#include "xforms/common/XFEType.h"

#include <gtest/gtest.h>

using namespace xforms;

// Pins the category ranges by probing codes at and just outside their bounds, and checks the
// form-control test over a whole span of codes. The last three rows use 2, 31 and 0, which are no
// categories, so the answer must be false whatever the code.
TEST(XFETypeTest, CategoryBoundsAreInclusive) {
    struct {
        int32_t code, category;
        bool in;
    } cases[] = {
        {12, 8, true},  {13, 8, true},   {14, 8, false},  {9, 8, false},   {17, 15, true},  {16, 15, false},
        {68, 15, true}, {69, 15, false}, {72, 49, true},  {73, 49, false}, {51, 49, true},  {50, 49, false},
        {3, 1, true},   {10, 1, true},   {11, 1, false},  {8, 6, true},    {73, 6, true},   {74, 6, false},
        {23, 21, true}, {74, 21, true},  {22, 21, false}, {31, 2, false},  {31, 31, false}, {3, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isTypeInCategory(c.code, c.category), c.in) << c.code << " in " << c.category;
}

TEST(XFETypeTest, FormControlTypes) {
    for (int32_t code = 0; code <= 75; ++code)
        EXPECT_EQ(isFormControlType(code), (code >= 24 && code <= 37) || (code >= 43 && code <= 47)) << code;
}
