/*
 * Checks the parsing of HTTP dates against known second counts, under a changed time zone, and
 * with malformed text, which must give 0. The local-time conversion is compared with mktime
 * instead of a fixed number, since its result depends on the machine's zone. The zone test changes
 * the environment of the whole process and puts it back before its check.
 */
#include "store/net/HttpDate.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using store::parseHttpDate;

TEST(HttpDateTest, ReadsRfc1123DatesAsUtc) {
    struct Case {
        const char16_t *text;
        time_t expected;
    } cases[] = {
        {u"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},  {u"Thu, 01 Jan 1970 00:00:01 GMT", 1},
        {u"Tue, 15 Dec 2026 03:33:06 GMT", 1797305586}, {u"Sat, 29 Feb 2020 23:59:59 GMT", 1583020799},
        {u"Sun, 06 Nov 1994 08:49:37", 784111777}, // the zone is not read
    };
    // The failure message narrows the first 25 characters, the length of the shortest text here.
    for (const auto &c : cases)
        EXPECT_EQ(parseHttpDate(c.text), c.expected) << std::string(c.text, c.text + 25);
}

TEST(HttpDateTest, ResultDoesNotDependOnTheLocalZone) {
    const char *old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    time_t inNewYork = parseHttpDate(u"Sun, 06 Nov 1994 08:49:37 GMT");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(inNewYork, 784111777);
}

TEST(HttpDateTest, TextThatIsNotADateMeansExpired) {
    const char16_t *cases[] = {
        u"",
        u"0",
        u"-1",
        u"Sun, 06 Nov 1994",               // cut short
        u"Sun, 06 Nov 1994 08:49",         // cut short
        u"Sunday, 06-Nov-94 08:49:37 GMT", // RFC 850 form
        u"Sun Nov  6 08:49:37 1994",       // asctime form
        u"Sun, 6 Nov 1994 08:49:37 GMT",   // one-digit day shifts every field
        u"Sun, 06 Xyz 1994 08:49:37 GMT",  // unknown month
        u"Sun, 32 Nov 1994 08:49:37 GMT",  // day out of range
        u"Sun, 31 Nov 1994 08:49:37 GMT",  // no such day
        u"Sun, 06 Nov 1994 24:49:37 GMT",  // hour out of range
        u"Sun, 06 Nov 1994 08:61:37 GMT",  // minute out of range
        u"Sun, 06 Nov 19x4 08:49:37 GMT",  // not a number
        u"Sun, 06 Nov 1969 08:49:37 GMT",  // before 1970
        u"Xyz, 06 Nov 1994 08:49:37 GMT",  // unknown weekday
    };
    // The length is printed to help tell which text failed.
    for (const char16_t *text : cases)
        EXPECT_EQ(parseHttpDate(text), 0) << std::u16string(text).size();
}

TEST(HttpDateTest, MakeTimeTakesTheDateAsLocalTime) {
    tm local{};
    local.tm_year = 94;
    local.tm_mon = 10;
    local.tm_mday = 6;
    local.tm_hour = 8;
    local.tm_min = 49;
    local.tm_sec = 37;
    local.tm_isdst = -1;
    // makeTime counts months from 1, the tm fields from 0, so 11 here matches tm_mon 10.
    EXPECT_EQ(store::makeTime(1994, 11, 0, 6, 8, 49, 37), mktime(&local));
}

} // namespace
