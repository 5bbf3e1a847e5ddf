// BufferedStream: a malloc'ed block that grows in steps of 1,024 bytes, so that detachBuffer can
// hand it to callers that release it with free().
#include "store/io/BufferedStream.h"

#include "store/base/Exception.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace store {

namespace {

// Keeps the data in one heap block with a single position shared by reading and writing, so data
// just written is read back only after a rewind. Between calls position_ <= size_ <= capacity_
// holds, and the copying in read and write relies on it. A null buffer_ goes with zero size and
// capacity; it follows detachBuffer or a failed allocation, and the next write allocates afresh.
// Closing only bars access and keeps the data.
const char16_t *const outOfMemory = u"buffer out of memory";
const char16_t *const noBuffer = u"error no buffer";

} // namespace

BufferedStream::BufferedStream() {
    allocate(initialCapacity);
}

BufferedStream::~BufferedStream() {
    std::free(buffer_);
}

// Replaces the buffer with an empty one of the given size; the old one is already freed.
void BufferedStream::allocate(uint32_t capacity) {
    buffer_ = static_cast<unsigned char *>(std::malloc(capacity));
    size_ = 0;
    position_ = 0;
    // The capacity must drop to 0 along with the null buffer, so that a later write does not take
    // the old capacity for usable memory.
    if (!buffer_) {
        capacity_ = 0;
        throw BufferedStreamException(BufferedStreamException::NO_BUFFER, outOfMemory);
    }
    capacity_ = capacity;
}

void BufferedStream::requireOpen() const {
    if (!opened_)
        throw BufferedStreamException(BufferedStreamException::CLOSED, u"error operating on closed stream");
}

int32_t BufferedStream::open() {
    // Opening a stream that is already open leaves its position alone; only a reopening goes back
    // to the start.
    if (!opened_) {
        opened_ = true;
        position_ = 0;
    }
    return 0;
}

int32_t BufferedStream::close() {
    opened_ = false;
    return 0;
}

int32_t BufferedStream::remove() {
    requireOpen();
    std::free(buffer_);
    buffer_ = nullptr;
    allocate(initialCapacity);
    return 0;
}

uint32_t BufferedStream::size() {
    requireOpen();
    return size_;
}

uint32_t BufferedStream::rewind() {
    requireOpen();
    position_ = 0;
    return position_;
}

uint32_t BufferedStream::seekToEnd() {
    requireOpen();
    position_ = size_;
    return position_;
}

uint32_t BufferedStream::skip(int32_t offset) {
    requireOpen();
    if (size_ == 0)
        throw BufferedStreamException(BufferedStreamException::EMPTY_SEEK, u"error seeking empty buffer");
    // In 64 bits: |INT32_MIN| and size + 1 both overflow 32.
    const uint64_t span = uint64_t{size_} + 1;
    const uint64_t magnitude = offset < 0 ? uint64_t(-int64_t{offset}) : uint64_t(offset);
    // The step is at most size_, so a single correction by size_ below is enough to bring the
    // position back into 0..size_.
    const uint64_t step = magnitude % span;
    int64_t at = position_;
    if (offset >= 0) {
        at += static_cast<int64_t>(step);
        if (at > size_)
            at -= size_;
    } else {
        at -= static_cast<int64_t>(step);
        if (at < 0)
            at += size_;
    }
    position_ = static_cast<uint32_t>(at);
    return position_;
}

uint32_t BufferedStream::position() {
    requireOpen();
    return position_;
}

// count is the wanted length on entry and the length copied on return. At the end of the data it
// becomes 0, which is not an error. An empty stream answers before buffer is looked at, so a null
// buffer is refused only when there is something to copy.
uint32_t BufferedStream::read(void *buffer, uint32_t &count) {
    requireOpen();
    if (size_ == 0) {
        count = 0;
        return 0;
    }
    if (count == 0)
        return 0;
    if (!buffer)
        throw BufferedStreamException(BufferedStreamException::NO_BUFFER, noBuffer);
    const uint32_t available = size_ - position_;
    if (count > available)
        count = available;
    std::memcpy(buffer, buffer_ + position_, count);
    position_ += count;
    return count;
}

uint32_t BufferedStream::write(const void *data, uint32_t &count) {
    requireOpen();
    if (!data || count == 0) {
        count = 0;
        return 0;
    }
    // The block is missing after detachBuffer or a failed allocation.
    if (!buffer_)
        allocate(initialCapacity);
    // Added in 64 bits, since position and count together can exceed 32.
    const uint64_t end = uint64_t{position_} + count;
    // From a capacity of 2,048, an end of 2,049 grows to 3,072, and an end of 3,072 grows to
    // 4,096, because an exact fit still adds a step.
    if (end > capacity_) {
        // Whole steps added to the capacity until it is greater than the end of the write.
        const uint64_t grown = capacity_ + ((end - capacity_) / growthStep + 1) * growthStep;
        if (grown > UINT32_MAX)
            throw BufferedStreamException(BufferedStreamException::GROW_FAILED, outOfMemory);
        // The result goes into its own variable because a failed realloc leaves the old block
        // allocated; buffer_ still owns it and the data is unchanged.
        auto *bigger = static_cast<unsigned char *>(std::realloc(buffer_, grown));
        if (!bigger)
            throw BufferedStreamException(BufferedStreamException::GROW_FAILED, outOfMemory);
        buffer_ = bigger;
        capacity_ = static_cast<uint32_t>(grown);
    }
    std::memcpy(buffer_ + position_, data, count);
    position_ = static_cast<uint32_t>(end);
    // The data ends where this write ended, even if it began in the middle: 10 bytes written at
    // position 0 of a 100-byte stream leave a size of 10.
    size_ = position_;
    return count;
}

int32_t BufferedStream::truncate() {
    requireOpen();
    // After detachBuffer the capacity is 0, so the initial size is used instead.
    const uint32_t keep = capacity_ ? capacity_ : initialCapacity;
    std::free(buffer_);
    buffer_ = nullptr;
    allocate(keep);
    return 0;
}

// After a write the position is at the end, so callers wanting the whole data rewind first. The
// pointer is good only until the block is replaced, as by a growing write, remove or truncate.
unsigned char *BufferedStream::getData() {
    requireOpen();
    if (!buffer_)
        throw BufferedStreamException(BufferedStreamException::NO_BUFFER, noBuffer);
    return buffer_ + position_;
}

void BufferedStream::swap(BufferedStream &other) noexcept {
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(position_, other.position_);
    std::swap(opened_, other.opened_);
    std::swap(buffer_, other.buffer_);
}

// Works on a closed stream too. Callers who need the length must ask size() first, since it is
// reset here; a second call in a row returns null.
unsigned char *BufferedStream::detachBuffer() {
    unsigned char *taken = buffer_;
    buffer_ = nullptr;
    size_ = 0;
    position_ = 0;
    capacity_ = 0;
    return taken;
}

} // namespace store
