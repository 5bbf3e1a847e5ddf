// The memory of one data document: everything Xerces-C allocates for the document through its
// memory manager (the document's node heap, the table of its nodes' user data, string pools)
// comes from this arena, and what is still allocated when the arena goes is freed with it in a
// few large blocks. The engine hangs a wrapper on every node of its data as user data, so a page of
// many items has a table entry per node; the DOM frees those entries one by one in the order of
// its hash buckets, unrelated to the order they were made in, so that on a large page nearly
// every one of those frees missed the caches. A document made by createDataDocument leaves its
// table to the arena when releaseUnheard releases it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/framework/MemoryManager.hpp>

namespace xforms {

class DocumentArena : public xercesc::MemoryManager {
public:
    DocumentArena() = default;
    ~DocumentArena() override;
    DocumentArena(const DocumentArena &) = delete;
    DocumentArena &operator=(const DocumentArena &) = delete;

    xercesc::MemoryManager *getExceptionMemoryManager() override;
    // Small blocks come from chunks of the arena, a freed one kept for the next block of its size;
    // large ones from the C library, each freed when the document frees it or with the arena.
    void *allocate(XMLSize_t size) override;
    void deallocate(void *block) override;

    // Bytes taken from the C library and not yet given back.
    size_t reservedBytes() const { return reserved_; }

    // The largest block served from the arena's chunks; larger ones go to the C library.
    static constexpr size_t SMALL_LIMIT = 256;

private:
    // Before every block: its size class (0 for a large block) and, while a small block is free,
    // the next free block of its class.
    struct alignas(16) Head {
        Head *nextFree;
        uint32_t sizeClass;
    };
    // Before the head of a large block: its neighbours in the list of large blocks.
    struct alignas(16) LargeHead {
        LargeHead *previous;
        LargeHead *next;
        size_t bytes;
    };
    static constexpr size_t GRAIN = 16;
    static constexpr size_t CLASSES = SMALL_LIMIT / GRAIN;

    void *allocateLarge(size_t size);
    Head *newChunkBlock(size_t bytes);

    Head *free_[CLASSES + 1] = {};
    // Each with its size.
    std::vector<std::pair<void *, size_t>> chunks_;
    char *next_ = nullptr;
    size_t left_ = 0;
    size_t chunkSize_ = 4096;
    LargeHead *large_ = nullptr;
    size_t reserved_ = 0;
};

// A new empty document (implementation->createDocument()) whose memory is an arena of its own,
// which releaseUnheard frees with it.
xercesc::DOMDocument *createDataDocument(xercesc::DOMImplementation *implementation);

// The arena of a document made by createDataDocument, or null.
DocumentArena *arenaOf(const xercesc::DOMDocument *document);

} // namespace xforms
