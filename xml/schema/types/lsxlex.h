// Lexical parsing of the schema datatypes that are more than a name check: durations, the date and
// time family, decimals and integers (sign, comparison, digit counts, canonical forms) and floating
// point numbers. Texts are UTF-8 and already white-space collapsed; nothing depends on the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Built-in ids of the date and time family.
enum {
    LSX_ID_DATE = 17,
    LSX_ID_DATETIME = 18,
    LSX_ID_GDAY = 23,
    LSX_ID_GMONTH = 24,
    LSX_ID_GMONTHDAY = 25,
    LSX_ID_GYEAR = 26,
    LSX_ID_GYEARMONTH = 27,
    LSX_ID_TIME = 40
};

bool LsxParseDuration(std::string_view text);
bool LsxParseDateTime(std::string_view text, uint32_t id);
// A time zone alone: Z, or +hh:mm / -hh:mm within 14:00.
bool LsxParseZone(std::string_view text);

// Decimals: (+|-)? digits with an optional point, at least one digit. Splits into sign (-1 for a
// minus), integer digits without leading zeros and fraction digits without trailing zeros.
struct LsxDecimal {
    int sign = 1;
    std::string_view whole; // "" for zero; both views point into the text parsed
    std::string_view fraction;
    bool hadPoint = false;
    size_t totalDigits() const { return std::max<size_t>(whole.size() + fraction.size(), 1); }
    bool zero() const { return whole.empty() && fraction.empty(); }
};
bool LsxParseDecimal(std::string_view text, LsxDecimal &out);
// -1, 0 or 1; -0 is 0.
int LsxDecimalSign(const LsxDecimal &d);
int LsxDecimalCompare(const LsxDecimal &a, const LsxDecimal &b);
// Canonical forms: "1.5", "1.0", "-0.25"; integers "15", "-3", "0".
std::string LsxDecimalCanonical(const LsxDecimal &d);
std::string LsxIntegerCanonical(const LsxDecimal &d);
// Digits of the magnitude of n: 1 for 0 and 9, 2 for 10, 10 for INT32_MIN.
int LsxDigitCount(int64_t n);

// Floating point: the schema grammar (no hex, no "inf" spellings but INF, -INF and NaN); the value
// read without the locale. Float rounds to single precision.
bool LsxParseDouble(std::string_view text, double &out, bool single);
// The lexical check alone, without reading the number.
bool LsxDoubleLexical(std::string_view text);
std::string LsxDoubleCanonical(double v, bool single);
