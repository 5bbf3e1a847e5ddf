// The converters behind the service's conversions, cursors and set descriptions.
#include "lxcodec.h"
#include "utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillnls {

namespace {

// Converts text between character sets and UTF-16, and works out the properties of sets that iconv
// converts. The via field of a set picks the path: UTF-8 and UTF-16 are handled directly,
// single-byte sets decode by their table, and the rest goes through iconv. Conversions report
// units and bytes taken and written in a Result, so a caller can go on after a full buffer; with a
// null target they only count. The fields filled by describeIconvSet steer the later calls of
// decode, encode and charLength, so it has to run first for such a set.
constexpr lxuchar kReplacement = 0xFFFD;

bool isHigh(lxuchar u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(lxuchar u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Owns one iconv descriptor and closes it on scope exit. iconv_open reports failure as -1 cast to
// iconv_t, so ok() has to be checked before get() is used; copying is deleted because two owners
// would close the same descriptor twice.
class Iconv {
public:
    Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

} // namespace

// A null input makes iconv write out its stored state. The number of units comes from how far
// outLeft fell: 16 bytes offered and 14 left means 1 unit. With a null dst, room is ignored and
// the units land in scratch.
Result flushIconv(iconv_t cd, lxuchar *dst, size_t room) {
    Result r;
    lxuchar scratch[8];
    char *out = reinterpret_cast<char *>(dst ? dst : scratch);
    size_t space = (dst ? room : sizeof scratch / sizeof *scratch) * sizeof(lxuchar);
    size_t outLeft = space;
    if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1))
        r.status = LXG_TOO_SMALL;
    r.out = (space - outLeft) / sizeof(lxuchar);
    return r;
}

namespace {

// Runs iconv until the input is used up, the target is full or an incomplete tail has to wait,
// putting one replacement for each bad byte. A descriptor passed in keeps its shift state after
// the call; without one, a descriptor private to this call is used and the state ends with it.
Result decodeIconv(const lxhnd *cs, const uint8_t *src, size_t len, lxuchar *dst, size_t room, bool final,
                   iconv_t cd) {
    Result r;
    Iconv own(pivotName(), cs->conv);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (!own.ok()) {
            r.status = LXG_NO_MAPPING;
            return r;
        }
        cd = own.get();
    }
    lxuchar scratch[256];
    char *in = reinterpret_cast<char *>(const_cast<uint8_t *>(src));
    size_t inLeft = len;
    while (inLeft) {
        // When only counting, each round writes over the same scratch while r.out keeps growing,
        // so the total can exceed the 256 units scratch holds.
        lxuchar *base = dst ? dst + r.out : scratch;
        size_t space = dst ? room - r.out : sizeof scratch / sizeof *scratch;
        if (!space) {
            r.status = LXG_TOO_SMALL;
            break;
        }
        char *out = reinterpret_cast<char *>(base);
        size_t outLeft = space * sizeof(lxuchar);
        size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        r.out += (space * sizeof(lxuchar) - outLeft) / sizeof(lxuchar);
        // iconv returns something other than -1 only when it has taken the whole input, so nothing
        // is left to loop for.
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            if (dst) {
                r.status = LXG_TOO_SMALL;
                break;
            }
            // Only scratch was full: in and inLeft have already moved past what was converted, so
            // the next round carries on from there.
            continue;
        }
        // The tail stays in inLeft and so out of r.in. With 10 bytes whose last one starts a
        // longer character, r.in is 9 and the caller has to pass that byte again with what follows
        // it.
        if (errno == EINVAL && !final)
            break;
        // A byte that starts no character, or an incomplete one at the very end: one replacement.
        if (dst && r.out >= room) {
            r.status = LXG_TOO_SMALL;
            break;
        }
        if (dst)
            dst[r.out] = kReplacement;
        r.out++;
        r.status = LXG_NO_MAPPING;
        // errno still belongs to the iconv call above, so no library call may come in between. An
        // incomplete end is dropped whole; a bad byte is skipped alone, as the next one may start
        // a valid character.
        size_t skip = errno == EINVAL ? inLeft : 1;
        in += skip;
        inLeft -= skip;
        // Puts the descriptor back in its initial state, so the bytes after the bad one are read
        // as if at the start of a text.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    r.in = len - inLeft;
    // A set that joins a letter with the marks after it holds the last letter back: at the end of
    // the input it is given out.
    if (final && !inLeft && r.status != LXG_TOO_SMALL) {
        Result held = flushIconv(cd, dst ? dst + r.out : nullptr, dst ? room - r.out : 0);
        r.out += held.out;
        if (held.status)
            r.status = held.status;
    }
    return r;
}

// Opens its own descriptor, so each call starts in the set's initial state, and a call that
// completes also ends in it. Units without a mapping become the substitute byte, and conversion
// goes on after them.
Result encodeIconv(const lxhnd *cs, const lxuchar *src, size_t units, uint8_t *dst, size_t room) {
    Result r;
    Iconv cd(cs->conv, pivotName());
    if (!cd.ok()) {
        r.status = LXG_NO_MAPPING;
        return r;
    }
    uint8_t scratch[256];
    char *in = reinterpret_cast<char *>(const_cast<lxuchar *>(src));
    size_t inLeft = units * sizeof(lxuchar);
    // Ends the loop one round after the input is used up: the first success with no input left
    // sets it, the next round makes the resetting call, and its success breaks out. Leaving at the
    // first success would lose the closing shift bytes.
    bool flushed = false;
    for (;;) {
        uint8_t *base = dst ? dst + r.out : scratch;
        size_t space = dst ? room - r.out : sizeof scratch;
        char *out = reinterpret_cast<char *>(base);
        size_t outLeft = space;
        // With the input taken, one more call returns a shifting set to its initial state.
        size_t rc = inLeft ? iconv(cd.get(), &in, &inLeft, &out, &outLeft)
                           : iconv(cd.get(), nullptr, nullptr, &out, &outLeft);
        r.out += space - outLeft;
        if (rc != static_cast<size_t>(-1)) {
            if (!inLeft) {
                if (flushed)
                    break;
                flushed = true;
            }
            continue;
        }
        if (errno == E2BIG) {
            if (dst) {
                r.status = LXG_TOO_SMALL;
                break;
            }
            continue;
        }
        // No mapping (or a lone surrogate): back to the initial state, then the substitute byte,
        // which every supported set reads the same way in that state.
        uint8_t *at = dst ? dst + r.out : scratch;
        size_t space2 = dst ? room - r.out : sizeof scratch;
        char *o = reinterpret_cast<char *>(at);
        size_t oLeft = space2;
        // The reset may itself write shift bytes, and one more byte must remain for the
        // substitute; that is why oLeft of 0 counts as too small even though the reset succeeded.
        if (iconv(cd.get(), nullptr, nullptr, &o, &oLeft) == static_cast<size_t>(-1) || oLeft == 0) {
            r.status = LXG_TOO_SMALL;
            break;
        }
        r.out += space2 - oLeft;
        if (dst)
            dst[r.out] = cs->substitute;
        r.out++;
        r.status = LXG_NO_MAPPING;
        const lxuchar *u = reinterpret_cast<const lxuchar *>(in);
        // Counted in bytes: a surrogate pair is 4 and gets one substitute, not two; a lone unit is
        // 2.
        size_t skip = inLeft >= 4 && isHigh(u[0]) && isLow(u[1]) ? 4 : 2;
        in += skip;
        inLeft -= skip;
    }
    // inLeft is in bytes while the Result counts source units: 10 units with 6 bytes left gives 7
    // taken.
    r.in = units - inLeft / sizeof(lxuchar);
    return r;
}

} // namespace

const char *pivotName() {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return "UTF-16BE";
#else
    return "UTF-16LE";
#endif
}

// Stops at the first character that does not fit and leaves it out of r.in, so the caller can
// resume at src + r.in with a fresh buffer. The cd argument matters only for multibyte iconv sets;
// the other paths ignore it.
Result decode(const lxhnd *cs, const uint8_t *src, size_t len, lxuchar *dst, size_t room, bool final,
              iconv_t cd) {
    Result r;
    // Stores one unit, or only counts it when dst is null. On a full target it returns false and
    // changes nothing, so r.out never passes room.
    auto put = [&](lxuchar u) {
        if (dst) {
            if (r.out >= room)
                return false;
            dst[r.out] = u;
        }
        r.out++;
        return true;
    };
    switch (cs->via) {
    case kViaUtf16: {
        // Whole units only. With len 5 the loop takes bytes 0 to 3 and stops with r.in at 4; the
        // odd byte then becomes one replacement if final, or stays untaken for the next call.
        size_t n = len / 2;
        for (; r.in / 2 < n; r.in += 2) {
            lxuchar u;
            std::memcpy(&u, src + r.in, 2);
            // A pair is never split between two calls' outputs unless the input ends between them.
            if (isHigh(u) && dst && r.out + 1 >= room && r.in + 2 < len) {
                r.status = LXG_TOO_SMALL;
                return r;
            }
            if (!put(u)) {
                r.status = LXG_TOO_SMALL;
                return r;
            }
        }
        if (len % 2 && final) {
            if (!put(kReplacement)) {
                r.status = LXG_TOO_SMALL;
                return r;
            }
            r.in = len;
            r.status = LXG_NO_MAPPING;
        }
        return r;
    }
    case kViaUtf8:
        while (r.in < len) {
            uint32_t cp = 0;
            int n = quillunls::utf8Get(src + r.in, len - r.in, cp);
            // A result of 0 is handled as a character cut off by the end of the input, a negative
            // one as a bad byte. The first waits for more data unless this is the end, where the
            // whole tail becomes one replacement; the second costs one byte.
            if (n == 0 && !final)
                break;
            if (n <= 0) {
                if (!put(kReplacement)) {
                    r.status = LXG_TOO_SMALL;
                    break;
                }
                r.status = LXG_NO_MAPPING;
                r.in += n == 0 ? len - r.in : 1;
                continue;
            }
            if (cp >= 0x10000) {
                // Room for both halves is checked up front, so the two put calls below cannot fail
                // and their results need no check.
                if (dst && r.out + 2 > room) {
                    r.status = LXG_TOO_SMALL;
                    break;
                }
                // U+1F600 leaves 0xF600 after the subtraction; its upper ten bits, 0x3D, give
                // 0xD83D and its lower ten, 0x200, give 0xDE00.
                cp -= 0x10000;
                put(static_cast<lxuchar>(0xD800 + (cp >> 10)));
                put(static_cast<lxuchar>(0xDC00 + (cp & 0x3FF)));
            } else if (!put(static_cast<lxuchar>(cp))) {
                r.status = LXG_TOO_SMALL;
                break;
            }
            r.in += n;
        }
        return r;
    case kViaIconv:
        // Sets that describeIconvSet found to be single-byte also have kViaIconv, but their table
        // already holds each byte's unit, so they fall through and need no descriptor.
        if (!(cs->flags & LXHF_SINGLE))
            return decodeIconv(cs, src, len, dst, room, final, cd);
        [[fallthrough]];
    default: // single-byte sets: by their table
        for (; r.in < len; ++r.in) {
            // A byte without a character has the replacement stored in the table, so it is written
            // like any other unit and only the status tells of it.
            lxuchar u = cs->uni[src[r.in]];
            if (!put(u)) {
                r.status = LXG_TOO_SMALL;
                break;
            }
            if (u == kReplacement)
                r.status = LXG_NO_MAPPING;
        }
        return r;
    }
}

// Builds each character in seq and copies it only if all of it fits, so these paths never leave
// half a character in the target. A 3-byte character with 2 bytes of room gives LXG_TOO_SMALL, and
// r.in still points at it.
Result encode(const lxhnd *cs, const lxuchar *src, size_t units, uint8_t *dst, size_t room) {
    Result r;
    uint8_t seq[4];
    size_t n;
    for (; r.in < units;) {
        lxuchar u = src[r.in];
        size_t take = 1;
        bool mapped = true;
        switch (cs->via) {
        // Units are copied as they are, so a lone surrogate passes through and is not reported.
        case kViaUtf16:
            n = 2;
            std::memcpy(seq, &u, 2);
            break;
        case kViaUtf8:
            if (isHigh(u) && r.in + 1 < units && isLow(src[r.in + 1])) {
                // The reverse of the split in decode: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
                // 0x200, which is 0x1F600.
                uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (src[r.in + 1] - 0xDC00);
                n = quillunls::utf8Put(seq, cp), take = 2;
            } else if (isHigh(u) || isLow(u)) {
                seq[0] = 0xEF, seq[1] = 0xBF, seq[2] = 0xBD; // a lone surrogate has no UTF-8 form
                n = 3, mapped = false;
            } else {
                n = quillunls::utf8Put(seq, u);
            }
            break;
        case kViaAscii:
        case kViaLatin1:
            n = 1;
            mapped = u < (cs->via == kViaAscii ? 0x80 : 0x100);
            seq[0] = mapped ? static_cast<uint8_t>(u) : cs->substitute;
            // A full pair is one character, so both units are taken for a single substitute.
            if (!mapped && isHigh(u) && r.in + 1 < units && isLow(src[r.in + 1]))
                take = 2;
            break;
        // The set does not change within a call, so this is reached on the first round with
        // nothing converted yet; encodeIconv takes the whole input and its counts become the
        // result. Single-byte iconv sets come here too, as the table serves decoding only.
        default: {
            Result rest = encodeIconv(cs, src + r.in, units - r.in, dst ? dst + r.out : nullptr,
                                      dst ? room - r.out : 0);
            r.out += rest.out;
            r.in += rest.in;
            if (rest.status)
                r.status = rest.status;
            return r;
        }
        }
        if (dst) {
            if (r.out + n > room) {
                r.status = LXG_TOO_SMALL;
                return r;
            }
            std::memcpy(dst + r.out, seq, n);
        }
        r.out += n;
        r.in += take;
        if (!mapped)
            r.status = LXG_NO_MAPPING;
    }
    return r;
}

// Finds the length from the lead byte where the set allows it. A result of 0 asks for more bytes;
// a byte that cannot start a character counts as 1, so a cursor still moves forward.
size_t charLength(const lxhnd *cs, const uint8_t *p, size_t avail) {
    if (!avail)
        return 0;
    if (cs->flags & LXHF_SINGLE)
        return 1;
    size_t n = 1;
    uint8_t b = p[0];
    switch (cs->via) {
    case kViaUtf8: {
        uint32_t cp;
        int len = quillunls::utf8Get(p, avail, cp);
        return len == 0 ? 0 : len < 0 ? 1 : static_cast<size_t>(len);
    }
    case kViaUtf16: {
        lxuchar u;
        std::memcpy(&u, p, avail >= 2 ? 2 : 1);
        n = avail >= 4 && isHigh(u) ? 4 : 2;
        break;
    }
    default:
        switch (cs->lead) {
        case kLeadEucJp:
            n = b == 0x8F ? 3 : (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) ? 2 : 1;
            break;
        case kLeadSjis:
            n = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
            break;
        case kLeadDbcs:
            n = b >= 0x81 && b <= 0xFE ? 2 : 1;
            break;
        case kLeadGb18030:
            // The second byte decides: 0x30 to 0x39 means four bytes, otherwise two. With only the
            // lead byte present n is 2, which is more than avail, so the result is 0.
            n = b >= 0x81 && b <= 0xFE ? (avail >= 2 && p[1] >= 0x30 && p[1] <= 0x39 ? 4 : 2) : 1;
            break;
        default: { // ask iconv for the shortest prefix that makes one character
            Iconv cd(pivotName(), cs->conv);
            if (!cd.ok())
                return 1;
            for (size_t k = 1; k <= 4 && k <= avail; ++k) {
                lxuchar out[2];
                char *in = reinterpret_cast<char *>(const_cast<uint8_t *>(p));
                size_t inLeft = k, outLeft = sizeof out;
                char *o = reinterpret_cast<char *>(out);
                // Each longer prefix is tried from the first byte again, so what the shorter try
                // left in the descriptor has to be cleared.
                iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd.get(), &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1))
                    return k;
                // The bytes are wrong, not merely incomplete, so a longer prefix would not help.
                if (errno == EILSEQ)
                    return 1;
            }
            return 1;
        }
        }
    }
    // A character that runs past the data is not complete: lead byte 0x8F in the EUC case needs 3,
    // so with 2 available the result is 0.
    return n <= avail ? n : 0;
}

// Learns the set by experiment: every byte is decoded alone to fill uni, then sample text is
// encoded to set the flags. On false neither h nor uni has been touched. Flags are only added, so
// bits already set in the handle stay.
bool describeIconvSet(lxhnd *h, const char *conv, lxuchar uni[256]) {
    Iconv in(pivotName(), conv), out(conv, pivotName());
    if (!in.ok() || !out.ok())
        return false;
    std::snprintf(h->conv, sizeof h->conv, "%s", conv);
    h->via = kViaIconv;
    // Single-byte when every byte alone is a whole character or no character at all, and no
    // character waits for the next byte: a set that joins a letter with the marks after it into one
    // character (glibc's converters hold the letter back until the flush) is read in sequence by iconv.
    bool single = true;
    for (int b = 0; b < 256; ++b) {
        uint8_t byte = static_cast<uint8_t>(b);
        lxuchar units[4];
        char *ip = reinterpret_cast<char *>(&byte), *op = reinterpret_cast<char *>(units);
        size_t inLeft = 1, outLeft = sizeof units;
        // Bytes are tested one by one, so nothing may carry over from the one before, such as a
        // shift.
        iconv(in.get(), nullptr, nullptr, nullptr, nullptr);
        size_t rc = iconv(in.get(), &ip, &inLeft, &op, &outLeft);
        if (rc == static_cast<size_t>(-1) && errno == EINVAL) {
            single = false;
            break;
        }
        // True when iconv took the byte but gave nothing out. If the flush below then yields a
        // unit, the byte was a letter waiting for a mark and the set is not single-byte; if it
        // yields none, as for a shift byte, the byte only gets the replacement.
        bool held = rc != static_cast<size_t>(-1) && outLeft == sizeof units;
        if (iconv(in.get(), nullptr, nullptr, &op, &outLeft) == static_cast<size_t>(-1))
            rc = static_cast<size_t>(-1);
        size_t made = (sizeof units - outLeft) / sizeof(lxuchar);
        if (held && made) {
            single = false;
            break;
        }
        uni[b] = rc != static_cast<size_t>(-1) && made == 1 ? units[0] : kReplacement;
    }
    // Families by how a few ASCII characters come out.
    static const char probe[] = "<?xml 0Aaz=\"";
    static const uint8_t ebcdic[] = {0x4C, 0x6F, 0xA7, 0x94, 0x93, 0x40, 0xF0, 0xC1, 0x81, 0xA9, 0x7E, 0x7F};
    lxuchar wide[sizeof probe];
    for (size_t i = 0; i < sizeof probe - 1; ++i)
        wide[i] = static_cast<unsigned char>(probe[i]);
    uint8_t bytes[64];
    char *ip = reinterpret_cast<char *>(wide), *op = reinterpret_cast<char *>(bytes);
    size_t inLeft = (sizeof probe - 1) * sizeof(lxuchar), outLeft = sizeof bytes;
    size_t rc = iconv(out.get(), &ip, &inLeft, &op, &outLeft);
    size_t made = sizeof bytes - outLeft;
    // The length test comes first: a set that writes 24 bytes for the 12 sample characters fits
    // neither family, and comparing its first 12 bytes would say nothing.
    if (rc != static_cast<size_t>(-1) && made == sizeof probe - 1) {
        if (std::memcmp(bytes, probe, made) == 0)
            h->flags |= LXHF_ASCII;
        else if (std::memcmp(bytes, ebcdic, made) == 0)
            h->flags |= LXHF_EBCDIC;
    }
    // The question mark in each family: 0x6F is the second entry of ebcdic, in the place where
    // probe has '?', and 0x3F is its ASCII code.
    h->substitute = (h->flags & LXHF_EBCDIC) ? 0x6F : 0x3F;
    if (single) {
        h->flags |= LXHF_SINGLE;
        h->maxbytes = 1;
        return true;
    }
    // Shifting sets show escape or shift bytes around a character outside their initial mode.
    lxuchar kana[2] = {0x3042, 'A'};
    ip = reinterpret_cast<char *>(kana), op = reinterpret_cast<char *>(bytes);
    inLeft = sizeof kana, outLeft = sizeof bytes;
    iconv(out.get(), nullptr, nullptr, nullptr, nullptr);
    if (iconv(out.get(), &ip, &inLeft, &op, &outLeft) != static_cast<size_t>(-1) &&
        std::memchr(bytes, 0x1B, sizeof bytes - outLeft) != nullptr)
        h->flags |= LXHF_STATEFUL;
    if (std::memchr(bytes, 0x0E, sizeof bytes - outLeft) != nullptr)
        h->flags |= LXHF_STATEFUL;
    // A shifting set may put escape bytes around a character, hence the larger bound. lxgratio
    // uses this value to size targets.
    h->maxbytes = (h->flags & LXHF_STATEFUL) ? 8 : 4;
    // The loop above may have filled entries before it met the byte that made the set multibyte;
    // they are overwritten so that no partial table remains.
    for (size_t i = 0; i < 256; ++i)
        uni[i] = kReplacement;
    return true;
}

} // namespace quillnls
