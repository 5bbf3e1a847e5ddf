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

// One step of a content model flattened for matching child by child: an element or wildcard
// particle, or a choice among such particles, with the step's occurrences (max -1: unbounded).
struct lsxstep {
    const lsxcp *cp = nullptr;
    int32_t min = 1, max = 1;
    bool emptiable = false; // a choice with an alternative that needs no child
};

// Flattens particles taken as a sequence into steps, for the models that have one path the first
// pass of LsxMatchContent follows (sequences and groups that occur once, elements, wildcards and
// choices among them); false for any other model, which only LsxMatchContent matches.
bool LsxPlanContent(const std::vector<lsxcp *> &particles, std::vector<lsxstep> &steps);

// A flattened model matched one child at a time, as the children are read, taking for each the
// particle the first pass of LsxMatchContent would give it: each step takes as many children as it
// accepts. The validator thus checks each child in the same walk that reads it, and the children
// of an element are read once, in document order, as they lie in memory.
class LsxContentWalk {
public:
    LsxContentWalk(const lsxctx *sctx, const std::vector<lsxstep> &steps) : sctx_(sctx), steps_(steps) {}
    // The next child, by its local name and namespace (bytes): true with what it matched; false
    // when the path takes no such child here, after which the walk is not asked again.
    bool next(std::string_view local, std::string_view ns, lsxmatch &m);
    // True when the content may end after the children given.
    bool end();

private:
    const lsxctx *sctx_;
    const std::vector<lsxstep> &steps_;
    size_t step_ = 0;
    int64_t count_ = 0;          // occurrences of the step (of the choice, for a choice)
    const lsxcp *alt_ = nullptr; // a choice's alternative whose children are being taken
    int64_t altCount_ = 0;       // children the alternative took in this occurrence
};
