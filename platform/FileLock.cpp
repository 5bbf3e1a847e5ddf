// The lock is flock(2) on a descriptor opened without following links and closed on exec, so a
// program started by the lock holder does not keep the lock alive after the holder ends.
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace platform {

FileLock::FileLock(const std::string &path) {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid())
        return;
    int result;
    while ((result = flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result == 0)
        fd_ = std::move(fd);
}

} // namespace platform
