// Content-model matching: the element children of an element against the particle tree of its
// complex type. Every path through the model is followed at once over the positions among the
// children, so that an optional or repeated particle never takes a child a later one needs.
#pragma once

#include "xml/schema/base/lsxctx.h"

#include <string_view>
#include <vector>

// What one element child matched: a declaration (a substitution-group member when that matched)
// or a wildcard.
struct lsxmatch {
    lsxelem *decl = nullptr;
    lsxany *any = nullptr;
};

// The namespace of the elements a declaration stands for (bytes of the context's encoding).
std::string_view LsxElementNamespace(const lsxctx *sctx, const lsxelem *decl);

// Matches the element children, in order, against particles taken as a sequence. True when the
// whole list is accepted, with assign[i] what child i matched; false with stuck the first child
// no path accepts, or the number of children when the content ends too early.
bool LsxMatchContent(const lsxctx *sctx, const std::vector<lsxcp *> &particles,
                     const std::vector<const xmlnode *> &children, std::vector<lsxmatch> &assign,
                     size_t &stuck);
