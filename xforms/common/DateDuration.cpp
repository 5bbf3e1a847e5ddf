// Duration and date parsing for the XForms date functions. A duration's numeric fields follow the
// rules of an integer attribute value (surrounding white space ignored, an optional sign, 32-bit
// range), and a negative field makes the whole text invalid; a date's fields are digits only, and
// must name a day of the calendar and a time of day.
#include "xforms/common/DateDuration.h"

#include <cmath>
#include <limits>

namespace xforms {

namespace {

constexpr size_t npos = std::u16string_view::npos;

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// A non-negative 32-bit decimal field; anything else makes the text invalid.
bool parseField(std::u16string_view text, int &out) {
    size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b]))
        ++b;
    while (e > b && isSpace(text[e - 1]))
        --e;
    bool negative = false;
    if (b < e && (text[b] == u'+' || text[b] == u'-')) {
        negative = text[b] == u'-';
        ++b;
    }
    if (b == e)
        return false;
    int64_t value = 0;
    for (size_t i = b; i < e; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        value = value * 10 + (text[i] - u'0');
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < 0)
        return false;
    out = int(value);
    return true;
}

// A field of a date or time: digits only (no sign, no white space), within 32 bits.
bool parseDigits(std::u16string_view text, int &out) {
    for (char16_t c : text)
        if (c < u'0' || c > u'9')
            return false;
    return parseField(text, out);
}

// The k characters of a fraction as whole milliseconds, truncated toward zero.
bool parseFraction(std::u16string_view text, int &milliseconds) {
    int f = 0;
    if (!parseDigits(text, f))
        return false;
    int64_t value = f;
    size_t k = text.size();
    if (k <= 3) {
        for (size_t i = k; i < 3; ++i)
            value *= 10;
    } else {
        for (size_t i = 3; i < k && value > 0; ++i)
            value /= 10;
    }
    milliseconds = int(value);
    return true;
}

size_t findIn(std::u16string_view text, char16_t c, size_t from, size_t bound) {
    for (size_t i = from; i < bound && i < text.size(); ++i)
        if (text[i] == c)
            return i;
    return npos;
}

// One designated component: the characters from pos up to the designator are its number.
bool takeComponent(std::u16string_view text, char16_t designator, size_t &pos, size_t bound, int &field,
                   bool &found, bool &valid) {
    size_t at = findIn(text, designator, pos, bound);
    if (at == npos)
        return false;
    if (!parseField(text.substr(pos, at - pos), field)) {
        valid = false;
        return false;
    }
    pos = at + 1;
    found = true;
    return true;
}

bool isLeap(int64_t astronomicalYear) {
    return (astronomicalYear % 4 == 0 && astronomicalYear % 100 != 0) || astronomicalYear % 400 == 0;
}

// Schema years skip 0: year -1 is the astronomical year 0.
int64_t astronomical(int64_t year) {
    return year < 0 ? year + 1 : year;
}

int daysInMonth(int64_t year, int month) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeap(astronomical(year)))
        return 29;
    return lengths[month - 1];
}

// Adds a signed number of years to a schema year, stepping over the missing year 0.
int64_t addYears(int64_t year, int64_t delta) {
    int64_t a = astronomical(year) + delta;
    return a <= 0 ? a - 1 : a;
}

// Whether the fields name a moment that exists: a month of the year, a day of that month, a time
// of day (24:00:00 only as the end of the day) and a zone within 14 hours.
bool existsInCalendar(const DateTimeFields &f, int zoneHours, int zoneMinutes) {
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month))
        return false;
    const bool endOfDay = f.hour == 24 && f.minute == 0 && f.second == 0 && f.milliseconds == 0;
    if ((f.hour > 23 && !endOfDay) || f.minute > 59 || f.second > 59)
        return false;
    return zoneMinutes <= 59 && (zoneHours < 14 || (zoneHours == 14 && zoneMinutes == 0));
}

constexpr double nan() {
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace

bool parseDuration(std::u16string_view text, Duration &out) {
    Duration d;
    const size_t n = text.size();
    if (n < 3)
        return false;
    size_t pos = 0;
    if (text[pos] == u'-') {
        d.sign = -1;
        ++pos;
    }
    if (text[pos] != u'P')
        return false;
    ++pos;
    size_t t = findIn(text, u'T', pos, n);
    if (t == npos)
        t = n;
    bool found = false, valid = true;
    takeComponent(text, u'Y', pos, t, d.years, found, valid);
    if (valid)
        takeComponent(text, u'M', pos, t, d.months, found, valid);
    if (valid)
        takeComponent(text, u'D', pos, t, d.days, found, valid);
    if (!valid)
        return false;
    if (pos >= n || text[pos] != u'T') {
        // Characters after the date part are not examined.
        if (found)
            out = d;
        return found;
    }
    ++pos;
    found = false;
    takeComponent(text, u'H', pos, n, d.hours, found, valid);
    if (valid)
        takeComponent(text, u'M', pos, n, d.minutes, found, valid);
    if (!valid)
        return false;
    size_t s = findIn(text, u'S', pos, n);
    if (s != npos) {
        size_t dot = findIn(text, u'.', pos, n);
        if (dot != npos) {
            if (dot > s || !parseField(text.substr(pos, dot - pos), d.seconds) ||
                !parseFraction(text.substr(dot + 1, s - dot - 1), d.milliseconds))
                return false;
        } else if (!parseField(text.substr(pos, s - pos), d.seconds)) {
            return false;
        }
        pos = s + 1;
        found = true;
    }
    if (pos != n || !found)
        return false;
    out = d;
    return true;
}

bool parseDateTime(std::u16string_view text, bool timeRequired, DateTimeFields &out) {
    DateTimeFields f;
    const size_t n = text.size();
    size_t pos = 0;
    int sign = 1;
    if (n > 0 && text[0] == u'-') {
        sign = -1;
        pos = 1;
    }
    size_t dash = findIn(text, u'-', pos, n);
    if (dash == npos || dash - pos < 4 || !parseDigits(text.substr(pos, dash - pos), f.year) || f.year == 0)
        return false;
    f.year *= sign;
    size_t dash2 = findIn(text, u'-', dash + 1, n);
    if (dash2 == npos || dash2 - dash - 1 != 2 || !parseDigits(text.substr(dash + 1, 2), f.month))
        return false;
    if (dash2 + 3 > n || !parseDigits(text.substr(dash2 + 1, 2), f.day))
        return false;
    pos = dash2 + 3;
    if (pos < n && text[pos] == u'T') {
        size_t colon = findIn(text, u':', pos + 1, n);
        if (colon == npos || colon - pos - 1 != 2 || !parseDigits(text.substr(pos + 1, 2), f.hour))
            return false;
        size_t colon2 = findIn(text, u':', colon + 1, n);
        if (colon2 == npos || colon2 - colon - 1 != 2 || !parseDigits(text.substr(colon + 1, 2), f.minute))
            return false;
        if (colon2 + 3 > n || !parseDigits(text.substr(colon2 + 1, 2), f.second))
            return false;
        pos = colon2 + 3;
        if (pos < n && text[pos] == u'.') {
            size_t end = findIn(text, u'Z', pos + 1, n);
            if (end == npos)
                end = findIn(text, u'+', pos + 1, n);
            if (end == npos)
                end = findIn(text, u'-', pos + 1, n);
            if (end == npos)
                end = n;
            if (!parseFraction(text.substr(pos + 1, end - pos - 1), f.milliseconds))
                return false;
            pos = end;
        }
    } else if (timeRequired) {
        return false;
    }
    int zoneHours = 0, zoneMinutes = 0;
    if (pos < n) {
        char16_t z = text[pos];
        if (z == u'Z') {
            if (pos != n - 1)
                return false;
        } else if (z == u'+' || z == u'-') {
            if (pos + 6 != n || text[pos + 3] != u':' || !parseDigits(text.substr(pos + 1, 2), zoneHours) ||
                !parseDigits(text.substr(pos + 4, 2), zoneMinutes))
                return false;
            f.offset = (zoneHours * 60 + zoneMinutes) * (z == u'+' ? 1 : -1);
        } else {
            return false;
        }
    }
    // A date such as 2000-02-30, a month 13, an hour 99 or a zone +99:99 names no moment.
    if (!existsInCalendar(f, zoneHours, zoneMinutes))
        return false;
    out = f;
    return true;
}

bool normalizeToUTC(DateTimeFields &fields) {
    // Work in 64 bits so that carries cannot overflow; the fields are at most two digits wide
    // apart from the year.
    int64_t second = fields.second;
    int64_t minute = int64_t(fields.minute) - fields.offset + second / 60;
    second %= 60;
    int64_t hour = fields.hour + (minute >= 0 ? minute / 60 : -((59 - minute) / 60));
    minute = ((minute % 60) + 60) % 60;
    int64_t day = fields.day + (hour >= 0 ? hour / 24 : -((23 - hour) / 24));
    hour = ((hour % 24) + 24) % 24;
    // The parser admits only months 1..12; other fields given directly are folded into the year
    // before counting days, so that the month-length table is only read with 1..12.
    int64_t month0 = int64_t(fields.month) - 1;
    int64_t year = addYears(fields.year, month0 >= 0 ? month0 / 12 : -((11 - month0) / 12));
    int month = int(((month0 % 12) + 12) % 12) + 1;
    while (day < 1) {
        if (--month == 0) {
            month = 12;
            year = addYears(year, -1);
        }
        day += daysInMonth(year, month);
    }
    while (day > daysInMonth(year, month)) {
        day -= daysInMonth(year, month);
        if (++month == 13) {
            month = 1;
            year = addYears(year, 1);
        }
    }
    if (year > std::numeric_limits<int>::max() || year < std::numeric_limits<int>::min())
        return false;
    fields.year = int(year);
    fields.month = month;
    fields.day = int(day);
    fields.hour = int(hour);
    fields.minute = int(minute);
    fields.second = int(second);
    fields.offset = 0;
    return true;
}

int64_t daysFromEpoch(const DateTimeFields &fields) {
    // Days from civil: years counted from March so that the leap day ends the year.
    int64_t y = astronomical(fields.year);
    int64_t m = fields.month;
    int64_t d = fields.day;
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

double monthsOf(std::u16string_view duration) {
    Duration d;
    if (!parseDuration(duration, d))
        return nan();
    return d.sign * (double(d.years) * 12 + d.months);
}

double secondsOf(std::u16string_view duration) {
    Duration d;
    if (!parseDuration(duration, d))
        return nan();
    double whole = double(d.days) * 86400 + double(d.hours) * 3600 + double(d.minutes) * 60 + d.seconds;
    return d.sign * (whole + d.milliseconds * 0.001);
}

double daysFromDate(std::u16string_view date) {
    DateTimeFields f;
    if (!parseDateTime(date, false, f) || !normalizeToUTC(f))
        return nan();
    return double(daysFromEpoch(f));
}

double secondsFromDateTime(std::u16string_view dateTime) {
    DateTimeFields f;
    if (!parseDateTime(dateTime, true, f) || !normalizeToUTC(f))
        return nan();
    return double(daysFromEpoch(f)) * 86400 + f.hour * 3600.0 + f.minute * 60.0 + f.second +
           f.milliseconds / 1000.0;
}

} // namespace xforms
