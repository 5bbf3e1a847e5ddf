// UTF-8 and UTF-16 code points by hand, for the places that step through text themselves: one
// sequence written or read, one surrogate pair read.
#pragma once

#include "quillunls.h"

#include <stddef.h>
#include <stdint.h>

namespace quillunls {

// Writes the UTF-8 sequence of a code point (at most 0x10FFFF) and returns its length.
inline size_t utf8Put(uint8_t *out, uint32_t cp) {
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 4;
}

// Reads the UTF-8 sequence at p (avail bytes there): its length, 0 when it is incomplete, -1 when
// it is malformed (overlong, a surrogate, beyond 0x10FFFF, or a bad byte).
inline int utf8Get(const uint8_t *p, size_t avail, uint32_t &cp) {
    uint8_t b = p[0];
    int len;
    uint32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        if (static_cast<size_t>(k) >= avail)
            return 0;
        if ((p[k] & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    return len;
}

// The code point at u (avail units there): a surrogate pair reads as one, taking two units.
inline uint32_t utf16Get(const lxuchar *u, size_t avail, size_t &taken) {
    uint32_t c = u[0];
    if (c >= 0xD800 && c <= 0xDBFF && avail > 1 && u[1] >= 0xDC00 && u[1] <= 0xDFFF) {
        taken = 2;
        return 0x10000 + ((c - 0xD800) << 10) + (u[1] - 0xDC00u);
    }
    taken = 1;
    return c;
}

} // namespace quillunls
