// The month view: the weeks of a month (leap years, a month starting on a Sunday or a Saturday),
// picking a day of the shown month only, and the value property the page reads.
#include "platform/dom/MonthView.h"

#include <gtest/gtest.h>

namespace {

using platform::dom::MonthView;
namespace com = platform::com;

com::ComPtr<MonthView> view(int32_t year, int32_t month) {
    return com::ComPtr<MonthView>(new MonthView(year, month));
}

TEST(MonthViewTest, WeeksStartOnSundayAndFollowLeapYears) {
    struct Case {
        int32_t year, month;
        size_t weeks;
        std::array<int32_t, 7> first, last;
    };
    const Case cases[] = {
        // 1 February 2026 is a Sunday: four full weeks.
        {2026, 2, 4, {1, 2, 3, 4, 5, 6, 7}, {22, 23, 24, 25, 26, 27, 28}},
        // 1 February 2024 is a Thursday; 2024 is a leap year.
        {2024, 2, 5, {0, 0, 0, 0, 1, 2, 3}, {25, 26, 27, 28, 29, 0, 0}},
        // 1900 is no leap year, 2000 is.
        {1900, 2, 5, {0, 0, 0, 0, 1, 2, 3}, {25, 26, 27, 28, 0, 0, 0}},
        {2000, 2, 5, {0, 0, 1, 2, 3, 4, 5}, {27, 28, 29, 0, 0, 0, 0}},
        // 1 August 2026 is a Saturday: six rows.
        {2026, 8, 6, {0, 0, 0, 0, 0, 0, 1}, {30, 31, 0, 0, 0, 0, 0}},
        {2026, 12, 5, {0, 0, 1, 2, 3, 4, 5}, {27, 28, 29, 30, 31, 0, 0}},
    };
    for (const Case &c : cases) {
        auto mv = view(c.year, c.month);
        const auto weeks = mv->weeks();
        ASSERT_EQ(weeks.size(), c.weeks) << c.year << "-" << c.month;
        EXPECT_EQ(weeks.front(), c.first) << c.year << "-" << c.month;
        EXPECT_EQ(weeks.back(), c.last) << c.year << "-" << c.month;
    }
}

TEST(MonthViewTest, PicksOnlyDaysOfTheShownMonthAndGivesThemAsMonthDayYear) {
    auto mv = view(2026, 2);
    EXPECT_EQ(mv->value(), u"");
    EXPECT_FALSE(mv->pick(29));
    EXPECT_FALSE(mv->pick(0));
    EXPECT_EQ(mv->value(), u"") << "a refused pick changes nothing";
    EXPECT_TRUE(mv->pick(28));
    EXPECT_EQ(mv->value(), u"2/28/2026");
    EXPECT_FALSE(mv->show(2026, 13));
    EXPECT_EQ(mv->month(), 2);
    EXPECT_TRUE(mv->show(2027, 11));
    EXPECT_EQ(mv->value(), u"2/28/2026") << "showing another month keeps the pick";
    EXPECT_TRUE(mv->pick(3));
    EXPECT_EQ(mv->value(), u"11/3/2027");
}

TEST(MonthViewTest, ValueIsItsOneReadOnlyProperty) {
    auto mv = view(2026, 3);
    mv->pick(7);
    int32_t dispid = -1;
    ASSERT_EQ(mv->GetIDsOfNames(u"Value", &dispid), com::S_OK);
    EXPECT_EQ(dispid, MonthView::DISPID_VALUE);
    EXPECT_EQ(mv->GetIDsOfNames(u"day", &dispid), com::DISP_E_UNKNOWNNAME);
    com::Variant result;
    ASSERT_EQ(mv->Invoke(dispid, {}, &result), com::S_OK);
    EXPECT_EQ(std::get<std::u16string>(result), u"3/7/2026");
    EXPECT_EQ(mv->Invoke(dispid, {std::u16string(u"1/1/2000")}, &result), com::E_INVALIDARG);
    EXPECT_EQ(mv->value(), u"3/7/2026");
    EXPECT_EQ(mv->Invoke(5, {}, &result), com::DISP_E_MEMBERNOTFOUND);
}

} // namespace
