// The blocks of the DOM, each after a head that keeps its size.
#include "xforms/common/DocumentArena.h"

#include <cstdint>
#include <memory>
#include <new>
#include <typeinfo>

#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

namespace xforms {

// Lets Xerces-C free blocks without giving their size: allocate stores it in a Head before the
// block and deallocate steps back to read it. createDataDocument gives a document its own arena,
// and arenaOf finds it again. Exceptions use the library's global manager, so their memory does
// not depend on an arena's life.
xercesc::MemoryManager *DocumentArena::getExceptionMemoryManager() {
    return xercesc::XMLPlatformUtils::fgMemoryManager;
}

void *DocumentArena::allocate(XMLSize_t size) {
    // Without this check the sum could wrap round to a tiny block.
    if (size > SIZE_MAX - sizeof(Head))
        throw xercesc::OutOfMemoryException();
    const size_t bytes = sizeof(Head) + size;
    Head *head = nullptr;
    try {
        head = static_cast<Head *>(blocks_.allocate(bytes));
    } catch (const std::bad_alloc &) {
        throw xercesc::OutOfMemoryException();
    }
    // The stored size includes the head, as blocks_ must get back the size it was asked for.
    head->bytes = bytes;
    return head + 1;
}

void DocumentArena::deallocate(void *block) {
    if (!block)
        return;
    Head *head = static_cast<Head *>(block) - 1;
    blocks_.deallocate(head, head->bytes);
}

xercesc::DOMDocument *createDataDocument(xercesc::DOMImplementation *implementation) {
    // Held here so that the arena is freed if createDocument throws.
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
