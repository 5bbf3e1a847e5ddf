// The operating-system glue of libfernssl: the clock and its GMT breakdown.
#pragma once

#include <cstdint>

namespace fernssl {

// A broken-down GMT time, nine 32-bit fields.
struct snzjsTime {
    std::int32_t second;
    std::int32_t minute;
    std::int32_t hour;
    std::int32_t dayOfMonth;
    std::int32_t month;     // 0 to 11
    std::int32_t year;      // since 1900
    std::int32_t dayOfWeek; // 0 is Sunday
    std::int32_t dayOfYear; // 0 to 365
    std::int32_t daylight;  // always 0 for GMT
};

// The system clock; on failure -1 and microseconds 0.
int snzjsgmt_time(std::uint32_t *seconds, std::uint32_t *microseconds);
// The GMT breakdown of the seconds; safe on any number of threads at once. 0, or -1 for no record.
int snzjstmg_gmt(std::uint32_t seconds, snzjsTime *time);

} // namespace fernssl
