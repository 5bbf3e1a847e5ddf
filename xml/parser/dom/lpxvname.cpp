// Name checks in a context's data encoding: Name, NCName, QName and Nmtoken, by the single-byte
// class table, or by the Unicode classes for UTF-16 and for other encodings after widening.
#include "quillxml/lpxerr.h"
#include "xml/parser/base/lpxint.h"

namespace {

// The kinds differ in two ways: kNCName refuses a colon anywhere, and kNmtoken has no stricter
// rule for the first character. The other two kinds take a colon in any place, even first.
enum Kind { kName, kNCName, kNmtoken };

// Walks to the zero byte, so the text must be zero-terminated. Punctuation is compared with the
// codes in ctx->ch, since the data encoding need not be ASCII.
bool narrowCheck(const xmlctx *ctx, const uint8_t *s, Kind kind) {
    const uint8_t colon = ctx->ch[LPXCH_COLON], us = ctx->ch[LPXCH_UNDERSCORE], dot = ctx->ch[LPXCH_DOT],
                  minus = ctx->ch[LPXCH_MINUS];
    if (!*s)
        return false;
    for (size_t i = 0; s[i]; ++i) {
        uint8_t b = s[i];
        uint8_t c = ctx->char_class[b];
        if (b == colon) {
            if (kind == kNCName)
                return false;
            continue;
        }
        if (kind == kNmtoken) {
            uint16_t own = ctx->data_cs->cls[b];
            if (!(own & (LXHC_ALPHA | LXHC_DIGIT)) && b != dot && b != minus && b != us)
                return false;
            continue;
        }
        // A dot or minus passes by its own code only after the first byte, where the class mask
        // also gains bit 0x08.
        if (i == 0) {
            if (!(c & 0x06) && b != us)
                return false;
        } else if (!(c & 0x0E) && b != dot && b != minus && b != us) {
            return false;
        }
    }
    return true;
}

// Takes its length from n and needs no terminator, which lets qnameCheck pass slices of a longer
// text.
bool wideCheck(const lxuctx *uni, const lxuchar *s, size_t n, Kind kind) {
    if (!n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        lxuchar u = s[i];
        if (u == ':') {
            if (kind == kNCName)
                return false;
            continue;
        }
        if (kind == kNmtoken) {
            if (!lxu4TstClass(uni, u, LXU_CLASS_ALNUM) && u != '-' && u != '.' && u != '_')
                return false;
        } else if (i == 0) {
            if (!lxu4TstClass(uni, u, LXU_CLASS_NAMESTART) && u != '_')
                return false;
        } else if (!lxu4TstClass(uni, u, LXU_CLASS_NAMECHAR)) {
            return false;
        }
    }
    return true;
}

// Runs a check over the UTF-16 form of a text of a multibyte data encoding.
template <class Check> bool widened(xmlctx *ctx, const lpxtext *text, Check check) {
    size_t bytes = std::strlen(reinterpret_cast<const char *>(text));
    lxuchar local[256];
    lxuchar *u = local;
    // One unit is reserved per byte plus one: 255 bytes still fit the 256 local units, while 256
    // bytes go to the heap.
    if (bytes + 1 > sizeof local / sizeof *local)
        u = static_cast<lxuchar *>(LpxmemAlloc(ctx, LPXMEM_LXUCHAR, bytes + 1, 0));
    size_t n = lxgt2u(u, bytes + 1, text, ctx->data_cs, bytes, 0, ctx->nls_ctx);
    // A failed conversion answers false without running the check. The result is kept in ok
    // because u must outlive the check and still be freed.
    bool ok = ctx->nls_ctx->status == LXG_OK && check(u, n);
    if (u != local)
        LpxmemFree(ctx, u);
    return ok;
}

bool check(xmlctx *ctx, const lpxtext *text, Kind kind) {
    if (!ctx || !text)
        return false;
    if (ctx->narrow)
        return narrowCheck(ctx, text, kind);
    if (ctx->wide) {
        auto *u = reinterpret_cast<const lxuchar *>(text);
        return wideCheck(ctx->uni_ctx, u, quillxml::dataLength(ctx, text), kind);
    }
    return widened(ctx, text,
                   [&](const lxuchar *u, size_t n) { return wideCheck(ctx->uni_ctx, u, n, kind); });
}

// Splits at the first colon only. "a:b:c" gives "a" and "b:c", and the second part fails as an
// NCName; "a:" leaves a length of 2 - 1 - 1 = 0, which wideCheck refuses.
bool qnameCheck(const lxuctx *uni, const lxuchar *u, size_t n) {
    size_t colon = 0;
    while (colon < n && u[colon] != ':')
        ++colon;
    if (colon == n)
        return wideCheck(uni, u, n, kNCName);
    return colon > 0 && wideCheck(uni, u, colon, kNCName) &&
           wideCheck(uni, u + colon + 1, n - colon - 1, kNCName);
}

} // namespace

extern "C" {

int LpxvIsName(xmlctx *ctx, const lpxtext *text) {
    return check(ctx, text, kName);
}

int LpxvIsNCName(xmlctx *ctx, const lpxtext *text) {
    return check(ctx, text, kNCName);
}

int LpxvIsNmtoken(xmlctx *ctx, const lpxtext *text) {
    return check(ctx, text, kNmtoken);
}

int LpxvIsQName(xmlctx *ctx, const lpxtext *text) {
    if (!ctx || !text)
        return 0;
    if (ctx->narrow) {
        const uint8_t colon = ctx->ch[LPXCH_COLON];
        const uint8_t *c =
            reinterpret_cast<const uint8_t *>(std::strchr(reinterpret_cast<const char *>(text), colon));
        // Without a colon there is no prefix, and the whole text must be an NCName.
        if (!c)
            return narrowCheck(ctx, text, kNCName);
        size_t k = static_cast<size_t>(c - text);
        if (!k)
            return 0;
        // narrowCheck stops only at a zero byte, so the prefix needs a terminated copy; the part
        // after the colon already ends with the text. At most 511 bytes fit beside the terminator.
        uint8_t head[512];
        if (k >= sizeof head)
            return 0;
        std::memcpy(head, text, k);
        head[k] = 0;
        return narrowCheck(ctx, head, kNCName) && narrowCheck(ctx, c + 1, kNCName);
    }
    if (ctx->wide) {
        auto *u = reinterpret_cast<const lxuchar *>(text);
        return qnameCheck(ctx->uni_ctx, u, quillxml::dataLength(ctx, text));
    }
    // The split is made after widening, so colons are sought among UTF-16 units, not in the bytes
    // of a multibyte encoding.
    return widened(ctx, text, [&](const lxuchar *u, size_t n) { return qnameCheck(ctx->uni_ctx, u, n); });
}

} // extern "C"
