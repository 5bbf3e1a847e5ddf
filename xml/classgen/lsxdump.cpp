// The one-word content description of an element declaration.
#include "lsxdump.h"

#include "xml/schema/base/lsxkey.h"
#include "xml/schema/base/lsxtext.h"

#include <cstring>
#include <string_view>

namespace {

// Writes a word of the context's encoding, or ASCII text widened when the context is UTF-16.
lpxtext *put(lpxtext *buffer, bool utf16, std::string_view bytes, bool ascii) {
    // A unit is one character slot of the encoding: "int" held as UTF-16 is 6 bytes and 3 units,
    // while ASCII input always counts one unit per byte.
    size_t width = utf16 ? 2 : 1;
    size_t units = ascii ? bytes.size() : bytes.size() / width;
    // Longer names are cut to 18 units, which keeps the last of the 19 for the terminator.
    if (units > kLsxDumpUnits - 1)
        units = kLsxDumpUnits - 1;
    if (ascii && utf16) {
        for (size_t i = 0; i < units; ++i) {
            char16_t u = static_cast<unsigned char>(bytes[i]);
            std::memcpy(buffer + 2 * i, &u, 2);
        }
    } else {
        std::memcpy(buffer, bytes.data(), units * width);
    }
    std::memset(buffer + units * width, 0, width);
    return buffer;
}

// Compares as UTF-8 but returns the context's own text, so the caller can copy it without
// widening; empty slots are skipped.
const lpxtext *vocabulary(const lsxctx *sctx, std::string_view word) {
    for (size_t k = LSX_KW_VOCABULARY; k < LSX_KW_ANYSIMPLETYPE; ++k)
        if (sctx->keywords[k] && LsxTextUtf8(sctx, sctx->keywords[k]) == word)
            return sctx->keywords[k];
    return nullptr;
}

} // namespace

// The first built-in met ends the walk, so a type restricted from int yields int and not one of
// int's own ancestors.
const lsxtype *LsxBuiltinAncestor(const lsxctx *sctx, const lsxtype *type) {
    // Resolution refuses derivation cycles; the bound only keeps a damaged chain finite.
    for (size_t steps = 0; type && steps <= sctx->typeStore.size(); ++steps, type = type->baseType)
        if (type->variety == LSX_VARIETY_BUILTIN)
            return type == sctx->urType ? nullptr : type;
    return nullptr;
}

lpxtext *LsxDumpContent(lpxtext *buffer, const lsxelem *decl) {
    if (!buffer)
        return buffer;
    const lsxctx *sctx = decl && decl->schema ? decl->schema->sctx : nullptr;
    // Without a context the encoding is unknown, so the marks are written as 8-bit text.
    if (!sctx)
        return put(buffer, false, "???", true);
    // A reference is followed to the declaration it names, since the type is read from there.
    for (size_t steps = 0; decl->refDecl && steps <= sctx->elemStore.size(); ++steps)
        decl = decl->refDecl;
    const lsxtype *type = decl->type;
    const char *word = nullptr;
    switch (type ? type->variety : 0) {
    // A built-in type gives its own name, anyType included; the ur-type is skipped only as an
    // ancestor.
    case LSX_VARIETY_BUILTIN:
        return put(buffer, sctx->utf16, LsxTextBytes(sctx, type->name), false);
    case LSX_VARIETY_SIMPLE:
        word = "simpleType";
        break;
    case LSX_VARIETY_COMPLEX:
        word = "complexType";
        break;
    default:
        return put(buffer, sctx->utf16, "???", true);
    }
    // A list's values are no values of its item type.
    const lsxtype *b = type->flags & LSX_TYPE_LIST ? nullptr : LsxBuiltinAncestor(sctx, type->baseType);
    if (b)
        return put(buffer, sctx->utf16, LsxTextBytes(sctx, b->name), false);
    // The context's own keyword is already in its encoding; the ASCII literal is the fallback.
    if (const lpxtext *kw = vocabulary(sctx, word))
        return put(buffer, sctx->utf16, LsxTextBytes(sctx, kw), false);
    return put(buffer, sctx->utf16, word, true);
}
