// Content restriction between a derived type's particle tree and its base's. Each pair of particle
// kinds has its own rule: an element restricts an element of the same name whose type its type
// restricts; a wildcard a wider wildcard; a group a wildcard its elements all fit; groups of the same
// kind by an order-keeping map of their particles, where base particles left out must be emptiable
// (except in a choice); a sequence an all group or a choice by a map that keeps no order.
#include "xml/schema/load/lsxrestrict.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxkey.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/load/lsxparse.h"
#include "xml/schema/load/lsxpart.h"
#include "xml/schema/types/lsxbuilt.h"
#include "xml/schema/types/lsxvalue.h"
#include "xml/schema/types/lsxwild.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

// Upper bound on steps in the walks below over substitution groups, base chains and attribute
// groups, so that a very long or circular structure still ends.
constexpr unsigned kMaxTypeChain = 100000;

bool isGroup(uint32_t kind) {
    return kind == LSX_CP_SEQUENCE || kind == LSX_CP_CHOICE || kind == LSX_CP_ALL;
}

// The name is compared by pointer with the keyword, not by its text, and the variety test comes
// first, so a schema's own type called anySimpleType does not match.
bool isAnySimpleType(const lsxctx *sctx, const lsxtype *t) {
    return t->variety == LSX_VARIETY_BUILTIN && t->name == sctx->keywords[LSX_KW_ANYSIMPLETYPE];
}

// Falls back to anyType when the type object for anySimpleType has not been made.
const lsxtype *anySimpleTypeOf(const lsxctx *sctx) {
    const lsxtype *t = LsxAnySimpleTypeIfMade(sctx);
    return t ? t : sctx->urType;
}

const char *kindName(uint32_t kind) {
    switch (kind) {
    case LSX_CP_ELEMENT:
        return "an element";
    case LSX_CP_ANY:
        return "a wildcard";
    case LSX_CP_SEQUENCE:
        return "a sequence";
    case LSX_CP_CHOICE:
        return "a choice";
    default:
        return "an all group";
    }
}

// The block set with #all spelt out.
uint32_t blocks(uint32_t block) {
    // The result holds just these three bits; the #all bit itself is masked off. A block of #all
    // and one listing extension, restriction and substitution thus give equal sets, which
    // nameAndType can compare bit by bit.
    const uint32_t all = lsxDerivBit(LSX_DERIV_EXTENSION) | lsxDerivBit(LSX_DERIV_RESTRICTION) |
                         lsxDerivBit(LSX_DERIV_SUBSTITUTION);
    return (block & lsxDerivBit(LSX_DERIV_ALL) ? all : block) & all;
}

// Every declaration an element particle stands for: itself and its substitution group.
void substitutionGroup(const lsxelem *head, std::vector<const lsxelem *> &out) {
    // The vector is both the result and the work queue: members appended here are visited later
    // for their own substitutes, so the group is transitive. The search before each append keeps
    // members unique and ends cycles. The loop goes by index because appending may move the
    // vector's storage.
    out.push_back(head);
    for (size_t i = 0; i < out.size() && out.size() < kMaxTypeChain; ++i)
        for (const lsxelem *s : out[i]->substitutes)
            if (std::find(out.begin(), out.end(), s) == out.end())
                out.push_back(s);
}

// An element particle naming the head of a substitution group stands for a choice of the group's
// members, each once.
void expandSubstitutions(lsxpart &p) {
    LsxCheckStack("model groups");
    if (isGroup(p.kind)) {
        for (lsxpart &kid : p.parts)
            expandSubstitutions(kid);
        return;
    }
    // Just global declarations with substitutes are expanded; other elements stay as they are.
    if (p.kind != LSX_CP_ELEMENT || !(p.decl->flags & LSX_ELEM_GLOBAL) || p.decl->substitutes.empty())
        return;
    std::vector<const lsxelem *> members;
    substitutionGroup(p.decl, members);
    lsxpart choice;
    choice.kind = LSX_CP_CHOICE;
    // The choice takes over the particle's occurrences and the members keep the default ones. A
    // head H at 0..2 with substitutes A and B becomes a choice at 0..2 of H, A and B.
    choice.min = p.min;
    choice.max = p.max;
    for (const lsxelem *m : members) {
        lsxpart &e = choice.parts.emplace_back();
        e.kind = LSX_CP_ELEMENT;
        e.decl = m;
        e.use = p.use;
    }
    // Replaces the particle last, since its declaration, range and use are read above. The new
    // choice is not walked again: its members already include the substitutes of substitutes, and
    // another pass would nest the same choices inside it.
    p = std::move(choice);
}

// Compares two particle trees by recursion from particle, which picks the rule for a pair of
// kinds; the group rules call it again for their children. A failing rule leaves its reason in
// why_, and a group rule that succeeds clears what its failed trials left there.
class Restriction {
public:
    explicit Restriction(lsxctx *sctx) : sctx_(sctx) {}

    // With ranges false the occurrences of r itself are not compared. groupInWildcard asks for
    // this, because it checks the count of the group as a whole.
    bool particle(const lsxpart &r, const lsxpart &b, bool ranges = true);
    // Meaningful only after particle has returned false; a successful comparison of two elements
    // does not clear an earlier reason.
    const std::string &why() const { return why_; }
    bool sameValue(lsxtype *type, const lpxtext *a, const lpxtext *b) const;

private:
    // Overwrites any earlier reason, so the latest failure is the one reported, and returns false
    // so that a rule can end with it.
    bool fail(std::string why) {
        why_ = std::move(why);
        return false;
    }
    std::string name(const lsxpart &p) const {
        return p.kind == LSX_CP_ELEMENT ? "element " + LsxTextUtf8(sctx_, p.decl->name) : kindName(p.kind);
    }
    bool range(const lsxpart &r, const lsxpart &b) {
        // An unbounded base maximum accepts any maximum. Against a base of 1..3, 2..3 passes, 0..2
        // fails on the minimum and 1..4 on the maximum.
        if (r.min >= b.min && (b.max == kLsxUnbounded || r.max <= b.max))
            return true;
        return fail("the occurrences of " + name(r) + " are outside those of the base");
    }
    bool nameAndType(const lsxpart &r, const lsxpart &b, bool ranges);
    bool elementInWildcard(const lsxpart &r, const lsxpart &b, bool ranges);
    bool wildcardSubset(const lsxpart &r, const lsxpart &b, bool ranges);
    bool groupInWildcard(const lsxpart &r, const lsxpart &b, bool ranges);
    bool ordered(const lsxpart &r, const lsxpart &b, bool lax);
    bool unordered(const lsxpart &r, const lsxpart &b);
    bool mapAndSum(const lsxpart &r, const lsxpart &b);

    lsxctx *sctx_;
    std::string why_;
};

bool Restriction::particle(const lsxpart &r, const lsxpart &b, bool ranges) {
    LsxCheckStack("model groups");
    if (r.kind == LSX_CP_ELEMENT) {
        if (b.kind == LSX_CP_ELEMENT)
            return nameAndType(r, b, ranges);
        if (b.kind == LSX_CP_ANY)
            return elementInWildcard(r, b, ranges);
        // Against a group, an element is a group of the base's kind holding it once.
        lsxpart wrap;
        // The wrapper has the base's kind, so the recursive call goes to the rule for two groups
        // of one kind and does not come back here. The element keeps its own occurrences inside
        // it, while the wrapper's are compared with the base group's.
        wrap.kind = b.kind;
        wrap.parts.push_back(r);
        return particle(wrap, b, ranges);
    }
    if (b.kind == LSX_CP_ANY)
        return r.kind == LSX_CP_ANY ? wildcardSubset(r, b, ranges) : groupInWildcard(r, b, ranges);
    if (r.kind == LSX_CP_SEQUENCE && b.kind == LSX_CP_SEQUENCE)
        return ordered(r, b, false);
    if (r.kind == LSX_CP_ALL && b.kind == LSX_CP_ALL)
        return ordered(r, b, false);
    if (r.kind == LSX_CP_CHOICE && b.kind == LSX_CP_CHOICE)
        return ordered(r, b, true);
    if (r.kind == LSX_CP_SEQUENCE && b.kind == LSX_CP_ALL)
        return unordered(r, b);
    if (r.kind == LSX_CP_SEQUENCE && b.kind == LSX_CP_CHOICE)
        return mapAndSum(r, b);
    // Pairs without a rule end here, such as a choice against a sequence or a wildcard against any
    // group.
    return fail(std::string(kindName(r.kind)) + " cannot restrict " + kindName(b.kind));
}

bool Restriction::sameValue(lsxtype *type, const lpxtext *a, const lpxtext *b) const {
    // When both texts are values of the simple type, the forms that LsxIsValueOf hands back are
    // compared, so two spellings of one value can match. For a complex or missing type, or if
    // either text is not a value, the texts themselves must be equal.
    std::string va = LsxTextUtf8(sctx_, a), vb = LsxTextUtf8(sctx_, b), ca, cb;
    if (type && type->variety != LSX_VARIETY_COMPLEX && LsxIsValueOf(sctx_, type, va, &ca) &&
        LsxIsValueOf(sctx_, type, vb, &cb))
        return ca == cb;
    return va == vb;
}

bool Restriction::nameAndType(const lsxpart &r, const lsxpart &b, bool ranges) {
    const lsxelem *rd = r.decl, *bd = b.decl;
    if (LsxTextBytes(sctx_, rd->name) != LsxTextBytes(sctx_, bd->name) ||
        LsxDeclNamespace(rd) != LsxDeclNamespace(bd))
        return fail(name(r) + " is not " + name(b) + " of the base");
    if ((rd->flags & LSX_ELEM_NILLABLE) && !(bd->flags & LSX_ELEM_NILLABLE))
        return fail(name(r) + " is nillable and the base's is not");
    if (ranges && !range(r, b))
        return false;
    // A fixed value of the base must be repeated, judged by the base's type. Where the base has
    // none, the derived element may add one.
    if (bd->fixedValue && (!rd->fixedValue || !sameValue(bd->type, rd->fixedValue, bd->fixedValue)))
        return fail(name(r) + " does not keep the fixed value of the base");
    uint32_t rb = blocks(rd->block), bb = blocks(bd->block);
    // Every derivation the base blocks must be blocked here too; blocking more is allowed. If the
    // base blocks extension and restriction, blocking extension alone fails, and #all passes.
    if ((rb & bb) != bb)
        return fail(name(r) + " blocks less than the base's");
    if (!LsxRestrictsType(sctx_, rd->type, bd->type))
        return fail("the type of " + name(r) + " does not restrict the base's");
    return true;
}

bool Restriction::elementInWildcard(const lsxpart &r, const lsxpart &b, bool ranges) {
    if (!LsxWildcardAllows(b.any, LsxDeclNamespace(r.decl)))
        return fail("the namespace of " + name(r) + " is not allowed by the base's wildcard");
    return !ranges || range(r, b);
}

bool Restriction::wildcardSubset(const lsxpart &r, const lsxpart &b, bool ranges) {
    // For a wildcard against a wildcard, occurrences are compared first, then namespaces, then
    // strictness; the first mismatch gives the message.
    if (ranges && !range(r, b))
        return false;
    if (!LsxWildcardSubset(*r.any, *b.any))
        return fail("a wildcard allows namespaces that the base's does not");
    // strict (0) is stronger than lax (1), lax stronger than skip (2).
    if (r.any->processContents > b.any->processContents)
        return fail("a wildcard checks its content less strictly than the base's");
    return true;
}

// Each particle of the group fits the wildcard, whatever its occurrences; the group's whole range
// of element counts fits the wildcard's occurrences.
bool Restriction::groupInWildcard(const lsxpart &r, const lsxpart &b, bool ranges) {
    // The children's own occurrences are left out, as they would be misleading: in a sequence of
    // two elements, each once, neither child alone meets a wildcard of 2..2, but the sequence
    // does.
    for (const lsxpart &kid : r.parts)
        if (!particle(kid, b, false))
            return false;
    if (!ranges)
        return true;
    lsxpart total;
    // The kind is set so that a failing range names the group in its message.
    total.kind = r.kind;
    LsxTotalRange(r, total.min, total.max);
    return range(total, b);
}

// Sequences and all groups map their particles in order onto the base's, which may leave out only
// emptiable particles; choices (lax) may leave out any.
bool Restriction::ordered(const lsxpart &r, const lsxpart &b, bool lax) {
    if (!range(r, b))
        return false;
    // The position in the base only moves forward and passes each particle it matches, so a base
    // particle serves at most one child. With base (a, b?, c) and derived (a, c), a takes a, c
    // fails on b, which is emptiable and skipped, then c takes c. Derived (c, a) stops at once,
    // because the required a cannot be skipped.
    size_t j = 0;
    for (const lsxpart &kid : r.parts) {
        for (;; ++j) {
            // The base has run out. A reason left by a failed trial is more exact and is kept; the
            // general one is used when there is none, as when earlier children have used up the
            // base's particles.
            if (j == b.parts.size())
                return why_.empty() ? fail(name(kid) + " has no particle of the base to restrict") : false;
            if (particle(kid, b.parts[j])) {
                ++j;
                break;
            }
            // No reason is set here, because the failed comparison above has just recorded one.
            if (!lax && !LsxEmptiable(b.parts[j]))
                return false;
        }
    }
    // Base particles after the last match are left out as well, so outside a choice they must be
    // emptiable too.
    for (; !lax && j < b.parts.size(); ++j)
        if (!LsxEmptiable(b.parts[j]))
            return fail(name(b.parts[j]) + " of the base is required and left out");
    // Trials that failed before a match leave reasons behind. They are cleared so that an
    // enclosing group does not take them for its own.
    why_.clear();
    return true;
}

// A sequence restricting an all group: each of its particles restricts a different particle of the
// group, in any order; the group's particles left out are emptiable.
bool Restriction::unordered(const lsxpart &r, const lsxpart &b) {
    if (!range(r, b))
        return false;
    // Marks base particles already taken. For a base all group of a and an optional b, the
    // sequence (b, a) passes, while (a, a) fails since the second a finds its particle used.
    std::vector<bool> used(b.parts.size(), false);
    for (const lsxpart &kid : r.parts) {
        bool found = false;
        for (size_t j = 0; j < b.parts.size() && !found; ++j)
            if (!used[j] && particle(kid, b.parts[j]))
                used[j] = found = true;
        if (!found)
            return fail(name(kid) + " restricts no particle of the base's all group");
    }
    for (size_t j = 0; j < b.parts.size(); ++j)
        if (!used[j] && !LsxEmptiable(b.parts[j]))
            return fail(name(b.parts[j]) + " of the base is required and left out");
    why_.clear();
    return true;
}

// A sequence restricting a choice: each of its particles restricts one of the choice's, and the
// sequence repeated counts as as many choices as it has particles.
bool Restriction::mapAndSum(const lsxpart &r, const lsxpart &b) {
    // A sequence at 1..1 with two particles counts as 2..2, so it fits a choice at 0..5 but not
    // one at 0..1. An empty sequence counts as 0..0 and needs a choice whose minimum is 0.
    lsxpart total;
    total.kind = r.kind;
    total.min = LsxBoundTimes(r.min, r.parts.size());
    total.max = LsxBoundTimes(r.max, r.parts.size());
    if (!range(total, b))
        return false;
    for (const lsxpart &kid : r.parts) {
        bool found = false;
        // Nothing is marked as used, unlike in an all group: several children may restrict the
        // same particle of the choice.
        for (size_t j = 0; j < b.parts.size() && !found; ++j)
            found = particle(kid, b.parts[j]);
        if (!found)
            return fail(name(kid) + " restricts no particle of the base's choice");
    }
    why_.clear();
    return true;
}

uint32_t report(lsxctx *sctx, lsxtype *t, const std::string &why) {
    std::string type = t->name ? LsxTextUtf8(sctx, t->name) : "(anonymous)";
    return LsxErrorAt(sctx, t->node, LSXERR_NOT_A_RESTRICTION, type.c_str(), why.c_str());
}

} // namespace

// Walks up from d until it meets b, collecting in methods the derivation steps taken on the way;
// methods is meaningful only when the result is true. A missing b counts as anyType, from which
// everything derives with no method recorded.
bool LsxDerivesFrom(const lsxctx *sctx, const lsxtype *d, const lsxtype *b, uint32_t &methods) {
    methods = 0;
    if (!b || b == sctx->urType)
        return true;
    if (!d)
        return false;
    const bool anySimple = isAnySimpleType(sctx, b);
    for (unsigned guard = 0; d && guard < kMaxTypeChain; ++guard) {
        if (d == b)
            return true;
        // Simple types reach anySimpleType without walking the rest of the chain. A complex type
        // with a simple base gets here after its own steps are recorded, so its extension is not
        // lost.
        if (anySimple && d->variety != LSX_VARIETY_COMPLEX && d != sctx->urType)
            return true;
        // Deriving from a member of a union counts as deriving from the union. The recursive call
        // resets its own methods, so it gets a separate variable, which is then merged with the
        // steps already taken.
        for (const lsxtype *m : b->members) {
            uint32_t more = 0;
            if (m != b && LsxDerivesFrom(sctx, d, m, more)) {
                methods |= more;
                return true;
            }
        }
        if (d->variety == LSX_VARIETY_BUILTIN) {
            // A built-in type without a parent ends the walk, and the answer is then false.
            uint32_t parent = d->builtin && !isAnySimpleType(sctx, d) ? LsxBuiltinParent(d->builtin) : 0;
            methods |= lsxDerivBit(LSX_DERIV_RESTRICTION);
            d = parent ? LsxBuiltinType(sctx, parent) : nullptr;
        } else if (d->variety == LSX_VARIETY_COMPLEX) {
            // Method 2 is extension; any other value on a complex type counts as restriction.
            methods |= lsxDerivBit(d->method == 2 ? LSX_DERIV_EXTENSION : LSX_DERIV_RESTRICTION);
            // A base that resolution left unlinked is anyType, or anySimpleType when named.
            d = d->baseType ? d->baseType : d->base ? anySimpleTypeOf(sctx) : sctx->urType;
        } else if (d->method == 1) {
            methods |= lsxDerivBit(LSX_DERIV_RESTRICTION);
            d = d->baseType;
        } else {
            return false; // a list or a union derives only from anySimpleType
        }
    }
    return false;
}

// One extension anywhere on the path makes this false. Equal types pass, as no step is taken, and
// so does any type against anyType, for which no methods are recorded.
bool LsxRestrictsType(const lsxctx *sctx, const lsxtype *d, const lsxtype *b) {
    uint32_t methods = 0;
    return LsxDerivesFrom(sctx, d, b, methods) && !(methods & lsxDerivBit(LSX_DERIV_EXTENSION));
}

// Appends to out without clearing it. Groups come off a stack filled in reverse, so they are
// visited in the order listed, each followed by the groups it refers to: for A and B, where A
// refers to C, the order is A, C, B.
void LsxAttributeGroupUses(const std::vector<lsxatgrp *> &groups, std::vector<const lsxattr *> &out) {
    std::vector<const lsxatgrp *> stack(groups.rbegin(), groups.rend());
    std::unordered_set<const lsxatgrp *> seen;
    while (!stack.empty() && seen.size() < kMaxTypeChain) {
        const lsxatgrp *g = stack.back();
        stack.pop_back();
        const lsxatgrp *def = g->group ? g->group : g;
        // Tracked by definition rather than by reference, so a group referred to twice adds its
        // attributes once and circular references end.
        if (!seen.insert(def).second)
            continue;
        out.insert(out.end(), def->attributes.begin(), def->attributes.end());
        stack.insert(stack.end(), def->references.rbegin(), def->references.rend());
    }
}

namespace {

// Every attribute use a type holds: its own, those of its attribute groups and, with inherited,
// those it takes from its base.
void attributeUses(const lsxtype *t, bool inherited, std::vector<const lsxattr *> &out) {
    out.insert(out.end(), t->attributes.begin(), t->attributes.end());
    LsxAttributeGroupUses(t->attributeGroups, out);
    if (inherited)
        out.insert(out.end(), t->inherited.begin(), t->inherited.end());
}

bool sameAttribute(const lsxctx *sctx, const lsxattr *a, const lsxattr *b) {
    // Unnamed attributes match nothing, not even each other.
    return a->name && b->name && LsxTextBytes(sctx, a->name) == LsxTextBytes(sctx, b->name) &&
           LsxTextBytes(sctx, a->ns) == LsxTextBytes(sctx, b->ns);
}

} // namespace

// Applies to complex types that restrict another complex type other than anyType; for the rest it
// returns 0. Each attribute use the type states is checked against the base's, then the attribute
// wildcards are compared.
uint32_t LsxCheckAttributeRestriction(lsxctx *sctx, lsxtype *t) {
    lsxtype *b = t->baseType;
    if (t->variety != LSX_VARIETY_COMPLEX || t->method != 1 || !b || b == sctx->urType ||
        b->variety != LSX_VARIETY_COMPLEX)
        return 0;
    std::vector<const lsxattr *> own, base;
    // Inherited uses are left out on this side, as they come from the base, but included for the
    // base, whose attributes may be declared further up.
    attributeUses(t, false, own);
    attributeUses(b, true, base);
    lsxany *baseWildcard = LsxCompleteWildcard(sctx, b);
    Restriction values(sctx);
    for (const lsxattr *r : own) {
        const lsxattr *match = nullptr;
        for (const lsxattr *a : base)
            if (sameAttribute(sctx, r, a))
                match = a;
        std::string name = "attribute " + LsxTextUtf8(sctx, r->name);
        if (!match) {
            // An attribute unknown to the base needs a base wildcard that admits its namespace,
            // unless its use is 1, prohibited, which adds nothing.
            if (r->use != 1 && (!baseWildcard || !LsxWildcardAllows(baseWildcard, LsxTextBytes(sctx, r->ns))))
                return report(sctx, t, name + " is not allowed by the base");
            continue;
        }
        // Must come before the test for prohibited uses below, otherwise a required attribute (use
        // 2) of the base could be prohibited unnoticed.
        if (match->use == 2 && r->use != 2)
            return report(sctx, t, name + " is required by the base");
        // A prohibited attribute has no type or fixed value to compare.
        if (r->use == 1)
            continue;
        if (!LsxRestrictsType(sctx, r->type, match->type))
            return report(sctx, t, "the type of " + name + " does not restrict the base's");
        if (match->fixedValue &&
            (!r->fixedValue || !values.sameValue(match->type, r->fixedValue, match->fixedValue)))
            return report(sctx, t, name + " does not keep the fixed value of the base");
    }
    if (lsxany *w = LsxCompleteWildcard(sctx, t)) {
        // A wildcard needs one in the base to restrict. Past this test the base's wildcard is
        // known to exist, which the next comparison relies on.
        if (!baseWildcard || !LsxWildcardSubset(*w, *baseWildcard))
            return report(sctx, t, "the attribute wildcard allows namespaces that the base's does not");
        if (w->processContents > baseWildcard->processContents)
            return report(sctx, t, "the attribute wildcard checks less strictly than the base's");
    }
    return 0;
}

// Checks the kind of content first, then empty content, and compares particle trees only when both
// types have one. Types with simple content, and those that are not a restriction of a complex
// type other than anyType, return 0.
uint32_t LsxCheckContentRestriction(lsxctx *sctx, lsxtype *t) {
    lsxtype *b = t->baseType;
    if (t->variety != LSX_VARIETY_COMPLEX || t->method != 1 || (t->flags & LSX_TYPE_SIMPLE_CONTENT) || !b ||
        b == sctx->urType || b->variety != LSX_VARIETY_COMPLEX)
        return 0;
    if (b->flags & LSX_TYPE_SIMPLE_CONTENT)
        return report(sctx, t, "the base has simple content");
    // The reverse is allowed: element-only content may restrict mixed content.
    if (t->content == LSX_CONTENT_MIXED && b->content != LSX_CONTENT_MIXED)
        return report(sctx, t, "mixed content cannot restrict element-only content");
    lsxpart rp, bp;
    bool own = LsxContentParticle(sctx, t, rp);
    bool base = LsxContentParticle(sctx, b, bp);
    // Empty content restricts a base that is empty too or whose particles can all be absent.
    if (!own)
        return base && !LsxEmptiable(bp) ? report(sctx, t, "the base requires elements") : 0;
    if (!base)
        return report(sctx, t, "the base has empty content");
    // Both trees are expanded before either is simplified, so the choices made for substitution
    // groups also go through LsxDropPointless. The changes are made to the local trees.
    expandSubstitutions(rp);
    expandSubstitutions(bp);
    LsxDropPointless(rp);
    LsxDropPointless(bp);
    Restriction check(sctx);
    if (!check.particle(rp, bp))
        return report(sctx, t,
                      check.why().empty() ? "its particles do not restrict the base's" : check.why());
    return 0;
}
