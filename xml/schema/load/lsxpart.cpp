// Particle trees of content models for the checks made at load: built from the linked particle
// records once resolution has linked group references and declarations, and normalised so that
// two models that differ only in how their groups are written compare alike.
#include "xml/schema/load/lsxpart.h"

#include "xml/schema/base/lsxerr.h"

#include <algorithm>
#include <utility>

namespace {

// Deeper than this the models are cut: resolution refuses model groups that contain themselves,
// so only a pathological schema gets here.
constexpr unsigned kMaxDepth = 10000;

uint64_t bound(int32_t v) {
    return v < 0 ? kLsxUnbounded : static_cast<uint64_t>(v);
}

bool isGroup(uint32_t kind) {
    return kind == LSX_CP_SEQUENCE || kind == LSX_CP_CHOICE || kind == LSX_CP_ALL;
}

bool build(const lsxcp *cp, lsxpart &out, unsigned depth);

void buildList(const std::vector<lsxcp *> &list, lsxpart &into, unsigned depth) {
    for (const lsxcp *cp : list) {
        lsxpart p;
        if (build(cp, p, depth + 1) && p.max != 0)
            into.parts.push_back(std::move(p));
    }
}

bool build(const lsxcp *cp, lsxpart &out, unsigned depth) {
    LsxCheckStack("model groups");
    if (depth > kMaxDepth)
        return false;
    switch (cp->kind) {
    case LSX_CP_ELEMENT:
        out.kind = LSX_CP_ELEMENT;
        out.use = cp->element;
        out.decl = cp->element->refDecl ? cp->element->refDecl : cp->element;
        out.min = bound(cp->element->minOccurs);
        out.max = bound(cp->element->maxOccurs);
        return true;
    case LSX_CP_ANY:
        out.kind = LSX_CP_ANY;
        out.any = cp->any;
        out.min = bound(cp->any->minOccurs);
        out.max = bound(cp->any->maxOccurs);
        return true;
    case LSX_CP_SEQUENCE:
    case LSX_CP_CHOICE:
    case LSX_CP_ALL:
        out.kind = cp->kind;
        out.min = bound(cp->body->minOccurs);
        out.max = bound(cp->body->maxOccurs);
        buildList(cp->body->particles, out, depth);
        return true;
    case LSX_CP_GROUP: {
        // A reference stands for the definition's model group, with the reference's bounds.
        const lsxgrp *def = cp->group->group ? cp->group->group : cp->group;
        if (def->particles.size() == 1 && isGroup(def->particles[0]->kind)) {
            if (!build(def->particles[0], out, depth + 1))
                return false;
        } else {
            out.kind = LSX_CP_SEQUENCE;
            buildList(def->particles, out, depth);
        }
        out.min = bound(cp->group->minOccurs);
        out.max = bound(cp->group->maxOccurs);
        return true;
    }
    default:
        return false;
    }
}

bool once(const lsxpart &p) {
    return p.min == 1 && p.max == 1;
}

} // namespace

void LsxDropPointless(lsxpart &p) {
    LsxCheckStack("model groups");
    if (!isGroup(p.kind))
        return;
    auto merges = [&](const lsxpart &kid) {
        return isGroup(kid.kind) && once(kid) && kid.kind == p.kind && p.kind != LSX_CP_ALL;
    };
    // The particles in order, a group that merges into p standing for its own particles: they are
    // walked in place, so that a chain of nested groups (each extension of a chain wraps its base's
    // content in one more sequence) is flattened in one pass rather than once per level.
    std::vector<lsxpart> kept;
    std::vector<std::pair<std::vector<lsxpart> *, size_t>> todo{{&p.parts, 0}};
    while (!todo.empty()) {
        auto &[list, next] = todo.back();
        if (next == list->size()) {
            todo.pop_back();
            continue;
        }
        lsxpart &kid = (*list)[next++];
        if (merges(kid)) {
            todo.emplace_back(&kid.parts, 0);
            continue;
        }
        LsxDropPointless(kid);
        if (kid.max == 0 || (isGroup(kid.kind) && kid.parts.empty()))
            continue;
        if (merges(kid)) {
            for (lsxpart &g : kid.parts)
                kept.push_back(std::move(g));
            continue;
        }
        kept.push_back(std::move(kid));
    }
    p.parts = std::move(kept);
    // A group of one particle that occurs once is that particle.
    while (isGroup(p.kind) && once(p) && p.parts.size() == 1) {
        lsxpart only = std::move(p.parts[0]);
        p = std::move(only);
    }
    if (isGroup(p.kind) && p.parts.empty())
        p.min = p.max = 0;
}

bool LsxContentParticle(const lsxctx *, const lsxtype *type, lsxpart &out) {
    out = lsxpart{};
    if (type->particles.empty())
        return false;
    if (type->particles.size() == 1) {
        if (!build(type->particles[0], out, 0))
            return false;
    } else {
        out.kind = LSX_CP_SEQUENCE;
        buildList(type->particles, out, 0);
    }
    LsxDropPointless(out);
    return out.max != 0;
}

std::string_view LsxDeclNamespace(const lsxelem *decl) {
    bool qualified = (decl->flags & LSX_ELEM_GLOBAL) || decl->form;
    return qualified && decl->schema ? std::string_view(decl->schema->target) : std::string_view();
}

uint64_t LsxBoundTimes(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0)
        return 0;
    if (a == kLsxUnbounded || b == kLsxUnbounded || a > kLsxUnbounded / b)
        return kLsxUnbounded;
    return a * b;
}

uint64_t LsxBoundPlus(uint64_t a, uint64_t b) {
    return a > kLsxUnbounded - b ? kLsxUnbounded : a + b;
}

void LsxTotalRange(const lsxpart &p, uint64_t &min, uint64_t &max) {
    LsxCheckStack("model groups");
    if (!isGroup(p.kind)) {
        min = p.min, max = p.max;
        return;
    }
    uint64_t lo = 0, hi = 0;
    bool first = true;
    for (const lsxpart &kid : p.parts) {
        uint64_t a = 0, b = 0;
        LsxTotalRange(kid, a, b);
        if (p.kind == LSX_CP_CHOICE) {
            lo = first ? a : std::min(lo, a);
            hi = std::max(hi, b);
        } else {
            lo = LsxBoundPlus(lo, a);
            hi = LsxBoundPlus(hi, b);
        }
        first = false;
    }
    min = LsxBoundTimes(p.min, lo);
    max = LsxBoundTimes(p.max, hi);
}

bool LsxEmptiable(const lsxpart &p) {
    uint64_t min = 0, max = 0;
    LsxTotalRange(p, min, max);
    return min == 0;
}
