// Codec buffers and element trees: allocation, children, copies, types and lengths.
#include "ssl/certs/asn1.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Counts owned buffers not yet freed; element nodes are not included. Relaxed order is enough
// because no other data is published through the counter.
std::atomic<long> outstandingBlocks{0};

} // namespace

// Overwrites the buffer without freeing what it held, so pass an empty one.
int AllocateBuffer(ASNBuffer *buffer, std::uint32_t size) {
    if (!buffer)
        return ASN_ERR_ARGUMENT;
    // A size of 0 still gets one byte, so data is non-null and empty contents differ from none.
    // The parentheses zero the block, which the INTEGER and BIT STRING writers use for their
    // leading 00.
    buffer->data = new (std::nothrow) unsigned char[size ? size : 1]();
    if (!buffer->data) {
        ZeroBuffer(buffer);
        return ASN_ERR_MEMORY;
    }
    outstandingBlocks.fetch_add(1, std::memory_order_relaxed);
    buffer->length = size;
    buffer->owned = 1;
    return 0;
}

// Borrowed bytes are merely forgotten. The fields are zeroed in both cases, so a second call does
// nothing.
void FreeBuffer(ASNBuffer *buffer) {
    if (!buffer)
        return;
    if (buffer->owned) {
        delete[] buffer->data;
        outstandingBlocks.fetch_sub(1, std::memory_order_relaxed);
    }
    ZeroBuffer(buffer);
}

long ASNOutstandingBlocks() {
    return outstandingBlocks.load(std::memory_order_relaxed);
}

// Drops the pointer without freeing it. This is also how a buffer is given away once another
// holder has copied its fields.
void ZeroBuffer(ASNBuffer *buffer) {
    if (buffer)
        *buffer = ASNBuffer{0, nullptr, 0};
}

int ASNAllocateElement(ASNElement **element) {
    if (!element)
        return ASN_ERR_ARGUMENT;
    *element = new (std::nothrow) ASNElement{};
    return *element ? 0 : ASN_ERR_MEMORY;
}

// Frees the subtree but does not unlink the element from a parent or sibling; the caller must do
// that first.
void ASNFreeElement(ASNElement *element) {
    if (!element)
        return;
    ASNElement *child = element->firstChild;
    while (child) {
        // The link is read before the child holding it is deleted.
        ASNElement *next = child->nextSibling;
        ASNFreeElement(child);
        child = next;
    }
    FreeBuffer(&element->contents);
    FreeBuffer(&element->encoding);
    delete element;
}

// Adds n empty children to an element with neither children nor contents. If memory runs out
// midway, those already added stay attached and go with the parent.
int ASNAllocateContents(ASNElement *element, int n) {
    if (!element || n < 0 || element->firstChild || element->contents.data)
        return ASN_ERR_ARGUMENT;
    for (int i = 0; i < n; ++i) {
        ASNElement *child = nullptr;
        int status = ASNAllocateElement(&child);
        if (status)
            return status;
        ASNAddElement(element, child);
    }
    return 0;
}

// The type is set after the children exist, so a failed call leaves the old tag in place. An
// earlier context tag is replaced.
static int allocateConstructed(ASNElement *element, int n, std::uint32_t type) {
    int status = ASNAllocateContents(element, n);
    if (status)
        return status;
    element->tagNumber = type;
    element->tagClass = ASN_UNIVERSAL;
    element->tagged = 0;
    return 0;
}

int ASNAllocateSequence(ASNElement *element, int n) {
    return allocateConstructed(element, n, ASN_SEQUENCE);
}
int ASNAllocateSet(ASNElement *element, int n) {
    return allocateConstructed(element, n, ASN_SET);
}

// Appends the child and passes it to the parent, whose release will free it. The child's own
// sibling link is cleared, so it must not be in another list.
int ASNAddElement(ASNElement *parent, ASNElement *child) {
    if (!parent || !child)
        return ASN_ERR_ARGUMENT;
    child->nextSibling = nullptr;
    // Walking the links rather than the nodes lets an empty parent work without a special case.
    ASNElement **slot = &parent->firstChild;
    while (*slot)
        slot = &(*slot)->nextSibling;
    *slot = child;
    return 0;
}

// Indexes start at 1. A null element or an index past the end gives null, so lookups can be
// chained and checked once.
ASNElement *ASNAccessElement(const ASNElement *element, int index) {
    if (!element || index < 1)
        return nullptr;
    ASNElement *child = element->firstChild;
    for (int i = 1; child && i < index; ++i)
        child = child->nextSibling;
    return child;
}

int ASNCountContents(const ASNElement *element) {
    int count = 0;
    for (const ASNElement *child = element ? element->firstChild : nullptr; child; child = child->nextSibling)
        ++count;
    return count;
}

// Copies the subtree into owned buffers, even where the source borrows its bytes. The encoding
// buffer and sibling link are not carried over, and copy stays null on failure.
int ASNCopyElement(const ASNElement *source, ASNElement **copy) {
    if (!source || !copy)
        return ASN_ERR_ARGUMENT;
    *copy = nullptr;
    ASNElement *out = nullptr;
    int status = ASNAllocateElement(&out);
    if (status)
        return status;
    out->tagNumber = source->tagNumber;
    out->tagClass = source->tagClass;
    out->tagged = source->tagged;
    out->underlyingType = source->underlyingType;
    out->contentsLength = source->contentsLength;
    // Tests the pointer, not the length, so empty contents stay distinct from absent ones.
    if (source->contents.data) {
        status = AllocateBuffer(&out->contents, source->contents.length);
        if (!status && source->contents.length)
            std::memcpy(out->contents.data, source->contents.data, source->contents.length);
    }
    for (const ASNElement *child = source->firstChild; child && !status; child = child->nextSibling) {
        ASNElement *childCopy = nullptr;
        status = ASNCopyElement(child, &childCopy);
        if (!status)
            ASNAddElement(out, childCopy);
    }
    if (status) {
        ASNFreeElement(out);
        return status;
    }
    *copy = out;
    return 0;
}

// A tagged element keeps its context tag in tagNumber, so its actual type must come from
// underlyingType.
std::uint32_t ASNRealType(const ASNElement *element) {
    if (!element)
        return 0;
    return element->tagged ? element->underlyingType : element->tagNumber;
}

bool IsConstructedType(std::uint32_t type) {
    return type == ASN_SEQUENCE || type == ASN_SET;
}

// Sums the contents of the leaves; tag and length bytes are not counted.
std::uint32_t ASNTotalLength(const ASNElement *element) {
    if (!element)
        return 0;
    if (!element->firstChild)
        return element->contents.length;
    std::uint32_t total = 0;
    for (const ASNElement *child = element->firstChild; child; child = child->nextSibling)
        total += ASNTotalLength(child);
    return total;
}

// Reads the leaves as one run of bytes. With children of 3 and 2 bytes, index 4 becomes index 1 of
// the second. Out of range also gives 0, so compare with ASNTotalLength first.
unsigned char ASNAccessConstructedOctet(const ASNElement *element, std::uint32_t index) {
    if (!element)
        return 0;
    if (!element->firstChild)
        return index < element->contents.length ? element->contents.data[index] : 0;
    for (const ASNElement *child = element->firstChild; child; child = child->nextSibling) {
        std::uint32_t length = ASNTotalLength(child);
        if (index < length)
            return ASNAccessConstructedOctet(child, index);
        index -= length;
    }
    return 0;
}

// Takes over the buffer as given, owned or borrowed. It must not point into the element's present
// contents, which are freed first. The element must not be null.
void ASNReplaceContents(ASNElement *element, std::uint32_t type, ASNBuffer contents) {
    for (ASNElement *child = element->firstChild; child;) {
        ASNElement *next = child->nextSibling;
        ASNFreeElement(child);
        child = next;
    }
    element->firstChild = nullptr;
    FreeBuffer(&element->contents);
    element->contents = contents;
    // A tagged element keeps its outer tag and changes just the type beneath it.
    if (element->tagged) {
        element->underlyingType = type;
    } else {
        element->tagClass = ASN_UNIVERSAL;
        element->tagNumber = type;
    }
}
