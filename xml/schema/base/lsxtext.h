// Texts of the schema processor in the parser context's data encoding (bytes, or UTF-16 units in a
// wide context): their bytes as keys, and conversions to UTF-8 and code points for the datatypes
// and patterns, which work on characters whatever the encoding.
#pragma once

#include "xml/schema/base/lsxctx.h"

#include <string>
#include <string_view>

// Units of a text up to its terminator.
size_t LsxTextUnits(const lsxctx *sctx, const lpxtext *text);
// The bytes of a text up to its terminator (two per unit in a UTF-16 context); empty for null. The
// validator asks for them at every name and value, so the narrow case is inline.
inline std::string_view LsxTextBytes(const lsxctx *sctx, const lpxtext *text) {
    if (!text)
        return {};
    if (!sctx->utf16)
        return reinterpret_cast<const char *>(text);
    return {reinterpret_cast<const char *>(text), LsxTextUnits(sctx, text) * 2};
}
// True when a text's bytes are exactly bytes, read without measuring the text first.
bool LsxTextEquals(const lsxctx *sctx, const lpxtext *text, std::string_view bytes);
// True when the context's texts are UTF-8 as they stand: a narrow context whose data are UTF-8 or
// carry no encoding of their own.
bool LsxTextsAreUtf8(const lsxctx *sctx);
// The text as UTF-8; characters that cannot be converted become U+FFFD.
std::string LsxTextUtf8(const lsxctx *sctx, const lpxtext *text);
// A UTF-8 text in the context's encoding, kept by the context; null when it cannot be converted.
const lpxtext *LsxTextFromUtf8(lsxctx *sctx, std::string_view utf8);
// The code points of a UTF-8 text; false for bytes that are not UTF-8.
bool LsxUtf8ToCodePoints(std::string_view utf8, std::u32string &out);
// The number of code points of a UTF-8 text (characters, not bytes).
size_t LsxUtf8Length(std::string_view utf8);
