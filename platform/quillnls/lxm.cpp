// Characters of a multibyte set: cursors that read and write one character at a time, character
// tests on codes of the set, and counting and searching by characters.
#include "lxcodec.h"

#include <cstring>

using namespace quillnls;

namespace {

// Bytes left from the cursor on. Without an end, a read cursor measures up to its zero byte afresh
// on each call, while a write cursor reports a huge room because the caller vouches for the space.
size_t room(const lxmcur *c) {
    if (!c->end)
        return c->write ? SIZE_MAX / 2 : std::strlen(reinterpret_cast<const char *>(c->cur));
    return c->cur < c->end ? static_cast<size_t>(c->end - c->cur) : 0;
}

// Bytes of the character at the cursor; 0 at the end (or at a zero byte of a read cursor).
size_t lengthAt(const lxmcur *c) {
    size_t avail = room(c);
    // A zero byte ends a read cursor even when its end lies further on; a write cursor has no such
    // stop.
    if (!avail || (!c->write && c->cur[0] == 0))
        return 0;
    return charLength(c->cs, c->cur, avail);
}

// High byte first: the UTF-8 bytes C3 A9 become 0xC3A9. Four bytes at most fit in a code.
uint32_t pack(const uint8_t *p, size_t n) {
    uint32_t code = 0;
    for (size_t i = 0; i < n; ++i)
        code = code << 8 | p[i];
    return code;
}

// Reverses pack, taking the length from the size of the code: 0xC3A9 gives two bytes, and 0 gives
// one zero byte. out needs room for four.
size_t unpack(uint32_t code, uint8_t *out) {
    size_t n = code > 0xFFFFFF ? 4 : code > 0xFFFF ? 3 : code > 0xFF ? 2 : 1;
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(code >> (8 * (n - 1 - i)));
    return n;
}

// The UTF-16 unit of a code of the set; 0xFFFD when it has none in the BMP.
lxuchar unitOf(uint32_t code, const lxhnd *cs) {
    if (!cs)
        return 0xFFFD;
    if (cs->flags & LXHF_SINGLE)
        return code < 256 ? cs->uni[code] : 0xFFFD;
    uint8_t bytes[4];
    size_t n = unpack(code, bytes);
    lxuchar units[2];
    // Room for two units lets a surrogate pair come out whole, so that the count tells it from a
    // single BMP unit.
    Result r = decode(cs, bytes, n, units, 2, true);
    return r.out == 1 && r.status == LXG_OK ? units[0] : 0xFFFD;
}

// The reverse of unitOf. A status other than LXG_OK, such as that of a replaced character, gives
// 0, so a substitute is not mistaken for the character's own code.
uint32_t codeOf(lxuchar unit, const lxhnd *cs) {
    uint8_t bytes[8];
    Result r = encode(cs, &unit, 1, bytes, sizeof bytes);
    return r.status == LXG_OK && r.out >= 1 && r.out <= 4 ? pack(bytes, r.out) : 0;
}

// Single-byte sets answer from their class table; a class the switch does not list, and every
// multibyte code, goes through the UTF-16 unit instead. A null set ends as false, since unitOf
// then gives 0xFFFD.
bool testUnit(uint32_t code, const lxhnd *cs, int cls) {
    if (cs && (cs->flags & LXHF_SINGLE) && code < 256) {
        uint16_t bits = cs->cls[code];
        switch (cls) {
        case LXU_CLASS_LETTER:
            return bits & LXHC_ALPHA;
        case LXU_CLASS_ALNUM:
            return bits & (LXHC_ALPHA | LXHC_DIGIT);
        case LXU_CLASS_LOWER:
            return bits & LXHC_LOWER;
        case LXU_CLASS_DIGIT:
            return bits & LXHC_DIGIT;
        }
    }
    lxuchar u = unitOf(code, cs);
    return u != 0xFFFD && lxu4TstClass(nullptr, u, cls);
}

// In a stateful set the meaning of a byte depends on earlier shifts, which a cursor does not
// track; UTF-16 text holds zero bytes, which would end a read early.
bool steppable(const lxhnd *cs) {
    return cs && !(cs->flags & (LXHF_STATEFUL | LXHF_UTF16));
}

} // namespace

extern "C" {

lxmcur *lxmcpen(const void *text, ssize_t length, lxmcur *cursor, const lxhnd *cs, lxglo *) {
    if (!text || !cursor || !steppable(cs))
        return nullptr;
    // One cursor type serves reading and writing, hence the cast; write stays 0, which makes a
    // zero byte end the text.
    auto *p = static_cast<uint8_t *>(const_cast<void *>(text));
    *cursor = lxmcur{p, p, length < 0 ? nullptr : p + length, cs, 0, 0};
    return cursor;
}

lxmcur *lxmopen(void *buffer, ssize_t size, lxmcur *cursor, const lxhnd *cs, int write, lxglo *) {
    if (!buffer || !cursor || !steppable(cs))
        return nullptr;
    auto *p = static_cast<uint8_t *>(buffer);
    *cursor = lxmcur{p, p, size < 0 ? nullptr : p + size, cs, write ? 1u : 0u, 0};
    return cursor;
}

uint32_t lxmc2wx(const lxmcur *cursor, lxglo *) {
    if (!cursor)
        return 0;
    size_t n = lengthAt(cursor);
    return n ? pack(cursor->cur, n) : 0;
}

// At the end it returns 0 and leaves the cursor in place, so callers can loop on the result.
size_t lxmfwdx(lxmcur *cursor, lxglo *) {
    if (!cursor)
        return 0;
    size_t n = lengthAt(cursor);
    cursor->cur += n;
    return n;
}

size_t lxoCpChar(lxmcur *to, ssize_t, lxmcur *from, ssize_t, uint32_t, lxglo *) {
    if (!to || !from)
        return 0;
    size_t n = lengthAt(from);
    // Both checks come before either cursor moves, so a character is copied whole or not at all.
    // Its bytes go over unconverted.
    if (!n || room(to) < n)
        return 0;
    std::memcpy(to->cur, from->cur, n);
    to->cur += n;
    from->cur += n;
    return n;
}

size_t lxoWriWChar(lxmcur *cursor, uint32_t code, uint32_t, lxglo *) {
    if (!cursor)
        return 0;
    uint8_t bytes[4];
    size_t n = unpack(code, bytes);
    if (room(cursor) < n)
        return 0;
    std::memcpy(cursor->cur, bytes, n);
    cursor->cur += n;
    return n;
}

uint32_t lxoCnvCh2Wide(const lxmcur *cursor, int which, lxglo *glo) {
    uint32_t code = lxmc2wx(cursor, glo);
    lxuchar u = unitOf(code, cursor ? cursor->cs : nullptr);
    // This also catches a null cursor, whose unit is 0xFFFD, before cursor->cs is read below.
    if (u == 0xFFFD)
        return code;
    lxuchar mapped = lxu4CnvCase(nullptr, u, which == 32 ? LXU_UPPER : LXU_LOWER);
    // A case partner that the set cannot hold leaves the code as it was: 0xFF in ISO-8859-1 has
    // the upper case U+0178, outside the set, and stays 0xFF.
    uint32_t result = mapped == u ? code : codeOf(mapped, cursor->cs);
    return result ? result : code;
}

int lxmalpx(const lxmcur *cursor, lxglo *glo) {
    return cursor && testUnit(lxmc2wx(cursor, glo), cursor->cs, LXU_CLASS_LETTER);
}

int lxmalnx(const lxmcur *cursor, lxglo *glo) {
    return cursor && testUnit(lxmc2wx(cursor, glo), cursor->cs, LXU_CLASS_ALNUM);
}

int lxmctex(const lxmcur *cursor, int byte, lxglo *) {
    return cursor && lengthAt(cursor) == 1 && cursor->cur[0] == static_cast<uint8_t>(byte);
}

int lxwalpx(uint32_t code, const lxhnd *cs, lxglo *) {
    return testUnit(code, cs, LXU_CLASS_LETTER);
}
int lxwlowx(uint32_t code, const lxhnd *cs, lxglo *) {
    return testUnit(code, cs, LXU_CLASS_LOWER);
}
int lxwdigx(uint32_t code, const lxhnd *cs, lxglo *) {
    return testUnit(code, cs, LXU_CLASS_DIGIT);
}

uint32_t lxwCvCplrChar(int ascii, const lxhnd *cs, lxglo *) {
    if (!cs || ascii < 0 || ascii > 0x7F)
        return 0;
    if (cs->flags & LXHF_ASCII)
        return static_cast<uint32_t>(ascii);
    // Sets not based on ASCII need a real conversion: 'A' is 0xC1 in IBM1047.
    return codeOf(static_cast<lxuchar>(ascii), cs);
}

size_t lxsCntChar(const void *text, ssize_t length, uint32_t, const lxhnd *cs, lxglo *glo) {
    lxmcur c;
    if (!lxmcpen(text, length, &c, cs, glo))
        return 0;
    size_t n = 0;
    while (lxmfwdx(&c, glo))
        ++n;
    return n;
}

ssize_t lxoSchPat(const lxmcur *text, ssize_t text_length, const lxmcur *pattern, ssize_t pattern_length,
                  uint32_t, lxglo *glo) {
    if (!text || !pattern)
        return -1;
    // A length of 0 or more takes the place of the cursor's own end; a negative one falls back on
    // room.
    size_t tlen = text_length < 0 ? room(text) : static_cast<size_t>(text_length);
    size_t plen = pattern_length < 0 ? room(pattern) : static_cast<size_t>(pattern_length);
    if (!plen)
        return 0;
    // Only character starts are tried, so a pattern never matches across a character boundary.
    lxmcur at = *text;
    at.end = text->cur + tlen;
    // In SHIFT_JIS the bytes 83 5C are one character, so a search for 5C steps over both and does
    // not report offset 1.
    while (static_cast<size_t>(at.end - at.cur) >= plen) {
        if (std::memcmp(at.cur, pattern->cur, plen) == 0)
            return at.cur - text->cur;
        // A step of 0 comes from a zero byte in a read cursor, which ends the search even with
        // bytes left; without the break the loop would not advance.
        if (!lxmfwdx(&at, glo))
            break;
    }
    return -1;
}

} // extern "C"
