// DER writing: lengths first, then identifier, length and contents into one output buffer, SET
// members in DER order and BER segments joined into one primitive value.
#include "ssl/certs/asn1.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bytes the identifier takes: one for tags below 31, otherwise a lead byte and one for each
// base-128 digit, so 128 takes three. It must agree with what writeHeader puts out.
std::uint32_t identifierLength(std::uint32_t tag) {
    if (tag < 31)
        return 1;
    std::uint32_t n = 1;
    for (; tag; tag >>= 7)
        ++n;
    return n;
}

// Bytes of the length field: one below 128, otherwise a count byte and the length without leading
// zeros, so 300 takes three.
std::uint32_t lengthLength(std::uint32_t length) {
    if (length < 128)
        return 1;
    std::uint32_t n = 1;
    for (; length; length >>= 8)
        ++n;
    return n;
}

// Goes by the type and not by whether there are children: a constructed OCTET STRING has children
// but is written as a primitive.
bool writtenConstructed(const ASNElement *element) {
    return IsConstructedType(ASNRealType(element));
}

// The segments of a BER constructed string, checked to be primitive values of the string's type.
int segmentsLength(const ASNElement *element, std::uint32_t type, std::uint32_t *total) {
    // Adds to total, which the caller sets to 0. Nested segments are checked against the same
    // outer type.
    for (const ASNElement *segment = element->firstChild; segment; segment = segment->nextSibling) {
        if (ASNRealType(segment) != type)
            return ASN_ERR_CONSTRUCTED;
        if (segment->firstChild) {
            int status = segmentsLength(segment, type, total);
            if (status)
                return status;
        } else {
            *total += segment->contents.length;
        }
    }
    return 0;
}

// Walks the segments exactly as segmentsLength does. The two must stay in step, because the space
// was reserved from that sum.
unsigned char *writeSegments(const ASNElement *element, unsigned char *out) {
    for (const ASNElement *segment = element->firstChild; segment; segment = segment->nextSibling) {
        if (segment->firstChild) {
            out = writeSegments(segment, out);
        } else if (segment->contents.length) {
            std::memcpy(out, segment->contents.data, segment->contents.length);
            out += segment->contents.length;
        }
    }
    return out;
}

// Declared ahead because encodeSet and encodeInto call each other.
unsigned char *encodeInto(ASNElement *element, unsigned char *out);

// Relies on contentsLength, so CalcDERElemLen must have run on the tree since its last edit.
unsigned char *writeHeader(const ASNElement *element, unsigned char *out) {
    unsigned char first = static_cast<unsigned char>(element->tagClass << 6);
    if (writtenConstructed(element))
        first |= 0x20;
    std::uint32_t tag = element->tagNumber;
    if (tag < 31) {
        *out++ = static_cast<unsigned char>(first | tag);
    } else {
        *out++ = static_cast<unsigned char>(first | 0x1F);
        // Digits go out highest first, and each but the last has its top bit set: 128 becomes
        // 0x81, 0x00.
        std::uint32_t digits = identifierLength(tag) - 1;
        for (std::uint32_t i = digits; i-- > 0;)
            *out++ = static_cast<unsigned char>(((tag >> (7 * i)) & 0x7F) | (i ? 0x80 : 0));
    }
    std::uint32_t length = element->contentsLength;
    if (length < 128) {
        *out++ = static_cast<unsigned char>(length);
    } else {
        std::uint32_t bytes = lengthLength(length) - 1;
        *out++ = static_cast<unsigned char>(0x80 | bytes);
        for (std::uint32_t i = bytes; i-- > 0;)
            *out++ = static_cast<unsigned char>(length >> (8 * i));
    }
    return out;
}

// DER orders SET members by their encodings; a common prefix puts the shorter first.
bool derBefore(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Encodes each member into a buffer of its own, sorts indexes by those bytes, then writes the
// members in that order. The child list itself keeps its order.
unsigned char *encodeSet(ASNElement *element, unsigned char *out) {
    std::vector<ASNElement *> members;
    std::vector<std::vector<unsigned char>> encodings;
    for (ASNElement *child = element->firstChild; child; child = child->nextSibling) {
        std::vector<unsigned char> bytes(child->contentsLength + identifierLength(child->tagNumber) +
                                         lengthLength(child->contentsLength));
        encodeInto(child, bytes.data());
        members.push_back(child);
        encodings.push_back(std::move(bytes));
    }
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return derBefore(encodings[a], encodings[b]); });
    // Written again in place, so that each member's encoding buffer points into the output.
    for (std::size_t i : order)
        out = encodeInto(members[i], out);
    return out;
}

unsigned char *encodeInto(ASNElement *element, unsigned char *out) {
    unsigned char *start = out;
    out = writeHeader(element, out);
    std::uint32_t type = ASNRealType(element);
    // Only a plain SET is sorted. Under a context tag the real type is unknown, so the children
    // keep their order.
    if (type == ASN_SET && !element->tagged) {
        out = encodeSet(element, out);
    } else if (writtenConstructed(element)) {
        for (ASNElement *child = element->firstChild; child; child = child->nextSibling)
            out = encodeInto(child, out);
    } else if (element->firstChild) {
        out = writeSegments(element, out);
    } else if (element->contents.length) {
        std::memcpy(out, element->contents.data, element->contents.length);
        // The unused bits of a BIT STRING's last byte are written as zeros.
        if (type == ASN_BIT_STRING && element->contents.length > 1 && element->contents.data[0] < 8)
            out[element->contents.length - 1] &=
                static_cast<unsigned char>(0xFF << element->contents.data[0]);
        out += element->contents.length;
    }
    // The view belongs to the output buffer and is valid only as long as that is.
    element->encoding = ASNBuffer{static_cast<std::uint32_t>(out - start), start, 0};
    return out;
}

} // namespace

// Works from the leaves up: stores each element's contents length for writeHeader and returns the
// full size with the header. On failure it returns 0 and sets status, and lengths already stored
// in the tree stay.
std::uint32_t CalcDERElemLen(ASNElement *element, int *status) {
    *status = 0;
    if (!element) {
        *status = ASN_ERR_ARGUMENT;
        return 0;
    }
    std::uint32_t type = ASNRealType(element);
    // Summed in 64 bits so that large children cannot wrap the total before it is checked.
    std::uint64_t contents = 0;
    if (writtenConstructed(element)) {
        for (ASNElement *child = element->firstChild; child; child = child->nextSibling) {
            contents += CalcDERElemLen(child, status);
            if (*status)
                return 0;
        }
    } else if (element->firstChild) {
        // These types have no segmented form, so children under them are an error. Other primitive
        // types are joined from their segments below.
        if (type == ASN_BOOLEAN || type == ASN_INTEGER || type == ASN_NULL || type == ASN_OBJECT_IDENTIFIER) {
            *status = ASN_ERR_CONSTRUCTED;
            return 0;
        }
        if (type == ASN_BIT_STRING) {
            *status = ASN_ERR_UNSUPPORTED;
            return 0;
        }
        std::uint32_t total = 0;
        *status = segmentsLength(element, type, &total);
        if (*status)
            return 0;
        contents = total;
    } else {
        contents = element->contents.length;
    }
    // The limit leaves 255 bytes of room for the header, which takes at most 11 (six for the
    // identifier, five for the length), so the sum returned fits 32 bits.
    if (contents > 0xFFFFFF00u) {
        *status = ASN_ERR_LENGTH;
        return 0;
    }
    element->contentsLength = static_cast<std::uint32_t>(contents);
    return element->contentsLength + identifierLength(element->tagNumber) +
           lengthLength(element->contentsLength);
}

int ASNEncodeDER(ASNElement *element, ASNBuffer *out) {
    if (!element || !out)
        return ASN_ERR_ARGUMENT;
    ZeroBuffer(out);
    int status = 0;
    // This pass must come first: it finds every refusal before memory is taken and gives the exact
    // size. encodeInto has no bounds checks or error path of its own. The caller frees out.
    std::uint32_t length = CalcDERElemLen(element, &status);
    if (status)
        return status;
    status = AllocateBuffer(out, length);
    if (status)
        return status;
    encodeInto(element, out->data);
    return 0;
}
