// The order of the ordered datatypes. Dates and times become picoseconds on the proleptic Gregorian
// calendar (UTC when zoned, local time when not); durations become months and picoseconds and are
// compared, when their months differ, by adding both to the four reference instants of the schema
// datatypes, which settle every order that days of different months leave open.
#include "lsxorder.h"

#include "lsxbuilt.h"
#include "lsxlex.h"
#include "lsxvalue.h"

#include <cmath>

namespace {

using Wide = __int128;
constexpr Wide kPicosPerSecond = 1000000000000;
// Digits read of any one field: beyond them a value is out of every range a test can tell apart,
// and the sums below stay inside 128 bits.
constexpr size_t kMaxDigits = 15;

Wide digitsAt(std::string_view s, size_t &pos) {
    Wide v = 0;
    size_t n = 0;
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++n)
        if (n < kMaxDigits)
            v = v * 10 + (s[pos] - '0');
    return v;
}

// Picoseconds of a fraction whose digits start at pos (after the point).
Wide fractionAt(std::string_view s, size_t &pos) {
    Wide v = 0;
    size_t n = 0;
    for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos, ++n)
        if (n < 12)
            v = v * 10 + (s[pos] - '0');
    for (; n < 12; ++n)
        v *= 10;
    return v;
}

Wide floorDiv(Wide a, Wide b) {
    Wide q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 0000-03-01 of the proleptic calendar for an astronomical year (year 0 is 1 BCE).
Wide daysFromCivil(Wide y, int m, int d) {
    y -= m <= 2;
    Wide era = floorDiv(y, 400);
    Wide yoe = y - era * 400;
    Wide doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    Wide doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

struct Moment {
    Wide ticks = 0;
    bool zoned = false;
};

bool moment(std::string_view s, uint32_t id, Moment &out) {
    if (!LsxParseDateTime(s, id))
        return false;
    size_t pos = 0;
    // Fields a type leaves out take a leap year's first day, so that --02-29 has a place.
    Wide y = 1972;
    int mo = 1, d = 1;
    Wide hh = 0, mi = 0, ss = 0, frac = 0;
    auto two = [&]() {
        int v = (s[pos] - '0') * 10 + (s[pos + 1] - '0');
        pos += 2;
        return v;
    };
    auto time = [&]() {
        hh = two();
        ++pos;
        mi = two();
        ++pos;
        ss = two();
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            frac = fractionAt(s, pos);
        }
    };
    switch (id) {
    case LSX_ID_DATETIME:
    case LSX_ID_DATE:
    case LSX_ID_GYEARMONTH:
    case LSX_ID_GYEAR: {
        bool negative = s[0] == '-';
        pos = negative ? 1 : 0;
        y = digitsAt(s, pos);
        // There is no year 0: -0001 is the year before 0001.
        y = negative ? 1 - y : y;
        if (id != LSX_ID_GYEAR) {
            ++pos;
            mo = two();
        }
        if (id == LSX_ID_DATE || id == LSX_ID_DATETIME) {
            ++pos;
            d = two();
        }
        if (id == LSX_ID_DATETIME) {
            ++pos;
            time();
        }
        break;
    }
    case LSX_ID_TIME:
        time();
        break;
    case LSX_ID_GMONTHDAY:
        pos = 2;
        mo = two();
        ++pos;
        d = two();
        break;
    case LSX_ID_GDAY:
        pos = 3;
        d = two();
        break;
    case LSX_ID_GMONTH:
        pos = 2;
        mo = two();
        break;
    default:
        return false;
    }
    Wide offset = 0;
    if (pos < s.size()) {
        out.zoned = true;
        if (s[pos] != 'Z') {
            int sign = s[pos] == '-' ? -1 : 1;
            ++pos;
            int zh = two();
            ++pos;
            int zm = two();
            offset = sign * (zh * 60 + zm) * 60;
        }
    }
    Wide seconds = daysFromCivil(y, mo, d) * 86400 + hh * 3600 + mi * 60 + ss - offset;
    out.ticks = seconds * kPicosPerSecond + frac;
    return true;
}

int sign(Wide v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

int compareMoments(const Moment &p, const Moment &q) {
    if (p.zoned == q.zoned)
        return sign(p.ticks - q.ticks);
    // One side without a zone may lie anywhere within fourteen hours of its local time.
    const Wide spread = Wide(14 * 3600) * kPicosPerSecond;
    const Moment &z = p.zoned ? p : q, &local = p.zoned ? q : p;
    int r = z.ticks < local.ticks - spread   ? -1
            : z.ticks > local.ticks + spread ? 1
                                             : LSX_ORDER_INDETERMINATE;
    return p.zoned || r == LSX_ORDER_INDETERMINATE ? r : -r;
}

struct Span {
    Wide months = 0;
    Wide picos = 0;
};

bool span(std::string_view s, Span &out) {
    if (!LsxParseDuration(s))
        return false;
    size_t pos = 0;
    bool negative = s[0] == '-';
    pos = negative ? 2 : 1;
    bool inTime = false;
    Wide months = 0, seconds = 0, frac = 0;
    while (pos < s.size()) {
        if (s[pos] == 'T') {
            inTime = true;
            ++pos;
            continue;
        }
        Wide n = digitsAt(s, pos);
        if (s[pos] == '.') {
            ++pos;
            frac = fractionAt(s, pos);
        }
        switch (s[pos]) {
        case 'Y':
            months += n * 12;
            break;
        case 'M':
            if (inTime)
                seconds += n * 60;
            else
                months += n;
            break;
        case 'D':
            seconds += n * 86400;
            break;
        case 'H':
            seconds += n * 3600;
            break;
        case 'S':
            seconds += n;
            break;
        default:
            return false;
        }
        ++pos;
    }
    Wide picos = seconds * kPicosPerSecond + frac;
    out.months = negative ? -months : months;
    out.picos = negative ? -picos : picos;
    return true;
}

int compareSpans(const Span &a, const Span &b) {
    if (a.months == b.months)
        return sign(a.picos - b.picos);
    // The reference instants 1696-09-01, 1697-02-01, 1903-03-01 and 1903-07-01: adding a number of
    // months to a first of the month lands on a first of the month, so only whole days differ.
    static constexpr int kRefs[4][2] = {{1696, 9}, {1697, 2}, {1903, 3}, {1903, 7}};
    int result = 0;
    for (const auto &ref : kRefs) {
        Wide start = daysFromCivil(ref[0], ref[1], 1);
        auto at = [&](const Span &x) {
            Wide index = Wide(ref[0]) * 12 + (ref[1] - 1) + x.months;
            Wide year = floorDiv(index, 12);
            int month = static_cast<int>(index - year * 12) + 1;
            return (daysFromCivil(year, month, 1) - start) * 86400 * kPicosPerSecond + x.picos;
        };
        int r = sign(at(a) - at(b));
        if (&ref != &kRefs[0] && r != result)
            return LSX_ORDER_INDETERMINATE;
        result = r;
    }
    return result;
}

} // namespace

bool LsxIsOrderedId(uint32_t id) {
    switch (id) {
    case LSX_ID_FLOAT:
    case LSX_ID_DOUBLE:
    case LSX_ID_DURATION:
    case LSX_ID_DATETIME:
    case LSX_ID_DATE:
    case LSX_ID_TIME:
    case LSX_ID_GYEARMONTH:
    case LSX_ID_GYEAR:
    case LSX_ID_GMONTHDAY:
    case LSX_ID_GDAY:
    case LSX_ID_GMONTH:
        return true;
    default:
        return LsxIsDecimalId(id);
    }
}

int LsxCompareValues(uint32_t id, std::string_view a, std::string_view b) {
    if (LsxIsDecimalId(id)) {
        LsxDecimal da, db;
        if (!LsxParseDecimal(a, da) || !LsxParseDecimal(b, db))
            return LSX_ORDER_NONE;
        return LsxDecimalCompare(da, db);
    }
    switch (id) {
    case LSX_ID_FLOAT:
    case LSX_ID_DOUBLE: {
        double x, y;
        if (!LsxParseDouble(a, x, id == LSX_ID_FLOAT) || !LsxParseDouble(b, y, id == LSX_ID_FLOAT))
            return LSX_ORDER_NONE;
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y) ? 0 : LSX_ORDER_INDETERMINATE;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case LSX_ID_DURATION: {
        Span x, y;
        if (!span(a, x) || !span(b, y))
            return LSX_ORDER_NONE;
        return compareSpans(x, y);
    }
    default: {
        Moment x, y;
        if (!moment(a, id, x) || !moment(b, id, y))
            return LSX_ORDER_NONE;
        return compareMoments(x, y);
    }
    }
}
