// Memory for many small records that mostly go together: blocks of up to 256 bytes are cut from
// chunks that double up to 256 KB, a freed block waits on a list of its size for the next block of
// that size, and larger blocks come from the C library, listed so that the arena can free them too.
// Whatever is still allocated when the arena goes is freed with it, in a few large blocks: the
// records of a closing page are not each given back to the C library, whose frees of many small
// blocks made in a different order than they go touched memory all over the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace xforms {

class BlockArena {
public:
    BlockArena() = default;
    ~BlockArena();
    BlockArena(const BlockArena &) = delete;
    BlockArena &operator=(const BlockArena &) = delete;

    // A block of size bytes, aligned to 16. Throws std::bad_alloc when memory is short.
    void *allocate(size_t size);
    // Gives back a block of this arena, with the size it was allocated with.
    void deallocate(void *block, size_t size);

    // Bytes taken from the C library and not yet given back.
    size_t reservedBytes() const { return reserved_; }

    // The largest block cut from the arena's chunks.
    static constexpr size_t SMALL_LIMIT = 256;

private:
    struct FreeBlock {
        FreeBlock *next;
    };
    // Before a large block: its neighbours in the list of large blocks.
    struct alignas(16) LargeHead {
        LargeHead *previous;
        LargeHead *next;
        size_t bytes;
    };
    static constexpr size_t GRAIN = 16;
    static constexpr size_t CLASSES = SMALL_LIMIT / GRAIN;
    static size_t classOf(size_t size) { return size <= GRAIN ? 1 : (size + GRAIN - 1) / GRAIN; }

    void *allocateLarge(size_t size);
    void deallocateLarge(void *block);
    void *cut(size_t bytes);

    FreeBlock *free_[CLASSES + 1] = {};
    // Each with its size.
    std::vector<std::pair<void *, size_t>> chunks_;
    char *next_ = nullptr;
    size_t left_ = 0;
    size_t chunkSize_ = 4096;
    LargeHead *large_ = nullptr;
    size_t reserved_ = 0;
};

} // namespace xforms
