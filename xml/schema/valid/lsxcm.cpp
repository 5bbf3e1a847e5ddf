// Content-model matching over sets of positions: each particle maps the set of positions among the
// children where it may start to the set where it may end. Repetitions stop once no new position
// is reached, so the work is bounded by the children times the particles, however the model nests.
// A cheaper first pass follows one path, each particle taking all it can; most content is settled
// there, and only what it cannot settle goes to the sets.
#include "xml/schema/valid/lsxcm.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/load/lsxparse.h"
#include "xml/schema/types/lsxwild.h"
#include "xml/schema/valid/lsxderive.h"

#include <algorithm>
#include <deque>

namespace {

using Set = std::vector<uint32_t>; // sorted positions, each at most once

void unite(Set &into, const Set &more) {
    if (more.empty())
        return;
    Set out;
    out.reserve(into.size() + more.size());
    std::set_union(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(out));
    into.swap(out);
}

// A member stands for its head unless the head blocks a method its type was derived by.
bool substitutable(const lsxctx *sctx, const lsxelem *head, const lsxelem *member) {
    const lsxtype *ht = head->type ? head->type : sctx->urType;
    const lsxtype *mt = member->type ? member->type : sctx->urType;
    uint32_t methods = 0;
    if (!ht || !mt || mt == ht)
        return true;
    LsxTypeDerives(sctx, mt, ht, methods);
    uint32_t blocked = LsxBlockedMethods(head->block | ht->block) &
                       (lsxDerivBit(LSX_DERIV_EXTENSION) | lsxDerivBit(LSX_DERIV_RESTRICTION));
    return !(methods & blocked);
}

bool named(const lsxctx *sctx, const lsxelem *d, std::string_view local, std::string_view ns) {
    return LsxTextEquals(sctx, d->name, local) && LsxElementNamespace(sctx, d) == ns;
}

// The declaration that a child of this name stands for under element particle e (itself, or a
// member of its substitution group), or null.
lsxelem *declarationFor(const lsxctx *sctx, lsxelem *e, std::string_view local, std::string_view ns) {
    lsxelem *d = e->refDecl ? e->refDecl : e;
    if (named(sctx, d, local, ns))
        return d->flags & LSX_ELEM_ABSTRACT ? nullptr : d;
    if (d->substitutes.empty() ||
        (d->block & (lsxDerivBit(LSX_DERIV_SUBSTITUTION) | lsxDerivBit(LSX_DERIV_ALL))))
        return nullptr;
    std::vector<lsxelem *> stack(d->substitutes.rbegin(), d->substitutes.rend());
    for (size_t guard = 0; !stack.empty() && guard < 100000; ++guard) {
        lsxelem *s = stack.back();
        stack.pop_back();
        if (named(sctx, s, local, ns) && !(s->flags & LSX_ELEM_ABSTRACT))
            return substitutable(sctx, d, s) ? s : nullptr;
        stack.insert(stack.end(), s->substitutes.rbegin(), s->substitutes.rend());
    }
    return nullptr;
}

class Matcher {
public:
    // local and ns are buffers the matcher fills with the children's names.
    Matcher(const lsxctx *sctx, const std::vector<const xmlnode *> &kids, std::vector<lsxmatch> &assign,
            std::vector<std::string_view> &local, std::vector<std::string_view> &ns)
        : sctx_(sctx), assign_(assign), local_(local), ns_(ns) {
        local_.clear();
        ns_.clear();
        for (const xmlnode *k : kids) {
            local_.push_back(LsxTextBytes(sctx, LpxGetNodeLocal(k)));
            ns_.push_back(LsxTextBytes(sctx, LpxGetNodeNamespace(k)));
        }
        assign_.assign(kids.size(), lsxmatch{});
    }

    Set sequence(const std::vector<lsxcp *> &particles, Set at) {
        for (const lsxcp *p : particles) {
            if (at.empty())
                break;
            at = particle(p, at);
        }
        return at;
    }

    size_t furthest() const { return furthest_; }

    // A first pass along one path, each particle taking as many children as it accepts. Under the
    // unique-particle rule that is the only path, so a whole match is the answer at once; a failure,
    // or a model it does not follow (all groups, repeated groups), is left to the full matcher.
    bool greedy(const std::vector<lsxcp *> &particles) {
        size_t pos = 0;
        if (greedySequence(particles, pos) && pos == local_.size())
            return true;
        assign_.assign(local_.size(), lsxmatch{});
        return false;
    }

private:
    // min and max occurrences of a step; max -1 is unbounded. Positions already reached are
    // marked in an array of the repetition's nesting level, so each is taken up once.
    template <class Step> Set repeat(int32_t min, int32_t max, const Set &in, Step step) {
        if (level_ >= marks_.size())
            marks_.emplace_back(local_.size() + 1, 0);
        std::vector<uint32_t> &mark = marks_[level_];
        ++level_;
        const uint32_t gen = ++generation_;
        Set result, cur = in;
        auto take = [&](const Set &from, Set &fresh) {
            fresh.clear();
            for (uint32_t p : from)
                if (mark[p] != gen) {
                    mark[p] = gen;
                    result.push_back(p);
                    fresh.push_back(p);
                }
        };
        Set fresh;
        if (min <= 0) {
            take(in, fresh);
            cur.swap(fresh);
        }
        uint64_t limit = max < 0 ? UINT64_MAX : static_cast<uint64_t>(max);
        for (uint64_t k = 0; !cur.empty() && k < limit;) {
            Set next = step(cur);
            ++k;
            if (k < static_cast<uint64_t>(min) && next == cur)
                k = static_cast<uint64_t>(min); // an emptiable body meets its minimum without children
            if (k >= static_cast<uint64_t>(std::max(min, 0))) {
                take(next, fresh);
                cur.swap(fresh);
            } else {
                cur.swap(next);
            }
        }
        --level_;
        std::sort(result.begin(), result.end());
        return result;
    }

    // The declaration that child i stands for under element particle e, or null.
    lsxelem *element(lsxelem *e, size_t i) const { return declarationFor(sctx_, e, local_[i], ns_[i]); }

    bool greedySequence(const std::vector<lsxcp *> &particles, size_t &pos) {
        for (const lsxcp *p : particles)
            if (!greedyParticle(p, pos))
                return false;
        return true;
    }

    // Whether child pos can start the particle, for the alternatives of a choice.
    bool starts(const lsxcp *cp, size_t pos) const {
        if (pos >= local_.size())
            return false;
        if (cp->kind == LSX_CP_ELEMENT)
            return element(cp->element, pos) != nullptr;
        return cp->kind == LSX_CP_ANY && LsxWildcardAllows(cp->any, ns_[pos]);
    }

    bool greedyParticle(const lsxcp *cp, size_t &pos) {
        LsxCheckStack("model groups");
        const size_t n = local_.size();
        auto limit = [](int32_t max) { return max < 0 ? UINT64_MAX : static_cast<uint64_t>(max); };
        switch (cp->kind) {
        case LSX_CP_ELEMENT: {
            const lsxelem *e = cp->element;
            uint64_t count = 0;
            for (const uint64_t max = limit(e->maxOccurs); count < max && pos < n; ++count, ++pos) {
                lsxelem *d = element(const_cast<lsxelem *>(e), pos);
                if (!d)
                    break;
                assign_[pos].decl = d;
            }
            return count >= static_cast<uint64_t>(std::max(e->minOccurs, 0));
        }
        case LSX_CP_ANY: {
            lsxany *w = cp->any;
            uint64_t count = 0;
            for (const uint64_t max = limit(w->maxOccurs);
                 count < max && pos < n && LsxWildcardAllows(w, ns_[pos]); ++count, ++pos)
                assign_[pos].any = w;
            return count >= static_cast<uint64_t>(std::max(w->minOccurs, 0));
        }
        case LSX_CP_SEQUENCE:
            if (cp->body->minOccurs != 1 || cp->body->maxOccurs != 1)
                break;
            return greedySequence(cp->body->particles, pos);
        case LSX_CP_GROUP: {
            const lsxgrp *g = cp->group;
            if (g->minOccurs != 1 || g->maxOccurs != 1)
                break;
            return greedySequence((g->group ? g->group : g)->particles, pos);
        }
        case LSX_CP_CHOICE: {
            const lsxall *body = cp->body;
            bool emptiable = false;
            for (const lsxcp *alt : body->particles) {
                if (alt->kind != LSX_CP_ELEMENT && alt->kind != LSX_CP_ANY)
                    return false;
                emptiable = emptiable || (alt->kind == LSX_CP_ELEMENT ? alt->element->minOccurs
                                                                      : alt->any->minOccurs) <= 0;
            }
            uint64_t count = 0;
            for (const uint64_t max = limit(body->maxOccurs); count < max; ++count) {
                const lsxcp *taken = nullptr;
                for (const lsxcp *alt : body->particles)
                    if (starts(alt, pos)) {
                        taken = alt;
                        break;
                    }
                const size_t at = pos;
                if (!taken)
                    break;
                if (!greedyParticle(taken, pos))
                    return false;
                if (pos == at)
                    break;
            }
            return emptiable || count >= static_cast<uint64_t>(std::max(body->minOccurs, 0));
        }
        default:
            break;
        }
        return false; // not followed here: left to the full matcher
    }

    void reached(uint32_t p) { furthest_ = std::max<size_t>(furthest_, p); }

    Set particle(const lsxcp *cp, const Set &in) {
        LsxCheckStack("model groups");
        const size_t n = local_.size();
        switch (cp->kind) {
        case LSX_CP_ELEMENT: {
            lsxelem *e = cp->element;
            return repeat(e->minOccurs, e->maxOccurs, in, [&](const Set &at) {
                Set out;
                for (uint32_t p : at) {
                    reached(p);
                    if (p >= n)
                        continue;
                    if (lsxelem *d = element(e, p)) {
                        if (!assign_[p].decl && !assign_[p].any)
                            assign_[p].decl = d;
                        out.push_back(p + 1);
                    }
                }
                return out;
            });
        }
        case LSX_CP_ANY: {
            lsxany *w = cp->any;
            return repeat(w->minOccurs, w->maxOccurs, in, [&](const Set &at) {
                Set out;
                for (uint32_t p : at) {
                    reached(p);
                    if (p < n && LsxWildcardAllows(w, ns_[p])) {
                        if (!assign_[p].decl && !assign_[p].any)
                            assign_[p].any = w;
                        out.push_back(p + 1);
                    }
                }
                return out;
            });
        }
        case LSX_CP_SEQUENCE:
            return repeat(cp->body->minOccurs, cp->body->maxOccurs, in,
                          [&](const Set &at) { return sequence(cp->body->particles, at); });
        case LSX_CP_CHOICE:
            return repeat(cp->body->minOccurs, cp->body->maxOccurs, in, [&](const Set &at) {
                Set out;
                for (const lsxcp *alt : cp->body->particles)
                    unite(out, particle(alt, at));
                return out;
            });
        case LSX_CP_ALL:
            return all(cp->body, in);
        case LSX_CP_GROUP: {
            const lsxgrp *g = cp->group;
            const lsxgrp *def = g->group ? g->group : g;
            return repeat(g->minOccurs, g->maxOccurs, in,
                          [&](const Set &at) { return sequence(def->particles, at); });
        }
        default:
            return {};
        }
    }

    // Members in any order, each at most once; the group may end wherever every required member
    // has been seen.
    Set all(const lsxall *body, const Set &in) {
        const size_t n = local_.size();
        Set out;
        for (uint32_t p : in) {
            if (body->minOccurs == 0)
                out.push_back(p);
            std::vector<char> seen(body->particles.size(), 0);
            auto complete = [&] {
                for (size_t m = 0; m < body->particles.size(); ++m) {
                    const lsxcp *cp = body->particles[m];
                    int32_t min = cp->kind == LSX_CP_ELEMENT ? cp->element->minOccurs : 1;
                    if (!seen[m] && min > 0)
                        return false;
                }
                return true;
            };
            if (complete())
                out.push_back(p);
            for (uint32_t i = p; i < n; ++i) {
                reached(i);
                bool taken = false;
                for (size_t m = 0; m < body->particles.size() && !taken; ++m) {
                    const lsxcp *cp = body->particles[m];
                    if (seen[m] || cp->kind != LSX_CP_ELEMENT)
                        continue;
                    if (lsxelem *d = element(cp->element, i)) {
                        seen[m] = 1, taken = true;
                        if (!assign_[i].decl && !assign_[i].any)
                            assign_[i].decl = d;
                    }
                }
                if (!taken)
                    break;
                reached(i + 1);
                if (complete())
                    out.push_back(i + 1);
            }
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    const lsxctx *sctx_;
    std::vector<lsxmatch> &assign_;
    std::vector<std::string_view> &local_, &ns_;
    size_t furthest_ = 0;
    std::deque<std::vector<uint32_t>> marks_; // per nesting level of repetitions (stable as it grows)
    size_t level_ = 0;
    uint32_t generation_ = 0;
};

} // namespace

std::string_view LsxElementNamespace(const lsxctx *, const lsxelem *decl) {
    if (!decl->schema || (!(decl->flags & LSX_ELEM_GLOBAL) && decl->form != 1))
        return {};
    return decl->schema->target;
}

bool LsxMatchContent(const lsxctx *sctx, const std::vector<lsxcp *> &particles,
                     const std::vector<const xmlnode *> &children, std::vector<lsxmatch> &assign,
                     size_t &stuck) {
    // The name buffers outlive one call: matching is not re-entered on a thread.
    thread_local std::vector<std::string_view> local, ns;
    Matcher m(sctx, children, assign, local, ns);
    if (m.greedy(particles))
        return true;
    Set end = m.sequence(particles, Set{0});
    uint32_t n = static_cast<uint32_t>(children.size());
    if (std::binary_search(end.begin(), end.end(), n))
        return true;
    stuck = std::min<size_t>(m.furthest(), children.size());
    // The last position reached may be the end itself, but the model wanted more there.
    if (!end.empty() && end.back() > stuck)
        stuck = end.back();
    return false;
}

namespace {

// The fewest and most occurrences of an element or wildcard particle (most -1: unbounded).
int32_t leastOf(const lsxcp *cp) {
    return std::max(cp->kind == LSX_CP_ELEMENT ? cp->element->minOccurs : cp->any->minOccurs, 0);
}
int32_t mostOf(const lsxcp *cp) {
    return cp->kind == LSX_CP_ELEMENT ? cp->element->maxOccurs : cp->any->maxOccurs;
}
bool below(int64_t count, int32_t most) {
    return most < 0 || count < most;
}

} // namespace

bool LsxPlanContent(const std::vector<lsxcp *> &particles, std::vector<lsxstep> &steps) {
    LsxCheckStack("model groups");
    for (const lsxcp *cp : particles) {
        switch (cp->kind) {
        case LSX_CP_ELEMENT:
        case LSX_CP_ANY:
            steps.push_back({cp, leastOf(cp), mostOf(cp), false});
            break;
        case LSX_CP_SEQUENCE:
            if (cp->body->minOccurs != 1 || cp->body->maxOccurs != 1 ||
                !LsxPlanContent(cp->body->particles, steps))
                return false;
            break;
        case LSX_CP_GROUP: {
            const lsxgrp *g = cp->group;
            if (g->minOccurs != 1 || g->maxOccurs != 1 ||
                !LsxPlanContent((g->group ? g->group : g)->particles, steps))
                return false;
            break;
        }
        case LSX_CP_CHOICE: {
            lsxstep step{cp, std::max(cp->body->minOccurs, 0), cp->body->maxOccurs, false};
            for (const lsxcp *alt : cp->body->particles) {
                if (alt->kind != LSX_CP_ELEMENT && alt->kind != LSX_CP_ANY)
                    return false;
                step.emptiable = step.emptiable || leastOf(alt) == 0;
            }
            steps.push_back(step);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

bool LsxContentWalk::next(std::string_view local, std::string_view ns, lsxmatch &m) {
    auto takes = [&](const lsxcp *cp) {
        m = lsxmatch{};
        if (cp->kind == LSX_CP_ELEMENT)
            return (m.decl = declarationFor(sctx_, cp->element, local, ns)) != nullptr;
        if (!LsxWildcardAllows(cp->any, ns))
            return false;
        m.any = cp->any;
        return true;
    };
    for (; step_ < steps_.size(); ++step_, count_ = 0, alt_ = nullptr) {
        const lsxstep &s = steps_[step_];
        if (s.cp->kind != LSX_CP_CHOICE) {
            if (below(count_, s.max) && takes(s.cp)) {
                ++count_;
                return true;
            }
            if (count_ < s.min)
                return false;
            continue;
        }
        // A choice: the alternative taken goes on while it accepts; then the first alternative
        // that accepts the child begins the choice's next occurrence.
        if (alt_) {
            if (below(altCount_, mostOf(alt_)) && takes(alt_)) {
                ++altCount_;
                return true;
            }
            if (altCount_ < leastOf(alt_))
                return false;
            alt_ = nullptr;
        }
        if (below(count_, s.max))
            for (const lsxcp *alt : s.cp->body->particles)
                if (takes(alt)) {
                    if (mostOf(alt) == 0)
                        break; // it takes nothing: the choice ends here
                    alt_ = alt, altCount_ = 1, ++count_;
                    return true;
                }
        if (!s.emptiable && count_ < s.min)
            return false;
    }
    return false;
}

bool LsxContentWalk::end() {
    for (; step_ < steps_.size(); ++step_, count_ = 0, alt_ = nullptr) {
        const lsxstep &s = steps_[step_];
        if (s.cp->kind != LSX_CP_CHOICE) {
            if (count_ < s.min)
                return false;
            continue;
        }
        if ((alt_ && altCount_ < leastOf(alt_)) || (!s.emptiable && count_ < s.min))
            return false;
    }
    return true;
}
