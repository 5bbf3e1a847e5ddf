// The order of the ordered datatypes. Dates and times become seconds on the proleptic Gregorian
// calendar (UTC when zoned, local time when not); durations become months and seconds and are
// compared, when their months differ, by adding both to the four reference instants of the schema
// datatypes, which settle every order that days of different months leave open. Every field is read
// whole, however many digits it has: years, counts and fractions are exact, so a bound or an
// enumeration is never met by a value that only agrees with it in its first digits.
#include "xml/schema/types/lsxorder.h"

#include "xml/schema/types/lsxbuilt.h"
#include "xml/schema/types/lsxlex.h"
#include "xml/schema/types/lsxvalue.h"

#include <cmath>
#include <vector>

namespace {

// A signed integer of any size: its magnitude in limbs of base 10^9, least significant first, none
// for zero.
class Big {
public:
    Big() = default;
    Big(int64_t v) : negative_(v < 0) {
        uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        for (; m; m /= kBase)
            limbs_.push_back(static_cast<uint32_t>(m % kBase));
    }
    // The value of a run of decimal digits.
    static Big digits(std::string_view d) {
        Big r;
        for (size_t end = d.size(); end > 0;) {
            size_t start = end >= 9 ? end - 9 : 0;
            uint32_t limb = 0;
            for (size_t i = start; i < end; ++i)
                limb = limb * 10 + static_cast<uint32_t>(d[i] - '0');
            r.limbs_.push_back(limb);
            end = start;
        }
        r.trim();
        return r;
    }

    int sign() const { return limbs_.empty() ? 0 : negative_ ? -1 : 1; }
    Big operator-() const {
        Big r = *this;
        r.negative_ = !r.negative_ && !r.limbs_.empty();
        return r;
    }
    Big &operator+=(const Big &o) {
        if (negative_ == o.negative_) {
            addMagnitude(o.limbs_);
        } else if (compareMagnitude(limbs_, o.limbs_) >= 0) {
            subtractMagnitude(o.limbs_);
        } else {
            Big r = o;
            r.subtractMagnitude(limbs_);
            *this = std::move(r);
        }
        trim();
        return *this;
    }
    Big &operator-=(const Big &o) { return *this += -o; }
    // Times a factor below the base.
    Big operator*(uint32_t k) const {
        Big r;
        r.negative_ = negative_;
        uint64_t carry = 0;
        for (uint32_t limb : limbs_) {
            uint64_t v = static_cast<uint64_t>(limb) * k + carry;
            r.limbs_.push_back(static_cast<uint32_t>(v % kBase));
            carry = v / kBase;
        }
        for (; carry; carry /= kBase)
            r.limbs_.push_back(static_cast<uint32_t>(carry % kBase));
        r.trim();
        return r;
    }
    // Floor division by a positive divisor below the base: the quotient stays, the remainder (0 to
    // k - 1) is returned.
    uint32_t floorDivide(uint32_t k) {
        uint64_t rest = 0;
        for (size_t i = limbs_.size(); i-- > 0;) {
            uint64_t v = rest * kBase + limbs_[i];
            limbs_[i] = static_cast<uint32_t>(v / k);
            rest = v % k;
        }
        trim();
        if (negative_ && rest) {
            *this -= Big(1);
            rest = k - rest;
        }
        return static_cast<uint32_t>(rest);
    }
    friend int compare(const Big &a, const Big &b) {
        if (a.sign() != b.sign())
            return a.sign() < b.sign() ? -1 : 1;
        int m = compareMagnitude(a.limbs_, b.limbs_);
        return a.negative_ ? -m : m;
    }

private:
    static constexpr uint64_t kBase = 1000000000;
    static int compareMagnitude(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        for (size_t i = a.size(); i-- > 0;)
            if (a[i] != b[i])
                return a[i] < b[i] ? -1 : 1;
        return 0;
    }
    void addMagnitude(const std::vector<uint32_t> &o) {
        uint64_t carry = 0;
        for (size_t i = 0; i < std::max(limbs_.size(), o.size()) || carry; ++i) {
            if (i == limbs_.size())
                limbs_.push_back(0);
            uint64_t v = carry + limbs_[i] + (i < o.size() ? o[i] : 0);
            limbs_[i] = static_cast<uint32_t>(v % kBase);
            carry = v / kBase;
        }
    }
    // The magnitude less a magnitude not above it.
    void subtractMagnitude(const std::vector<uint32_t> &o) {
        int64_t borrow = 0;
        for (size_t i = 0; i < limbs_.size(); ++i) {
            int64_t v = static_cast<int64_t>(limbs_[i]) - borrow - (i < o.size() ? o[i] : 0);
            borrow = v < 0;
            limbs_[i] = static_cast<uint32_t>(v < 0 ? v + static_cast<int64_t>(kBase) : v);
        }
    }
    void trim() {
        while (!limbs_.empty() && !limbs_.back())
            limbs_.pop_back();
        if (limbs_.empty())
            negative_ = false;
    }

    bool negative_ = false;
    std::vector<uint32_t> limbs_;
};

// An exact number of seconds: whole seconds (rounded down) and the decimal digits of the fraction
// above them, without trailing zeros.
struct Seconds {
    Big whole;
    std::string fraction;
};

std::string fractionDigits(std::string_view d) {
    size_t end = d.find_last_not_of('0');
    return std::string(d.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

Seconds negated(Seconds x) {
    x.whole = -x.whole;
    if (x.fraction.empty())
        return x;
    // -(w + 0.f) is (-w - 1) + (1 - 0.f); 1 - 0.f has as many digits as f and ends in a non-zero.
    x.whole -= Big(1);
    for (size_t i = 0; i < x.fraction.size(); ++i)
        x.fraction[i] =
            static_cast<char>('0' + (i + 1 == x.fraction.size() ? 10 : 9) - (x.fraction[i] - '0'));
    return x;
}

int compareSeconds(const Seconds &a, const Seconds &b) {
    if (int c = compare(a.whole, b.whole))
        return c;
    size_t n = std::max(a.fraction.size(), b.fraction.size());
    for (size_t i = 0; i < n; ++i) {
        char x = i < a.fraction.size() ? a.fraction[i] : '0', y = i < b.fraction.size() ? b.fraction[i] : '0';
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// The digits at pos, read whole.
std::string_view digitsAt(std::string_view s, size_t &pos) {
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
        ++pos;
    return s.substr(start, pos - start);
}

// Days since 0000-03-01 of the proleptic calendar for an astronomical year (year 0 is 1 BCE).
Big daysFromCivil(Big y, int m, int d) {
    if (m <= 2)
        y -= Big(1);
    Big era = y;
    int64_t yoe = era.floorDivide(400);
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    Big days = era * 146097;
    days += Big(doe);
    return days;
}

struct Moment {
    Seconds at;
    bool zoned = false;
};

bool moment(std::string_view s, uint32_t id, Moment &out) {
    if (!LsxParseDateTime(s, id))
        return false;
    size_t pos = 0;
    // Fields a type leaves out take a leap year's first day, so that --02-29 has a place.
    Big y(1972);
    int mo = 1, d = 1;
    int64_t hh = 0, mi = 0, ss = 0;
    std::string frac;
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
            frac = fractionDigits(digitsAt(s, pos));
        }
    };
    switch (id) {
    case LSX_ID_DATETIME:
    case LSX_ID_DATE:
    case LSX_ID_GYEARMONTH:
    case LSX_ID_GYEAR: {
        bool negative = s[0] == '-';
        pos = negative ? 1 : 0;
        y = Big::digits(digitsAt(s, pos));
        // There is no year 0: -0001 is the year before 0001.
        if (negative) {
            y = -y;
            y += Big(1);
        }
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
    int64_t offset = 0;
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
    out.at.whole = daysFromCivil(std::move(y), mo, d) * 86400;
    out.at.whole += Big(hh * 3600 + mi * 60 + ss - offset);
    out.at.fraction = std::move(frac);
    return true;
}

int compareMoments(const Moment &p, const Moment &q) {
    if (p.zoned == q.zoned)
        return compareSeconds(p.at, q.at);
    // One side without a zone may lie anywhere within fourteen hours of its local time.
    const int64_t spread = 14 * 3600;
    const Moment &z = p.zoned ? p : q, &local = p.zoned ? q : p;
    Seconds early = local.at, late = local.at;
    early.whole -= Big(spread);
    late.whole += Big(spread);
    int r = compareSeconds(z.at, early) < 0  ? -1
            : compareSeconds(z.at, late) > 0 ? 1
                                             : LSX_ORDER_INDETERMINATE;
    return p.zoned || r == LSX_ORDER_INDETERMINATE ? r : -r;
}

struct Span {
    Big months;
    Seconds seconds;
};

bool span(std::string_view s, Span &out) {
    if (!LsxParseDuration(s))
        return false;
    bool negative = s[0] == '-';
    size_t pos = negative ? 2 : 1;
    bool inTime = false;
    Big months, seconds;
    std::string frac;
    while (pos < s.size()) {
        if (s[pos] == 'T') {
            inTime = true;
            ++pos;
            continue;
        }
        Big n = Big::digits(digitsAt(s, pos));
        if (s[pos] == '.') {
            ++pos;
            frac = fractionDigits(digitsAt(s, pos));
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
    Seconds total{std::move(seconds), std::move(frac)};
    out.months = negative ? -months : months;
    out.seconds = negative ? negated(std::move(total)) : std::move(total);
    return true;
}

int compareSpans(const Span &a, const Span &b) {
    if (compare(a.months, b.months) == 0)
        return compareSeconds(a.seconds, b.seconds);
    // The reference instants 1696-09-01, 1697-02-01, 1903-03-01 and 1903-07-01: adding a number of
    // months to a first of the month lands on a first of the month, so only whole days differ.
    static constexpr int kRefs[4][2] = {{1696, 9}, {1697, 2}, {1903, 3}, {1903, 7}};
    int result = 0;
    for (const auto &ref : kRefs) {
        Big start = daysFromCivil(Big(ref[0]), ref[1], 1);
        auto at = [&](const Span &x) {
            Big year(int64_t{ref[0]} * 12 + (ref[1] - 1));
            year += x.months;
            int month = static_cast<int>(year.floorDivide(12)) + 1;
            Big days = daysFromCivil(std::move(year), month, 1);
            days -= start;
            Seconds t = x.seconds;
            t.whole += days * 86400;
            return t;
        };
        int r = compareSeconds(at(a), at(b));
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
