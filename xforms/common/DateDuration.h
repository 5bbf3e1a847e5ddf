// Lexical parsing of XML Schema durations and dates, and the calendar arithmetic behind the XForms
// functions months(), seconds(), days-from-date() and seconds-from-dateTime().
#pragma once

#include <cstdint>
#include <string_view>

namespace xforms {

struct Duration {
    int years = 0, months = 0, days = 0;
    int hours = 0, minutes = 0, seconds = 0;
    int milliseconds = 0;
    int sign = 1;
};

struct DateTimeFields {
    int year = 0;
    int month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    int milliseconds = 0;
    int offset = 0; // time-zone offset in minutes; positive east of UTC
};

// Both parsers report an invalid text by returning false; they never throw. A date or time must
// name a day of the calendar (month 1..12, a day of that month), a time of day (24:00:00 only as
// the end of a day) and a zone within 14 hours.
bool parseDuration(std::u16string_view text, Duration &out);
bool parseDateTime(std::u16string_view text, bool timeRequired, DateTimeFields &out);

// Moves the local time to UTC, carrying through seconds, minutes, hours, days and months into the
// year. Returns false when the year would leave the range of int (the fields are then unchanged).
bool normalizeToUTC(DateTimeFields &fields);

// Days from 1970-01-01 to the date of the fields (proleptic Gregorian; year -1 is the year before 1).
int64_t daysFromEpoch(const DateTimeFields &fields);

// The function results; NaN for a text that does not parse.
double monthsOf(std::u16string_view duration);
double secondsOf(std::u16string_view duration);
double daysFromDate(std::u16string_view date);
double secondsFromDateTime(std::u16string_view dateTime);

} // namespace xforms
