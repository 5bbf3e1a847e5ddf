// Lexical forms of durations, dates and times, decimals and floating point numbers, as tables of
// valid and invalid texts; decimal comparison and canonical forms; numbers read without the locale.
#include "xml/schema/types/lsxlex.h"

#include <gtest/gtest.h>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The date test below needs an id with each text, so it declares its own row type instead of using
// this one.
struct Lexical {
    const char *text;
    bool valid;
};

// The order code reads the designator after each run of digits without a bounds check, so it
// depends on P1 and PT1 being refused here.
TEST(LsxParseDurationTest, SchemaGrammar) {
    // Designators must come in order (P1M1Y fails), hours need a T before them (P1H fails), and a
    // T needs a field after it (P1DT fails). Only seconds take a fraction, with a digit before the
    // point and the S after it.
    const Lexical cases[] = {
        {"P1Y2M3DT4H5M6S", true},
        {"-P1D", true},
        {"PT1.5S", true},
        {"P1D", true},
        {"PT36H", true},
        {"P0Y", true},
        {"P", false},
        {"P1D2H", false},
        {"PT1.5xyz", false},
        {"PT1.5", false},
        {"PT", false},
        {"P1", false},
        {"PT1", false},
        {"P1H", false},
        {"P1M1Y", false},
        {"PT.5S", false},
        {"P1.5D", false},
        {"+P1D", false},
        {"P-1D", false},
        {"P1DT", false},
        {"1D", false},
        {"", false},
    };
    for (const Lexical &c : cases)
        EXPECT_EQ(LsxParseDuration(c.text), c.valid) << c.text;
}

// The order code picks two-digit fields by position once this check has passed, so a text of the
// wrong shape accepted here would be misread there.
TEST(LsxParseDateTimeTest, SchemaGrammarsWithDayInMonth) {
    // Day limits follow the year where there is one: 1900 divides by 100 but not by 400, so it has
    // no February 29, while 2000 has. A month and day without a year must allow --02-29. Hour 24
    // is accepted only as 24:00:00, and a year has at least four digits, with no leading zero
    // beyond four.
    struct Case {
        uint32_t id;
        const char *text;
        bool valid;
    } cases[] = {
        {LSX_ID_DATETIME, "2003-05-01T10:20:30", true},
        {LSX_ID_DATETIME, "2003-05-01T10:20:30.5+01:00", true},
        {LSX_ID_DATETIME, "-0044-03-15T12:00:00Z", true},
        {LSX_ID_DATETIME, "2003-05-01T24:00:00", true},
        {LSX_ID_DATETIME, "2003-05-01", false},
        {LSX_ID_DATETIME, "2003-13-01T00:00:00", false},
        {LSX_ID_DATETIME, "2003-05-01T10:20", false},
        {LSX_ID_DATETIME, "2003-05-01T24:00:01", false},
        {LSX_ID_DATETIME, "2003-05-01T10:20:30+14:01", false},
        {LSX_ID_DATETIME, "03-05-01T10:20:30", false},
        {LSX_ID_DATETIME, "02003-05-01T10:20:30", false},
        {LSX_ID_DATE, "2003-05-01Z", true},
        {LSX_ID_DATE, "2004-02-29", true},
        {LSX_ID_DATE, "2003-02-29", false},
        {LSX_ID_DATE, "2003-02-31", false},
        {LSX_ID_DATE, "2003-04-31", false},
        {LSX_ID_DATE, "1900-02-29", false},
        {LSX_ID_DATE, "2000-02-29", true},
        {LSX_ID_DATE, "0000-01-01", false},
        {LSX_ID_DATE, "2003-5-01", false},
        {LSX_ID_TIME, "23:59:59-05:00", true},
        {LSX_ID_TIME, "24:00:00", true},
        {LSX_ID_TIME, "24:30:00", false},
        {LSX_ID_TIME, "12:60:00", false},
        {LSX_ID_TIME, "12:00:00.", false},
        {LSX_ID_GMONTH, "--05", true},
        {LSX_ID_GMONTH, "--05Z", true},
        {LSX_ID_GMONTH, "--05--", false},
        {LSX_ID_GMONTH, "05", false},
        {LSX_ID_GMONTH, "--13", false},
        {LSX_ID_GMONTHDAY, "--05-15", true},
        {LSX_ID_GMONTHDAY, "--02-29", true},
        {LSX_ID_GMONTHDAY, "--02-30", false},
        {LSX_ID_GMONTHDAY, "--04-31", false},
        {LSX_ID_GMONTHDAY, "05-15", false},
        {LSX_ID_GDAY, "---15", true},
        {LSX_ID_GDAY, "---32", false},
        {LSX_ID_GDAY, "--15", false},
        {LSX_ID_GYEAR, "2003", true},
        {LSX_ID_GYEAR, "-2003+01:00", true},
        {LSX_ID_GYEAR, "203", false},
        {LSX_ID_GYEARMONTH, "2003-05", true},
        {LSX_ID_GYEARMONTH, "2003", false},
    };
    // The id belongs in the message because a text can be valid under one type and not another:
    // 2003 is a year but not a year with a month.
    for (const Case &c : cases)
        EXPECT_EQ(LsxParseDateTime(c.text, c.id), c.valid) << c.text << " as " << c.id;
}

TEST(LsxParseDecimalTest, StrictGrammarAndComparison) {
    // A digit on one side of the point is enough, so +.5 and 5. pass while a lone point fails.
    // Leading white space is an error because callers pass collapsed text.
    const Lexical cases[] = {{"1", true},      {"-1.50", true}, {"+.5", true},  {"5.", true}, {"007", true},
                             {"", false},      {"+", false},    {".", false},   {"-", false}, {"1e3", false},
                             {"1.2.3", false}, {" 1", false},   {"0x10", false}};
    // One object serves the table and the canonical checks below, so each successful parse must
    // overwrite what the previous one left.
    LsxDecimal d;
    for (const Lexical &c : cases)
        EXPECT_EQ(LsxParseDecimal(c.text, d), c.valid) << c.text;

    // The views in x and y point into the arguments, which is fine here because string literals
    // outlive the call.
    auto cmp = [](const char *a, const char *b) {
        LsxDecimal x, y;
        EXPECT_TRUE(LsxParseDecimal(a, x) && LsxParseDecimal(b, y)) << a << " " << b;
        return LsxDecimalCompare(x, y);
    };
    EXPECT_EQ(cmp("1.50", "1.5"), 0);
    EXPECT_EQ(cmp("010", "10"), 0);
    // A minus on zero must not count: with no digits left after stripping, both sides have sign 0.
    EXPECT_EQ(cmp("-0", "0"), 0);
    EXPECT_EQ(cmp("-0.000", "+0"), 0);
    EXPECT_LT(cmp("-5", "-3"), 0);
    // Whole parts are ordered by value, not as text, which would put 2 after 10.
    EXPECT_LT(cmp("2", "10"), 0);
    EXPECT_GT(cmp("0.51", "0.5"), 0);
    EXPECT_LT(cmp("-0.51", "-0.5"), 0);
    // These 20 and 21 digit values exceed 64 bits, and as doubles both would round to 1e20 and
    // look equal.
    EXPECT_LT(cmp("99999999999999999999", "100000000000000000000"), 0);

    // Stripping zeros leaves an empty whole part and the fraction 25, so the canonical form has to
    // put back the 0 before the point.
    LsxParseDecimal("-000.2500", d);
    EXPECT_EQ(LsxDecimalCanonical(d), "-0.25");
    LsxParseDecimal("+3", d);
    EXPECT_EQ(LsxDecimalCanonical(d), "3.0");
    EXPECT_EQ(LsxIntegerCanonical(d), "3");
    LsxParseDecimal("-0", d);
    EXPECT_EQ(LsxDecimalSign(d), 0);
    EXPECT_EQ(LsxDecimalCanonical(d), "0.0");
    EXPECT_EQ(LsxIntegerCanonical(d), "0");
}

TEST(LsxDigitCountTest, MagnitudeDigits) {
    EXPECT_EQ(LsxDigitCount(0), 1);
    EXPECT_EQ(LsxDigitCount(9), 1);
    EXPECT_EQ(LsxDigitCount(10), 2);
    EXPECT_EQ(LsxDigitCount(-1000), 4);
    // The magnitude 2147483648 does not fit a signed 32-bit integer; the 64-bit parameter leaves
    // room to negate it.
    EXPECT_EQ(LsxDigitCount(INT32_MIN), 10);
}

TEST(LsxParseDoubleTest, SchemaGrammarIndependentOfTheLocale) {
    // strtod alone would accept inf, nan and 0x1p3, so the grammar has to be checked separately
    // from reading the number.
    const Lexical cases[] = {{"1.5", true},  {"-1E4", true}, {"1.e2", true},  {".5e-3", true},
                             {"INF", true},  {"-INF", true}, {"NaN", true},   {"1e", false},
                             {"inf", false}, {"nan", false}, {"+INF", false}, {"0x1p3", false},
                             {"1,5", false}, {"", false},    {"e5", false}};
    double v = 0;
    for (const Lexical &c : cases)
        EXPECT_EQ(LsxParseDouble(c.text, v, false), c.valid) << c.text;

    EXPECT_EQ(LsxDoubleCanonical(1234.5, false), "1.2345E3");
    EXPECT_EQ(LsxDoubleCanonical(-0.001, false), "-1.0E-3");
    // The float nearest 0.1 is about 0.10000000149, so getting 1.0E-1 means choosing digits for
    // single precision.
    EXPECT_EQ(LsxDoubleCanonical(0.1, true), "1.0E-1");
}

TEST(LsxParseDoubleTest, GermanNumericLocaleChangesNothing) {
    // The locale is process-wide, so the destructor puts it back even when the test skips or an
    // assertion returns early. The name is copied because a later setlocale call may overwrite the
    // string it returned.
    struct Restore {
        std::string saved;
        ~Restore() { std::setlocale(LC_NUMERIC, saved.c_str()); }
    } restore{std::setlocale(LC_NUMERIC, nullptr) ? std::setlocale(LC_NUMERIC, nullptr) : "C"};
    // Without an installed German locale, one is compiled from the system's sources for the test.
    testsupport::TempDir dir;
    // Stays null unless a locale was compiled, and lives to the end of the test; being declared
    // after dir, it is destroyed before it.
    std::unique_ptr<testsupport::ScopedEnv> locpath;
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + (dir.path() / "de_DE.UTF-8").string() + "' 2>/dev/null";
        if (std::system(cmd.c_str()) == 0) {
            // LOCPATH names the parent directory, since the C library looks inside it for a
            // subdirectory named after the locale.
            locpath = std::make_unique<testsupport::ScopedEnv>("LOCPATH", dir.path().string());
        }
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            GTEST_SKIP() << "no de_DE locale on this machine";
    }
    // Without this check the test could pass under a locale that still uses a point, proving
    // nothing.
    ASSERT_EQ(std::strtod("1,5", nullptr), 1.5); // the C library now reads a comma
    double v = 0;
    bool read = LsxParseDouble("1.5", v, false);
    bool comma = LsxParseDouble("1,5", v, false);
    std::string canonical = LsxDoubleCanonical(1.5, false);
    EXPECT_TRUE(read);
    EXPECT_FALSE(comma);
    EXPECT_EQ(canonical, "1.5E0");
}

} // namespace
