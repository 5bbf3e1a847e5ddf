// The picked-date conversion over the months, their edges and texts that are not dates.
#include "browser/java/CalendarDate.h"

#include <gtest/gtest.h>

namespace {

TEST(CalendarDateTest, MonthDayYearBecomesDayMonthNameYear) {
    const struct {
        std::u16string picked, converted;
    } cases[] = {
        {u"1/5/2026", u"5-JAN-2026"},   {u"12/31/2026", u"31-DEC-2026"}, {u"07/04/1999", u"04-JUL-1999"},
        {u"0/1/2026", u"1--2026"},      {u"13/1/2026", u"1--2026"},      {u"x/1/2026", u"1--2026"},
        {u"/1/2026", u"1--2026"},       {u"2/29", u"29-FEB-"},           {u"", u"--"},
        {u"6/ 1 /20x", u" 1 -JUN-20x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(browser::convertPickedDate(c.picked), c.converted)
            << std::string(c.picked.begin(), c.picked.end());
}

} // namespace
