// Namespace constraints of wildcards, as XML Schema 1.0 defines them: ##other is "not the target
// namespace and not absent", so an unqualified name never matches it, and a list is a plain set.
#include "lsxwild.h"

#include "lsxkey.h"
#include "lsxtext.h"

#include <algorithm>

namespace {

bool space(const lsxctx *sctx, std::string_view bytes, size_t i) {
    uint32_t u = sctx->utf16 ? static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8
                             : static_cast<uint8_t>(bytes[i]);
    return u == ' ' || u == '\t' || u == '\n' || u == '\r';
}

} // namespace

uint32_t LsxWildcardNamespaces(lsxctx *sctx, lsxany *w) {
    w->flags = 0;
    w->list.clear();
    if (!w->namespaces) {
        w->flags = LSX_WILD_ANY;
        return 0;
    }
    std::string_view text = LsxTextBytes(sctx, w->namespaces);
    std::string_view target = LsxTextBytes(sctx, w->target);
    auto kw = [&](size_t index) { return LsxTextBytes(sctx, sctx->keywords[index]); };
    size_t unit = sctx->utf16 ? 2 : 1;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && space(sctx, text, i))
            i += unit;
        size_t start = i;
        while (i < text.size() && !space(sctx, text, i))
            i += unit;
        if (i == start)
            break;
        std::string_view token = text.substr(start, i - start);
        if (token == kw(LSX_KW_ANY_NS)) {
            w->flags = LSX_WILD_ANY;
            w->list.clear();
            return 0;
        }
        if (token == kw(LSX_KW_OTHER_NS)) {
            // Not the target namespace, and not unqualified names either.
            w->flags |= LSX_WILD_NOT;
            w->list.emplace_back(target);
            w->list.emplace_back();
        } else if (token == kw(LSX_KW_TARGET_NS)) {
            w->list.emplace_back(target);
        } else if (token == kw(LSX_KW_LOCAL_NS)) {
            w->list.emplace_back();
        } else {
            w->list.emplace_back(token);
        }
    }
    return 0;
}

bool LsxWildcardAllows(const lsxany *w, std::string_view ns) {
    if (w->flags & LSX_WILD_ANY)
        return true;
    bool listed = std::find(w->list.begin(), w->list.end(), ns) != w->list.end();
    return (w->flags & LSX_WILD_NOT) ? !listed : listed;
}
