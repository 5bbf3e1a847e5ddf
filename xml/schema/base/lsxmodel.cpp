// Records of a compiled schema: schemas by namespace, and what the records hold that needs the
// pattern automaton's full type.
#include "xml/schema/base/lsxmodel.h"

#include "xml/schema/regex/lsxre.h"

lsxpattern::~lsxpattern() = default;

xsd *LsxNew(lsxctx *sctx, std::string_view target) {
    std::string key(target);
    if (sctx->byNamespace.count(key))
        return nullptr;
    xsd &s = sctx->schemaStore.emplace_back();
    s.sctx = sctx;
    s.target = key;
    s.targetText = key + std::string(sctx->utf16 ? 1 : 0, '\0'); // c_str adds the other zero byte
    sctx->byNamespace.emplace(std::move(key), &s);
    sctx->schemas.push_back(&s);
    return &s;
}

xsd *LsxSchemaOf(const lsxctx *sctx, std::string_view target) {
    auto it = sctx->byNamespace.find(std::string(target));
    return it == sctx->byNamespace.end() ? nullptr : it->second;
}
