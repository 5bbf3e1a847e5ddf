// Writing a tool's output: bytes go to standard output whole, across short writes and interrupts.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tools {

// False when the output cannot take them (a closed pipe, a full disk).
inline bool writeAll(const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace tools
