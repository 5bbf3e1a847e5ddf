// The clock through gettimeofday and its breakdown through gmtime_r, which, unlike gmtime, keeps
// no shared result that another thread could overwrite.
#include "jni/ssl/snzjs.h"

#include <sys/time.h>

#include <ctime>

namespace fernssl {

int snzjsgmt_time(std::uint32_t *seconds, std::uint32_t *microseconds) {
    timeval now{};
    if (!seconds || !microseconds || ::gettimeofday(&now, nullptr) != 0) {
        if (microseconds)
            *microseconds = 0;
        return -1;
    }
    *seconds = static_cast<std::uint32_t>(now.tv_sec);
    *microseconds = static_cast<std::uint32_t>(now.tv_usec);
    return 0;
}

int snzjstmg_gmt(std::uint32_t seconds, snzjsTime *time) {
    if (!time)
        return -1;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!::gmtime_r(&t, &parts))
        return -1;
    *time = snzjsTime{parts.tm_sec,  parts.tm_min,  parts.tm_hour, parts.tm_mday, parts.tm_mon,
                      parts.tm_year, parts.tm_wday, parts.tm_yday, parts.tm_isdst};
    return 0;
}

} // namespace fernssl
