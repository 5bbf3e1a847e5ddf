// Calendar times for the cache: the RFC 1123 dates of HTTP headers such as Expires, and local dates.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace store {

// Parses an RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT") as UTC into seconds since 1970.
// Text that is not such a date gives 0, which the cache treats as already expired.
time_t parseHttpDate(const std::u16string &date);

// An expiry time as the cache record keeps it: seconds since 1970 in 32 bits, 0 (expired) for none
// or a time before 1970, and never all bits set, which would mean "never expires" and which no
// server's date may turn into.
uint32_t cacheTtl(time_t expiry);

// Seconds since 1970 of a date taken as local time (month 1-12; the day of week is not used).
// Whether daylight saving time applies is left to the C library.
time_t makeTime(int year, int month, int dayOfWeek, int day, int hour, int minute, int second);

} // namespace store
