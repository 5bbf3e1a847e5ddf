// Location paths: each step's candidates from one walker per axis (in the axis's own order, so
// that predicates count proximity positions), its node test and predicates, and the results of
// all sources merged in document order. Every walk is iterative.
#include "xml/xslt/xpath/lpxxpint.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace quillxml::xpath {

namespace {

bool reverseAxis(uint8_t axis) {
    return axis == AxAncestor || axis == AxAncestorOrSelf || axis == AxPreceding ||
           axis == AxPrecedingSibling;
}

// A walk of an axis from one node; a Limited walk stops once its limit of nodes pass the test, and
// an unlimited one checks for none as it goes.
template <bool Limited> class Walker {
public:
    Walker(lpxxpctx &c, const Step &s, NodeVec &out) : c_(c), s_(s), out_(out), dom_(c.dom) {
        principal_ = s.axis == AxAttribute ? 1 : s.axis == AxNamespace ? 2 : 0;
    }

    // Walks the axis from n, in the axis's order, until limit nodes pass the node test.
    void walk(xmlnode *n, size_t limit = SIZE_MAX) {
        limit_ = limit;
        if (limit == 0)
            return;
        switch (s_.axis) {
        case AxAncestorOrSelf:
            consider(n);
            [[fallthrough]];
        case AxAncestor:
            for (xmlnode *p = parent(n); p && !full(); p = parent(p))
                consider(p);
            break;
        case AxAttribute:
            attributes(n);
            break;
        case AxChild:
        case AxChildImplied:
            for (xmlnode *x = firstChild(n); x && !full(); x = nextSibling(x))
                consider(x);
            break;
        case AxDescendantOrSelf:
            consider(n);
            [[fallthrough]];
        case AxDescendant:
            if (!full())
                descendants(n);
            break;
        case AxFollowing:
            following(n);
            break;
        case AxFollowingSibling:
            if (!attributeLike(n))
                for (xmlnode *x = nextSibling(n); x && !full(); x = nextSibling(x))
                    consider(x);
            break;
        case AxNamespace:
            if (typeOf(n) == LPX_ELEMENT_NODE)
                for (xmlnode *x : namespaceNodes(c_, n))
                    consider(x);
            break;
        case AxParent:
            if (xmlnode *p = parent(n))
                consider(p);
            break;
        case AxPreceding:
            preceding(n);
            break;
        case AxPrecedingSibling:
            if (!attributeLike(n))
                for (xmlnode *x = prevSibling(n); x && !full(); x = prevSibling(x))
                    consider(x);
            break;
        case AxSelf:
            consider(n);
            break;
        default:
            raise(ErrAxis, "axis " + std::to_string(s_.axis));
        }
    }

private:
    xmlnode *parent(xmlnode *n) const { return parentOf(n); }
    static bool attributeLike(const xmlnode *n) { return typeOf(n) == LPX_ATTRIBUTE_NODE; }
    static bool hasChildren(uint32_t type) {
        return type == LPX_ELEMENT_NODE || type == LPX_DOCUMENT_NODE || type == LPX_FRAGMENT_NODE ||
               type == LPX_ENTREF_NODE;
    }

    bool principal(const xmlnode *n, uint32_t type) const {
        if (principal_ == 0)
            return type == LPX_ELEMENT_NODE;
        if (type != LPX_ATTRIBUTE_NODE)
            return false;
        return (principal_ == 2) == isNamespaceNode(c_, n);
    }

    bool test(xmlnode *n) const {
        uint32_t type = typeOf(n);
        switch (s_.test) {
        case TestNode:
            return true;
        case TestText:
            return type == LPX_TEXT_NODE || type == LPX_CDATA_NODE;
        case TestComment:
            return type == LPX_COMMENT_NODE;
        case TestPI:
            return type == LPX_PI_NODE;
        case TestPINamed:
            return type == LPX_PI_NODE && dataEquals(c_, VltDomGetPITarget(dom_, n), s_.name);
        case TestAny:
            return principal(n, type) && (s_.ns.empty() || dataEquals(c_, uriOf(n), s_.ns));
        case TestName: {
            if (!principal(n, type))
                return false;
            const lpxtext *local = localOf(n);
            if (!dataEquals(c_, local ? local : nameOf(n), s_.name))
                return false;
            const lpxtext *ns = principal_ == 2 ? nullptr : uriOf(n);
            return s_.ns.empty() ? dataEmpty(c_, ns) : dataEquals(c_, ns, s_.ns);
        }
        }
        return false;
    }

    void consider(xmlnode *n) {
        if (test(n))
            out_.push_back(n);
    }
    bool full() const {
        if constexpr (Limited)
            return out_.size() >= limit_;
        return false;
    }

    // The node test goes first: a name test rejects most attributes on their name alone.
    void attributes(xmlnode *n) {
        eachAttribute(n, [&](xmlnode *a) {
            if (test(a) && !isDeclaration(c_, a))
                out_.push_back(a);
        });
    }

    // The subtree below root in document order.
    void descendants(xmlnode *root) {
        if (!hasChildren(typeOf(root)))
            return;
        xmlnode *x = firstChild(root);
        while (x && !full()) {
            consider(x);
            xmlnode *down = firstChild(x);
            if (down) {
                x = down;
                continue;
            }
            while (x != root) {
                if (xmlnode *next = nextSibling(x)) {
                    x = next;
                    break;
                }
                x = parent(x);
            }
            if (x == root)
                break;
        }
    }

    // The subtree below root, last node first.
    void descendantsBackwards(xmlnode *root) {
        xmlnode *z = lastChild(root);
        if (!z)
            return;
        while (xmlnode *last = lastChild(z))
            z = last;
        for (;;) {
            consider(z);
            if (full())
                return;
            if (xmlnode *prev = prevSibling(z)) {
                z = prev;
                while (xmlnode *last = lastChild(z))
                    z = last;
            } else {
                z = parent(z);
                if (!z || z == root)
                    return;
            }
        }
    }

    void following(xmlnode *n) {
        xmlnode *x = n;
        if (attributeLike(n)) {
            x = parent(n);
            if (!x)
                return;
            descendants(x);
        }
        for (; x && !full(); x = parent(x))
            for (xmlnode *y = nextSibling(x); y && !full(); y = nextSibling(y)) {
                consider(y);
                descendants(y);
            }
    }

    void preceding(xmlnode *n) {
        xmlnode *x = attributeLike(n) ? parent(n) : n;
        for (; x && !full(); x = parent(x))
            for (xmlnode *y = prevSibling(x); y && !full(); y = prevSibling(y)) {
                descendantsBackwards(y);
                if (!full())
                    consider(y);
            }
    }

    lpxxpctx &c_;
    const Step &s_;
    NodeVec &out_;
    vltdomdoc *dom_;
    int principal_; // 0 element, 1 attribute, 2 namespace
    size_t limit_ = SIZE_MAX;
};

// The node at position k of a list, or null when k is no position in it.
xmlnode *atPosition(const NodeVec &list, double k) {
    bool whole = k >= 1 && k <= static_cast<double>(list.size()) && k == std::floor(k);
    return whole ? list[static_cast<size_t>(k) - 1] : nullptr;
}

// Keeps the candidates for which each predicate holds, counting positions in the present order.
void filter(lpxxpctx &c, const std::vector<Expr *> &preds, size_t from, NodeVec &cand) {
    if (from >= preds.size() || cand.empty())
        return;
    NodeVec kept = takeList(c);
    for (size_t p = from; p < preds.size() && !cand.empty(); ++p) {
        const Expr *pred = preds[p];
        size_t size = cand.size();
        if (pred->kind == ExNumber) {
            xmlnode *only = atPosition(cand, pred->num);
            cand.clear();
            if (only)
                cand.push_back(only);
            continue;
        }
        kept.clear();
        for (size_t i = 0; i < size; ++i) {
            Focus f{cand[i], i + 1, size};
            Value v = evaluate(c, pred, f);
            bool keep = v.kind == Kind::Number ? v.n == static_cast<double>(i + 1) : toBoolean(v);
            if (keep)
                kept.push_back(cand[i]);
        }
        cand.swap(kept);
    }
    giveList(c, std::move(kept));
}

// How many nodes of the axis a step needs: a first predicate that is a number keeps the node at
// that proximity position alone, so the walk stops there (and does not start for a number that is
// no position).
size_t walkLimit(const Step &s) {
    if (s.preds.empty() || s.preds[0]->kind != ExNumber)
        return SIZE_MAX;
    double k = s.preds[0]->num;
    if (!(k >= 1) || k != std::floor(k))
        return 0;
    return k < 1e15 ? static_cast<size_t>(k) : SIZE_MAX;
}

bool attributeLike(const xmlnode *n) {
    return typeOf(n) == LPX_ATTRIBUTE_NODE;
}

// The nodes a step starts from: a node set, or the context node alone, which needs no list made.
using Sources = std::span<xmlnode *const>;

// The sources of a step whose axes hold everything the axes of all the sources hold, each node
// once, where what the step keeps of a node does not depend on the source that reached it (no
// predicate counts positions or calls a function whose effect depends on when it runs): the
// following nodes of the source whose followers start first in each document (after its last
// descendant, or inside an attribute's element), the preceding nodes of the last source in each
// document, the first source's following siblings and the last source's preceding siblings under
// each parent, and the descendants of the sources below no other source. Empty when every source
// is needed.
NodeVec coveringSources(lpxxpctx &c, const Step &s, Sources sources) {
    // The best source of each group (document or parent), by a node it is compared by.
    std::unordered_map<xmlnode *, std::pair<xmlnode *, xmlnode *>> best;
    auto offer = [&](xmlnode *group, xmlnode *src, xmlnode *by, bool earliest) {
        auto [it, added] = best.try_emplace(group, src, by);
        if (!added && (earliest ? docBefore(c, by, it->second.second) : docBefore(c, it->second.second, by)))
            it->second = {src, by};
    };
    std::unordered_set<xmlnode *> kept;
    switch (s.axis) {
    case AxFollowing:
    case AxPreceding:
        for (xmlnode *x : sources) {
            xmlnode *by = attributeLike(x) ? parentOf(x) : x;
            if (!by)
                continue; // an attribute of no element: nothing precedes or follows it
            if (s.axis == AxFollowing && by == x)
                while (xmlnode *last = lastChild(by))
                    by = last;
            offer(rootOf(c, x), x, by, s.axis == AxFollowing);
        }
        break;
    case AxFollowingSibling:
    case AxPrecedingSibling:
        for (xmlnode *x : sources)
            if (xmlnode *p = attributeLike(x) ? nullptr : parentOf(x))
                offer(p, x, x, s.axis == AxFollowingSibling);
        break;
    case AxDescendant:
    case AxDescendantOrSelf: {
        // An attribute is its own descendant-or-self, which its element's axis does not hold.
        std::unordered_set<xmlnode *> all(sources.begin(), sources.end());
        for (xmlnode *x : sources) {
            bool below = false;
            if (!attributeLike(x))
                for (xmlnode *p = parentOf(x); p && !below; p = parentOf(p))
                    below = all.count(p) != 0;
            if (!below)
                kept.insert(x);
        }
        break;
    }
    default:
        return {};
    }
    for (const auto &[group, chosen] : best)
        kept.insert(chosen.first);
    NodeVec out;
    if (kept.size() == sources.size())
        return out;
    for (xmlnode *x : sources)
        if (kept.count(x))
            out.push_back(x);
    return out;
}

// The fewest sources for which a step looks for those that cover the others: below, the axes'
// overlaps add at most that many times the result.
constexpr size_t CoverFrom = 16;

template <bool Limited> NodeVec walkFrom(lpxxpctx &c, const Step &s, Sources all, size_t limit) {
    NodeVec out, cand = takeList(c);
    bool ordered = true;
    Walker<Limited> w(c, s, cand);
    bool reverse = reverseAxis(s.axis);
    NodeVec covering;
    if (all.size() >= CoverFrom && !s.positional && !s.timed &&
        (s.axis == AxFollowing || s.axis == AxPreceding || s.axis == AxFollowingSibling ||
         s.axis == AxPrecedingSibling || s.axis == AxDescendant || s.axis == AxDescendantOrSelf))
        covering = coveringSources(c, s, all);
    Sources sources = covering.empty() ? all : Sources(covering);
    for (xmlnode *src : sources) {
        cand.clear();
        w.walk(src, limit);
        if (!s.preds.empty())
            filter(c, s.preds, 0, cand);
        if (cand.empty())
            continue;
        if (reverse)
            std::reverse(cand.begin(), cand.end());
        if (sources.size() == 1)
            return cand;
        if (out.empty() && out.capacity() == 0)
            out = takeList(c);
        if (!out.empty() && ordered && !docBefore(c, out.back(), cand.front()))
            ordered = false;
        out.insert(out.end(), cand.begin(), cand.end());
    }
    giveList(c, std::move(cand));
    if (!ordered)
        sortUnique(c, out);
    return out;
}

NodeVec evalStep(lpxxpctx &c, const Step &s, Sources sources) {
    size_t limit = walkLimit(s);
    return limit == SIZE_MAX ? walkFrom<false>(c, s, sources, limit) : walkFrom<true>(c, s, sources, limit);
}

} // namespace

NodeVec evalPath(lpxxpctx &c, const Expr *e, const Focus &f) {
    NodeVec cur;
    size_t i = 0;
    bool filtered = false;
    xmlnode *start = nullptr; // the node the first step walks from, when no filter comes first
    if (e->op == 1) {
        start = rootOf(c, f.node);
    } else if (!e->steps.empty() && e->steps[0]->axis == AxFilter) {
        const Step &s = *e->steps[0];
        filtered = true;
        // A result-tree fragment is no node set: XSLT 1.0 lets no step or predicate reach into one.
        Value v = evaluate(c, s.preds[0], f);
        if (v.kind == Kind::Fragment)
            raise(ErrKind, "a filter or path applied to a result-tree fragment, which is not a node set");
        if (v.kind != Kind::NodeSet)
            raise(ErrKind, "a filter or path applied to a value that is not a node set");
        // A node set that is shared (a key index's list) is read where it lies, not copied.
        i = 1;
        if (s.preds.size() == 1 && e->steps.size() > 1) {
            cur = evalStep(c, *e->steps[1], v.nodes());
            i = 2;
        } else if (s.preds.size() > 1 && s.preds[1]->kind == ExNumber) {
            if (xmlnode *only = atPosition(v.nodes(), s.preds[1]->num))
                cur.push_back(only);
            filter(c, s.preds, 2, cur);
        } else {
            cur = v.takeNodes();
            filter(c, s.preds, 1, cur);
        }
    } else {
        start = f.node;
    }
    if (!filtered && e->steps.empty()) {
        cur.push_back(start);
    } else if (!filtered) {
        // The first step walks from the node itself, without a list made for it; '.' is the node.
        const Step &first = *e->steps[0];
        xmlnode *const from[1] = {start};
        if (first.axis == AxSelf && first.test == TestNode && first.preds.empty()) {
            cur = takeList(c);
            cur.push_back(start);
        } else {
            cur = evalStep(c, first, Sources(from));
        }
        i = 1;
    }
    for (; i < e->steps.size() && !cur.empty(); ++i) {
        NodeVec next = evalStep(c, *e->steps[i], cur);
        giveList(c, std::move(cur));
        cur = std::move(next);
    }
    return cur;
}

} // namespace quillxml::xpath
