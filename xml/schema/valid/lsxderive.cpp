// Walks a type's derivation chain up to the ur-type: built-ins through their place in the built-in
// hierarchy, lists and unions to anySimpleType, complex types without a base to anyType.
#include "lsxderive.h"

#include "lsxbuilt.h"
#include "lsxkey.h"
#include "lsxparse.h"
#include "lsxtext.h"

#include <algorithm>

uint32_t LsxBlockedMethods(uint32_t block) {
    if (block & lsxDerivBit(LSX_DERIV_ALL))
        block |= lsxDerivBit(LSX_DERIV_EXTENSION) | lsxDerivBit(LSX_DERIV_RESTRICTION);
    return block;
}

bool LsxTypeDerives(const lsxctx *sctx, const lsxtype *d, const lsxtype *base, uint32_t &methods) {
    methods = 0;
    const lsxtype *anySimple = LsxAnySimpleTypeIfMade(sctx);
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
            uint32_t parent = LsxBuiltinParent(d->builtin);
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
