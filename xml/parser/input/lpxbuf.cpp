// Inputs of a parse: the stack of documents and entities being read, opened by access method and
// read in chunks that are converted to the form the parser works on (bytes of a single-byte or UTF-8
// data encoding, or UTF-16), with line ends normalised and every character checked.
#include "xml/parser/input/lpxbuf.h"
#include "quillxml/lpxenc.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxm.h"
#include "quillxml/lpxparse.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/parser/base/lpxint.h"
#include "xml/parser/base/lpxmem.h"
#include "xml/parser/input/lpxnetint.h"

#include "utf8.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bounds of entity expansion: a parse expands at most this many references, and the replacement
// text they push may add up to the base plus a multiple of what the document itself holds, so that
// a document cannot make the parser build what it does not contain ("billion laughs", quadratic
// blow-up). What the document holds counts its external subset and each external entity's first
// reading: a DTD with large entity sets (DocBook's) is the document's own text, not an expansion.
constexpr uint64_t kMaxExpansions = 1000000;
constexpr uint64_t kBaseBudget = 1u << 20;
constexpr uint64_t kBudgetRatio = 10;

constexpr uint32_t kFirstRead = 512; // the first read sees at least this much: the whole XML declaration
constexpr int kSchemeStream = 7;

bool bytePath(const xmlctx *ctx) {
    return ctx->narrow || ctx->utf8;
}

// ---- The built-in file method ----

// A URL names a file through its decoded path; a path (an input pushed as a file) is the file's
// name as it stands.
int fileOpen(xmlctx *ctx, const lpxtext *name, lpuparts *url, uint32_t *size_hint, void *handle[3]) {
    char path[LPU_BUFSIZE];
    const char *p = reinterpret_cast<const char *>(name);
    if (url) {
        if (int err = LpxFilePath(ctx, p, nullptr, path, sizeof path))
            return err == 1 ? LpxErrMsg(ctx, LPXERR_FILE_OPEN, p) : err;
        p = path;
    }
    slfstatus st{};
    SlfFile *f = SlfFopen(p, nullptr, 0, SLF_READ, 0, &st, 0);
    if (!f)
        return LpxErrMsg(ctx, LPXERR_FILE_OPEN, p);
    handle[0] = f;
    // The file's size, for a read buffer no larger than the file needs.
    long long size = SlfFsize(f);
    *size_hint = size >= 0 && size < UINT32_MAX ? static_cast<uint32_t>(size) : 0;
    return 0;
}

void fileClose(xmlctx *, void *handle[3]) {
    if (handle[0]) {
        slfstatus st{};
        SlfFclose(static_cast<SlfFile *>(handle[0]), &st, 0);
        handle[0] = nullptr;
    }
}

int fileRead(xmlctx *ctx, const lpxtext *name, void *handle[3], uint8_t *buffer, uint32_t room, uint32_t *got,
             uint8_t *end) {
    slfstatus st{};
    ssize_t n = SlfFread(static_cast<SlfFile *>(handle[0]), buffer, room, &st, 0);
    if (n < 0)
        LPX_RAISE(ctx, LPXERR_FILE_READ, reinterpret_cast<const char *>(name));
    *got = static_cast<uint32_t>(n);
    *end = n == 0;
    return 0;
}

const lpxaccess kFileMethod = {fileOpen, fileClose, fileRead};

const lpxaccess *methodFor(xmlctx *ctx, int scheme) {
    if (scheme == LPU_FILE && !ctx->access[LPU_FILE].open)
        ctx->access[LPU_FILE] = kFileMethod;
    // HTTP and FTP come built in, unless the caller registered methods of its own for them.
    if (const lpxaccess *net = quillxml::netMethod(scheme); net && !ctx->access[scheme].open)
        ctx->access[scheme] = *net;
    const lpxaccess *m = &ctx->access[scheme];
    return m->open ? m : nullptr;
}

// ---- Chunks ----

lpxlist *&chunkList(xmlctx *ctx, lpxinput *in) {
    return bytePath(ctx) ? in->chunks8 : in->chunks16;
}

lpxchunk *newestChunk(xmlctx *ctx, lpxinput *in) {
    lpxlist *l = chunkList(ctx, in);
    return l ? reinterpret_cast<lpxchunk *>(l->first) : nullptr;
}

// A new chunk for units of text (plus the terminator) at the head of the input's list, with the
// look-behind of what was read before it.
template <class U> U *newChunk(xmlctx *ctx, lpxinput *in, size_t units) {
    lpxchunk *prev = newestChunk(ctx, in);
    size_t bytes = sizeof(lpxchunk) + (LPXBUF_BEHIND + units + 1) * sizeof(U);
    auto *c = static_cast<lpxchunk *>(LpxmemAlloc(ctx, LPXMEM_CHAR, bytes, 0));
    c->next = c->prev = nullptr;
    c->object = nullptr;
    c->units = 0;
    c->unit_size = sizeof(U);
    U *text = reinterpret_cast<U *>(LPXBUF_TEXT(c));
    U *behind = sizeof(U) == 1 ? reinterpret_cast<U *>(in->behind8) : reinterpret_cast<U *>(in->behind16);
    std::memcpy(text - LPXBUF_BEHIND, behind, LPXBUF_BEHIND * sizeof(U));
    if (prev)
        in->text_pos += prev->units;
    lpxlist *&chunks = chunkList(ctx, in);
    LpxmListPrepend(
        ctx, LpxOwnList(ctx, &chunks, &chunks == &in->chunks8 ? &in->chunks8_rec : &in->chunks16_rec), c);
    return text;
}

// Ends a chunk of n units: terminator, look-behind for the next one, parse position.
template <class U> void endChunk(xmlctx *ctx, lpxinput *in, U *text, size_t n) {
    lpxchunk *c = newestChunk(ctx, in);
    text[n] = 0;
    c->units = static_cast<uint32_t>(n);
    U *behind = sizeof(U) == 1 ? reinterpret_cast<U *>(in->behind8) : reinterpret_cast<U *>(in->behind16);
    // The look-behind slides: the last LPXBUF_BEHIND units read, across short chunks too.
    if (n >= LPXBUF_BEHIND) {
        std::memcpy(behind, text + n - LPXBUF_BEHIND, LPXBUF_BEHIND * sizeof(U));
    } else {
        std::memmove(behind, behind + n, (LPXBUF_BEHIND - n) * sizeof(U));
        std::memcpy(behind + LPXBUF_BEHIND - n, text, n * sizeof(U));
    }
    if constexpr (sizeof(U) == 1) {
        in->text8 = reinterpret_cast<uint8_t *>(text);
        ctx->cur8 = reinterpret_cast<uint8_t *>(text);
        ctx->end8 = reinterpret_cast<uint8_t *>(text + n);
    } else {
        in->text16 = reinterpret_cast<lxuchar *>(text);
        ctx->cur16 = reinterpret_cast<lxuchar *>(text);
        ctx->end16 = reinterpret_cast<lxuchar *>(text + n);
    }
}

void freeChunks(xmlctx *ctx, lpxlist *&list) {
    LpxmListFree(ctx, list, nullptr);
    list = nullptr;
}

// ---- Conversions ----

// A chunk is converted before the parser reads it: a fault found in it stands as many lines below the
// parser's line as the chunk has line feeds before it. The message's location line names that line
// (the parse ends with the message).
template <class U> void placeFault(xmlctx *ctx, const lpxinput *in, const U *text, size_t units, U lf) {
    if (in != ctx->input)
        return;
    for (size_t i = 0; i < units; ++i)
        ctx->line += text[i] == lf;
}

// The bytes at a fault, as a message names them: "the byte 0xFF", "the byte sequence 0xC3 0x28" (at
// most four), and whether the input ends with them.
std::string faultBytes(const uint8_t *p, size_t n, bool atEnd = false) {
    n = n < 4 ? n : 4;
    std::string out = n == 1 ? "the byte" : "the byte sequence";
    char hex[8];
    for (size_t k = 0; k < n; ++k) {
        std::snprintf(hex, sizeof hex, " 0x%02X", p[k]);
        out += hex;
    }
    return atEnd ? out + " at the end of the input" : out;
}

// The bytes of a UTF-8 fault at p (n bytes to the end of what was read; last when the input ends
// there): the lead byte, the continuation bytes of the sequence it begins, and the byte that breaks it.
std::string utf8Fault(const uint8_t *p, size_t n, bool last) {
    size_t seq = p[0] < 0xC2 || p[0] > 0xF4 ? 1 : p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
    size_t shown = 1;
    while (shown < seq && shown < n && (p[shown] & 0xC0) == 0x80)
        ++shown;
    if (shown < seq && shown < n)
        ++shown;
    return faultBytes(p, shown, last && shown >= n && shown < seq);
}

int notConverted(xmlctx *ctx, lpxinput *in, const char *to, const std::string &what = "a character") {
    return LpxErrMsg(ctx, LPXERR_NOT_CONVERTED, LpxInputEncName(ctx, in), to, what.c_str());
}

int badUnit(xmlctx *ctx, uint32_t u) {
    return LpxErrMsg(ctx, LPXERR_NOT_CHAR, u, u);
}

// A character of an XML document (surrogates are checked as pairs by the caller).
inline bool xmlChar(uint32_t c) {
    return c >= 0x20 ? (c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF))
                     : (c == 0x09 || c == 0x0A || c == 0x0D);
}

// Converts an input's bytes (src, n) to UTF-16 in its work area: in place order for UTF-16
// inputs (byte pairs read in the input's order, never swapped in the source), through the
// streaming converter for the rest. Bytes of an incomplete character at the end are held back in
// the carry unless the input ended. Returns the units, or raises nothing and reports through err.
size_t toUtf16(xmlctx *ctx, lpxinput *in, const uint8_t *src, size_t n, bool final, int &err) {
    err = 0;
    size_t need = n + 2;
    if (in->work16_size < need) {
        in->work16 = static_cast<lxuchar *>(LpxmemRealloc(ctx, in->work16, LPXMEM_LXUCHAR, need));
        in->work16_size = need;
    }
    lxuchar *out = in->work16;
    size_t units = 0;
    size_t keep = 0;
    if (in->utf16) {
        size_t pairs = n / 2;
        for (size_t i = 0; i < pairs; ++i) {
            const uint8_t *p = src + 2 * i;
            out[i] =
                in->le ? static_cast<lxuchar>(p[0] | (p[1] << 8)) : static_cast<lxuchar>((p[0] << 8) | p[1]);
        }
        units = pairs;
        keep = n - 2 * pairs;
        if (!final && units && out[units - 1] >= 0xD800 && out[units - 1] <= 0xDBFF) {
            --units; // a high surrogate waits for its partner
            keep += 2;
        }
    } else {
        if (!in->conv.cs)
            lxgcvp_init(&in->conv, in->cs, in->nls);
        size_t written = 0;
        keep = lxgcvp(&in->conv, out, in->work16_size, src, n, &written, in->nls);
        if (in->nls->status == LXG_NO_MAPPING) {
            // The converter puts U+FFFD for what it cannot convert and goes on: the first one is
            // the fault. Its bytes are known where the units before it tell how many bytes they
            // took: one each in a single-byte set, by their UTF-8 lengths in UTF-8.
            size_t at = 0;
            while (at < written && out[at] != 0xFFFD)
                ++at;
            placeFault(ctx, in, out, at, static_cast<lxuchar>(0x0A));
            std::string what = "a character";
            if (in->single && at < n) {
                what = faultBytes(src + at, 1);
            } else if (in->cs->flags & LXHF_UTF8) {
                size_t off = 0;
                for (size_t k = 0; k < at; ++k)
                    off += out[k] < 0x80                          ? 1
                           : out[k] < 0x800                       ? 2
                           : out[k] >= 0xD800 && out[k] <= 0xDFFF ? 2
                                                                  : 3;
                if (off < n)
                    what = utf8Fault(src + off, n - off, final);
            }
            err = notConverted(ctx, in, "UCS2", what);
            return 0;
        }
        units = written;
        if (final && !keep) {
            // A letter the converter held back for marks that might follow it ends the input.
            lxgcvp(&in->conv, out + units, in->work16_size - units, nullptr, 0, &written, in->nls);
            if (in->nls->status != LXG_OK) {
                err = notConverted(ctx, in, "UCS2");
                return 0;
            }
            units += written;
        }
    }
    if (keep) {
        if (final || keep > sizeof in->carry) {
            placeFault(ctx, in, out, units, static_cast<lxuchar>(0x0A));
            err = notConverted(ctx, in, "UCS2", faultBytes(src + n - keep, keep, final));
            return 0;
        }
        std::memcpy(in->carry, src + n - keep, keep);
    }
    in->carry_len = static_cast<uint32_t>(keep);
    return units;
}

// The blank a padded input starts with (once) and ends with (at its end).
template <class U> size_t padFront(lpxinput *in, U *out) {
    if (in->pad && !in->pad_done) {
        in->pad_done = 1;
        out[0] = ' ';
        return 1;
    }
    return 0;
}

// Copies UTF-16 units into a chunk of the parser's units (UTF-16 units, or UTF-8 bytes): checks
// every character (surrogates only as pairs), joins CR LF and turns a lone CR into LF.
template <class U> int fromUtf16(xmlctx *ctx, lpxinput *in, const lxuchar *u, size_t n, bool last) {
    size_t room = n + 2;
    if constexpr (sizeof(U) == 1) {
        room = 2;
        for (size_t i = 0; i < n; ++i)
            room += u[i] < 0x80 ? 1 : u[i] < 0x800 ? 2 : 3;
    }
    U *text = newChunk<U>(ctx, in, room);
    size_t o = padFront(in, text);
    size_t i = 0;
    // A chunk with nothing in it leaves a pending carriage return for the next one.
    if (n) {
        if (in->cr_pending && u[0] == 0x0A)
            i = 1;
        in->cr_pending = 0;
    }
    for (; i < n; ++i) {
        uint32_t c = u[i];
        if (c == 0x0D && !in->keep_cr) {
            text[o++] = 0x0A;
            if (i + 1 < n) {
                if (u[i + 1] == 0x0A)
                    ++i;
            } else {
                in->cr_pending = 1;
            }
            continue;
        }
        size_t units = 1;
        if (c >= 0xD800 && c <= 0xDFFF) {
            c = quillunls::utf16Get(u + i, n - i, units);
            if (units != 2) {
                placeFault(ctx, in, text, o, static_cast<U>(0x0A));
                return badUnit(ctx, u[i]);
            }
        } else if (!xmlChar(c)) {
            placeFault(ctx, in, text, o, static_cast<U>(0x0A));
            return badUnit(ctx, c);
        }
        if constexpr (sizeof(U) == 1) {
            o += quillunls::utf8Put(text + o, c);
        } else {
            text[o++] = u[i];
            if (units == 2)
                text[o++] = u[i + 1];
        }
        i += units - 1;
    }
    if (last && in->pad)
        text[o++] = ' ';
    endChunk(ctx, in, text, o);
    return 0;
}

int utf16Chunk(xmlctx *ctx, lpxinput *in, const lxuchar *u, size_t n, bool last) {
    return fromUtf16<lxuchar>(ctx, in, u, n, last);
}

int utf16ToUtf8Chunk(xmlctx *ctx, lpxinput *in, const lxuchar *u, size_t n, bool last) {
    return fromUtf16<uint8_t>(ctx, in, u, n, last);
}

// Copies the run of two- and three-byte sequences at p that are well formed and stand for characters
// (no surrogate, U+FFFE or U+FFFF); returns the bytes copied. Whatever else follows (four-byte
// sequences, a sequence cut off by the end, a fault) is left to utf8Get and its messages.
inline size_t copyMultibyteRun(const uint8_t *p, size_t n, uint8_t *out) {
    size_t i = 0;
    while (i + 1 < n) {
        uint8_t b = p[i], c = p[i + 1];
        if (b >= 0xC2 && b <= 0xDF && (c & 0xC0) == 0x80) {
            out[i] = b;
            out[i + 1] = c;
            i += 2;
            continue;
        }
        if (b < 0xE0 || b > 0xEF || i + 2 >= n || (c & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80)
            break;
        uint32_t cp = (static_cast<uint32_t>(b & 0x0F) << 12) | (static_cast<uint32_t>(c & 0x3F) << 6) |
                      (p[i + 2] & 0x3Fu);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0xFFFE)
            break;
        out[i] = b;
        out[i + 1] = c;
        out[i + 2] = p[i + 2];
        i += 3;
    }
    return i;
}

#if defined(__SSE2__)
// The bytes of a block of sixteen as a mask, bit k for byte k.
inline unsigned maskOf(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(v));
}
inline __m128i bytes(int b) {
    return _mm_set1_epi8(static_cast<char>(b));
}
#endif

// Copies the run of bytes at p (up to n) that go into a chunk as they stand to out and gives its
// length: plain ASCII (0x20 to 0x7F), tabs, line feeds, and two- and three-byte sequences that are
// well formed and stand for characters. It stops at anything else (a carriage return, a control
// character, a four-byte sequence, a fault), which the caller reads one character at a time. Lines
// are counted where the text is read, so a line feed needs no stop here.
inline size_t copyRun(const uint8_t *p, size_t n, uint8_t *out) {
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, each block beginning where a character begins. Signed compares:
    // bytes of 0x80 and above are negative.
    while (i + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        // The whole block is stored: what lies past the run is written again by what follows (the
        // output never runs ahead of the input, and the block lies within it).
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
        __m128i passes = _mm_or_si128(_mm_cmpeq_epi8(v, bytes(0x09)), _mm_cmpeq_epi8(v, bytes(0x0A)));
        unsigned stops = maskOf(_mm_andnot_si128(passes, _mm_cmplt_epi8(v, bytes(0x20))));
        if (!stops) {
            i += 16;
            continue;
        }
        unsigned high = maskOf(v);
        unsigned cont = maskOf(_mm_cmplt_epi8(v, bytes(0xC0)));           // 80-BF
        unsigned contLow = maskOf(_mm_cmplt_epi8(v, bytes(0xA0)));        // 80-9F
        unsigned contTop = maskOf(_mm_cmpgt_epi8(v, bytes(0xBD))) & cont; // BE-BF
        unsigned lead2 =
            maskOf(_mm_and_si128(_mm_cmpgt_epi8(v, bytes(0xC1)), _mm_cmplt_epi8(v, bytes(0xE0))));
        unsigned lead3 =
            maskOf(_mm_and_si128(_mm_cmpgt_epi8(v, bytes(0xDF)), _mm_cmplt_epi8(v, bytes(0xF0))));
        unsigned e0 = maskOf(_mm_cmpeq_epi8(v, bytes(0xE0))), ed = maskOf(_mm_cmpeq_epi8(v, bytes(0xED))),
                 ef = maskOf(_mm_cmpeq_epi8(v, bytes(0xEF))), bf = maskOf(_mm_cmpeq_epi8(v, bytes(0xBF)));
        // Each fault marked where the caller must begin to read: the control character, the byte that
        // begins no sequence, or the first byte of a sequence that is cut short, overlong (E0 80-9F),
        // a surrogate (ED A0-BF) or U+FFFE/U+FFFF (EF BF BE-BF).
        unsigned need = (lead2 << 1) | (lead3 << 1) | (lead3 << 2);
        unsigned bad = (stops & ~high) | (high & ~(cont | lead2 | lead3)) | (cont & ~need) |
                       (lead2 & ~(cont >> 1)) | (lead3 & ~(cont >> 1 & cont >> 2)) | (e0 & contLow >> 1) |
                       (ed & (cont & ~contLow) >> 1) | (ef & bf >> 1 & contTop >> 2);
        // A sequence that runs past the block is read with the next block, which begins with it.
        unsigned across = (lead2 & 0x8000u) | (lead3 & 0xC000u);
        unsigned end = across ? static_cast<unsigned>(__builtin_ctz(across)) : 16;
        bad &= (1u << end) - 1;
        if (bad)
            return i + static_cast<size_t>(__builtin_ctz(bad));
        i += end;
    }
#endif
    for (;;) {
        for (; i < n; ++i) {
            uint8_t b = p[i];
            if ((b < 0x20 && b != 0x09 && b != 0x0A) || b >= 0x80)
                break;
            out[i] = b;
        }
        if (i >= n || p[i] < 0x80)
            return i;
        size_t wide = copyMultibyteRun(p + i, n - i, out + i);
        if (!wide)
            return i;
        i += wide;
    }
}

// UTF-8 bytes into a UTF-8 chunk: every sequence and character checked, line ends normalised.
int utf8Chunk(xmlctx *ctx, lpxinput *in, const uint8_t *src, size_t n, bool last) {
    uint8_t *text = newChunk<uint8_t>(ctx, in, n + 2);
    size_t o = padFront(in, text);
    size_t i = 0;
    if (n) {
        if (in->cr_pending && src[0] == 0x0A)
            i = 1;
        in->cr_pending = 0;
    }
    in->carry_len = 0;
    while (i < n) {
        size_t run = copyRun(src + i, n - i, text + o);
        o += run;
        i += run;
        if (i >= n)
            break;
        uint8_t b = src[i];
        if (b < 0x80) {
            if (b == 0x0D && in->keep_cr) {
                text[o++] = b;
                ++i;
            } else if (b == 0x0D) {
                text[o++] = 0x0A;
                ++i;
                if (i < n) {
                    if (src[i] == 0x0A)
                        ++i;
                } else if (!last) {
                    in->cr_pending = 1;
                }
            } else {
                placeFault(ctx, in, text, o, static_cast<uint8_t>(0x0A));
                return badUnit(ctx, b);
            }
            continue;
        }
        if (size_t wide = copyMultibyteRun(src + i, n - i, text + o)) {
            o += wide;
            i += wide;
            continue;
        }
        uint32_t cp = 0;
        int len = quillunls::utf8Get(src + i, n - i, cp);
        if (len == 0 && !last) {
            size_t keep = n - i;
            std::memcpy(in->carry, src + i, keep);
            in->carry_len = static_cast<uint32_t>(keep);
            break;
        }
        if (len <= 0 || cp == 0xFFFE || cp == 0xFFFF)
            placeFault(ctx, in, text, o, static_cast<uint8_t>(0x0A));
        if (len <= 0)
            return notConverted(ctx, in, ctx->data_enc_name, utf8Fault(src + i, n - i, last));
        if (cp == 0xFFFE || cp == 0xFFFF)
            return badUnit(ctx, cp);
        std::memcpy(text + o, src + i, static_cast<size_t>(len));
        o += static_cast<size_t>(len);
        i += static_cast<size_t>(len);
    }
    if (last && in->pad)
        text[o++] = ' ';
    endChunk(ctx, in, text, o);
    return 0;
}

// Bytes of the single-byte data encoding into a chunk, by the data encoding's character classes.
int singleByteChunk(xmlctx *ctx, lpxinput *in, const uint8_t *src, size_t n, bool last) {
    uint8_t *text = newChunk<uint8_t>(ctx, in, n + 2);
    size_t o = padFront(in, text);
    const uint8_t cr = ctx->ch[LPXCH_CR], lf = ctx->ch[LPXCH_LF];
    size_t i = 0;
    if (n) {
        if (in->cr_pending && src[0] == lf)
            i = 1;
        in->cr_pending = 0;
    }
    for (; i < n; ++i) {
        uint8_t b = src[i];
        if (ctx->char_class[b] || (b == cr && in->keep_cr)) {
            text[o++] = b;
        } else if (b == cr) {
            text[o++] = lf;
            if (i + 1 < n) {
                if (src[i + 1] == lf)
                    ++i;
            } else if (!last) {
                in->cr_pending = 1;
            }
        } else {
            bool shown = (ctx->data_cs->flags & LXHF_ASCII) && b < 0x80 &&
                         (std::isalnum(b) || std::ispunct(b) || b == ' ' || b == '\t');
            placeFault(ctx, in, text, o, lf);
            return LpxErrMsg(ctx, shown ? LPXERR_NOT_CHAR_PRINTABLE : LPXERR_NOT_CHAR_BYTE, b, b);
        }
    }
    if (last && in->pad)
        text[o++] = ' ';
    endChunk(ctx, in, text, o);
    return 0;
}

// Converts the bytes of one read (src, n) into a chunk of the context's form.
int convert(xmlctx *ctx, lpxinput *in, const uint8_t *src, size_t n, bool last) {
    const lxhnd *cs = in->cs ? in->cs : ctx->in_cs;
    bool inUtf8 = (cs->flags & LXHF_UTF8) && !in->utf16;
    if (ctx->utf8 && inUtf8)
        return utf8Chunk(ctx, in, src, n, last);
    if (ctx->narrow && !in->utf16 && lxhcsn(cs, ctx->nls_ctx) == lxhcsn(ctx->data_cs, ctx->nls_ctx)) {
        in->carry_len = 0;
        return singleByteChunk(ctx, in, src, n, last);
    }
    int err = 0;
    size_t units = toUtf16(ctx, in, src, n, last, err);
    if (err)
        return err;
    if (!bytePath(ctx))
        return utf16Chunk(ctx, in, in->work16, units, last);
    if (ctx->utf8)
        return utf16ToUtf8Chunk(ctx, in, in->work16, units, last);
    // A single-byte data encoding from another set: through UTF-16, every character mapped.
    size_t need = lxgu2t(nullptr, ctx->data_cs, 0, in->work16, units, 0, ctx->nls_ctx);
    auto *bytes = static_cast<uint8_t *>(LpxmemAlloc(ctx, LPXMEM_CHAR, need + 1, 0));
    size_t made = lxgu2t(bytes, ctx->data_cs, need + 1, in->work16, units, 0, ctx->nls_ctx);
    if (ctx->nls_ctx->status != LXG_OK) {
        LpxmemFree(ctx, bytes);
        return notConverted(ctx, in, ctx->data_enc_name);
    }
    uint32_t carry = in->carry_len;
    err = singleByteChunk(ctx, in, bytes, made, last);
    in->carry_len = carry;
    LpxmemFree(ctx, bytes);
    return err;
}

// True while the start of a first read may still be an XML declaration that has not ended: fewer
// than four bytes, or a declaration's first bytes (in ASCII, EBCDIC or UTF-16) without a ">" yet.
bool declarationPending(const uint8_t *p, size_t n) {
    if (n < 4)
        return true;
    size_t skip = 0;
    if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        skip = 3;
    else if ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))
        skip = 2;
    if (n < skip + 4)
        return true;
    const uint8_t *q = p + skip;
    bool ascii = q[0] == 0x3C && q[1] == 0x3F;
    bool wide = (q[0] == 0 && q[1] == 0x3C) || (q[0] == 0x3C && q[1] == 0);
    bool ebcdic = q[0] == 0x4C && q[1] == 0x6F;
    if (!ascii && !wide && !ebcdic)
        return false;
    uint8_t gt = ebcdic ? 0x6E : 0x3E;
    return std::memchr(q, gt, n - skip) == nullptr;
}

// ---- The stack ----

void saveLine(xmlctx *ctx, lpxinput *in) {
    in->saved_line = ctx->line;
    in->saved_cur8 = ctx->cur8;
    in->saved_end8 = ctx->end8;
    in->saved_cur16 = ctx->cur16;
    in->saved_end16 = ctx->end16;
}

void link(xmlctx *ctx, lpxinput *in, const lxhnd *cs, lxglo *nls) {
    if (ctx->input)
        saveLine(ctx, ctx->input);
    in->serial = ++ctx->input_serial;
    if (cs) {
        in->cs_buf = *cs;
        in->cs = &in->cs_buf;
    } else if (ctx->input && ctx->input->cs) {
        in->cs_buf = *ctx->input->cs;
        in->cs = &in->cs_buf;
    } else {
        in->cs_buf = *ctx->in_cs;
        in->cs = &in->cs_buf;
    }
    in->enc_name[0] = '\0';
    in->utf16 = (in->cs->flags & LXHF_UTF16) != 0;
    in->single = !in->utf16 && (in->cs->flags & LXHF_SINGLE);
    // UTF-16 named without a byte order is in the host's (a byte-order mark, when detected, decides);
    // an input of the same encoding as the one below reads in its order.
    in->le = !cs && ctx->input && ctx->input->cs ? ctx->input->le : 1;
    in->nls = nls ? nls : ctx->nls_ctx;
    in->first = 1;
    in->prev = ctx->input_last;
    if (ctx->input_last)
        ctx->input_last->next = in;
    else
        ctx->input_first = in;
    ctx->input_last = in;
    ctx->input = in;
    ctx->line = 0;
    ctx->cur8 = ctx->end8 = nullptr;
    ctx->cur16 = ctx->end16 = nullptr;
    // The location keeps a copy of the input's name in its own block: the nodes read from the input
    // name it until LpxClean, long after the input, its own copy of a converted name and the
    // caller's string it was opened with may have gone.
    size_t nameBytes = in->name ? std::strlen(reinterpret_cast<const char *>(in->name)) + 1 : 0;
    auto *loc = static_cast<lpxinloc *>(LpxmemAlloc(ctx, LPXMEM_CHAR, sizeof(lpxinloc) + nameBytes, 1));
    if (nameBytes) {
        auto *copy = reinterpret_cast<lpxtext *>(loc + 1);
        std::memcpy(copy, in->name, nameBytes);
        loc->name = copy;
    }
    loc->entity = in->entity;
    LpxmListAppend(ctx, LpxOwnList(ctx, &ctx->locations, &ctx->own_locations_rec), loc);
    in->loc = loc;
}

void freeInput(xmlctx *ctx, lpxinput *in) {
    if (in->buffer && !in->borrowed)
        LpxmemFree(ctx, in->buffer);
    if (in->own_name && in->name)
        LpxmemFree(ctx, const_cast<lpxtext *>(in->name));
    if (in->url_text)
        LpxmemFree(ctx, in->url_text);
    if (in->url_buf)
        LpxmemFree(ctx, in->url_buf);
    if (in->work16)
        LpxmemFree(ctx, in->work16);
    lxgcvp_term(&in->conv, in->nls);
    LpxmemFree(ctx, in);
}

// Where chunks of ended inputs go: kept with the documents that point into them (tree mode), in the
// list whose record the context keeps for them (ownSpare), or freed (SAX mode). The input's list
// is its own record, which goes with it.
void retireChunks(xmlctx *ctx, lpxlist *&list, lpxlist *&spare, lpxlist *ownSpare) {
    if (!list)
        return;
    if (ctx->sax_cb) {
        freeChunks(ctx, list);
        return;
    }
    LpxmListJoin(ctx, LpxOwnList(ctx, &spare, ownSpare), list);
    list = nullptr;
}

// Whether the first bytes of a document or DTD may begin XML: after white space, "<" (a
// declaration, comment, processing instruction or element), or in a DTD also "%" (a parameter-entity
// reference). All white space, or nothing, is left to the parser; so is text in an EBCDIC set, which
// only its own declaration names.
bool beginsWithMarkup(const xmlctx *ctx, const lpxinput *in, const uint8_t *p, size_t n, bool dtd) {
    const lxhnd *cs = in->cs ? in->cs : ctx->in_cs;
    if (cs && (cs->flags & LXHF_EBCDIC))
        return true;
    size_t width = in->utf16 ? 2 : 1;
    for (size_t i = 0; i + width <= n; i += width) {
        uint32_t c = width == 1 ? p[i] : in->le ? p[i] | (p[i + 1] << 8) : (p[i] << 8) | p[i + 1];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '<' || (dtd && c == '%');
    }
    return true;
}

lpxinput *newInput(xmlctx *ctx, const lpxtext *name) {
    auto *in = static_cast<lpxinput *>(LpxmemAlloc(ctx, LPXMEM_INPUT, 1, 1));
    in->name = name;
    return in;
}

// The read buffer, big enough for the first read to hold a whole XML declaration; for an input
// that said how long it is (a file), no larger than it needs to read it whole in one go.
void allocBuffer(xmlctx *ctx, lpxinput *in) {
    uint32_t size = ctx->buf_size;
    if (in->size_hint && in->size_hint < size)
        size = in->size_hint + 1;
    if (size < kFirstRead)
        size = kFirstRead;
    in->buffer = static_cast<uint8_t *>(LpxmemAlloc(ctx, LPXMEM_CHAR, size + 1, 0));
    in->size = size;
}

int openInput(xmlctx *ctx, lpxinput *in, const lpxaccess *method, const lpxtext *openName, lpuparts *url,
              lpxen *entity, const lxhnd *cs, lxglo *nls, uint8_t ext_dtd, uint8_t pad) {
    if (int err = method->open(ctx, openName, url, &in->size_hint, in->handle)) {
        freeInput(ctx, in);
        return err;
    }
    // A document from an HTTP server starts in the charset its Content-Type names (a byte-order
    // mark or an encoding declaration still decides), unless the caller named one.
    lxhnd served;
    if (!cs && in->net && ctx->http_charset[0] && LpxFindCharset(ctx, ctx->http_charset, &served))
        cs = &served;
    ctx->http_charset[0] = 0;
    in->open = 1;
    in->method = method;
    in->ext_dtd = ext_dtd == 1;
    in->pad = pad;
    // An entity's blank in front stands for the reference itself (the parser counts the reference
    // as white space), so that its text declaration still opens the text; the closing blank is
    // written at its end.
    in->pad_done = entity != nullptr;
    in->entity = entity;
    // An external entity's text, read the first time, is part of what the document holds (as an
    // external subset is); read again, it is an expansion like any other.
    if (entity) {
        in->first_read = !(entity->flags & LPXEN_READ);
        entity->flags |= LPXEN_READ;
    }
    allocBuffer(ctx, in);
    link(ctx, in, cs, nls);
    int err = LpxbufRead(ctx);
    if (err == LPXERR_EMPTY_INPUT && entity) {
        // An empty entity: nothing to read, nothing left on the stack.
        LpxbufPop(ctx);
        return err;
    }
    if (!err && (in->ext_dtd || entity) && ctx->read_text_decl)
        err = ctx->read_text_decl(ctx, 0);
    return err;
}

// Makes a relative path absolute against the working directory, in place (parts point into buf).
// References resolve against a document's absolute name: against a relative one, RFC 3986 drops
// a leading "..", and "../e.ent" beside "doc.xml" would name "e.ent".
bool makeAbsolute(lpuparts *parts, char *text, char *buf) {
    if (parts->code != LPU_NONE || parts->scheme || parts->host || parts->path[0] == '/')
        return true;
    char cwd[LPU_BUFSIZE], enc[LPU_BUFSIZE], cwdBuf[LPU_BUFSIZE], resolvedBuf[LPU_BUFSIZE];
    if (!getcwd(cwd, sizeof cwd - 1))
        return false;
    std::strcat(cwd, "/");
    lpuparts base{}, resolved{};
    return lpuencode(cwd, enc, sizeof enc) && lpuparse(enc, cwdBuf, &base) &&
           lpuresolve(&base, parts, &resolved, resolvedBuf) && lpucompose(&resolved, text) &&
           lpuparse(text, buf, parts);
}

// The URL text that names an input, for resolving what it refers to: its resolved URL, the base
// URL its caller gave, or its path.
void inputBase(xmlctx *ctx, const lpxinput *in, char *out) {
    out[0] = 0;
    if (in->url_text) {
        std::snprintf(out, LPU_BUFSIZE, "%s", in->url_text);
    } else if (in->from_base) {
        if (!lpucompose(&in->url, out))
            out[0] = 0;
    } else if (in->name && !in->borrowed && in->method != &ctx->access[kSchemeStream]) {
        char buf[LPU_BUFSIZE];
        lpuparts parts{};
        if (!lpuencode(reinterpret_cast<const char *>(in->name), out, LPU_BUFSIZE) ||
            !lpuparse(out, buf, &parts) || !makeAbsolute(&parts, out, buf))
            out[0] = 0;
    }
}

// The input relative names resolve against: the current one, or for the text of an internal
// entity, the input that holds it.
const lpxinput *baseInput(const xmlctx *ctx) {
    const lpxinput *base = ctx->input;
    while (base && base->borrowed && !base->from_base)
        base = base->prev;
    return base;
}

} // namespace

extern "C" {

int LpxmEntityBudget(xmlctx *ctx) {
    if (ctx->ent_count > kMaxExpansions)
        return LpxErrMsg(ctx, LPXERR_ENTITY_LIMIT, "count");
    if (ctx->ent_units > kBaseBudget + kBudgetRatio * ctx->src_units)
        return LpxErrMsg(ctx, LPXERR_ENTITY_LIMIT, "size");
    return 0;
}

int LpxbufRead(xmlctx *ctx) {
    if (!ctx || !ctx->input)
        return LPXERR_NULL_ARG;
    lpxinput *in = ctx->input;
    if (in->ended)
        return LPXERR_END_OF_INPUT;
    uint32_t carry = in->carry_len;
    if (carry)
        std::memcpy(in->buffer, in->carry, carry);
    uint32_t got = 0;
    uint8_t end = 0;
    uint32_t limit = ctx->buf_size < in->size ? ctx->buf_size : in->size;
    // The first read goes on until it holds what the encoding is detected from: four bytes, and an
    // XML declaration up to its end. Later reads take what comes.
    for (;;) {
        uint32_t n = 0;
        uint32_t have = carry + got;
        uint32_t room = have < limit ? limit - have : in->first ? in->size - have : 0;
        if (!room)
            break;
        if (int err = in->method->read(ctx, in->name, in->handle, in->buffer + carry + got, room, &n, &end))
            return err;
        got += n;
        if (n == 0)
            end = 1;
        if (!in->first || end || carry + got >= in->size || !declarationPending(in->buffer, carry + got))
            break;
    }
    if (got == 0 || end) {
        in->ended = 1;
        if (in->open) {
            in->method->close(ctx, in->handle);
            in->open = 0;
        }
    }
    in->bytes = carry + got;
    in->carry_len = 0;
    // What entities add to a document is bounded; what the document itself holds sets the bound.
    if (in->entity && !in->first_read) {
        ctx->ent_units += got;
        if (int err = LpxmEntityBudget(ctx))
            return err;
    } else {
        ctx->src_units += got;
    }
    if (got == 0) {
        if (in->first) {
            ctx->cur8 = ctx->end8 = nullptr;
            ctx->cur16 = ctx->end16 = nullptr;
            return LPXERR_EMPTY_INPUT;
        }
        if (carry)
            return notConverted(ctx, in, "UCS2", faultBytes(in->carry, carry, true));
        if (in->pad) {
            // The closing blank of a padded input stands in a chunk of its own.
            in->pad = 0;
            if (bytePath(ctx)) {
                uint8_t *t = newChunk<uint8_t>(ctx, in, 1);
                t[0] = ' ';
                endChunk(ctx, in, t, 1);
            } else {
                lxuchar *t = newChunk<lxuchar>(ctx, in, 1);
                t[0] = ' ';
                endChunk(ctx, in, t, 1);
            }
            return 0;
        }
        return LPXERR_END_OF_INPUT;
    }
    uint32_t start = 0;
    if (in->first) {
        ctx->line = 1;
        if (int err = LpxEncodingInit(ctx, &start))
            return err;
        in->first = 0;
        // A file that is no XML at all is named, not quoted: the message of the parser's first
        // failure would show its first character, which is not the parser's to tell.
        bool dtd = in->ext_dtd || ctx->markup_first == 2;
        if (ctx->markup_first && !in->entity && !in->borrowed && (dtd || !in->prev) &&
            !beginsWithMarkup(ctx, in, in->buffer + start, in->bytes - start, dtd))
            return LpxErrMsg(ctx, LPXERR_NOT_XML, reinterpret_cast<const char *>(in->name));
        if (int err = LpxEncodingSettle(ctx))
            return err;
    }
    int err = convert(ctx, in, in->buffer + start, in->bytes - start, in->ended != 0);
    if (!err && in->ended)
        in->pad = 0;
    return err;
}

} // extern "C"

namespace {

// Opens a URL as a new input. A relative URL resolves against baseText when it is given, else
// against the input being read.
int pushURL(xmlctx *ctx, const lpxtext *url, const char *baseText, lpxen *entity, const lxhnd *cs, lxglo *nls,
            uint8_t ext_dtd, uint8_t pad) {
    // An external entity or subset is in UTF-8 unless its byte-order mark or text declaration says
    // otherwise, whatever the document it is read for is in.
    lxhnd utf8{};
    if (!cs && (entity || ext_dtd == 1) && LpxFindCharset(ctx, "UTF8", &utf8))
        cs = &utf8;
    lpxinput *in = newInput(ctx, url);
    in->url_text = static_cast<char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, LPU_BUFSIZE, 0));
    in->url_buf = static_cast<uint8_t *>(LpxmemAlloc(ctx, LPXMEM_CHAR, LPU_BUFSIZE, 0));
    const char *text = reinterpret_cast<const char *>(url);
    if (!lpuencode(text, in->url_text, LPU_BUFSIZE)) {
        freeInput(ctx, in);
        return LpxErrMsg(ctx, LPXERR_TOO_LONG, "URL", 2048);
    }
    if (!lpuparse(in->url_text, reinterpret_cast<char *>(in->url_buf), &in->url)) {
        freeInput(ctx, in);
        return LpxErrMsg(ctx, LPXERR_URL_PARSE, text);
    }
    // A relative URL resolves against the given base, or the input being read: for the text of an
    // internal entity, against the input that holds it.
    const lpxinput *base = baseText ? nullptr : baseInput(ctx);
    if ((base || (baseText && *baseText)) && in->url.code == LPU_NONE) {
        lpuparts baseParts{};
        char baseBuf[LPU_BUFSIZE];
        const lpuparts *b = nullptr;
        const char *baseName = baseText;
        if (base && (base->url_text || base->from_base))
            b = &base->url;
        else if (char enc[LPU_BUFSIZE]; baseText ? lpuencode(baseText, enc, sizeof enc) != nullptr
                                                 : (inputBase(ctx, base, enc), enc[0] != 0))
            b = lpuparse(enc, baseBuf, &baseParts);
        if (base)
            baseName = reinterpret_cast<const char *>(base->name);
        if (b) {
            lpuparts resolved{};
            char resolvedBuf[LPU_BUFSIZE];
            if (!lpuresolve(b, &in->url, &resolved, resolvedBuf) || !lpucompose(&resolved, in->url_text) ||
                !lpuparse(in->url_text, reinterpret_cast<char *>(in->url_buf), &in->url)) {
                freeInput(ctx, in);
                return LpxErrMsg(ctx, LPXERR_URL_RESOLVE, text, baseName);
            }
        }
    }
    if (!makeAbsolute(&in->url, in->url_text, reinterpret_cast<char *>(in->url_buf))) {
        freeInput(ctx, in);
        return LpxErrMsg(ctx, LPXERR_URL_RESOLVE, text, ".");
    }
    int scheme = in->url.code == LPU_NONE ? LPU_FILE : in->url.code;
    in->net = scheme == LPU_HTTP || scheme == LPU_FTP || scheme == LPU_HTTPS;
    // A file's name is refused here, before any access method sees it, when its escapes decode to
    // what no file name holds: the message names the reference as written.
    if (scheme == LPU_FILE) {
        char path[LPU_BUFSIZE];
        int err = LpxFilePath(ctx, in->url_text, text, path, sizeof path);
        if (err > 1) {
            freeInput(ctx, in);
            return err;
        }
    }
    const lpxaccess *m = scheme >= 0 && scheme < LPX_ACCESS_METHODS ? methodFor(ctx, scheme) : nullptr;
    if (!m) {
        const char *name = in->url.scheme ? in->url.scheme : text;
        int err = LpxErrMsg(ctx, LPXERR_NO_ACCESS, name);
        freeInput(ctx, in);
        return err;
    }
    // What a document refers to is fetched over the network only when the caller asked for it: by
    // the parse flag, or by registering an access method of its own for the scheme.
    const lpxaccess *builtIn = quillxml::netMethod(scheme);
    if ((entity || ext_dtd == 1) && in->net && !ctx->net_allowed && builtIn && m->open == builtIn->open) {
        freeInput(ctx, in);
        if (entity)
            return LpxErrMsg(ctx, LPXERR_EXTERNAL_REFUSED, quillxml::DataText{entity->name});
        return LPXERR_SUBSET_REFUSED;
    }
    return openInput(ctx, in, m, reinterpret_cast<const lpxtext *>(in->url_text), &in->url, entity, cs, nls,
                     ext_dtd, pad);
}

} // namespace

extern "C" {

int LpxbufPushURL(xmlctx *ctx, const lpxtext *url, lpxen *entity, const lxhnd *cs, lxglo *nls,
                  uint8_t ext_dtd, uint8_t pad) {
    if (!ctx || !url)
        return LPXERR_NULL_ARG;
    return pushURL(ctx, url, nullptr, entity, cs, nls, ext_dtd, pad);
}

int LpxbufPushURL16(xmlctx *ctx, const lpxtext *url, lpxen *entity, const lxhnd *cs, lxglo *nls,
                    uint8_t ext_dtd, uint8_t pad) {
    if (!ctx || !url)
        return LPXERR_NULL_ARG;
    if (!ctx->wide)
        return LpxbufPushURL(ctx, url, entity, cs, nls, ext_dtd, pad);
    char *name = LpxmU2TF(ctx, reinterpret_cast<const lxuchar *>(url));
    int err = LpxbufPushURL(ctx, reinterpret_cast<const lpxtext *>(name), entity, cs, nls, ext_dtd, pad);
    // The converted name belongs to the input (it was pushed when the input exists).
    if (ctx->input && ctx->input->name == reinterpret_cast<const lpxtext *>(name))
        ctx->input->own_name = 1;
    else
        LpxmemFree(ctx, name);
    return err;
}

int LpxbufPushFile(xmlctx *ctx, const char *path, lpxen *entity, const lxhnd *cs, lxglo *nls, uint8_t ext_dtd,
                   uint8_t pad) {
    if (!ctx || !path)
        return LPXERR_NULL_ARG;
    lpxinput *in = newInput(ctx, reinterpret_cast<const lpxtext *>(path));
    return openInput(ctx, in, methodFor(ctx, LPU_FILE), in->name, nullptr, entity, cs, nls, ext_dtd, pad);
}

int LpxbufPushStream(xmlctx *ctx, void *stream, lpxen *entity, const lxhnd *cs, lxglo *nls, uint8_t ext_dtd,
                     uint8_t pad) {
    if (!ctx)
        return LPXERR_NULL_ARG;
    const lpxaccess *m = methodFor(ctx, kSchemeStream);
    if (!m)
        return LpxErrMsg(ctx, LPXERR_NO_ACCESS, "stream");
    lpxinput *in = newInput(ctx, reinterpret_cast<const lpxtext *>("stream"));
    in->handle[0] = stream;
    return openInput(ctx, in, m, nullptr, nullptr, entity, cs, nls, ext_dtd, pad);
}

int LpxbufPushString(xmlctx *ctx, const uint8_t *text, size_t length, lpxen *entity, const lxhnd *cs,
                     lxglo *nls) {
    if (!ctx || !text)
        return LPXERR_NULL_ARG;
    if (!length)
        return 0;
    if (length > UINT32_MAX)
        return LpxErrMsg(ctx, LPXERR_NO_MEMORY);
    bool below = ctx->input != nullptr;
    lpxinput *in = newInput(ctx, reinterpret_cast<const lpxtext *>("buffer"));
    in->borrowed = 1;
    in->buffer = const_cast<uint8_t *>(text);
    in->bytes = in->size = static_cast<uint32_t>(length);
    in->entity = entity;
    in->keep_cr = entity != nullptr;
    // What the document itself holds sets the bound on what its entities may add.
    if (!entity)
        ctx->src_units += length;
    if (!below && ctx->base_url_set) {
        in->url = ctx->base_url;
        in->from_base = 1;
    }
    link(ctx, in, cs, nls);
    ctx->line = 1;
    in->ended = 1;
    uint32_t start = 0;
    if (!cs) {
        if (int err = LpxEncodingInit(ctx, &start))
            return err;
    }
    in->first = 0;
    if (int err = LpxEncodingSettle(ctx))
        return err;
    return convert(ctx, in, text + start, length - start, true);
}

int LpxbufPushString16(xmlctx *ctx, const lxuchar *text, size_t length, lpxen *entity) {
    if (!ctx || !text)
        return LPXERR_NULL_ARG;
    if (!length)
        return 0;
    if (length > UINT32_MAX / 2)
        return LpxErrMsg(ctx, LPXERR_NO_MEMORY);
    lpxinput *in = newInput(ctx, reinterpret_cast<const lpxtext *>("buffer"));
    in->borrowed = 1;
    in->buffer = reinterpret_cast<uint8_t *>(const_cast<lxuchar *>(text));
    in->bytes = in->size = static_cast<uint32_t>(2 * length);
    in->entity = entity;
    in->keep_cr = 1;
    link(ctx, in, ctx->data_cs, nullptr);
    ctx->line = 1;
    in->ended = 1;
    in->first = 0;
    if (!bytePath(ctx))
        return utf16Chunk(ctx, in, text, length, true);
    return utf16ToUtf8Chunk(ctx, in, text, length, true);
}

int LpxbufNext(xmlctx *ctx) {
    if (!ctx || !ctx->input)
        return 0;
    if (!ctx->input->borrowed) {
        int err = LpxbufRead(ctx);
        if (err == 0)
            return 1;
        // A failure to read or convert is the parse's failure, not the end of the input.
        if (err != LPXERR_END_OF_INPUT)
            LpxErrThrow(ctx, "lpxbuf", __LINE__);
    }
    return LpxbufPop(ctx);
}

int LpxbufPop(xmlctx *ctx) {
    if (!ctx || !ctx->input)
        return 0;
    lpxinput *in = ctx->input;
    if (in->open) {
        in->method->close(ctx, in->handle);
        in->open = 0;
    }
    ctx->input_last = in->prev;
    if (in->prev) {
        in->prev->next = nullptr;
    } else {
        ctx->input_first = nullptr;
        // Messages after the last input closed (an unexpected end) still say where.
        const char *name = in->name ? reinterpret_cast<const char *>(in->name) : "buffer";
        size_t n = strnlen(name, sizeof ctx->last_input - 1);
        std::memcpy(ctx->last_input, name, n);
        ctx->last_input[n] = 0;
        ctx->last_line = ctx->line;
    }
    retireChunks(ctx, in->chunks8, ctx->spare_chunks8, &ctx->own_spare8_rec);
    retireChunks(ctx, in->chunks16, ctx->spare_chunks16, &ctx->own_spare16_rec);
    freeInput(ctx, in);
    lpxinput *below = ctx->input_last;
    ctx->input = below;
    if (below) {
        ctx->line = below->saved_line;
        ctx->cur8 = below->saved_cur8;
        ctx->end8 = below->saved_end8;
        ctx->cur16 = below->saved_cur16;
        ctx->end16 = below->saved_end16;
        return 1;
    }
    ctx->cur8 = ctx->end8 = nullptr;
    ctx->cur16 = ctx->end16 = nullptr;
    return 0;
}

int LpxReadFile(xmlctx *ctx, const char *path, lpxchunkfn chunk, void *arg, char *encoding, size_t size,
                int *little_endian) {
    if (!ctx || !path || !chunk)
        return LPXERR_NULL_ARG;
    int result = 0;
    bool done = quillcore::lehGuard(ctx->leh_ctx, [&] {
        result = LpxbufPushFile(ctx, path, nullptr, nullptr, nullptr, 0, 0);
        if (result)
            return;
        const lpxinput *in = ctx->input;
        if (encoding && size)
            std::snprintf(encoding, size, "%s", LpxInputEncName(ctx, ctx->input));
        if (little_endian)
            *little_endian = in->utf16 && in->le;
        do {
            if (ctx->narrow || ctx->utf8)
                chunk(arg, ctx->cur8, static_cast<size_t>(ctx->end8 - ctx->cur8), 0);
            else
                chunk(arg, ctx->cur16, static_cast<size_t>(ctx->end16 - ctx->cur16), 1);
        } while (LpxbufNext(ctx));
    });
    int raised = done ? 0 : ctx->errcode ? ctx->errcode : LPXERR_INTERNAL;
    quillcore::lehGuard(ctx->leh_ctx, [&] { LpxbufCloseAll(ctx); });
    return raised ? raised : result;
}

void LpxbufCloseAll(xmlctx *ctx) {
    if (!ctx)
        return;
    while (ctx->input)
        LpxbufPop(ctx);
}

void LpxbufTrim(xmlctx *ctx) {
    if (!ctx || !ctx->input)
        return;
    lpxlist *l = chunkList(ctx, ctx->input);
    if (!l)
        return;
    while (LpxmListCount(l) > 1) {
        void *oldest = l->last;
        LpxmListDelete(l, oldest);
        LpxmemFree(ctx, oldest);
    }
}

const char *LpxbufBase(xmlctx *ctx) {
    if (!ctx)
        return nullptr;
    const lpxinput *in = baseInput(ctx);
    if (!in)
        return nullptr;
    char text[LPU_BUFSIZE];
    inputBase(ctx, in, text);
    return text[0]
               ? reinterpret_cast<const char *>(LpxmemStr(ctx, reinterpret_cast<const lpxtext *>(text), 0))
               : nullptr;
}

int LpxbufPushEntity(xmlctx *ctx, lpxen *entity, uint8_t pad) {
    if (!ctx || !entity || !entity->system_id)
        return LPXERR_NULL_ARG;
    if (ctx->ext_refused)
        return LpxErrMsg(ctx, LPXERR_EXTERNAL_REFUSED, quillxml::DataText{entity->name});
    char *converted =
        ctx->wide ? LpxmU2TF(ctx, reinterpret_cast<const lxuchar *>(entity->system_id)) : nullptr;
    const char *url = converted ? converted : reinterpret_cast<const char *>(entity->system_id);
    // An entity declared by a document read over the network reaches no local file.
    if (entity->base) {
        char bufBase[LPU_BUFSIZE], bufUrl[LPU_BUFSIZE], enc[LPU_BUFSIZE];
        lpuparts baseParts{}, urlParts{};
        bool netBase =
            lpuencode(entity->base, enc, sizeof enc) && lpuparse(enc, bufBase, &baseParts) &&
            (baseParts.code == LPU_HTTP || baseParts.code == LPU_FTP || baseParts.code == LPU_HTTPS);
        bool local = !lpuencode(url, enc, sizeof enc) || !lpuparse(enc, bufUrl, &urlParts) ||
                     urlParts.code == LPU_FILE;
        if (netBase && local) {
            if (converted)
                LpxmemFree(ctx, converted);
            return LpxErrMsg(ctx, LPXERR_EXTERNAL_REFUSED, quillxml::DataText{entity->name});
        }
    }
    int err = pushURL(ctx, reinterpret_cast<const lpxtext *>(url), entity->base ? entity->base : "", entity,
                      nullptr, nullptr, 0, pad);
    if (converted) {
        if (ctx->input && ctx->input->name == reinterpret_cast<const lpxtext *>(converted))
            ctx->input->own_name = 1;
        else
            LpxmemFree(ctx, converted);
    }
    return err;
}

int LpxBuiltInAccess(uint32_t method, lpxopenfn *open, lpxclosefn *close, lpxreadfn *read) {
    const lpxaccess *m = method == LPU_FILE ? &kFileMethod : quillxml::netMethod(static_cast<int>(method));
    if (!m || !m->open)
        return LPXERR_NO_ACCESS;
    if (open)
        *open = m->open;
    if (close)
        *close = m->close;
    if (read)
        *read = m->read;
    return 0;
}

const char *LpxFileNotRegular(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return "a file that cannot be examined";
    if (S_ISFIFO(st.st_mode))
        return "a named pipe";
    if (S_ISCHR(st.st_mode))
        return "a character device";
    if (S_ISBLK(st.st_mode))
        return "a block device";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    // The kernel's own files look regular but are made as they are read.
    struct statfs fs {};
    if (fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC)
        return "a file of /proc";
    if (fs.f_type == SYSFS_MAGIC)
        return "a file of /sys";
    return nullptr;
}

const char *LpxPathNotRegular(const char *path) {
    if (!path)
        return nullptr;
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        return stat(path, &st) == 0 && S_ISSOCK(st.st_mode) ? "a socket" : nullptr;
    }
    const char *what = LpxFileNotRegular(fd);
    ::close(fd);
    return what;
}

int LpxFilePath(xmlctx *ctx, const char *reference, const char *written, char *path, size_t size) {
    if (!reference || !path || !size)
        return LPXERR_NULL_ARG;
    const char *named = written ? written : reference;
    char escaped[LPU_BUFSIZE], work[LPU_BUFSIZE];
    lpuparts parts{};
    if (!lpuencode(reference, escaped, sizeof escaped))
        return LpxErrMsg(ctx, LPXERR_TOO_LONG, "URL", LPU_BUFSIZE);
    if (!lpuparse(escaped, work, &parts))
        return LpxErrMsg(ctx, LPXERR_URL_PARSE, named);
    // A reference with an authority names that host's file, whether it says "file:" or, against a
    // local document, leaves the scheme to it (a network-path reference, "//host/x").
    if ((parts.code != LPU_NONE && parts.code != LPU_FILE) ||
        (parts.host && *parts.host && lstclo(parts.host, "localhost")))
        return 1;
    for (const char *c = parts.path; *c; ++c)
        if (c[0] == '%' && c[1] == '0' && c[2] == '0')
            return LpxErrMsg(ctx, LPXERR_FILE_NAME, named);
    if (!slpupath(&parts, path, size))
        return LpxErrMsg(ctx, LPXERR_TOO_LONG, "file name", static_cast<uint32_t>(size));
    return 0;
}

uint32_t LpxInputDepth(const xmlctx *ctx) {
    uint32_t depth = 0;
    for (const lpxinput *in = ctx ? ctx->input : nullptr; in; in = in->prev)
        ++depth;
    return depth;
}

int LpxAccess(xmlctx *ctx, uint32_t method, lpxopenfn open, lpxclosefn close, lpxreadfn read) {
    if (!ctx)
        return LPXERR_NULL_ARG;
    if (method >= LPX_ACCESS_METHODS)
        return LpxErrMsg(ctx, LPXERR_ACCESS_RANGE, method, LPX_ACCESS_METHODS - 1);
    if (!open || !close || !read)
        return LpxErrMsg(ctx, LPXERR_ACCESS_MISSING);
    ctx->access[method] = lpxaccess{open, close, read};
    return 0;
}

} // extern "C"
