// Walks a type's derivation chain up to the ur-type: built-ins through their place in the built-in
// hierarchy, lists and unions to anySimpleType, complex types without a base to anyType.
#include "xml/schema/valid/lsxderive.h"

#include "xml/schema/base/lsxkey.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/load/lsxparse.h"
#include "xml/schema/types/lsxbuilt.h"

#include <algorithm>
#include <vector>

uint32_t LsxBlockedMethods(uint32_t block) {
    if (block & lsxDerivBit(LSX_DERIV_ALL))
        block |= lsxDerivBit(LSX_DERIV_EXTENSION) | lsxDerivBit(LSX_DERIV_RESTRICTION);
    return block;
}

namespace {

// The member types of a union, and of the unions among them, however deeply nested; each once.
std::vector<const lsxtype *> memberClosure(const lsxtype *u) {
    std::vector<const lsxtype *> out, pending(u->members.begin(), u->members.end());
    while (!pending.empty()) {
        const lsxtype *m = pending.back();
        pending.pop_back();
        if (m == u || std::find(out.begin(), out.end(), m) != out.end())
            continue;
        out.push_back(m);
        pending.insert(pending.end(), m->members.begin(), m->members.end());
    }
    return out;
}

} // namespace

bool LsxTypeDerives(const lsxctx *sctx, const lsxtype *d, const lsxtype *base, uint32_t &methods) {
    methods = 0;
    const lsxtype *anySimple = LsxAnySimpleTypeIfMade(sctx);
    const uint32_t restriction = lsxDerivBit(LSX_DERIV_RESTRICTION);
    // A type derives from a union when it derives from one of its members, also from a member of
    // a union among them.
    const std::vector<const lsxtype *> members =
        base->members.empty() ? std::vector<const lsxtype *>{} : memberClosure(base);
    for (uint32_t guard = 0; d && guard < 100000; ++guard) {
        if (d == base)
            return true;
        if (std::find(members.begin(), members.end(), d) != members.end())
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
