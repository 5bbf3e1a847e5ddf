// FileStream over POSIX descriptors: open/read/write/lseek/fsync/unlink, failures as FileStreamException.
#include "store/io/FileStream.h"

#include "platform/ReadOnlyThread.h"
#include "platform/Text.h"
#include "store/base/Exception.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

[[noreturn]] void fail(int32_t code) {
    static const char16_t *const texts[] = {
        u"File name is not initialized",
        u"File descriptor is not valid",
        u"File is not opened",
        u"Failed to open a file",
        u"File does not exist",
        u"Failed to read",
        u"Failed to write",
        u"File cannot be removed",
    };
    throw FileStreamException(code, texts[code]);
}

// Repeats a system call that a signal interrupted before it did anything.
template <class Call> auto restarting(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

FileStream::~FileStream() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

int FileStream::openWith(int flags) {
    if (mode_ == Mode::Append)
        flags |= O_APPEND;
    int access = O_RDWR;
    if (mode_ == Mode::ReadOnly) {
        access = O_RDONLY;
        flags &= ~(O_CREAT | O_TRUNC);
    }
    const std::string path = platform::toUtf8(name_);
    // Work done ahead of time opens only files that are there, and empties none; what it reads it
    // notes, so that the work is used only while the file is the one it read. What it logs (the
    // files only ever added to) it logs as any work does.
    const bool readOnly = platform::ReadOnlyThread::current() && mode_ != Mode::Append;
    if (readOnly) {
        if (flags & O_TRUNC) {
            platform::ReadOnlyThread::refuses("emptying the file " + path);
            errno = EROFS;
            return -1;
        }
        flags &= ~O_CREAT;
    }
    const int descriptor = restarting([&] { return ::open(path.c_str(), access | O_CLOEXEC | flags, 0644); });
    if (descriptor >= 0 && readOnly)
        platform::ReadOnlyThread::noteFileRead(path, descriptor);
    else if (readOnly && errno == ENOENT && mode_ != Mode::ReadOnly)
        platform::ReadOnlyThread::refuses("a new file " + path);
    return descriptor;
}

int32_t FileStream::open() {
    if (descriptor_ >= 0)
        return descriptor_;
    if (name_.empty())
        fail(FileStreamException::NO_NAME);
    descriptor_ = openWith(O_CREAT);
    if (descriptor_ < 0)
        fail(FileStreamException::OPEN_FAILED);
    return descriptor_;
}

bool FileStream::openExisting() {
    if (descriptor_ >= 0)
        return true;
    if (name_.empty())
        fail(FileStreamException::NO_NAME);
    descriptor_ = openWith(0);
    if (descriptor_ >= 0)
        return true;
    if (errno == ENOENT)
        return false;
    fail(FileStreamException::OPEN_FAILED);
}

int32_t FileStream::close() {
    if (descriptor_ < 0)
        return 0;
    // The descriptor is gone after close() even when it reports an error, so never retry it.
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    return result;
}

int32_t FileStream::remove() {
    if (platform::ReadOnlyThread::refuses("removing the file " + platform::toUtf8(name_)))
        fail(FileStreamException::REMOVE_FAILED);
    if (::unlink(platform::toUtf8(name_).c_str()) != 0)
        fail(errno == ENOENT ? FileStreamException::NO_FILE : FileStreamException::REMOVE_FAILED);
    return 0;
}

bool FileStream::exists() {
    struct stat st {};
    return !name_.empty() && ::stat(platform::toUtf8(name_).c_str(), &st) == 0;
}

uint32_t FileStream::size() {
    struct stat st {};
    // An open stream's size is that of the file it opened: another program may have put a new file
    // under the name since (and removed this one's), and the bytes read are still this file's.
    if (descriptor_ >= 0) {
        if (::fstat(descriptor_, &st) != 0)
            fail(FileStreamException::BAD_DESCRIPTOR);
        return static_cast<uint32_t>(st.st_size);
    }
    if (name_.empty() || ::stat(platform::toUtf8(name_).c_str(), &st) != 0)
        fail(FileStreamException::NO_FILE);
    return static_cast<uint32_t>(st.st_size);
}

void FileStream::requireOpen() const {
    if (descriptor_ < 0)
        fail(FileStreamException::NOT_OPEN);
}

uint32_t FileStream::seek(long offset, int whence) {
    requireOpen();
    const off_t at = ::lseek(descriptor_, offset, whence);
    if (at < 0)
        fail(FileStreamException::BAD_DESCRIPTOR);
    return static_cast<uint32_t>(at);
}

uint32_t FileStream::rewind() {
    return seek(0, SEEK_SET);
}

uint32_t FileStream::seekToEnd() {
    return seek(0, SEEK_END);
}

uint32_t FileStream::skip(int32_t offset) {
    return seek(offset, SEEK_CUR);
}

uint32_t FileStream::position() {
    return seek(0, SEEK_CUR);
}

uint32_t FileStream::read(void *buffer, uint32_t &count) {
    requireOpen();
    const ssize_t n = restarting([&] { return ::read(descriptor_, buffer, count); });
    if (n < 0)
        fail(FileStreamException::READ_FAILED);
    count = static_cast<uint32_t>(n);
    return count;
}

uint32_t FileStream::write(const void *data, uint32_t &count) {
    requireOpen();
    if (mode_ != Mode::Append &&
        platform::ReadOnlyThread::refuses("writing the file " + platform::toUtf8(name_)))
        fail(FileStreamException::WRITE_FAILED);
    const ssize_t n = restarting([&] { return ::write(descriptor_, data, count); });
    if (n < 0)
        fail(FileStreamException::WRITE_FAILED);
    count = static_cast<uint32_t>(n);
    return count;
}

int32_t FileStream::truncate() {
    requireOpen();
    // A stream opened for reading only never empties its file.
    if (mode_ == Mode::ReadOnly)
        fail(FileStreamException::OPEN_FAILED);
    close();
    // The file must still be there: truncating never creates it.
    descriptor_ = openWith(O_TRUNC);
    if (descriptor_ < 0)
        fail(FileStreamException::OPEN_FAILED);
    return descriptor_;
}

void FileStream::commit() {
    if (descriptor_ < 0)
        return;
    if (mode_ != Mode::Append &&
        platform::ReadOnlyThread::refuses("writing the file " + platform::toUtf8(name_)))
        fail(FileStreamException::WRITE_FAILED);
    // Data that did not reach the disk is a failed write, not a success.
    if (::fsync(descriptor_) != 0)
        fail(FileStreamException::WRITE_FAILED);
}

} // namespace store
