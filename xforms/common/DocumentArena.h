// The memory of one data document: everything Xerces-C allocates for the document through its
// memory manager (the document's node heap, the table of its nodes' user data, string pools)
// comes from this arena, and what is still allocated when the arena goes is freed with it in a
// few large blocks. The engine hangs a wrapper on every node of its data as user data, so a page of
// many items has a table entry per node; the DOM frees those entries one by one in the order of
// its hash buckets, unrelated to the order they were made in, so that on a large page nearly
// every one of those frees missed the caches. A document made by createDataDocument leaves its
// table to the arena when releaseUnheard releases it.
#pragma once

#include "xforms/common/BlockArena.h"

#include <cstddef>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/framework/MemoryManager.hpp>

namespace xforms {

class DocumentArena : public xercesc::MemoryManager {
public:
    DocumentArena() = default;
    DocumentArena(const DocumentArena &) = delete;
    DocumentArena &operator=(const DocumentArena &) = delete;

    xercesc::MemoryManager *getExceptionMemoryManager() override;
    // Each block carries its size before it, as the DOM frees blocks without saying theirs.
    void *allocate(XMLSize_t size) override;
    void deallocate(void *block) override;

    // Bytes taken from the C library and not yet given back.
    size_t reservedBytes() const { return blocks_.reservedBytes(); }

private:
    struct alignas(16) Head {
        size_t bytes;
    };

    BlockArena blocks_;
};

// A new empty document (implementation->createDocument()) whose memory is an arena of its own,
// which releaseUnheard frees with it.
xercesc::DOMDocument *createDataDocument(xercesc::DOMImplementation *implementation);

// The arena of a document made by createDataDocument, or null.
DocumentArena *arenaOf(const xercesc::DOMDocument *document);

} // namespace xforms
