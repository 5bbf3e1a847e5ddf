// Writing a tool's output: bytes go to standard output whole, across short writes and interrupts,
// or straight from a file in the kernel.
#pragma once

#include <sys/sendfile.h>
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

// Sends the rest of the file open on descriptor, from its position, to standard output in the
// kernel, without copying it through the program. True when all of it went; false when sendfile
// stopped (an output it cannot write to, a kernel without it, or a failure): the caller then
// copies the rest by reading and writing from where the file now stands, which also reports a
// failure as such.
inline bool sendRest(int descriptor) {
    for (;;) {
        const ssize_t n = ::sendfile(STDOUT_FILENO, descriptor, nullptr, 1 << 30);
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

} // namespace tools
