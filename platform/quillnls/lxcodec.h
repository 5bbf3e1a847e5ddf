// The converters behind the service: UTF-8, UTF-16, US-ASCII and ISO-8859-1 by hand, single-byte
// sets by their byte table, everything else through iconv with UTF-16 in host order as the pivot.
#pragma once

#include "quillnls.h"

#include <iconv.h>

namespace quillnls {

enum Via : uint8_t { kViaAscii = 1, kViaLatin1, kViaUtf8, kViaUtf16, kViaIconv };

// How the first byte of a character of a multibyte set tells its length.
enum Lead : uint8_t { kLeadProbe = 0, kLeadEucJp, kLeadSjis, kLeadDbcs, kLeadGb18030 };

// The name iconv knows UTF-16 in host byte order by.
const char *pivotName();

struct Result {
    size_t out = 0;      // units or bytes written (or needed)
    size_t in = 0;       // bytes or units taken
    uint32_t status = 0; // LXG_*
};

// Decodes into UTF-16. Unless final, an incomplete character at the end is left untaken. cd, when
// given, is an open descriptor from the set to the pivot that keeps its state between calls.
Result decode(const lxhnd *cs, const uint8_t *src, size_t len, lxuchar *dst, size_t room, bool final,
              iconv_t cd = reinterpret_cast<iconv_t>(-1));
// Gives out what an open descriptor from a set to the pivot holds back (a letter that waited for
// marks to join it), and returns it to its initial state; with a null dst only counts the units.
Result flushIconv(iconv_t cd, lxuchar *dst, size_t room);
// Encodes UTF-16; with a null dst only counts the bytes.
Result encode(const lxhnd *cs, const lxuchar *src, size_t units, uint8_t *dst, size_t room);

// Bytes of the character at p (avail bytes there), 0 when none is complete.
size_t charLength(const lxhnd *cs, const uint8_t *p, size_t avail);

// Fills the properties of a set that iconv converts, and in uni the UTF-16 unit of each byte;
// false when iconv does not know it.
bool describeIconvSet(lxhnd *handle, const char *conv, lxuchar uni[256]);

} // namespace quillnls
