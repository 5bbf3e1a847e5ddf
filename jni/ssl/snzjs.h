// The operating-system glue of libfernssl: the clock and its GMT breakdown, the release of block
// lists, and the tail of the system's login record.
#pragma once

#include <cstddef>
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

// An entry of a block list: a word of its owner's and the block the entry holds. Entries and
// their blocks come from the C heap, as a context's memory does.
struct snzjsBlockEntry {
    std::uintptr_t word;
    void *block;
};
// Releases, for each of the first count entries that is set, its block and then the entry, and
// clears the array's slot. 0.
int snzjsfcip(snzjsBlockEntry **array, std::size_t count);

// The last bytes of the login record file (at most *length, the whole file when it is smaller);
// *length becomes the count read, 0 when the file cannot be examined, opened or read, or is not a
// regular file. The seed generator no longer reads it: its bytes come from the system generator.
int snzjsurn01(unsigned char *buffer, std::size_t *length, const char *path = "/var/adm/utmp");

} // namespace fernssl
