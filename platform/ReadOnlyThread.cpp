// The read-only scope of a thread: refusals, the files read with their identity, the clock, and
// the registry's change mark taken when the scope began.
#include "platform/ReadOnlyThread.h"

#include "platform/WinReg.h"

#include <sys/stat.h>

namespace platform {

namespace {

thread_local ReadOnlyThread *scope = nullptr;

} // namespace

ReadOnlyThread::ReadOnlyThread() {
    // The mark is taken before the thread refuses anything: reading it writes nothing. A registry
    // that cannot be read leaves the work unusable (nothing would tell whether it changed).
    registryMarked_ = regChangeMark(registryMark_) == ERROR_SUCCESS;
    if (scope)
        refuse("a read-only scope inside another one");
    else
        scope = this;
}

ReadOnlyThread::~ReadOnlyThread() {
    end();
}

void ReadOnlyThread::end() {
    if (scope == this)
        scope = nullptr;
}

ReadOnlyThread *ReadOnlyThread::current() {
    return scope;
}

void ReadOnlyThread::refuse(const std::string &what, bool always) {
    if (refusal_.empty())
        refusal_ = what.empty() ? "a step that changes something" : what;
    always_ = always_ || always;
}

bool ReadOnlyThread::refuses(const std::string &what, bool always) {
    if (!scope)
        return false;
    scope->refuse(what, always);
    return true;
}

void ReadOnlyThread::noteFileRead(const std::string &path, int descriptor) {
    if (!scope)
        return;
    struct stat st {};
    if (fstat(descriptor, &st) != 0) {
        scope->refuse("a file whose state cannot be read: " + path);
        return;
    }
    scope->files_.push_back({path, static_cast<std::uint64_t>(st.st_dev),
                             static_cast<std::uint64_t>(st.st_ino), static_cast<std::int64_t>(st.st_size),
                             static_cast<std::int64_t>(st.st_mtim.tv_sec),
                             static_cast<std::int64_t>(st.st_mtim.tv_nsec)});
}

void ReadOnlyThread::noteClockRead() {
    if (scope)
        scope->readClock_ = true;
}

void ReadOnlyThread::noteCheck(std::function<bool()> stillHolds) {
    if (scope)
        scope->checks_.push_back(std::move(stillHolds));
}

bool ReadOnlyThread::unchanged() const {
    if (refused() || readClock_ || !registryMarked_)
        return false;
    std::array<std::int64_t, 3> now{};
    if (regChangeMark(now) != ERROR_SUCCESS || now != registryMark_)
        return false;
    for (const FileRead &file : files_) {
        struct stat st {};
        if (stat(file.path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != file.device ||
            static_cast<std::uint64_t>(st.st_ino) != file.inode || st.st_size != file.size ||
            st.st_mtim.tv_sec != file.modifiedSeconds || st.st_mtim.tv_nsec != file.modifiedNanoseconds)
            return false;
    }
    for (const auto &check : checks_)
        if (!check())
            return false;
    return true;
}

} // namespace platform
