// The clock through gettimeofday and its breakdown through gmtime_r, which, unlike gmtime, keeps
// no shared result that another thread could overwrite; block lists; the login record's tail.
#include "jni/ssl/snzjs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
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

int snzjsfcip(snzjsBlockEntry **array, std::size_t count) {
    if (!array)
        return 0;
    for (std::size_t i = 0; i < count; ++i)
        if (array[i]) {
            std::free(array[i]->block);
            std::free(array[i]);
            array[i] = nullptr;
        }
    return 0;
}

int snzjsurn01(unsigned char *buffer, std::size_t *length, const char *path) {
    if (!length)
        return -1;
    const std::size_t wanted = *length;
    *length = 0;
    if (!buffer || !path)
        return 0;
    // O_NONBLOCK: a FIFO put in the file's place must not hold the caller; it is refused below.
    int fd = ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    std::size_t got = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const auto size = static_cast<std::size_t>(st.st_size);
        const std::size_t take = size < wanted ? size : wanted;
        const off_t from = static_cast<off_t>(size - take);
        while (got < take) {
            ssize_t n = ::pread(fd, buffer + got, take - got, from + static_cast<off_t>(got));
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got < take)
            got = 0; // a read that failed or found the file shorter gives nothing
    }
    ::close(fd);
    *length = got;
    return 0;
}

} // namespace fernssl
