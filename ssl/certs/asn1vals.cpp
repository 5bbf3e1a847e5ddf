// Conversions between element contents and native values: INTEGER, BIT STRING, OCTET STRING,
// BOOLEAN, NULL, UTCTime and GeneralizedTime, and the calendar under the times.
#include "ssl/certs/asn1.h"

#include <cstdio>
#include <cstring>

namespace {

// Makes the element a primitive of the type holding a copy of the bytes.
int setContents(ASNElement *element, std::uint32_t type, const unsigned char *data, std::uint32_t len) {
    // The new copy is made before the old contents are freed, so data may lie inside this same
    // element and a failed allocation changes nothing.
    if (!element || (!data && len))
        return ASN_ERR_ARGUMENT;
    ASNBuffer buffer{};
    int status = AllocateBuffer(&buffer, len);
    if (status)
        return status;
    if (len)
        std::memcpy(buffer.data, data, len);
    ASNReplaceContents(element, type, buffer);
    return 0;
}

// Reads two ASCII digits without a bounds check; the caller must know both bytes exist.
int twoDigits(const unsigned char *p, int *value) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return ASN_ERR_MALFORMED;
    *value = (p[0] - '0') * 10 + (p[1] - '0');
    return 0;
}

// Reads the fields after the year: month, day, hour, minute, optional seconds, then Z or an offset;
// rest points at the month and restLen counts from there.
int readTimeTail(const unsigned char *rest, std::uint32_t restLen, bool secondsRequired, ASNTime *time,
                 long long *offsetSeconds) {
    int fields[4];
    // Eight digits and at least one more byte, so that rest[8] below can be read.
    if (restLen < 9)
        return ASN_ERR_MALFORMED;
    for (int i = 0; i < 4; ++i)
        if (twoDigits(rest + 2 * i, &fields[i]))
            return ASN_ERR_MALFORMED;
    std::uint32_t pos = 8;
    int second = 0;
    // A zone starts with Z, plus or minus, so a digit here can only mean seconds.
    bool hasSeconds = rest[pos] >= '0' && rest[pos] <= '9';
    if (hasSeconds) {
        if (pos + 2 > restLen || twoDigits(rest + pos, &second))
            return ASN_ERR_MALFORMED;
        pos += 2;
    } else if (secondsRequired) {
        return ASN_ERR_MALFORMED;
    }
    if (fields[0] < 1 || fields[0] > 12 || fields[1] < 1 || fields[1] > 31 || fields[2] > 23 ||
        fields[3] > 59 || second > 59)
        return ASN_ERR_MALFORMED;
    *offsetSeconds = 0;
    if (pos >= restLen)
        return ASN_ERR_MALFORMED;
    // The zone must end the text: nothing may follow Z, and exactly four digits follow a sign.
    // Fractions of a second are refused here too.
    unsigned char zone = rest[pos++];
    if (zone == 'Z') {
        if (pos != restLen)
            return ASN_ERR_MALFORMED;
    } else if (zone == '+' || zone == '-') {
        int hours, minutes;
        if (pos + 4 != restLen || twoDigits(rest + pos, &hours) || twoDigits(rest + pos + 2, &minutes) ||
            hours > 23 || minutes > 59)
            return ASN_ERR_MALFORMED;
        // The result is what must be added to reach UTC. For 12:00+0100 the offset is 3600 and
        // -3600 is stored, giving 11:00 UTC.
        long long offset = hours * 3600LL + minutes * 60LL;
        // Local time = UTC + offset for a plus sign.
        *offsetSeconds = zone == '+' ? -offset : offset;
    } else {
        return ASN_ERR_MALFORMED;
    }
    // Stored last, so time is untouched when parsing fails. Months count from 0 here and in the
    // calendar functions.
    time->month = fields[0] - 1;
    time->day = fields[1];
    time->hour = fields[2];
    time->minute = fields[3];
    time->second = second;
    return 0;
}

// Shifts a time to UTC. 0xFFFFFFFF is the failure mark of time2secs and must pass through
// unchanged, or an offset would turn it into a plausible time. Results outside the range become
// the same mark.
std::uint32_t applyOffset(std::uint32_t seconds, long long offset) {
    if (seconds == 0xFFFFFFFFu)
        return seconds;
    long long adjusted = static_cast<long long>(seconds) + offset;
    return adjusted < 0 || adjusted >= 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(adjusted);
}

// Counts for a common year; users add the leap day themselves for months after February (index
// above 1).
const int daysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

} // namespace

// Writes the shortest form whose top bit is clear, because INTEGER is signed: 0x7F is one byte,
// 0x80 becomes 00 80, and 0x80000000 needs five.
int ASNUint32ToINTEGER(ASNElement *element, std::uint32_t value) {
    unsigned char bytes[5];
    std::uint32_t len = value < 0x80          ? 1
                        : value < 0x8000      ? 2
                        : value < 0x800000    ? 3
                        : value < 0x80000000u ? 4
                                              : 5;
    // Fills from the low end. The fifth byte is set to 0 directly, since shifting a 32-bit value
    // by 32 is undefined.
    for (std::uint32_t i = 0; i < len; ++i)
        bytes[len - 1 - i] = i < 4 ? static_cast<unsigned char>(value >> (8 * i)) : 0;
    return setContents(element, ASN_INTEGER, bytes, len);
}

// Empty contents read as 0 with success. The value is also 0 when a range error is returned. The
// element's type is left to the caller to check.
int ASNINTEGERToUint32(const ASNElement *element, std::uint32_t *value) {
    if (!element || !value)
        return ASN_ERR_ARGUMENT;
    const ASNBuffer &c = element->contents;
    *value = 0;
    if (c.length == 0)
        return 0;
    // Five bytes fit only when the first is 00, and a set top bit means a negative number.
    if (c.length > 5 || (c.length == 5 && c.data[0] != 0) || (c.data[0] & 0x80))
        return ASN_ERR_RANGE;
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < c.length; ++i)
        v = (v << 8) | c.data[i];
    *value = v;
    return 0;
}

// Takes an unsigned big-endian number. A set top bit would make it negative, so C0 01 is stored as
// 00 C0 01. No bytes at all become a single 00.
int ASNUnsignedDataToINTEGER(ASNElement *element, const unsigned char *data, std::uint32_t len) {
    if (!element || (!data && len))
        return ASN_ERR_ARGUMENT;
    if (len == 0) {
        unsigned char zero = 0;
        return setContents(element, ASN_INTEGER, &zero, 1);
    }
    if (!(data[0] & 0x80))
        return setContents(element, ASN_INTEGER, data, len);
    // The allocation is zeroed, so the leading 00 is already there. setContents makes its own
    // copy, hence padded is freed on success and failure alike.
    ASNBuffer padded{};
    int status = AllocateBuffer(&padded, len + 1);
    if (status)
        return status;
    std::memcpy(padded.data + 1, data, len);
    status = setContents(element, ASN_INTEGER, padded.data, len + 1);
    FreeBuffer(&padded);
    return status;
}

// Lends a pointer into the element, valid until its contents change. One leading 00 is skipped, so
// 00 C0 01 gives C0 01, but a lone 00 stays. Type and sign are not checked.
int ASNINTEGERToUnsignedData(const ASNElement *element, const unsigned char **data, std::uint32_t *len) {
    if (!element || !data || !len)
        return ASN_ERR_ARGUMENT;
    *data = element->contents.data;
    *len = element->contents.length;
    if (*len > 1 && (*data)[0] == 0) {
        ++*data;
        --*len;
    }
    return 0;
}

// The first content byte counts the unused bits at the end. It is 0 here because whole bytes are
// stored. The largest length is refused since len + 1 would wrap.
int ASNDataToBIT_STRING(ASNElement *element, const unsigned char *data, std::uint32_t len) {
    if (!element || (!data && len) || len == 0xFFFFFFFFu)
        return ASN_ERR_ARGUMENT;
    ASNBuffer bits{};
    int status = AllocateBuffer(&bits, len + 1);
    if (status)
        return status;
    if (len)
        std::memcpy(bits.data + 1, data, len);
    status = setContents(element, ASN_BIT_STRING, bits.data, len + 1);
    FreeBuffer(&bits);
    return status;
}

// Lends the bytes after the unused-bits count. Strings that do not end on a whole byte are refused
// as malformed.
int ASNBIT_STRINGToData(const ASNElement *element, const unsigned char **data, std::uint32_t *len) {
    if (!element || !data || !len)
        return ASN_ERR_ARGUMENT;
    if (element->contents.length < 1 || element->contents.data[0] != 0)
        return ASN_ERR_MALFORMED;
    *data = element->contents.data + 1;
    *len = element->contents.length - 1;
    return 0;
}

int ASNDataToOCTET_STRING(ASNElement *element, const unsigned char *data, std::uint32_t len) {
    return setContents(element, ASN_OCTET_STRING, data, len);
}

// Lends the contents without copying them or checking the element's type.
int ASNOCTET_STRINGToData(const ASNElement *element, const unsigned char **data, std::uint32_t *len) {
    if (!element || !data || !len)
        return ASN_ERR_ARGUMENT;
    *data = element->contents.data;
    *len = element->contents.length;
    return 0;
}

int ASNDataToElement(ASNElement *element, std::uint32_t tag, const unsigned char *data, std::uint32_t len) {
    return setContents(element, tag, data, len);
}

// DER requires FF for true, though BER accepts other nonzero bytes.
int ASNBooleanToBOOLEAN(ASNElement *element, bool value) {
    unsigned char byte = value ? 0xFF : 0x00;
    return setContents(element, ASN_BOOLEAN, &byte, 1);
}

int ASNSetNULL(ASNElement *element) {
    return setContents(element, ASN_NULL, nullptr, 0);
}

// A date before 1970 parses with status 0 but leaves 0xFFFFFFFF in seconds, so callers must look
// at both.
int ASNUTCTimeToUnixTime(const ASNElement *element, std::uint32_t *seconds) {
    if (!element || !seconds)
        return ASN_ERR_ARGUMENT;
    if (ASNRealType(element) != ASN_UTC_TIME)
        return ASN_ERR_NOT_UTCTIME;
    const ASNBuffer &c = element->contents;
    int year;
    // The shortest form is YYMMDDHHMMZ, 11 bytes.
    if (c.length < 11 || twoDigits(c.data, &year))
        return ASN_ERR_MALFORMED;
    ASNTime time{};
    long long offset = 0;
    int status = readTimeTail(c.data + 2, c.length - 2, false, &time, &offset);
    if (status)
        return status;
    // Two-digit years below 50 belong to 2000 and the rest to 1900: 49 is 2049 and 50 is 1950. The
    // field counts from 1900, so these become 149 and 50.
    time.year = (year < 50 ? 2000 + year : 1900 + year) - 1900;
    *seconds = applyOffset(time2secs(&time), offset);
    return 0;
}

// Differs from UTCTime in its four-digit year and mandatory seconds. As there, a time outside the
// 32-bit range gives status 0 with 0xFFFFFFFF.
int ASNGeneralizedTimeToUnixTime(const ASNElement *element, std::uint32_t *seconds) {
    if (!element || !seconds)
        return ASN_ERR_ARGUMENT;
    if (ASNRealType(element) != ASN_GENERALIZED_TIME)
        return ASN_ERR_MALFORMED;
    const ASNBuffer &c = element->contents;
    int century, year;
    if (c.length < 13 || twoDigits(c.data, &century) || twoDigits(c.data + 2, &year))
        return ASN_ERR_MALFORMED;
    ASNTime time{};
    long long offset = 0;
    int status = readTimeTail(c.data + 4, c.length - 4, true, &time, &offset);
    if (status)
        return status;
    time.year = century * 100 + year - 1900;
    *seconds = applyOffset(time2secs(&time), offset);
    return 0;
}

int ASNUnixSecondsToUTCTime(ASNElement *element, std::uint32_t seconds) {
    ASNTime time{};
    secs2time(seconds, &time);
    // UTCTime holds 1950 to 2049 only; a later time would come back as another century.
    if (time.year + 1900 > 2049)
        return ASN_ERR_ARGUMENT;
    // YYMMDDHHMMSSZ is 13 characters; the terminator is not stored.
    char text[64];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", time.year % 100, time.month + 1, time.day,
                  time.hour, time.minute, time.second);
    return setContents(element, ASN_UTC_TIME, reinterpret_cast<const unsigned char *>(text), 13);
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Turns calendar fields into seconds since 1970. 0xFFFFFFFF reports failure, so that last second
// cannot be expressed.
std::uint32_t time2secs(const ASNTime *time) {
    if (!time)
        return 0xFFFFFFFFu;
    int year = time->year + 1900;
    // Unsigned 32-bit seconds run out during 2106. The month is checked because it indexes the
    // table below.
    if (year < 1970 || year > 2106 || time->month < 0 || time->month > 11)
        return 0xFFFFFFFFu;
    long long days = 0;
    for (int y = 1970; y < year; ++y)
        days += IsLeapYear(y) ? 366 : 365;
    // The day counts from 1, hence the -1. 1 March 2000 gives 59 + 1 + 1 - 1 = 60 days after 1
    // January.
    days += daysBeforeMonth[time->month] + (time->month > 1 && IsLeapYear(year) ? 1 : 0) + time->day - 1;
    long long seconds = days * 86400LL + time->hour * 3600LL + time->minute * 60LL + time->second;
    return seconds < 0 || seconds >= 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(seconds);
}

// The reverse of time2secs, with year from 1900, month from 0 and day from 1.
void secs2time(std::uint32_t seconds, ASNTime *time) {
    if (!time)
        return;
    std::uint32_t days = seconds / 86400, rest = seconds % 86400;
    time->hour = static_cast<int>(rest / 3600);
    time->minute = static_cast<int>(rest % 3600 / 60);
    time->second = static_cast<int>(rest % 60);
    int year = 1970;
    // Whole years are taken off until days is the zero-based day within the year.
    for (;;) {
        std::uint32_t inYear = IsLeapYear(year) ? 366 : 365;
        if (days < inYear)
            break;
        days -= inYear;
        ++year;
    }
    // Searches back from December for the last month starting on or before the day. In a leap
    // year, day 59 is before March's start at 60, so it is February and 59 - 31 + 1 = 29.
    int month = 11;
    while (month > 0 &&
           static_cast<int>(days) < daysBeforeMonth[month] + (month > 1 && IsLeapYear(year) ? 1 : 0))
        --month;
    time->year = year - 1900;
    time->month = month;
    time->day = static_cast<int>(days) - daysBeforeMonth[month] - (month > 1 && IsLeapYear(year) ? 1 : 0) + 1;
}
