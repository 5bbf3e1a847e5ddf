// Size classes of 16 bytes with a free list each. The sanitizer build keeps what the C library's
// blocks would give it: a chunk is marked unusable until a block is cut from it, each block is
// followed by a guard of 16 bytes that stays unusable, and a freed block is unusable until it is
// handed out again, so that a read past a block's end or of a freed block is reported.
#include "xforms/common/BlockArena.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TVX_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define TVX_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define TVX_POISON(address, size) ((void)(address), (void)(size))
#define TVX_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace xforms {

namespace {
constexpr size_t LARGEST_CHUNK = 256 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t GUARD = 16;
#else
constexpr size_t GUARD = 0;
#endif
} // namespace

BlockArena::~BlockArena() {
    for (LargeHead *large = large_; large;) {
        LargeHead *next = large->next;
        std::free(large);
        large = next;
    }
    for (const auto &[chunk, bytes] : chunks_) {
        TVX_UNPOISON(chunk, bytes);
        std::free(chunk);
    }
}

void *BlockArena::allocate(size_t size) {
    if (size > SMALL_LIMIT)
        return allocateLarge(size);
    const size_t sizeClass = classOf(size);
    FreeBlock *block = free_[sizeClass];
    if (!block)
        return cut(sizeClass * GRAIN);
    TVX_UNPOISON(block, sizeClass * GRAIN);
    free_[sizeClass] = block->next;
    return block;
}

void BlockArena::deallocate(void *block, size_t size) {
    if (!block)
        return;
    if (size > SMALL_LIMIT) {
        deallocateLarge(block);
        return;
    }
    const size_t sizeClass = classOf(size);
    auto *freed = static_cast<FreeBlock *>(block);
    freed->next = free_[sizeClass];
    free_[sizeClass] = freed;
    TVX_POISON(block, sizeClass * GRAIN);
}

void *BlockArena::allocateLarge(size_t size) {
    if (size > SIZE_MAX - sizeof(LargeHead))
        throw std::bad_alloc();
    auto *large = static_cast<LargeHead *>(std::malloc(sizeof(LargeHead) + size));
    if (!large)
        throw std::bad_alloc();
    large->previous = nullptr;
    large->next = large_;
    large->bytes = size;
    if (large_)
        large_->previous = large;
    large_ = large;
    reserved_ += sizeof(LargeHead) + size;
    return large + 1;
}

void BlockArena::deallocateLarge(void *block) {
    LargeHead *large = static_cast<LargeHead *>(block) - 1;
    (large->previous ? large->previous->next : large_) = large->next;
    if (large->next)
        large->next->previous = large->previous;
    reserved_ -= sizeof(LargeHead) + large->bytes;
    std::free(large);
}

void *BlockArena::cut(size_t bytes) {
    if (left_ < bytes + GUARD) {
        // What is left of the chunk is smaller than the largest small block; it stays unused.
        void *chunk = std::malloc(chunkSize_);
        if (!chunk)
            throw std::bad_alloc();
        chunks_.emplace_back(chunk, chunkSize_);
        TVX_POISON(chunk, chunkSize_);
        reserved_ += chunkSize_;
        next_ = static_cast<char *>(chunk);
        left_ = chunkSize_;
        chunkSize_ = std::min(chunkSize_ * 2, LARGEST_CHUNK);
    }
    void *block = next_;
    TVX_UNPOISON(block, bytes);
    next_ += bytes + GUARD;
    left_ -= bytes + GUARD;
    return block;
}

} // namespace xforms
