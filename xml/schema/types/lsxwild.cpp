// Namespace constraints of wildcards, as XML Schema 1.0 defines them: ##other is "not the target
// namespace and not absent", so an unqualified name never matches it, and a list is a plain set.
#include "xml/schema/types/lsxwild.h"

#include "xml/schema/base/lsxkey.h"
#include "xml/schema/base/lsxtext.h"

#include <algorithm>
#include <iterator>

namespace {

// Reads one code unit: one byte, or in UTF-16 mode two bytes with the low one first, so i must be
// the start of a whole unit. The bytes 20 00 give 0x0020, a space, while 20 20 give 0x2020, which
// is not one. The casts to uint8_t keep bytes above 0x7F from being sign-extended.
bool space(const lsxctx *sctx, std::string_view bytes, size_t i) {
    uint32_t u = sctx->utf16 ? static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8
                             : static_cast<uint8_t>(bytes[i]);
    return u == ' ' || u == '\t' || u == '\n' || u == '\r';
}

} // namespace

uint32_t LsxWildcardNamespaces(lsxctx *sctx, lsxany *w) {
    w->flags = 0;
    w->list.clear();
    // A null text and an empty one differ: null allows every namespace, while empty text leaves
    // flags 0 and an empty list, which allows none.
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
        // Only trailing white space was left. Without this stop an empty token would go into the
        // list as "", the entry that stands for unqualified names.
        if (i == start)
            break;
        std::string_view token = text.substr(start, i - start);
        if (token == kw(LSX_KW_ANY_NS)) {
            // The token outweighs the rest of the text, so entries gathered before it are dropped
            // and those after it are not read.
            w->flags = LSX_WILD_ANY;
            w->list.clear();
            return 0;
        }
        if (token == kw(LSX_KW_OTHER_NS)) {
            // Not the target namespace, and not unqualified names either.
            w->flags |= LSX_WILD_NOT;
            // With an empty target both entries are "". The duplicate does no harm: the lookup
            // stops at the first, and sorted() removes repeats before any set operation.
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

// Compares bytes exactly, so ns must be in the encoding the list was built in. An empty list
// without flags allows nothing.
bool LsxWildcardAllows(const lsxany *w, std::string_view ns) {
    if (w->flags & LSX_WILD_ANY)
        return true;
    bool listed = std::find(w->list.begin(), w->list.end(), ns) != w->list.end();
    return (w->flags & LSX_WILD_NOT) ? !listed : listed;
}

namespace {

// Set algebra over sorted, unique namespace lists.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// Works on sorted copies, because the standard set algorithms need ordered input. The result is a
// new vector, so callers can assign it to a list they passed in.
std::vector<std::string> combine(const std::vector<std::string> &a, const std::vector<std::string> &b,
                                 int op) {
    std::vector<std::string> x = sorted(a), y = sorted(b), out;
    if (op == 0)
        std::set_union(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
    else if (op == 1)
        std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
    else
        std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
    return out;
}

// The values must agree with the literals combine() tests: 0 and 1 are matched, and anything else
// is taken as a difference.
enum { kUnion = 0, kIntersection = 1, kDifference = 2 };

} // namespace

void LsxWildcardUnion(lsxany &first, const lsxany &second) {
    if (first.flags & LSX_WILD_ANY)
        return;
    if (second.flags & LSX_WILD_ANY) {
        first.flags = LSX_WILD_ANY;
        first.list.clear();
        return;
    }
    bool notA = first.flags & LSX_WILD_NOT, notB = second.flags & LSX_WILD_NOT;
    if (!notA && !notB) {
        first.list = combine(first.list, second.list, kUnion);
    } else if (notA && notB) {
        // not(A) or not(B) leaves out only what both leave out: not{t, ""} with not{u, ""} gives
        // not{""}.
        first.list = combine(first.list, second.list, kIntersection);
    } else {
        // not(A) with a set S: everything but what A holds and S does not.
        const std::vector<std::string> &excluded = notA ? first.list : second.list;
        const std::vector<std::string> &set = notA ? second.list : first.list;
        first.list = combine(excluded, set, kDifference);
        // Needed when first was the plain set, since its list now holds exclusions.
        first.flags = LSX_WILD_NOT;
    }
    // A complement that excludes nothing is turned into the any flag: not{t, ""} with {t, ""}
    // leaves an empty list. LsxWildcardSubset relies on that flag to recognise a constraint that
    // allows everything.
    if ((first.flags & LSX_WILD_NOT) && first.list.empty())
        first.flags = LSX_WILD_ANY;
}

bool LsxWildcardSubset(const lsxany &sub, const lsxany &super) {
    if (super.flags & LSX_WILD_ANY)
        return true;
    if (sub.flags & LSX_WILD_ANY)
        return false;
    auto within = [](const std::vector<std::string> &a, const std::vector<std::string> &b) {
        return combine(a, b, kDifference).empty();
    };
    if (sub.flags & LSX_WILD_NOT) // a complement is in a complement whose list it holds, never in a set
        return (super.flags & LSX_WILD_NOT) && within(super.list, sub.list);
    // A plain set lies within a complement when it names nothing the complement excludes: {x} is
    // within not{t, ""}, but {x, t} is not.
    if (super.flags & LSX_WILD_NOT)
        return combine(sub.list, super.list, kIntersection).empty();
    return within(sub.list, super.list);
}

// Intersects a copy, so neither argument changes. A complement excludes only finitely many names
// and so always leaves some; only a plain set can come out empty.
bool LsxWildcardsOverlap(const lsxany &a, const lsxany &b) {
    lsxany both = a;
    LsxWildcardIntersect(both, b);
    return (both.flags & (LSX_WILD_ANY | LSX_WILD_NOT)) || !both.list.empty();
}

void LsxWildcardIntersect(lsxany &first, const lsxany &second) {
    if (second.flags & LSX_WILD_ANY)
        return;
    if (first.flags & LSX_WILD_ANY) {
        // Only the constraint is taken over; the other fields of first stay as they were.
        first.flags = second.flags;
        first.list = second.list;
        return;
    }
    bool notA = first.flags & LSX_WILD_NOT, notB = second.flags & LSX_WILD_NOT;
    if (!notA && !notB) {
        first.list = combine(first.list, second.list, kIntersection);
    } else if (notA && notB) {
        // Both exclusions hold at once, so the lists are joined: not{t} with not{u} gives not{t,
        // u}.
        first.list = combine(first.list, second.list, kUnion);
    } else {
        const std::vector<std::string> &excluded = notA ? first.list : second.list;
        const std::vector<std::string> &set = notA ? second.list : first.list;
        first.list = combine(set, excluded, kDifference);
        // The result is a plain set even when first was the complement: not{t, ""} with {t, x}
        // gives {x}. A flag left set would turn that into everything but x.
        first.flags = 0;
    }
}

lsxany *LsxCompleteWildcard(lsxctx *sctx, lsxtype *t) {
    std::vector<lsxtype *> chain; // the type and the bases it extends, outermost last
    // Follows extension steps only and stops at a type already completed, whose result can be used
    // as it is. No type is marked during this walk, so the size limit is what ends a circular
    // chain.
    for (lsxtype *b = t; b && !b->completeMade && chain.size() < 100000;
         b = b->method == 2 && b->baseType != sctx->urType ? b->baseType : nullptr)
        chain.push_back(b);
    // Bases go first, because each extension reads the complete wildcard of its base.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        lsxtype *d = *it;
        // Set even when no wildcard is found, so that a null result also counts as made.
        d->completeMade = true;
        lsxany local;
        bool have = false;
        if (d->wildcard) {
            local = *d->wildcard;
            have = true;
        }
        // Reversed so that groups are popped in declaration order. The order matters when the type
        // has no wildcard of its own: the first one found is copied whole, and later ones only
        // narrow its namespaces.
        std::vector<const lsxatgrp *> stack(d->attributeGroups.rbegin(), d->attributeGroups.rend());
        // The limit ends the walk when groups refer to each other in a circle. Meeting a group
        // twice changes nothing, as intersecting with the same constraint again gives the same
        // set.
        for (size_t guard = 0; !stack.empty() && guard < 100000; ++guard) {
            const lsxatgrp *g = stack.back();
            stack.pop_back();
            const lsxatgrp *def = g->group ? g->group : g;
            if (def->wildcard) {
                if (have) {
                    LsxWildcardIntersect(local, *def->wildcard);
                } else {
                    local = *def->wildcard;
                    have = true;
                }
            }
            stack.insert(stack.end(), def->references.rbegin(), def->references.rend());
        }
        // Only an extension of a complex type other than the ur-type inherits; for any other type
        // the base's wildcard is not consulted here.
        lsxany *inherited = d->method == 2 && d->baseType && d->baseType->variety == LSX_VARIETY_COMPLEX &&
                                    d->baseType != sctx->urType
                                ? d->baseType->complete
                                : nullptr;
        // The union comes after the groups have been intersected, so the groups narrow only the
        // type's own wildcard and never what the base admits.
        if (inherited) {
            if (have)
                LsxWildcardUnion(local, *inherited);
            else
                local = *inherited;
            have = true;
        }
        if (have) {
            local.minOccurs = local.maxOccurs = 1;
            // The type keeps a pointer into anyStore, so stored elements must not move as more are
            // added.
            d->complete = &sctx->anyStore.emplace_back(std::move(local));
        }
    }
    return t->complete;
}
