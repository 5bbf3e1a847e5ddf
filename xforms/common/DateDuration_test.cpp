// The duration and date parsers and the day and second counts of the XForms date functions.
#include "xforms/common/DateDuration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace xforms {
namespace {

// Feeds literal texts to the duration and date parsers and to the counts built on them, and
// compares the results with known numbers. The tables name a failing row by its index; the other
// tests check single values, zones and the carry to UTC. The tests share no state, and the
// expected fields of a row marked invalid are not read.
struct DurationCase {
    const char16_t *text;
    bool valid;
    Duration expected;
};

// A T needs a component after it, and only seconds may have a fraction. Digits past the
// millisecond are dropped, not rounded up: 0.0005 s is half a millisecond and gives 0. P1Dx pins
// that this trailing text is accepted, while the point in PT5S. is refused.
TEST(DateDurationTest, ParsesDurationsByTheLexicalRules) {
    const DurationCase cases[] = {
        {u"P1Y2M3DT4H5M6.789S", true, {1, 2, 3, 4, 5, 6, 789, 1}},
        {u"-P3D", true, {0, 0, 3, 0, 0, 0, 0, -1}},
        {u"P1Dx", true, {0, 0, 1, 0, 0, 0, 0, 1}},
        {u"PT1.5S", true, {0, 0, 0, 0, 0, 1, 500, 1}},
        {u"PT0.0005S", true, {0, 0, 0, 0, 0, 0, 0, 1}},
        {u"P1DT", false, {}},
        {u"PT", false, {}},
        {u"P", false, {}},
        {u"P-1D", false, {}},
        {u"P1.5D", false, {}},
        {u"PT1.5.5S", false, {}},
        {u"1D", false, {}},
        {u"P99999999999D", false, {}},
        {u"PT5S.", false, {}},
    };
    for (const auto &c : cases) {
        Duration d;
        SCOPED_TRACE(&c - cases);
        // ASSERT ends the whole test at the first wrong verdict, so fields are not compared after
        // a failed parse.
        ASSERT_EQ(parseDuration(c.text, d), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(d.years, c.expected.years);
        EXPECT_EQ(d.months, c.expected.months);
        EXPECT_EQ(d.days, c.expected.days);
        EXPECT_EQ(d.hours, c.expected.hours);
        EXPECT_EQ(d.minutes, c.expected.minutes);
        EXPECT_EQ(d.seconds, c.expected.seconds);
        EXPECT_EQ(d.milliseconds, c.expected.milliseconds);
        EXPECT_EQ(d.sign, c.expected.sign);
    }
}

// With timeRequired false the time is optional; with true a bare date fails. A time that is
// present must have its seconds in both modes, so 2003-10-01T12:30 fails twice.
TEST(DateDurationTest, DateValidityForBothFunctions) {
    struct Case {
        const char16_t *text;
        bool validAsDate;
        bool validAsDateTime;
    } cases[] = {
        {u"2003-10-01", true, false},         {u"2003-10-01Z", true, false},
        {u"2003-10-01T12:30:00", true, true}, {u"2003-10-01T12:30:00.5-05:00", true, true},
        {u"12345-01-01", true, false},        {u"0000-01-01", false, false},
        {u"03-10-01", false, false},          {u"2003-1-01", false, false},
        {u"2003-10-01T12:30", false, false},  {u"2003-10-01Zx", false, false},
        {u"2003-10-01+05:0", false, false},   {u"", false, false},
    };
    for (const auto &c : cases) {
        DateTimeFields f;
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(parseDateTime(c.text, false, f), c.validAsDate);
        EXPECT_EQ(parseDateTime(c.text, true, f), c.validAsDateTime);
    }
}

TEST(DateDurationTest, ZoneAndFractionFields) {
    DateTimeFields f;
    ASSERT_TRUE(parseDateTime(u"2003-10-01T12:30:00.5-05:30", true, f));
    EXPECT_EQ(f.year, 2003);
    EXPECT_EQ(f.hour, 12);
    EXPECT_EQ(f.milliseconds, 500);
    // Minus 5 hours 30 minutes is -(5 * 60 + 30). The hour above is still 12, because parsing only
    // records the zone.
    EXPECT_EQ(f.offset, -330);
    ASSERT_TRUE(parseDateTime(u"-0044-03-15", false, f));
    EXPECT_EQ(f.year, -44);
}

// 2002-01-01 is 32 years of 365 days plus 8 leap days, 11688. Midnight at +05:00 is 19:00 UTC on
// the day before, hence 12052 and not 12053; 23:00 at -05:00 is already 04:00 on the next day,
// 12054.
TEST(DateDurationTest, DaysFromDate) {
    struct Case {
        const char16_t *text;
        double days;
    } cases[] = {
        {u"1970-01-01", 0},
        {u"1969-12-31", -1},
        {u"1972-01-01", 730},
        {u"2002-01-01", 11688},
        // Leap rules: 1972 is leap, 1900 is not, 2000 is.
        {u"1972-02-29", 789},
        {u"1972-03-01", 790},
        {u"1900-02-28", -25509},
        {u"1900-03-01", -25508},
        {u"2000-02-29", 11016},
        {u"2000-03-01", 11017},
        // The zone moves the date to UTC.
        {u"2003-01-01+05:00", 12052},
        {u"2003-01-01T23:00:00-05:00", 12054},
        {u"2003-01-02", 12054},
        {u"2003-02-01", 12084},
        {u"2002-12-01", 12022},
    };
    for (const auto &c : cases)
        EXPECT_EQ(daysFromDate(c.text), c.days) << "case " << &c - cases;
    // Days beyond the month's length and months outside 1..12 name no day.
    for (const char16_t *text : {u"2003-1-01", u"2003-01-32", u"2003-02-29", u"2002-13-01", u"2003-00-01"})
        EXPECT_TRUE(std::isnan(daysFromDate(text))) << std::string(text, text + 10);
}

TEST(DateDurationTest, SecondsFromDateTime) {
    EXPECT_EQ(secondsFromDateTime(u"1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(secondsFromDateTime(u"1970-01-01T00:00:00-08:00"), 28800);
    // The fraction counts forward from the whole second even before 1970: -1 + 0.5.
    EXPECT_EQ(secondsFromDateTime(u"1969-12-31T23:59:59.5Z"), -0.5);
    // A second of 75 is refused, not carried into the minute.
    EXPECT_TRUE(std::isnan(secondsFromDateTime(u"1970-01-01T00:00:75Z")));
    EXPECT_TRUE(std::isnan(secondsFromDateTime(u"2003-10-01")));
}

TEST(DateDurationTest, MonthsAndSecondsOfDurations) {
    EXPECT_EQ(secondsOf(u"P1D"), 86400);
    EXPECT_EQ(secondsOf(u"-PT1.5S"), -1.5);
    EXPECT_EQ(secondsOf(u"PT0.0005S"), 0);
    // Years and months have no fixed length in seconds, so they add nothing here, just as days add
    // nothing to monthsOf.
    EXPECT_EQ(secondsOf(u"P1Y2M"), 0);
    // The sum of the components is not limited to 32 bits.
    EXPECT_EQ(secondsOf(u"P2000000000DT1S"), 2000000000.0 * 86400 + 1);
    EXPECT_EQ(monthsOf(u"P1Y2M"), 14);
    EXPECT_EQ(monthsOf(u"-P1Y2M"), -14);
    EXPECT_EQ(monthsOf(u"P5D"), 0);
    EXPECT_TRUE(std::isnan(monthsOf(u"P")));
    EXPECT_TRUE(std::isnan(secondsOf(u"garbage")));
}

TEST(DateDurationTest, NormalizationKeepsYearZeroOut) {
    DateTimeFields f;
    // Taking off the hour gives 23:30 on the day before, and the year steps from 1 straight to -1.
    ASSERT_TRUE(parseDateTime(u"0001-01-01T00:30:00+01:00", true, f));
    ASSERT_TRUE(normalizeToUTC(f));
    EXPECT_EQ(f.year, -1);
    EXPECT_EQ(f.month, 12);
    EXPECT_EQ(f.day, 31);
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.minute, 30);
    // Adding the hour would carry into year 2147483648, one more than int holds.
    ASSERT_TRUE(parseDateTime(u"2147483647-12-31T23:59:59-01:00", true, f));
    EXPECT_FALSE(normalizeToUTC(f));
}

} // namespace
} // namespace xforms
