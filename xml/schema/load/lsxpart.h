// The content model of a complex type as the load-time checks see it: one particle tree in which
// group references stand for their model groups, occurrence bounds are 64-bit, particles that can
// never occur are gone and groups that change nothing (a group of one particle, a sequence inside
// a sequence, a choice inside a choice) are merged into their parents.
#pragma once

#include "xml/schema/base/lsxctx.h"

#include <string_view>
#include <vector>

inline constexpr uint64_t kLsxUnbounded = UINT64_MAX;

struct lsxpart {
    uint32_t kind = 0; // LSX_CP_ELEMENT, LSX_CP_ANY, LSX_CP_SEQUENCE, LSX_CP_CHOICE or LSX_CP_ALL
    uint64_t min = 1, max = 1;
    const lsxelem *decl = nullptr; // an element's declaration (the global one a reference names)
    const lsxelem *use = nullptr;  // an element particle as written, with its occurrences
    const lsxany *any = nullptr;
    std::vector<lsxpart> parts;
};

// The particle tree of a type's content, its particles taken as a sequence; false when the content
// has no particle at all (empty, simple, or groups without particles).
bool LsxContentParticle(const lsxctx *sctx, const lsxtype *type, lsxpart &out);
// Merges the groups that change nothing, bottom up; a group left without particles is emptied of
// its bounds (0, 0) so that its parent drops it.
void LsxDropPointless(lsxpart &p);
// The namespace (bytes of the context's encoding) of the elements a declaration stands for.
std::string_view LsxDeclNamespace(const lsxelem *decl);
// The smallest and largest numbers of elements the particle's content can hold.
void LsxTotalRange(const lsxpart &p, uint64_t &min, uint64_t &max);
bool LsxEmptiable(const lsxpart &p);
// a * b and a + b with kLsxUnbounded as infinity.
uint64_t LsxBoundTimes(uint64_t a, uint64_t b);
uint64_t LsxBoundPlus(uint64_t a, uint64_t b);
