// HTTP dates are read strictly: server text that is short or malformed must never be read past its
// end nor become a date far from what the server meant; such text counts as "already expired".
#include "store/net/HttpDate.h"

namespace store {

namespace {

// Two or four decimal digits at a position, or -1.
int digits(const std::u16string &text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        char16_t c = text[i];
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

int indexOf(const std::u16string &text, size_t at, const char16_t *const names[], int count) {
    std::u16string field = text.substr(at, 3);
    for (int i = 0; i < count; ++i)
        if (field == names[i])
            return i;
    return -1;
}

tm brokenDown(int year, int month, int day, int hour, int minute, int second) {
    tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return fields;
}

} // namespace

time_t parseHttpDate(const std::u16string &date) {
    static const char16_t *const days[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    static const char16_t *const months[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    // "Sun, 06 Nov 1994 08:49:37": the zone after the seconds is not read (HTTP dates are GMT).
    if (date.size() < 25 || date[3] != u',' || date[4] != u' ' || date[7] != u' ' || date[11] != u' ' ||
        date[16] != u' ' || date[19] != u':' || date[22] != u':')
        return 0;
    int dayOfWeek = indexOf(date, 0, days, 7);
    int month = indexOf(date, 8, months, 12);
    int day = digits(date, 5, 2), year = digits(date, 12, 4);
    int hour = digits(date, 17, 2), minute = digits(date, 20, 2), second = digits(date, 23, 2);
    if (dayOfWeek < 0 || month < 0 || day < 1 || day > 31 || year < 1970 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return 0;
    tm fields = brokenDown(year, month + 1, day, hour, minute, second);
    time_t result = timegm(&fields);
    // timegm normalises 31 Feb into March; such a date is not one the server could have sent.
    if (result == static_cast<time_t>(-1) || fields.tm_mday != day)
        return 0;
    return result;
}

time_t makeTime(int year, int month, int dayOfWeek, int day, int hour, int minute, int second) {
    tm fields = brokenDown(year, month, day, hour, minute, second);
    fields.tm_wday = dayOfWeek;
    fields.tm_isdst = -1;
    return mktime(&fields);
}

uint32_t cacheTtl(time_t expiry) {
    if (expiry <= 0)
        return 0;
    if (static_cast<uint64_t>(expiry) >= UINT32_MAX)
        return UINT32_MAX - 1;
    return static_cast<uint32_t>(expiry);
}

} // namespace store
