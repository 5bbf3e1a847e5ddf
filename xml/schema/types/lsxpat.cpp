// Pattern facets over the automata of regex/: texts of the context converted to code points.
#include "xml/schema/types/lsxpat.h"
#include "xml/parser/base/lpxctx.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/regex/lsxre.h"

lsxpattern *LsxPatternCompile(lsxctx *sctx, const lpxtext *text, const xmlnode *node) {
    std::u32string cps;
    // A quick refusal of texts that cannot be short enough, whatever their characters (four bytes
    // of UTF-8 at most); the compiler counts the characters themselves.
    if (LsxTextUnits(sctx, text) > 4 * quillxsd::kPatternMaxLength) {
        LsxErrorAt(sctx, node, LSXERR_RE_TOO_LARGE);
        return nullptr;
    }
    if (!LsxUtf8ToCodePoints(LsxTextUtf8(sctx, text), cps)) {
        LsxErrorAt(sctx, node, LSXERR_RE_BAD_ESCAPE);
        return nullptr;
    }
    uint32_t error = 0;
    auto compiled = quillxsd::Pattern::compile(cps, &error);
    if (!compiled) {
        LsxErrorAt(sctx, node, error);
        return nullptr;
    }
    lsxpattern &p = sctx->patternStore.emplace_back();
    p.text = text;
    p.compiled = std::move(compiled);
    return &p;
}

bool LsxPatternMatch(lsxctx *sctx, const lsxpattern *pattern, const lpxtext *value) {
    if (!pattern) {
        LsxError(sctx, LSXERR_NULL_ARG);
        return false;
    }
    if (!value)
        return false;
    if (sctx->utf16) {
        const auto *u = reinterpret_cast<const char16_t *>(value);
        return pattern->compiled->matchUtf16(std::u16string_view(u, LsxTextUnits(sctx, value)));
    }
    if (sctx->xctx->utf8)
        return pattern->compiled->matchUtf8(LsxTextBytes(sctx, value));
    return pattern->compiled->matchUtf8(LsxTextUtf8(sctx, value));
}

bool LsxPatternMatchUtf8(const lsxpattern *pattern, std::string_view value) {
    return pattern && pattern->compiled->matchUtf8(value);
}
