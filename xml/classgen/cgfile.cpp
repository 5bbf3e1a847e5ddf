// Output files made without a name (O_TMPFILE) and linked into place once complete; where the file
// system cannot, written through a temporary file in the same folder and renamed into place.
#include "cgfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <pthread.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillgen {

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

bool OutputFile::open(const std::string &directory, const std::string &base, const char *extension) {
    // A base name that is a path of its own would put the file outside the folder.
    if (base.empty() || base == "." || base == ".." || base.find('/') != std::string::npos ||
        base.find('\0') != std::string::npos || directory.find('\0') != std::string::npos) {
        std::cout << "Failed to compose output file path" << std::endl;
        return false;
    }
    bare_ = base + "." + extension;
    path_ = directory.empty() ? bare_ : (directory.back() == '/' ? directory : directory + "/") + bare_;
    directory_ = directory.empty() ? "." : directory;
    fd_ = ::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        nameless_ = true;
        return true;
    }
    // A file system (or kernel) without nameless files: the folder must take a named one.
    struct stat st {};
    if ((errno == EOPNOTSUPP || errno == EISDIR) && ::stat(directory_.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode) && ::access(directory_.c_str(), W_OK | X_OK) == 0)
        return true;
    std::cout << "Failed to open output file " << path_ << std::endl;
    return false;
}

bool OutputFile::writeAll(int fd) {
    const char *p = text_.data();
    size_t left = text_.size();
    while (left) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::commitNamed() {
    std::string pattern = path_ + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    temp_ = name.data();
    // mkstemp makes the file private; generated sources are readable by all, as a new file is.
    ::fchmod(fd, 0644);
    bool written = writeAll(fd);
    return ::close(fd) == 0 && written;
}

bool OutputFile::commit() {
    bool written = nameless_ ? fd_ >= 0 && writeAll(fd_) : commitNamed();
    if (!written)
        std::cout << "Failed to write output file " << path_ << std::endl;
    return written;
}

int OutputFile::link(const std::string &name) {
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    int error = errno;
    // Without /proc the descriptor itself can be linked, where the process may.
    if (error != EEXIST && ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return error;
}

bool OutputFile::place() {
    bool placed = false;
    if (nameless_ && fd_ >= 0) {
        int error = link(path_);
        if (error == 0) {
            placed = true;
        } else if (error == EEXIST) {
            // A file is there already: linked beside it under a name of its own, then renamed over it.
            std::mt19937_64 random(std::random_device{}());
            for (int tries = 0; tries < 100 && error == EEXIST; ++tries) {
                std::string name = path_ + "." + std::to_string(random() % 1000000000);
                error = link(name);
                if (error == 0)
                    temp_ = name;
            }
            placed = error == 0 && std::rename(temp_.c_str(), path_.c_str()) == 0;
        } else {
            // The nameless file cannot be linked here: the text goes into a named file instead.
            placed = commitNamed() && std::rename(temp_.c_str(), path_.c_str()) == 0;
        }
    } else if (!nameless_ && !temp_.empty()) {
        placed = std::rename(temp_.c_str(), path_.c_str()) == 0;
    }
    if (!placed) {
        std::cout << "Failed to write output file " << path_ << std::endl;
        return false;
    }
    temp_.clear();
    return true;
}

HeldSignals::HeldSignals() {
    sigset_t held;
    sigfillset(&held);
    // Faults of this thread's own are not held: they cannot wait.
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
        sigdelset(&held, fault);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

HeldSignals::~HeldSignals() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace quillgen
