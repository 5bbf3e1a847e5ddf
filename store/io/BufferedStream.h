// A stream in memory: generated pages and rendered HTML are written into it and read back, or its
// buffer is handed over whole. It grows with every write and never touches the file system.
#pragma once

#include "store/io/Stream.h"

namespace store {

class BufferedStream : public Stream {
public:
    static constexpr uint32_t initialCapacity = 2048;
    static constexpr uint32_t growthStep = 1024;

    // Open, empty, with a buffer of initialCapacity bytes.
    BufferedStream();
    ~BufferedStream() override;
    BufferedStream(const BufferedStream &) = delete;
    BufferedStream &operator=(const BufferedStream &) = delete;

    // Reopening a closed stream goes back to the start, so that data written before a close
    // (by a serialiser that closes its target) can be read from the beginning.
    int32_t open() override;
    bool isOpen() override { return opened_; }
    int32_t close() override;
    // Frees the data and starts again with a fresh buffer of initialCapacity bytes.
    int32_t remove() override;
    bool exists() override { return true; }
    uint32_t size() override;
    uint32_t rewind() override;
    // The position after the last byte, where the next write appends.
    uint32_t seekToEnd() override;
    // Moves by offset, wrapping around the data instead of stopping at either end.
    uint32_t skip(int32_t offset) override;
    uint32_t position() override;
    uint32_t read(void *buffer, uint32_t &count) override;
    // Writes at the position; whatever followed the written bytes is dropped.
    uint32_t write(const void *data, uint32_t &count) override;
    // Empties the data, keeping the capacity.
    int32_t truncate() override;

    // The data at the current position.
    unsigned char *getData();
    // Hands the buffer to the caller, who frees it with free(); the stream is then empty.
    unsigned char *detachBuffer();
    // Exchanges the data, position and state of the two streams, without copying.
    void swap(BufferedStream &other) noexcept;
    // Bytes allocated.
    uint32_t capacity() const { return capacity_; }

private:
    void requireOpen() const;
    void allocate(uint32_t capacity);

    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    uint32_t position_ = 0;
    bool opened_ = true;
    unsigned char *buffer_ = nullptr;
};

} // namespace store
