// Lexical parsing of durations, dates, times, decimals and floating point numbers, by the grammars
// of XML Schema 1.0 (second edition): four-digit years at least, day-in-month checks with leap years,
// 24:00:00 as the end of a day, zones within fourteen hours.
#include "xml/schema/types/lsxlex.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Compares against the ASCII range directly, so the result does not depend on the locale and is
// defined for negative char values too.
bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Exactly n digits at pos, read into v.
bool fixedDigits(std::string_view s, size_t &pos, size_t n, int &v) {
    if (pos + n > s.size())
        return false;
    v = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!digit(s[pos + k]))
            return false;
        v = v * 10 + (s[pos + k] - '0');
    }
    pos += n;
    return true;
}

// One or more digits; their count in n.
size_t runDigits(std::string_view s, size_t pos) {
    size_t e = pos;
    while (e < s.size() && digit(s[e]))
        ++e;
    return e - pos;
}

// A negative year is shifted by one before the usual rule: -1 becomes 0 and -5 becomes 4, both
// leap years, while -4 becomes 3 and is not.
bool leap(long long y) {
    // Year 0 of the proleptic calendar is 1 BCE (a leap year); year numbers here keep their sign.
    long long a = y < 0 ? -y - 1 : y;
    return (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
}

// month must already be within 1 to 12, since it indexes the table unchecked. With anyYear set,
// February has 29 days and year is not looked at.
int daysIn(int month, long long year, bool anyYear) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2)
        return anyYear || leap(year) ? 29 : 28;
    return kDays[month - 1];
}

// A year: an optional "-", four digits or more, no leading zero beyond four, not 0000.
bool year(std::string_view s, size_t &pos, long long &y) {
    bool neg = pos < s.size() && s[pos] == '-';
    if (neg)
        ++pos;
    size_t n = runDigits(s, pos);
    // Refuses "02004" but accepts "0200". The limit of 18 digits keeps the sum below within long
    // long, whose largest value has 19 digits.
    if (n < 4 || (n > 4 && s[pos] == '0') || n > 18)
        return false;
    y = 0;
    for (size_t k = 0; k < n; ++k)
        y = y * 10 + (s[pos + k] - '0');
    pos += n;
    // Tested before the sign is applied, so "-0000" is refused just like "0000".
    if (y == 0)
        return false;
    if (neg)
        y = -y;
    return true;
}

// The two digits are always required: "3" fails and "03" passes. The range check here is what lets
// daysIn index its table with m.
bool month(std::string_view s, size_t &pos, int &m) {
    return fixedDigits(s, pos, 2, m) && m >= 1 && m <= 12;
}

// Checks only the range that holds for every month; callers that know the month compare d with
// daysIn afterwards.
bool day(std::string_view s, size_t &pos, int &d) {
    return fixedDigits(s, pos, 2, d) && d >= 1 && d <= 31;
}

// Consumes c when it is next and otherwise leaves pos alone, so it serves both for required
// characters and, with the result ignored or branched on, for optional ones.
bool literal(std::string_view s, size_t &pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// hh:mm:ss(.s+)?; 24:00:00 with zero fractions only.
bool timeOfDay(std::string_view s, size_t &pos) {
    int h, m, sec;
    if (!fixedDigits(s, pos, 2, h) || !literal(s, pos, ':') || !fixedDigits(s, pos, 2, m) ||
        !literal(s, pos, ':') || !fixedDigits(s, pos, 2, sec))
        return false;
    bool fractionZero = true;
    if (literal(s, pos, '.')) {
        size_t n = runDigits(s, pos);
        // A point must be followed by at least one digit, so "12:00:00." is refused.
        if (!n)
            return false;
        fractionZero = std::all_of(s.begin() + pos, s.begin() + pos + n, [](char c) { return c == '0'; });
        pos += n;
    }
    // "24:00:00" and "24:00:00.00" pass, "24:00:00.5" and "24:00:01" do not.
    if (h == 24)
        return m == 0 && sec == 0 && fractionZero;
    return h <= 23 && m <= 59 && sec <= 59;
}

// The zone is the last part of each form, so everything left from pos on must be one; trailing
// text therefore fails here.
bool optionalZone(std::string_view s, size_t pos) {
    return pos == s.size() || LsxParseZone(s.substr(pos));
}

} // namespace

bool LsxParseZone(std::string_view s) {
    if (s == "Z")
        return true;
    size_t pos = 0;
    int h, m;
    if (!(literal(s, pos, '+') || literal(s, pos, '-')))
        return false;
    if (!fixedDigits(s, pos, 2, h) || !literal(s, pos, ':') || !fixedDigits(s, pos, 2, m) || pos != s.size())
        return false;
    // Hour 14 is allowed only with zero minutes: "+14:00" passes and "+14:01" fails.
    return m <= 59 && (h < 14 || (h == 14 && m == 0));
}

// Walks over number and designator pairs. order holds the designators of the current part and next
// the first one still allowed, which enforces both sequence and single use without a flag for
// each.
bool LsxParseDuration(std::string_view s) {
    size_t pos = 0;
    // The result is ignored because the sign is optional.
    literal(s, pos, '-');
    if (!literal(s, pos, 'P'))
        return false;
    bool any = false, inTime = false;
    const char *order = "YMD";
    size_t next = 0; // index of the next designator allowed in order
    while (pos < s.size()) {
        if (s[pos] == 'T') {
            if (inTime)
                return false;
            // Switching order here gives M its second meaning: months before the T, minutes after
            // it. Restarting next at 0 allows H, M and S afresh.
            inTime = true;
            order = "HMS";
            next = 0;
            ++pos;
            if (pos == s.size())
                return false; // a T needs a time component
            continue;
        }
        size_t n = runDigits(s, pos);
        if (!n)
            return false;
        pos += n;
        if (pos < s.size() && s[pos] == '.') {
            // Only seconds take a fraction: digits, then S.
            if (!inTime)
                return false;
            ++pos;
            size_t f = runDigits(s, pos);
            if (!f)
                return false;
            pos += f;
            // Only checks that S follows; pos stays on it so that the designator lookup below
            // still handles its order.
            if (pos >= s.size() || s[pos] != 'S')
                return false;
        }
        if (pos >= s.size())
            return false;
        // Searches only the designators not yet passed. In "P1Y2M", Y sets next to 1 and M is
        // found at index 1. In "P2M1Y", M sets next to 2, only D remains, and Y is refused. After
        // the last designator the length is 0 and nothing matches.
        const char *at = std::char_traits<char>::find(order + next, 3 - next, s[pos]);
        if (!at)
            return false;
        next = static_cast<size_t>(at - order) + 1;
        ++pos;
        any = true;
    }
    // Stays false for a bare "P" or "-P", which has no component at all.
    return any;
}

// Each form is a chain of steps sharing pos, and short-circuiting stops it at the first mismatch.
// An id without a case here is refused.
bool LsxParseDateTime(std::string_view s, uint32_t id) {
    size_t pos = 0;
    long long y = 0;
    int m = 0, d = 0;
    switch (id) {
    case LSX_ID_DATETIME:
        // The order matters: daysIn needs m already checked by month and y already read, so the
        // comparison comes after day. "2023-02-29" stops there, "2024-02-29" goes on.
        if (!year(s, pos, y) || !literal(s, pos, '-') || !month(s, pos, m) || !literal(s, pos, '-') ||
            !day(s, pos, d) || d > daysIn(m, y, false) || !literal(s, pos, 'T') || !timeOfDay(s, pos))
            return false;
        return optionalZone(s, pos);
    case LSX_ID_DATE:
        if (!year(s, pos, y) || !literal(s, pos, '-') || !month(s, pos, m) || !literal(s, pos, '-') ||
            !day(s, pos, d) || d > daysIn(m, y, false))
            return false;
        return optionalZone(s, pos);
    case LSX_ID_TIME:
        return timeOfDay(s, pos) && optionalZone(s, pos);
    case LSX_ID_GYEARMONTH:
        return year(s, pos, y) && literal(s, pos, '-') && month(s, pos, m) && optionalZone(s, pos);
    case LSX_ID_GYEAR:
        return year(s, pos, y) && optionalZone(s, pos);
    case LSX_ID_GMONTHDAY:
        // There is no year to decide on a leap day, so "--02-29" is accepted and "--02-30" is not.
        return literal(s, pos, '-') && literal(s, pos, '-') && month(s, pos, m) && literal(s, pos, '-') &&
               day(s, pos, d) && d <= daysIn(m, 0, true) && optionalZone(s, pos);
    case LSX_ID_GDAY:
        return literal(s, pos, '-') && literal(s, pos, '-') && literal(s, pos, '-') && day(s, pos, d) &&
               optionalZone(s, pos);
    case LSX_ID_GMONTH:
        return literal(s, pos, '-') && literal(s, pos, '-') && month(s, pos, m) && optionalZone(s, pos);
    default:
        return false;
    }
}

// Splits the text into whole and fraction digits without converting to a number, so the precision
// is not limited. "-007.50" gives sign -1, whole "7" and fraction "5".
bool LsxParseDecimal(std::string_view s, LsxDecimal &out) {
    out = LsxDecimal{};
    size_t pos = 0;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-'))
        out.sign = s[pos++] == '-' ? -1 : 1;
    size_t w = runDigits(s, pos);
    std::string_view whole = s.substr(pos, w);
    pos += w;
    std::string_view frac;
    if (pos < s.size() && s[pos] == '.') {
        out.hadPoint = true;
        ++pos;
        size_t f = runDigits(s, pos);
        frac = s.substr(pos, f);
        pos += f;
    }
    // One side of the point may be missing, as in "5." or ".5", but not both: an empty string, "+"
    // and "." fail.
    if (pos != s.size() || (whole.empty() && frac.empty()))
        return false;
    // Stripping these zeros, and the trailing ones of the fraction, gives equal values equal
    // digits; LsxDecimalCompare relies on that. A whole part of zeros becomes empty.
    while (!whole.empty() && whole.front() == '0')
        whole.remove_prefix(1);
    while (!frac.empty() && frac.back() == '0')
        frac.remove_suffix(1);
    out.whole = whole;
    out.fraction = frac;
    return true;
}

// A zero gives 0 whatever sign was written, so "-0" and "0" compare as equal.
int LsxDecimalSign(const LsxDecimal &d) {
    return d.zero() ? 0 : d.sign;
}

int LsxDecimalCompare(const LsxDecimal &a, const LsxDecimal &b) {
    int sa = LsxDecimalSign(a), sb = LsxDecimalSign(b);
    if (sa != sb)
        return sa < sb ? -1 : 1;
    if (sa == 0)
        return 0;
    int mag;
    // Without leading zeros the longer whole part is the larger: 10 beats 9 by length. At equal
    // length, text order is numeric order. Fractions compare as text from the point on, so "5" is
    // above "45", and "5" is below "51" as its prefix.
    if (a.whole.size() != b.whole.size())
        mag = a.whole.size() < b.whole.size() ? -1 : 1;
    else if (int c = a.whole.compare(b.whole))
        mag = c < 0 ? -1 : 1;
    else if (int f = a.fraction.compare(b.fraction))
        mag = f < 0 ? -1 : 1;
    else
        mag = 0;
    // The magnitude order turns round for two negatives: -10 against -9 has mag 1 and returns -1.
    return sa < 0 ? -mag : mag;
}

// Always writes a point with a digit on both sides: ".5" becomes "0.5", "7" becomes "7.0" and "-0"
// becomes "0.0".
std::string LsxDecimalCanonical(const LsxDecimal &d) {
    std::string out = LsxDecimalSign(d) < 0 ? "-" : "";
    out += d.whole.empty() ? std::string_view("0") : d.whole;
    out += '.';
    out += d.fraction.empty() ? std::string_view("0") : d.fraction;
    return out;
}

std::string LsxIntegerCanonical(const LsxDecimal &d) {
    // Returns before the sign is looked at, so "-0" gives "0". The fraction plays no part in this
    // form.
    if (d.whole.empty())
        return "0";
    std::string out = d.sign < 0 ? "-" : "";
    out += d.whole;
    return out;
}

int LsxDigitCount(int64_t n) {
    // Negating in unsigned arithmetic is defined even for the lowest int64_t, whose magnitude does
    // not fit the signed type. Starting at one digit makes 0 count as 1.
    uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    int digits = 1;
    while (m >= 10) {
        m /= 10;
        ++digits;
    }
    return digits;
}

bool LsxDoubleLexical(std::string_view s) {
    // Only a value that starts as they do is compared with the special values.
    if (!s.empty() && (s[0] == 'I' || s[0] == 'N' || (s[0] == '-' && s.size() == 4)) &&
        (s == "INF" || s == "-INF" || s == "NaN"))
        return true;
    // (+|-)? (digits (. digits?)? | . digits) ((e|E) (+|-)? digits)?, in one pass.
    const char *p = s.data(), *const end = p + s.size();
    // Advances p over a run of digits and tells whether there was one.
    auto digits = [&] {
        const char *from = p;
        while (p != end && digit(*p))
            ++p;
        return p != from;
    };
    if (p != end && (*p == '+' || *p == '-'))
        ++p;
    bool mantissa = digits();
    if (p != end && *p == '.') {
        ++p;
        // digits() has to come first: with the operands swapped, "1.5" would skip the call, leave
        // p on the 5 and fail at the end. The old mantissa keeps "1." valid.
        mantissa = digits() || mantissa;
    }
    if (!mantissa)
        return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            return false;
    }
    return p == end;
}

bool LsxParseDouble(std::string_view s, double &out, bool single) {
    if (s == "INF" || s == "-INF" || s == "NaN") {
        out = s == "NaN" ? std::nan("") : s[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    // Needed before from_chars, which would also take spellings such as "inf" or "nan". It also
    // ensures that s is not empty for the index below.
    if (!LsxDoubleLexical(s))
        return false;
    // from_chars does not accept a leading plus sign.
    std::string_view body = s[0] == '+' ? s.substr(1) : s;
    // Out of range is infinity for a large exponent and zero for a small one, with the sign kept.
    size_t e = body.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
    bool negative = body[0] == '-';
    // Parsing straight to float rounds once; going through double could round twice. The widening
    // into out is exact.
    if (single) {
        float v = 0;
        auto r = std::from_chars(body.data(), body.data() + body.size(), v);
        if (r.ptr != body.data() + body.size() || r.ec == std::errc::invalid_argument)
            return false;
        // from_chars leaves v unmodified on this result, so the value is set here: "1e-60" gives 0
        // and "-1e60" gives negative infinity.
        if (r.ec == std::errc::result_out_of_range)
            v = tiny ? (negative ? -0.0f : 0.0f) : negative ? -HUGE_VALF : HUGE_VALF;
        out = v;
    } else {
        double v = 0;
        auto r = std::from_chars(body.data(), body.data() + body.size(), v);
        if (r.ptr != body.data() + body.size() || r.ec == std::errc::invalid_argument)
            return false;
        if (r.ec == std::errc::result_out_of_range)
            v = tiny ? (negative ? -0.0 : 0.0) : negative ? -HUGE_VAL : HUGE_VAL;
        out = v;
    }
    return true;
}

std::string LsxDoubleCanonical(double v, bool single) {
    // NaN and the infinities must leave early, since their to_chars text has no exponent for the
    // code below to split off.
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-INF" : "INF";
    // Both zeros compare equal to 0, so signbit is what tells them apart.
    if (v == 0)
        return std::signbit(v) ? "-0.0E0" : "0.0E0";
    // The shortest digits that read back to the same value, as mantissa d.ddd and exponent.
    char buf[64];
    // For single, the cast back to float yields the float's own shortest digits: 0.1 prints as
    // 1e-01 and not with the extra digits of its widened value.
    std::to_chars_result r =
        single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific)
               : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    // stoi drops the plus sign and padding zeros of the exponent: 100 is printed as "1e+02" and
    // ends up as "1.0E2".
    int exp = std::stoi(s.substr(e + 1));
    if (mant.find('.') == std::string::npos)
        mant += ".0";
    return mant + "E" + std::to_string(exp);
}
