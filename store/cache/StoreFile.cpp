// Store files held by flock: a lock lives exactly as long as its holder's descriptor (a killed
// program's locks go with it), so a file nobody locks and nobody names belongs to no one.
#include "store/cache/StoreFile.h"

#include "platform/ReadOnlyThread.h"
#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/base/UniqueName.h"
#include "store/cache/FileMappingList.h"
#include "store/io/LockedFile.h"
#include "store/log/Log.h"
#include "store/registry/InstallPath.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace store {

namespace {

std::u16string storeFolder() {
    return getInstallPath(true) + u"store/";
}

// The paths every cache record names as its store file.
std::set<std::string> namedFiles() {
    std::set<std::string> named;
    FileMappingList list;
    for (list.reset(); list.hasNext();) {
        try {
            std::unique_ptr<RegObj> record(list.next());
            named.insert(platform::toUtf8(static_cast<FileMapping &>(*record).getSource()));
        } catch (const Exception &) {
            // a record without its file, or one another program is removing
        }
    }
    return named;
}

// Creates path already locked, unless this thread only works ahead of time; -1 with errno on failure.
int createLocked(const std::string &folder, const std::string &path) {
    if (platform::ReadOnlyThread::refuses("a new file in the store")) {
        errno = EROFS;
        return -1;
    }
    return createLockedFile(folder, path, 0644);
}

} // namespace

NewStoreFile::NewStoreFile(const std::u16string &prefix) {
    const std::u16string folder = storeFolder();
    const std::string folder8 = platform::toUtf8(folder);
    makeUniqueName(prefix, [&](const std::u16string &name) {
        path_ = folder + name + u".tmp";
        lock_ = createLocked(folder8, platform::toUtf8(path_));
        // Only a name already taken is worth another try.
        return lock_ >= 0 || errno != EEXIST;
    });
    if (lock_ < 0)
        throw FileStreamException(FileStreamException::OPEN_FAILED, u"Failed to open a file");
}

NewStoreFile::~NewStoreFile() {
    // Removed before the lock goes, so a sweep never sees it unlocked and unnamed.
    if (!kept_)
        ::unlink(platform::toUtf8(path_).c_str());
    ::close(lock_);
}

size_t sweepStoreNow() {
    const std::string folder = platform::toUtf8(storeFolder());
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    std::set<std::string> named = namedFiles();
    // Files nobody names and nobody holds, each kept locked until it is decided, so that its owner
    // (if it has just let go after naming it) is settled.
    std::vector<std::pair<std::string, int>> candidates;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < 5 || (name[0] != 'm' && name[0] != 't') ||
            name.compare(name.size() - 4, 4, ".tmp") != 0)
            continue;
        const std::string path = folder + name;
        if (name[0] == 'm' && named.count(path))
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        candidates.emplace_back(path, fd);
    }
    ::closedir(dir);
    size_t removed = 0;
    if (!candidates.empty()) {
        // Named again, now that every candidate is held: a record written in the meantime counts.
        named = namedFiles();
        for (const auto &[path, fd] : candidates) {
            if (!named.count(path) && ::unlink(path.c_str()) == 0) {
                ++removed;
                Log::instance().write(LogLevel::DEBUG3,
                                      u"store:  removed a leftover file " + platform::toUtf16(path));
            }
        }
    }
    for (const auto &[path, fd] : candidates)
        ::close(fd);
    return removed;
}

void sweepStore() {
    static std::mutex mutex;
    static std::set<std::u16string> swept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(storeFolder()).second)
            return;
    }
    try {
        sweepStoreNow();
    } catch (const Exception &e) {
        Log::instance().write(LogLevel::DEBUG1, u"store:  sweep failed: " + e.getMessage());
    }
}

} // namespace store
