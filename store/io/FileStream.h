// A stream over one file of the local file system, named by its path. Text files of the store,
// the log and cached documents are all FileStreams.
#pragma once

#include "store/io/Stream.h"

#include <string>

namespace store {

class FileStream : public Stream {
public:
    // Append: every write goes to the end of the file, whatever the position, so that several
    // processes can add to one file without overwriting each other (the shared log). ReadOnly
    // opens an existing file for reading only, so a missing file fails instead of being created
    // and read-only media can be read.
    enum class Mode { ReadWrite, Append, ReadOnly };

    FileStream() = default;
    explicit FileStream(Mode mode) : mode_(mode) {}
    ~FileStream() override;
    FileStream(const FileStream &) = delete;
    FileStream &operator=(const FileStream &) = delete;

    // Opens for reading and writing, creating a missing file and never truncating (ReadOnly: only
    // an existing file, for reading); position 0. Returns the descriptor.
    int32_t open() override;
    // Opens an existing file as open() does, never creating it: false when there is no such file.
    virtual bool openExisting();
    bool isOpen() override { return descriptor_ >= 0; }
    // The open file's descriptor (-1 when closed), for copying it in the kernel; reading from it
    // moves the stream's position as read() does.
    int descriptor() const { return descriptor_; }
    int32_t close() override;
    // Deletes the file by name; callers close first.
    int32_t remove() override;
    bool exists() override;
    // The open file's size; a closed stream's is that of the file its name names now.
    uint32_t size() override;
    uint32_t rewind() override;
    uint32_t seekToEnd() override;
    uint32_t skip(int32_t offset) override;
    uint32_t position() override;
    uint32_t read(void *buffer, uint32_t &count) override;
    uint32_t write(const void *data, uint32_t &count) override;
    // Reopens the existing file with truncation; position 0.
    int32_t truncate() override;

    // Flushes the file's data to the disk; nothing when closed.
    virtual void commit();
    // Sets the path; does not reopen.
    virtual void setName(const std::u16string &name) { name_ = name; }
    virtual std::u16string getName() { return name_; }

private:
    int openWith(int flags);
    uint32_t seek(long offset, int whence);
    void requireOpen() const;

    int descriptor_ = -1;
    std::u16string name_;
    Mode mode_ = Mode::ReadWrite;
};

} // namespace store
