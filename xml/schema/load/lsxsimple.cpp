// Simple-type derivation beyond the facets. A restriction restricts a simple type (a base naming
// anySimpleType leaves the type without a base, as the resolver takes it); a list's item type is atomic or a
// union of atomic types; a union has members, none of which forbids unions; a complex type of
// simple content restricts a complex base, and a simple type written inside that restriction
// derives from the base's own simple content.
#include "xml/schema/load/lsxsimple.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/load/lsxparse.h"
#include "xml/schema/load/lsxrestrict.h"
#include "xml/schema/types/lsxbuilt.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

using quillxml::DataText;

namespace {

constexpr unsigned kMaxChain = 100000;

bool listDefinition(const lsxtype *t) {
    return (t->flags & LSX_TYPE_LIST) && t->variety == LSX_VARIETY_SIMPLE && t->method == 0;
}

bool complexOrUr(const lsxctx *sctx, const lsxtype *t) {
    return t->variety == LSX_VARIETY_COMPLEX || t == sctx->urType;
}

// The union a type is or restricts, or null.
const lsxtype *unionOf(const lsxtype *t) {
    for (unsigned guard = 0; t && guard < kMaxChain; ++guard, t = t->baseType) {
        if (!t->members.empty())
            return t;
        if (t->variety != LSX_VARIETY_SIMPLE || listDefinition(t))
            return nullptr;
    }
    return nullptr;
}

// True when a union holds a list among its members, directly or through nested unions.
bool unionHoldsList(const lsxtype *u) {
    std::vector<const lsxtype *> stack{u};
    std::unordered_set<const lsxtype *> seen;
    while (!stack.empty() && seen.size() < kMaxChain) {
        const lsxtype *t = stack.back();
        stack.pop_back();
        if (!seen.insert(t).second)
            continue;
        for (const lsxtype *m : t->members) {
            if (m->flags & LSX_TYPE_LIST)
                return true;
            if (const lsxtype *inner = unionOf(m))
                stack.push_back(inner);
        }
    }
    return false;
}

const xmlnode *at(const lsxtype *t) {
    return t->refNode ? t->refNode : t->node;
}

DataText nameOf(lsxctx *sctx, const lsxtype *t) {
    return DataText{t->name ? t->name : LsxTextFromUtf8(sctx, "#simple")};
}

// The simple type that gives the values of a complex type of simple content: the simple type a
// restriction names in its body, else that of its base, up to the first simple type.
const lsxtype *simpleContentOf(const lsxctx *sctx, const lsxtype *t) {
    for (unsigned guard = 0; t && guard < kMaxChain; ++guard) {
        if (t->variety != LSX_VARIETY_COMPLEX)
            return t == sctx->urType ? nullptr : t;
        if (t->contentType)
            return t->contentType;
        t = t->baseType;
    }
    return nullptr;
}

void checkSimple(lsxctx *sctx, lsxtype *t) {
    if (t->builtin)
        return; // the schema for schemas defines the built-ins from anySimpleType
    lsxtype *base = t->baseType;
    if (listDefinition(t)) {
        if (!base)
            return;
        if (complexOrUr(sctx, base)) {
            LsxErrorAt(sctx, at(t), LSXERR_LIST_ITEM_TYPE, nameOf(sctx, t));
        } else if (base->flags & LSX_TYPE_LIST) {
            LsxErrorAt(sctx, at(t), LSXERR_PROPAGATED);
        } else if (const lsxtype *u = unionOf(base); u && unionHoldsList(u)) {
            LsxErrorAt(sctx, at(t), LSXERR_LIST_ITEM_TYPE, nameOf(sctx, t));
        }
        return;
    }
    if (t->method == 1) {
        if (base && complexOrUr(sctx, base))
            LsxErrorAt(sctx, at(t), LSXERR_BAD_RESTRICTION_BASE, nameOf(sctx, t));
        return;
    }
    if (t->memberTypes || !t->anonymousMembers.empty() || !t->members.empty()) {
        if (t->members.empty()) {
            LsxErrorAt(sctx, at(t), LSXERR_EMPTY_UNION, nameOf(sctx, t));
            return;
        }
        for (const lsxtype *m : t->members) {
            uint32_t final = m->final;
            if (final & (lsxDerivBit(LSX_DERIV_ALL) | lsxDerivBit(LSX_DERIV_UNION))) {
                LsxErrorAt(sctx, at(t), LSXERR_BASE_FINAL);
                return;
            }
        }
    } else if (t->flags & LSX_TYPE_UNION) {
        LsxErrorAt(sctx, at(t), LSXERR_EMPTY_UNION, nameOf(sctx, t));
    }
}

void checkSimpleContent(lsxctx *sctx, lsxtype *t) {
    if (t->method != 1)
        return;
    // A restriction of anySimpleType itself, which resolution leaves without a base.
    if (t->base && !t->baseType) {
        LsxErrorAt(sctx, at(t), LSXERR_CONTENT_TYPE_MISMATCH);
        return;
    }
    // Content that is anySimpleType itself (an extension of it, unlinked) takes no facet.
    if (t->facets.present && !t->contentType) {
        const lsxtype *c = t->baseType;
        for (unsigned guard = 0; c && c->variety == LSX_VARIETY_COMPLEX && c->baseType && guard < kMaxChain;
             ++guard)
            c = c->baseType;
        if (c && c->variety == LSX_VARIETY_COMPLEX && c->base && !c->baseType) {
            LsxErrorAt(sctx, t->facets.node ? t->facets.node : t->node, LSXERR_FACET_NOT_ALLOWED,
                       nameOf(sctx, t));
            return;
        }
    }
    if (!t->contentType || !t->baseType)
        return;
    const lsxtype *above = simpleContentOf(sctx, t->baseType);
    uint32_t methods = 0;
    if (above && !LsxDerivesFrom(sctx, t->contentType, above, methods))
        LsxErrorAt(sctx, t->contentType->node ? t->contentType->node : t->node, LSXERR_SIMPLE_CONTENT_BASE,
                   nameOf(sctx, t));
}

} // namespace

uint32_t LsxCheckSimpleDerivation(lsxctx *sctx, lsxtype *type) {
    lsxerrmark mark = LsxErrorMark(sctx);
    if (type->variety == LSX_VARIETY_SIMPLE)
        checkSimple(sctx, type);
    else if (type->variety == LSX_VARIETY_COMPLEX && (type->flags & LSX_TYPE_SIMPLE_CONTENT))
        checkSimpleContent(sctx, type);
    return LsxLatestErrorSince(sctx, mark);
}
