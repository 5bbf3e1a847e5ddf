// An exclusive advisory lock on a file, held while the object lives: the way one program makes sure
// only one copy of itself runs. The kernel drops the lock when the process ends, so a crash never
// leaves a stale lock behind.
#pragma once

#include "platform/UniqueFd.h"

#include <string>

namespace platform {

class FileLock {
public:
    // Opens (creating it with mode 0600 when missing) the file and tries once to take its lock
    // without waiting; locked() tells whether it was taken. A path that is a symbolic link is refused.
    explicit FileLock(const std::string &path);
    FileLock(FileLock &&) = default;
    FileLock &operator=(FileLock &&) = default;

    bool locked() const { return fd_.valid(); }
    // Gives the lock up (at once, not only at the end of the object).
    void release() { fd_.reset(); }

private:
    UniqueFd fd_;
};

} // namespace platform
