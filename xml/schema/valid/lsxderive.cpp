// Walks a type's derivation chain up to the ur-type: built-ins through their place in the built-in
// hierarchy, lists and unions to anySimpleType, complex types without a base to anyType.
#include "lsxderive.h"

#include "lsxbuilt.h"
#include "lsxkey.h"
#include "lsxparse.h"
#include "lsxtext.h"

#include <algorithm>

namespace {

// The built-in a built-in type is derived from; 0 for those derived from anySimpleType.
uint32_t builtinParent(uint32_t id) {
    switch (id) {
    case LSX_ID_INTEGER:
        return LSX_ID_DECIMAL;
    case LSX_ID_LONG:
    case LSX_ID_NONNEGATIVEINTEGER:
    case LSX_ID_NONPOSITIVEINTEGER:
        return LSX_ID_INTEGER;
    case LSX_ID_INT:
        return LSX_ID_LONG;
    case LSX_ID_SHORT:
        return LSX_ID_INT;
    case LSX_ID_BYTE:
        return LSX_ID_SHORT;
    case LSX_ID_UNSIGNEDLONG:
    case LSX_ID_POSITIVEINTEGER:
        return LSX_ID_NONNEGATIVEINTEGER;
    case LSX_ID_UNSIGNEDINT:
        return LSX_ID_UNSIGNEDLONG;
    case LSX_ID_UNSIGNEDSHORT:
        return LSX_ID_UNSIGNEDINT;
    case LSX_ID_UNSIGNEDBYTE:
        return LSX_ID_UNSIGNEDSHORT;
    case LSX_ID_NEGATIVEINTEGER:
        return LSX_ID_NONPOSITIVEINTEGER;
    case LSX_ID_NORMALIZEDSTRING:
        return LSX_ID_STRING;
    case LSX_ID_TOKEN:
        return LSX_ID_NORMALIZEDSTRING;
    case LSX_ID_LANGUAGE:
    case LSX_ID_NAME:
    case LSX_ID_NMTOKEN:
        return LSX_ID_TOKEN;
    case LSX_ID_NCNAME:
        return LSX_ID_NAME;
    case LSX_ID_ID:
    case LSX_ID_IDREF:
    case LSX_ID_ENTITY:
        return LSX_ID_NCNAME;
    default:
        return 0;
    }
}

// The anySimpleType record of the context, when the schemas have made one.
const lsxtype *anySimpleType(const lsxctx *sctx) {
    if (!sctx->builtin)
        return nullptr;
    auto it = sctx->builtin->typesByName.find(
        std::string(LsxTextBytes(sctx, sctx->keywords[LSX_KW_ANYSIMPLETYPE])));
    return it == sctx->builtin->typesByName.end() ? nullptr : it->second;
}

} // namespace

uint32_t LsxBlockedMethods(uint32_t block) {
    if (block & lsxDerivBit(LSX_DERIV_ALL))
        block |= lsxDerivBit(LSX_DERIV_EXTENSION) | lsxDerivBit(LSX_DERIV_RESTRICTION);
    return block;
}

bool LsxTypeDerives(const lsxctx *sctx, const lsxtype *d, const lsxtype *base, uint32_t &methods) {
    methods = 0;
    const lsxtype *anySimple = anySimpleType(sctx);
    const uint32_t restriction = lsxDerivBit(LSX_DERIV_RESTRICTION);
    for (uint32_t guard = 0; d && guard < 100000; ++guard) {
        if (d == base)
            return true;
        if (!base->members.empty() &&
            std::find(base->members.begin(), base->members.end(), d) != base->members.end())
            return true;
        if (d == sctx->urType)
            return false;
        const lsxtype *next = nullptr;
        if (d == anySimple) {
            next = sctx->urType;
            methods |= restriction;
        } else if (d->variety == LSX_VARIETY_BUILTIN) {
            uint32_t parent = builtinParent(d->builtin);
            methods |= restriction;
            next = parent ? LsxBuiltinType(sctx, parent) : anySimple ? anySimple : sctx->urType;
        } else if ((d->flags & LSX_TYPE_LIST) && d->method == 0) {
            // A list made from its item type, which is its base in the records.
            methods |= restriction | lsxDerivBit(LSX_DERIV_LIST);
            next = anySimple ? anySimple : sctx->urType;
        } else if (!d->members.empty()) {
            methods |= restriction | lsxDerivBit(LSX_DERIV_UNION);
            next = anySimple ? anySimple : sctx->urType;
        } else {
            methods |= d->method == 2 ? lsxDerivBit(LSX_DERIV_EXTENSION) : restriction;
            next = d->baseType ? d->baseType : sctx->urType;
        }
        d = next;
    }
    return false;
}
