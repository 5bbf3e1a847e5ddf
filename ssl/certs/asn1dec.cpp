// BER parsing into element trees that point into the input.
#include "ssl/certs/asn1.h"

namespace {

// Reads one element from at most avail bytes and calls itself for the children of a constructed
// one, each limited to what is left of its parent. Nothing is copied: encoding and contents are
// unowned views into the input. After a failure the element may be partly filled, and the caller
// still frees it.
int parseElement(const unsigned char *in, std::uint32_t avail, ASNElement *element, int depth) {
    if (avail < 2)
        return ASN_ERR_ARGUMENT;
    std::uint32_t pos = 0;
    unsigned char first = in[pos++];
    element->tagClass = static_cast<std::uint8_t>(first >> 6);
    bool constructed = (first & 0x20) != 0;
    std::uint32_t tag = first & 0x1F;
    if (tag == 31) {
        tag = 0;
        unsigned char digit;
        do {
            if (pos >= avail)
                return ASN_ERR_OVERRUN;
            // A tag above 25 bits would lose its top bits in the shift by seven.
            if (tag > 0x1FFFFFF)
                return ASN_ERR_TAG;
            digit = in[pos++];
            tag = (tag << 7) | (digit & 0x7F);
        } while (digit & 0x80);
    }
    element->tagNumber = tag;
    if (element->tagClass == ASN_CONTEXT) {
        element->tagged = 1;
        element->underlyingType = constructed ? ASN_SEQUENCE : ASN_OCTET_STRING;
    }

    if (pos >= avail)
        return ASN_ERR_OVERRUN;
    std::uint32_t length = in[pos++];
    if (length & 0x80) {
        std::uint32_t count = length & 0x7F;
        if (count == 0)
            return ASN_ERR_UNSUPPORTED; // indefinite length
        length = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (pos >= avail)
                return ASN_ERR_OVERRUN;
            // The same guard for the length: above 24 bits, another byte would not fit.
            if (length > 0xFFFFFF)
                return ASN_ERR_LENGTH;
            length = (length << 8) | in[pos++];
        }
    }
    // pos never exceeds avail here, so the subtraction cannot wrap, whereas pos + length could.
    if (length > avail - pos)
        return ASN_ERR_OVERRUN;

    element->encoding = ASNBuffer{pos + length, const_cast<unsigned char *>(in), 0};
    if (!constructed) {
        element->contents = ASNBuffer{length, const_cast<unsigned char *>(in + pos), 0};
        return 0;
    }
    if (depth >= ASNMaxParseDepth)
        return ASN_ERR_UNSUPPORTED;
    const unsigned char *p = in + pos;
    std::uint32_t left = length;
    while (left) {
        ASNElement *child = nullptr;
        int status = ASNAllocateElement(&child);
        if (status)
            return status;
        // A child that fails with ASN_ERR_ARGUMENT is freed here. After other failures it is
        // attached first, so that freeing the root releases it too.
        status = parseElement(p, left, child, depth + 1);
        if (status == ASN_ERR_ARGUMENT) {
            ASNFreeElement(child);
            return status;
        }
        ASNAddElement(element, child);
        if (status)
            return status;
        // A parsed child is at least two bytes and at most left, so the loop ends and left cannot
        // wrap.
        p += child->encoding.length;
        left -= child->encoding.length;
    }
    return 0;
}

} // namespace

int ASNParseBER(const ASNBuffer *input, ASNElement *element) {
    if (!input || !element || (!input->data && input->length))
        return ASN_ERR_ARGUMENT;
    return parseElement(input->data, input->length, element, 0);
}
