// Unique attribution over a position automaton: the particle tree is unfolded by its occurrence
// bounds into a regular expression whose leaves are positions (several positions may copy one
// particle), first and follow sets are computed, and the deterministic walk over sets of positions
// looks at every set of positions that may take the next element: two of them from different
// particles whose names, substitution groups or wildcards overlap make the model ambiguous.
// Large bounds are cut to a few copies first: beyond two required and two optional copies of a
// particle more copies add no new way of being ambiguous.
#include "xml/schema/load/lsxupa.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/load/lsxparse.h"
#include "xml/schema/load/lsxpart.h"
#include "xml/schema/types/lsxwild.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace {

constexpr size_t kMaxPositions = 512; // unfolded with real bounds only up to this size
constexpr size_t kMaxStates = 4096;   // sets of positions visited at most
constexpr uint64_t kFewCopies = 2;

enum { kLeaf, kSeq, kAlt, kStar, kOpt };

struct Node {
    int kind = kLeaf;
    uint32_t pos = 0;
    std::vector<Node> kids;
};

class Attribution {
public:
    explicit Attribution(lsxctx *sctx) : sctx_(sctx) {}

    // False (with why) when the model is ambiguous; true also when it is too large to examine.
    bool check(const lsxpart &root);
    const std::string &why() const { return why_; }

private:
    struct Info {
        bool nullable = true;
        std::vector<uint32_t> first, last;
    };

    void copies(const lsxpart &p, bool few, uint64_t &required, uint64_t &optional, bool &unbounded) const;
    uint64_t weight(const lsxpart &p, bool few) const;
    Node term(const lsxpart &p, bool few);
    Node unfold(const lsxpart &p, bool few);
    Info walk(const Node &n);
    bool conflicts(const std::vector<uint32_t> &candidates);
    // True when no two element particles share a name and there is no wildcard.
    bool disjoint(const lsxpart &p, std::set<std::string> &taken);
    bool overlap(const lsxpart *a, const lsxpart *b);
    const std::vector<const lsxelem *> &names(const lsxpart *p);
    std::string describe(const lsxpart *p);

    lsxctx *sctx_;
    std::string why_;
    std::vector<const lsxpart *> particleOf_; // by position
    std::vector<std::vector<uint32_t>> follow_;
    std::map<const lsxpart *, std::vector<const lsxelem *>> names_;
    std::map<std::pair<const lsxpart *, const lsxpart *>, bool> overlaps_;
};

void Attribution::copies(const lsxpart &p, bool few, uint64_t &required, uint64_t &optional,
                         bool &unbounded) const {
    unbounded = p.max == kLsxUnbounded;
    required = p.min;
    optional = unbounded ? 0 : p.max - p.min;
    if (few) {
        required = std::min(required, kFewCopies);
        optional = std::min(optional, kFewCopies);
    }
}

uint64_t Attribution::weight(const lsxpart &p, bool few) const {
    LsxCheckStack("model groups");
    uint64_t inner = 1;
    if (p.kind != LSX_CP_ELEMENT && p.kind != LSX_CP_ANY) {
        inner = 0;
        for (const lsxpart &kid : p.parts)
            inner = LsxBoundPlus(inner, weight(kid, few));
    }
    uint64_t required = 0, optional = 0;
    bool unbounded = false;
    copies(p, few, required, optional, unbounded);
    return LsxBoundTimes(inner, std::max<uint64_t>(1, LsxBoundPlus(required, optional + unbounded)));
}

Node Attribution::term(const lsxpart &p, bool few) {
    Node n;
    if (p.kind == LSX_CP_ELEMENT || p.kind == LSX_CP_ANY) {
        n.pos = static_cast<uint32_t>(particleOf_.size());
        particleOf_.push_back(&p);
        return n;
    }
    n.kind = p.kind == LSX_CP_SEQUENCE ? kSeq : kAlt;
    for (const lsxpart &kid : p.parts)
        n.kids.push_back(unfold(kid, few));
    if (p.kind == LSX_CP_ALL) {
        // Any order: for attribution as good as any number of choices among its particles.
        Node star;
        star.kind = kStar;
        star.kids.push_back(std::move(n));
        return star;
    }
    return n;
}

Node Attribution::unfold(const lsxpart &p, bool few) {
    LsxCheckStack("model groups");
    uint64_t required = 0, optional = 0;
    bool unbounded = false;
    copies(p, few, required, optional, unbounded);
    if (required == 1 && optional == 0 && !unbounded)
        return term(p, few);
    Node seq;
    seq.kind = kSeq;
    for (uint64_t i = 0; i < required; ++i)
        seq.kids.push_back(term(p, few));
    if (unbounded) {
        Node star;
        star.kind = kStar;
        star.kids.push_back(term(p, few));
        seq.kids.push_back(std::move(star));
    }
    // Optional copies nest, (p, (p, p?)?)?, so that each copy is followed by the next one only.
    Node tail;
    for (uint64_t i = 0; i < optional; ++i) {
        Node step;
        step.kind = kSeq;
        step.kids.push_back(term(p, few));
        if (i)
            step.kids.push_back(std::move(tail));
        tail = Node{};
        tail.kind = kOpt;
        tail.kids.push_back(std::move(step));
    }
    if (optional)
        seq.kids.push_back(std::move(tail));
    return seq;
}

Attribution::Info Attribution::walk(const Node &n) {
    LsxCheckStack("model groups");
    Info out;
    switch (n.kind) {
    case kLeaf:
        out.nullable = false;
        out.first = out.last = {n.pos};
        return out;
    case kSeq:
        for (const Node &kid : n.kids) {
            Info k = walk(kid);
            for (uint32_t p : out.last)
                follow_[p].insert(follow_[p].end(), k.first.begin(), k.first.end());
            if (out.nullable)
                out.first.insert(out.first.end(), k.first.begin(), k.first.end());
            if (k.nullable)
                out.last.insert(out.last.end(), k.last.begin(), k.last.end());
            else
                out.last = std::move(k.last);
            out.nullable = out.nullable && k.nullable;
        }
        return out;
    case kAlt:
        out.nullable = n.kids.empty();
        for (const Node &kid : n.kids) {
            Info k = walk(kid);
            out.first.insert(out.first.end(), k.first.begin(), k.first.end());
            out.last.insert(out.last.end(), k.last.begin(), k.last.end());
            out.nullable = out.nullable || k.nullable;
        }
        return out;
    default: // kStar, kOpt
        out = walk(n.kids[0]);
        if (n.kind == kStar)
            for (uint32_t p : out.last)
                follow_[p].insert(follow_[p].end(), out.first.begin(), out.first.end());
        out.nullable = true;
        return out;
    }
}

const std::vector<const lsxelem *> &Attribution::names(const lsxpart *p) {
    auto [it, added] = names_.emplace(p, std::vector<const lsxelem *>{});
    if (added) {
        std::vector<const lsxelem *> &out = it->second;
        out.push_back(p->decl);
        const uint32_t noSubstitution = lsxDerivBit(LSX_DERIV_SUBSTITUTION);
        for (size_t i = 0; i < out.size() && out.size() < 100000; ++i)
            if (!(out[i]->block & noSubstitution))
                for (const lsxelem *s : out[i]->substitutes)
                    if (std::find(out.begin(), out.end(), s) == out.end())
                        out.push_back(s);
    }
    return it->second;
}

bool Attribution::overlap(const lsxpart *a, const lsxpart *b) {
    if (a > b)
        std::swap(a, b);
    auto [it, added] = overlaps_.emplace(std::make_pair(a, b), false);
    if (!added)
        return it->second;
    bool found = false;
    if (a->kind == LSX_CP_ANY && b->kind == LSX_CP_ANY) {
        found = LsxWildcardsOverlap(*a->any, *b->any);
    } else if (a->kind == LSX_CP_ANY || b->kind == LSX_CP_ANY) {
        const lsxpart *w = a->kind == LSX_CP_ANY ? a : b, *e = w == a ? b : a;
        for (const lsxelem *d : names(e))
            found = found || LsxWildcardAllows(w->any, LsxDeclNamespace(d));
    } else {
        for (const lsxelem *x : names(a))
            for (const lsxelem *y : names(b))
                found = found || (LsxTextBytes(sctx_, x->name) == LsxTextBytes(sctx_, y->name) &&
                                  LsxDeclNamespace(x) == LsxDeclNamespace(y));
    }
    it->second = found;
    return found;
}

std::string Attribution::describe(const lsxpart *p) {
    return p->kind == LSX_CP_ANY ? "a wildcard" : "element " + LsxTextUtf8(sctx_, p->decl->name);
}

bool Attribution::conflicts(const std::vector<uint32_t> &candidates) {
    std::vector<const lsxpart *> parts;
    for (uint32_t c : candidates)
        parts.push_back(particleOf_[c]);
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    for (size_t i = 0; i < parts.size(); ++i)
        for (size_t j = i + 1; j < parts.size(); ++j)
            if (overlap(parts[i], parts[j])) {
                why_ = describe(parts[i]) + " and " + describe(parts[j]) + " can take the same element";
                return true;
            }
    return false;
}

bool Attribution::disjoint(const lsxpart &p, std::set<std::string> &taken) {
    LsxCheckStack("model groups");
    if (p.kind == LSX_CP_ANY)
        return false;
    if (p.kind == LSX_CP_ELEMENT) {
        for (const lsxelem *d : names(&p))
            if (!taken
                     .insert(std::string(LsxDeclNamespace(d)) + '\n' +
                             std::string(LsxTextBytes(sctx_, d->name)))
                     .second)
                return false;
        return true;
    }
    for (const lsxpart &kid : p.parts)
        if (!disjoint(kid, taken))
            return false;
    return true;
}

bool Attribution::check(const lsxpart &root) {
    // Particles that share no name and no wildcard cannot compete: the common case needs no
    // automaton.
    std::set<std::string> taken;
    if (disjoint(root, taken))
        return true;
    bool few = weight(root, false) > kMaxPositions;
    if (few && weight(root, true) > kMaxPositions)
        return true; // too large to examine
    Node expr = unfold(root, few);
    follow_.assign(particleOf_.size(), {});
    Info info = walk(expr);
    for (std::vector<uint32_t> &f : follow_) {
        std::sort(f.begin(), f.end());
        f.erase(std::unique(f.begin(), f.end()), f.end());
    }
    std::sort(info.first.begin(), info.first.end());
    info.first.erase(std::unique(info.first.begin(), info.first.end()), info.first.end());
    // A state is the set of positions that took the last element; the start takes the first set.
    std::set<std::vector<uint32_t>> seen;
    std::vector<std::vector<uint32_t>> todo;
    if (conflicts(info.first))
        return false;
    std::map<const lsxpart *, std::vector<uint32_t>> next;
    auto enqueue = [&](const std::vector<uint32_t> &candidates) {
        next.clear();
        for (uint32_t c : candidates)
            next[particleOf_[c]].push_back(c);
        for (auto &[particle, state] : next)
            if (seen.insert(state).second)
                todo.push_back(state);
    };
    enqueue(info.first);
    while (!todo.empty() && seen.size() <= kMaxStates) {
        std::vector<uint32_t> state = std::move(todo.back());
        todo.pop_back();
        std::vector<uint32_t> candidates;
        for (uint32_t p : state)
            candidates.insert(candidates.end(), follow_[p].begin(), follow_[p].end());
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        if (conflicts(candidates))
            return false;
        enqueue(candidates);
    }
    return true;
}

} // namespace

uint32_t LsxCheckUniqueAttribution(lsxctx *sctx, lsxtype *t) {
    lsxpart root;
    if (t->variety != LSX_VARIETY_COMPLEX || !LsxContentParticle(sctx, t, root))
        return 0;
    Attribution check(sctx);
    if (check.check(root))
        return 0;
    std::string type = t->name ? LsxTextUtf8(sctx, t->name) : "(anonymous)";
    return LsxErrorAt(sctx, t->node, LSXERR_AMBIGUOUS, type.c_str(), check.why().c_str());
}
