// Size classes of 16 bytes served from chunks that double up to 256 KB, a free list per class, and
// large blocks from the C library kept in a list so that the arena frees what the document left.
#include "xforms/common/DocumentArena.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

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
} // namespace

DocumentArena::~DocumentArena() {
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

xercesc::MemoryManager *DocumentArena::getExceptionMemoryManager() {
    return xercesc::XMLPlatformUtils::fgMemoryManager;
}

void *DocumentArena::allocate(XMLSize_t size) {
    if (size > SMALL_LIMIT)
        return allocateLarge(size);
    const size_t sizeClass = std::max<size_t>(1, (size + GRAIN - 1) / GRAIN);
    Head *head = free_[sizeClass];
    if (head) {
        TVX_UNPOISON(head, sizeof(Head) + sizeClass * GRAIN);
        free_[sizeClass] = head->nextFree;
    } else {
        head = newChunkBlock(sizeof(Head) + sizeClass * GRAIN);
    }
    head->nextFree = nullptr;
    head->sizeClass = static_cast<uint32_t>(sizeClass);
    return head + 1;
}

void DocumentArena::deallocate(void *block) {
    if (!block)
        return;
    Head *head = static_cast<Head *>(block) - 1;
    if (head->sizeClass == 0) {
        LargeHead *large = reinterpret_cast<LargeHead *>(head) - 1;
        (large->previous ? large->previous->next : large_) = large->next;
        if (large->next)
            large->next->previous = large->previous;
        reserved_ -= sizeof(LargeHead) + sizeof(Head) + large->bytes;
        std::free(large);
        return;
    }
    head->nextFree = free_[head->sizeClass];
    free_[head->sizeClass] = head;
    TVX_POISON(head, sizeof(Head) + head->sizeClass * GRAIN);
}

void *DocumentArena::allocateLarge(size_t size) {
    constexpr size_t heads = sizeof(LargeHead) + sizeof(Head);
    if (size > SIZE_MAX - heads)
        throw xercesc::OutOfMemoryException();
    auto *large = static_cast<LargeHead *>(std::malloc(heads + size));
    if (!large)
        throw xercesc::OutOfMemoryException();
    large->previous = nullptr;
    large->next = large_;
    large->bytes = size;
    if (large_)
        large_->previous = large;
    large_ = large;
    reserved_ += heads + size;
    auto *head = reinterpret_cast<Head *>(large + 1);
    head->nextFree = nullptr;
    head->sizeClass = 0;
    return head + 1;
}

DocumentArena::Head *DocumentArena::newChunkBlock(size_t bytes) {
    if (left_ < bytes) {
        void *chunk = std::malloc(chunkSize_);
        if (!chunk)
            throw xercesc::OutOfMemoryException();
        chunks_.emplace_back(chunk, chunkSize_);
        reserved_ += chunkSize_;
        next_ = static_cast<char *>(chunk);
        left_ = chunkSize_;
        chunkSize_ = std::min(chunkSize_ * 2, LARGEST_CHUNK);
    }
    auto *head = reinterpret_cast<Head *>(next_);
    next_ += bytes;
    left_ -= bytes;
    return head;
}

xercesc::DOMDocument *createDataDocument(xercesc::DOMImplementation *implementation) {
    auto arena = std::make_unique<DocumentArena>();
    xercesc::DOMDocument *document = implementation->createDocument(arena.get());
    // The document's class frees it into the arena; releaseUnheard deletes the arena after it.
    arena.release();
    return document;
}

DocumentArena *arenaOf(const xercesc::DOMDocument *document) {
    using namespace xercesc;
    if (!document || &typeid(*document) != &typeid(DOMDocumentImpl))
        return nullptr;
    MemoryManager *manager = static_cast<const DOMDocumentImpl *>(document)->getMemoryManager();
    return manager && &typeid(*manager) == &typeid(DocumentArena) ? static_cast<DocumentArena *>(manager)
                                                                  : nullptr;
}

} // namespace xforms
