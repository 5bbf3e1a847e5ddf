// Whole-file replacement through a fresh file and a rename.
#include "store/io/ReplaceFile.h"

#include "platform/ReadOnlyThread.h"
#include "platform/Text.h"
#include "store/base/UniqueName.h"
#include "store/io/LockedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace store {

bool writeAll(int fd, const void *bytes, size_t length) {
    const auto *at = static_cast<const unsigned char *>(bytes);
    while (length > 0) {
        const ssize_t n = ::write(fd, at, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool replaceFile(const std::u16string &target, const std::function<bool(int fd)> &write, mode_t mode) {
    if (platform::ReadOnlyThread::refuses("replacing a file"))
        return false;
    const std::u16string folder = target.substr(0, target.rfind(u'/') + 1);
    std::u16string fresh;
    int fd = -1;
    // Locked until it has taken the target's place, so that a sweep of the folder (in the store, the
    // purge of leftovers) never takes it for a file a killed program left.
    const std::string folder8 = platform::toUtf8(folder.empty() ? u"." : folder);
    makeUniqueName(u"t", [&](const std::u16string &name) {
        fresh = folder + name + u".tmp";
        fd = createLockedFile(folder8, platform::toUtf8(fresh), mode);
        return fd >= 0 || errno != EEXIST;
    });
    if (fd < 0)
        return false;
    const std::string freshPath = platform::toUtf8(fresh);
    bool written = false;
    try {
        written = write(fd);
    } catch (...) {
        // A writer that throws has failed like one that returns false: the fresh file goes below.
        written = false;
    }
    // Moved into place while still locked: the lock goes with the descriptor.
    const bool moved =
        written && ::fsync(fd) == 0 && std::rename(freshPath.c_str(), platform::toUtf8(target).c_str()) == 0;
    if (!moved)
        std::remove(freshPath.c_str());
    ::close(fd);
    return moved;
}

bool replaceFile(const std::u16string &target, const void *bytes, size_t length, mode_t mode) {
    return replaceFile(
        target, [&](int fd) { return writeAll(fd, bytes, length); }, mode);
}

} // namespace store
