// The shared event. Every holder keeps a shared lock on the file; a holder that gets the exclusive
// lock knows nobody else holds the event, so it may remove the file. A new event is made under a
// temporary name and linked into place whole, so nobody sees a file without its word.
#include "platform/SharedEvent.h"

#include "platform/Ipc.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <random>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr size_t wordSize = sizeof(uint32_t);

// The file of the event: its name as hexadecimal UTF-8, so any name is a safe file name.
std::string eventPath(const std::string &name) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string file = "event-";
    for (const unsigned char c : name) {
        file += digits[c >> 4];
        file += digits[c & 0xF];
    }
    if (file.size() > NAME_MAX)
        throw IpcError(ENAMETOOLONG, "the event name is too long");
    return ipcRunDirectory() + "/" + file;
}

bool sameFile(int fd, const std::string &path) {
    struct stat held {
    }, named{};
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
           held.st_dev == named.st_dev;
}

long futex(uint32_t *word, int op, uint32_t value, const timespec *timeout) {
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

void *mapWord(int fd) {
    void *word = mmap(nullptr, wordSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (word == MAP_FAILED)
        throw IpcError(errno, "cannot map the event");
    return word;
}

// Makes a fresh event file under a temporary name and links it to path; false when another
// program linked one first.
bool makeEvent(const std::string &path, UniqueFd &fd) {
    std::random_device random;
    const std::string temporary = path + ".new" + std::to_string(random());
    UniqueFd made(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!made.valid())
        throw IpcError(errno, "cannot make the event");
    const bool ready = ftruncate(made.get(), wordSize) == 0 && flock(made.get(), LOCK_SH) == 0;
    const int error = errno;
    const bool linked = ready && link(temporary.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    unlink(temporary.c_str());
    if (!ready)
        throw IpcError(error, "cannot make the event");
    if (!linked && linkError != EEXIST)
        throw IpcError(linkError, "cannot make the event");
    if (linked)
        fd = std::move(made);
    return linked;
}

} // namespace

std::unique_ptr<SharedEvent> SharedEvent::open(const std::string &name, bool create) {
    const std::string path = eventPath(name);
    for (;;) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.valid()) {
            if (errno != ENOENT)
                throw IpcError(errno, "cannot open the event");
            if (!create)
                return nullptr;
            if (!makeEvent(path, fd))
                continue; // another program made it meanwhile: open theirs
            void *word = mapWord(fd.get());
            return std::unique_ptr<SharedEvent>(new SharedEvent(std::move(fd), path, word));
        }
        if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            // Nobody holds it: a crashed program's, or one whose last holder is just removing it.
            if (sameFile(fd.get(), path))
                unlink(path.c_str());
            continue;
        }
        if (flock(fd.get(), LOCK_SH) != 0)
            throw IpcError(errno, "cannot lock the event");
        // The last holder may have removed the file between our open and our lock.
        if (!sameFile(fd.get(), path))
            continue;
        struct stat st {};
        if (fstat(fd.get(), &st) != 0 || st.st_size != static_cast<off_t>(wordSize))
            throw IpcError(EINVAL, "the event file is damaged");
        void *word = mapWord(fd.get());
        return std::unique_ptr<SharedEvent>(new SharedEvent(std::move(fd), path, word));
    }
}

SharedEvent::SharedEvent(UniqueFd fd, std::string path, void *word)
    : fd_(std::move(fd)), path_(std::move(path)), word_(static_cast<uint32_t *>(word)) {}

SharedEvent::~SharedEvent() {
    munmap(word_, wordSize);
    // The last holder takes the name with it, so a later open-only fails again.
    if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0 && sameFile(fd_.get(), path_))
        unlink(path_.c_str());
}

bool SharedEvent::wait(std::chrono::milliseconds timeout) {
    std::atomic_ref<uint32_t> word(*word_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        uint32_t signalled = 1;
        if (word.compare_exchange_strong(signalled, 0))
            return true;
        timespec left{};
        if (timeout.count() >= 0) {
            const auto remaining = deadline - std::chrono::steady_clock::now();
            if (remaining <= std::chrono::steady_clock::duration::zero())
                return false;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
            left.tv_sec = static_cast<time_t>(ns / 1000000000);
            left.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        // Sleeps only while the word is still 0; a set in between makes the call return at once.
        futex(word_, FUTEX_WAIT, 0, timeout.count() >= 0 ? &left : nullptr);
    }
}

void SharedEvent::set() {
    std::atomic_ref<uint32_t> word(*word_);
    word.store(1);
    futex(word_, FUTEX_WAKE, 1, nullptr);
}

} // namespace platform
