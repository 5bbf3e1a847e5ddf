// Text conversions of the schema processor. UTF-8 and UTF-16 contexts convert here; other 8-bit
// encodings go through the language service to UTF-16 first.
#include "xml/schema/base/lsxtext.h"
#include "xml/parser/base/lpxctx.h"

#include "xml/schema/regex/lsxutf.h"

#include <cstring>

namespace {

// Picks the sequence length from the size of c: U+20AC is below 0x10000, so it takes three bytes,
// E2 82 AC. Nothing here rejects a surrogate or a value above 0x10FFFF, so the caller must pass
// real characters only.
void appendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16ToUtf8(const lxuchar *s, size_t n) {
    std::string out;
    // One byte per unit is exact for ASCII; other text makes the string grow past it.
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the ++i inside the sum
        // consumes the second half. The i + 1 < n test keeps a high half at the very end from
        // pairing with what lies beyond; like other unpaired halves it becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        appendUtf8(out, c);
    }
    return out;
}

} // namespace

// A null text equals empty bytes only, in line with LsxTextBytes, which gives an empty view for
// null.
bool LsxTextEquals(const lsxctx *sctx, const lpxtext *text, std::string_view bytes) {
    if (!text)
        return bytes.empty();
    if (sctx->utf16)
        return LsxTextBytes(sctx, text) == bytes;
    // Texts compared here are mostly names, which are short: read byte by byte up to the first that
    // differs, which the terminator of a shorter text is.
    const char *t = reinterpret_cast<const char *>(text);
    // The !t[i] test matters when bytes itself holds a zero: both sides then agree at the
    // terminator, and without it the loop would read past the end of the text.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (t[i] != bytes[i] || !t[i])
            return false;
    // Rejects a longer text: "abc" against "ab" passes the loop, but t[2] is 'c'.
    return t[bytes.size()] == '\0';
}

bool LsxTextsAreUtf8(const lsxctx *sctx) {
    return !sctx->utf16 && (sctx->xctx->utf8 || !sctx->xctx->data_cs);
}

// In a wide context a unit is 16 bits, so a surrogate pair counts as two; the result is no
// character count.
size_t LsxTextUnits(const lsxctx *sctx, const lpxtext *text) {
    if (!text)
        return 0;
    if (!sctx->utf16)
        return std::strlen(reinterpret_cast<const char *>(text));
    const auto *u = reinterpret_cast<const lxuchar *>(text);
    size_t n = 0;
    while (u[n])
        ++n;
    return n;
}

std::string LsxTextUtf8(const lsxctx *sctx, const lpxtext *text) {
    if (!text)
        return {};
    xmlctx *x = sctx->xctx;
    if (sctx->utf16)
        return utf16ToUtf8(reinterpret_cast<const lxuchar *>(text), LsxTextUnits(sctx, text));
    size_t n = LsxTextUnits(sctx, text);
    if (LsxTextsAreUtf8(sctx))
        return std::string(reinterpret_cast<const char *>(text), n);
    // Called without a buffer to size wide, then again to fill it; the second result bounds what
    // is converted.
    size_t units = lxgt2u(nullptr, 0, text, x->data_cs, n, 0, x->nls_ctx);
    std::u16string wide(units, u'\0');
    units = lxgt2u(reinterpret_cast<lxuchar *>(wide.data()), wide.size(), text, x->data_cs, n, 0, x->nls_ctx);
    return utf16ToUtf8(reinterpret_cast<const lxuchar *>(wide.data()), units);
}

bool LsxUtf8ToCodePoints(std::string_view v, std::u32string &out) {
    out.clear();
    return quillxsd::eachUtf8(v, [&](char32_t c) {
        out += c;
        return true;
    });
}

// Counts the bytes that are not of the form 10xxxxxx, so C3 A9 is one character. It does not
// validate.
size_t LsxUtf8Length(std::string_view v) {
    size_t n = 0;
    for (unsigned char b : v)
        n += (b & 0xC0) != 0x80;
    return n;
}

// The result points into slot, so it holds only while that string stays unchanged and in place.
// UTF-8 contexts copy the bytes unchecked; the others return null when decoding fails.
const lpxtext *LsxTextFromUtf8(lsxctx *sctx, std::string_view utf8) {
    xmlctx *x = sctx->xctx;
    std::string &slot = sctx->textStore.emplace_back();
    if (LsxTextsAreUtf8(sctx)) {
        slot.assign(utf8);
        return reinterpret_cast<const lpxtext *>(slot.c_str());
    }
    std::u32string cps;
    if (!LsxUtf8ToCodePoints(utf8, cps))
        return nullptr;
    std::u16string wide;
    for (char32_t c : cps) {
        if (c >= 0x10000) {
            // The reverse of utf16ToUtf8: U+1F600 less 0x10000 is 0xF600, whose top bits 0x3D give
            // D83D and low ten bits 0x200 give DE00.
            wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(c);
        }
    }
    if (sctx->utf16) {
        slot.assign(reinterpret_cast<const char *>(wide.data()), wide.size() * 2);
        slot.append(2, '\0'); // the terminating unit; c_str adds only one byte
        return reinterpret_cast<const lpxtext *>(slot.data());
    }
    size_t bytes = lxgu2t(nullptr, x->data_cs, 0, reinterpret_cast<const lxuchar *>(wide.data()), wide.size(),
                          0, x->nls_ctx);
    slot.assign(bytes, '\0');
    lxgu2t(slot.data(), x->data_cs, slot.size(), reinterpret_cast<const lxuchar *>(wide.data()), wide.size(),
           0, x->nls_ctx);
    return reinterpret_cast<const lpxtext *>(slot.c_str());
}
