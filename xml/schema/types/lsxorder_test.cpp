// The order of numbers, dates, times and durations, with the pairs that only a partial order leaves
// indeterminate.
#include "xml/schema/types/lsxorder.h"

#include "xml/schema/types/lsxbuilt.h"

#include <gtest/gtest.h>

namespace {

struct OrderCase {
    uint32_t id;
    const char *a, *b;
    int result;
};

TEST(LsxCompareValuesTest, OrdersEachKindByValue) {
    const OrderCase cases[] = {
        {LSX_ID_DECIMAL, "1.50", "1.5", 0},
        {LSX_ID_INTEGER, "-3", "2", -1},
        {LSX_ID_DOUBLE, "1e3", "999.5", 1},
        {LSX_ID_FLOAT, "NaN", "1", LSX_ORDER_INDETERMINATE},
        {LSX_ID_FLOAT, "NaN", "NaN", 0},
        {LSX_ID_DOUBLE, "-INF", "-1e308", -1},
        // Dates and times: zones normalise, 24:00:00 is the next day, years before 0001 count.
        {LSX_ID_DATETIME, "2000-01-01T12:00:00+01:00", "2000-01-01T11:00:00Z", 0},
        {LSX_ID_DATETIME, "2000-01-01T24:00:00", "2000-01-02T00:00:00", 0},
        {LSX_ID_DATETIME, "2000-01-01T00:00:00.5Z", "2000-01-01T00:00:00.25Z", 1},
        {LSX_ID_DATE, "-0001-12-31", "0001-01-01", -1},
        {LSX_ID_DATE, "12000-01-01", "9999-12-31", 1},
        {LSX_ID_TIME, "13:20:00-05:00", "17:20:00Z", 1},
        {LSX_ID_GYEARMONTH, "2001-02", "2001-03", -1},
        {LSX_ID_GMONTHDAY, "--02-29", "--03-01", -1},
        {LSX_ID_GDAY, "---15", "---15", 0},
        {LSX_ID_GMONTH, "--12", "--11", 1},
        // A zoned value against an unzoned one: ordered only more than fourteen hours apart.
        {LSX_ID_DATETIME, "2000-01-01T12:00:00Z", "2000-01-01T12:00:00", LSX_ORDER_INDETERMINATE},
        {LSX_ID_DATETIME, "2000-01-01T12:00:00Z", "2000-01-02T03:00:00", -1},
        {LSX_ID_DATETIME, "2000-01-02T03:00:00", "2000-01-01T12:00:00Z", 1},
        // Durations: months against days only where every month length agrees.
        {LSX_ID_DURATION, "P1D", "PT24H", 0},
        {LSX_ID_DURATION, "P1M", "P30D", LSX_ORDER_INDETERMINATE},
        {LSX_ID_DURATION, "P1M", "P32D", -1},
        {LSX_ID_DURATION, "P1Y", "P364D", 1},
        {LSX_ID_DURATION, "-P1D", "PT1S", -1},
        {LSX_ID_DURATION, "P1Y2M", "P14M", 0},
        // Every digit counts, however many there are: years, counts and fractions are exact.
        {LSX_ID_DATETIME, "2000-01-01T00:00:00.0000000000000000001", "2000-01-01T00:00:00", 1},
        {LSX_ID_DATETIME, "2000-01-01T00:00:00.10", "2000-01-01T00:00:00.1", 0},
        {LSX_ID_DATE, "1000000000000000-01-01", "999999999999999-12-31", 1},
        {LSX_ID_GYEAR, "-123456789012345678", "-123456789012345679", 1},
        {LSX_ID_DATETIME, "123456789012345678-12-31T23:00:00-02:00", "123456789012345679-01-01T00:30:00Z", 1},
        {LSX_ID_DURATION, "P366DT0.000000000000000000001S", "P1Y", 1},
        {LSX_ID_DURATION, "PT0.0000000000001S", "PT0S", 1},
        {LSX_ID_DURATION, "-PT0.0000000000001S", "PT0S", -1},
        {LSX_ID_DURATION, "-PT1.25S", "-PT1.3S", 1},
        {LSX_ID_DURATION, "P10000000000000000D", "P9999999999999999D", 1},
        {LSX_ID_DURATION, "P100000000000000000000000000000000Y", "P99999999999999999999999999999999Y12M", 0},
        // Not ordered, or not a value.
        {LSX_ID_STRING, "a", "b", LSX_ORDER_NONE},
        {LSX_ID_DATE, "2000-13-01", "2000-01-01", LSX_ORDER_NONE},
    };
    for (const OrderCase &c : cases)
        EXPECT_EQ(LsxCompareValues(c.id, c.a, c.b), c.result) << c.a << " vs " << c.b;
}

} // namespace
