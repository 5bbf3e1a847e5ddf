// Pattern matching: a location-path pattern is matched from its last step back towards its first,
// climbing the node's ancestors; patterns of any other shape fall back to the definition (the node
// is selected by the path from one of its ancestors or itself).
#include "xml/xslt/xsl/lpxxslint.h"

#include <algorithm>

namespace quillxml::xslt {

namespace {

using namespace quillxml::xpath;

// The root a pattern's leading '/' stands for: a document, or the fragment a run starts at.
bool isRoot(xmlnode *n) {
    return typeOf(n) == LPX_DOCUMENT_NODE || typeOf(n) == LPX_FRAGMENT_NODE;
}

bool isAttribute(const lpxxpctx &c, xmlnode *n) {
    return typeOf(n) == LPX_ATTRIBUTE_NODE && !isNamespaceNode(c, n);
}

bool testOk(const lpxxpctx &c, const Step &s, xmlnode *n) {
    bool attrAxis = s.axis == AxAttribute;
    uint32_t t = typeOf(n);
    switch (s.test) {
    case TestName:
    case TestAny:
        if (attrAxis ? !isAttribute(c, n) : t != LPX_ELEMENT_NODE)
            return false;
        if (s.test == TestName && !dataEquals(c, localOf(n), s.name))
            return false;
        if (s.test == TestAny && s.ns.empty())
            return true;
        return dataEquals(c, uriOf(n), s.ns);
    case TestText:
        return !attrAxis && (t == LPX_TEXT_NODE || t == LPX_CDATA_NODE);
    case TestComment:
        return !attrAxis && t == LPX_COMMENT_NODE;
    case TestPI:
        return !attrAxis && t == LPX_PI_NODE;
    case TestPINamed:
        return !attrAxis && t == LPX_PI_NODE && dataEquals(c, nameOf(n), s.name);
    case TestNode:
        if (s.axis == AxDescendantOrSelf)
            return true;
        return attrAxis ? isAttribute(c, n) : t != LPX_ATTRIBUTE_NODE && !isRoot(n);
    }
    return false;
}

bool predicateTrue(lpxxpctx &c, const Expr *pred, xmlnode *n, size_t pos, size_t size) {
    Value v = evaluate(c, pred, Focus{n, pos, size});
    bool kept = v.kind == Kind::Number ? v.n == static_cast<double>(pos) : toBoolean(v);
    giveList(c, v);
    return kept;
}

// Calls f for each child of parent, or for each attribute when the step is on the attribute axis,
// in order, while f gives true.
template <class F> void eachChild(const Step &s, xmlnode *parent, F &&f) {
    if (s.axis == AxAttribute) {
        for (const lpxlink *i = firstAttribute(parent); i; i = i->next)
            if (!f(attributeAt(i)))
                return;
        return;
    }
    for (xmlnode *k = firstChild(parent); k; k = nextSibling(k))
        if (!f(k))
            return;
}

// The children (or attributes) of parent that pass the node test of a step, in order.
NodeVec candidates(lpxxpctx &c, const Step &s, xmlnode *parent) {
    NodeVec list;
    eachChild(s, parent, [&](xmlnode *k) {
        if (testOk(c, s, k))
            list.push_back(k);
        return true;
    });
    return list;
}

// The nodes of list, in order, for which a predicate holds, positions counted in list.
NodeVec keptBy(lpxxpctx &c, const Expr *pred, const NodeVec &list) {
    NodeVec kept;
    for (size_t i = 0; i < list.size(); ++i)
        if (predicateTrue(c, pred, list[i], i + 1, list.size()))
            kept.push_back(list[i]);
    return kept;
}

// Whether each predicate in turn keeps n among the candidates the one before kept.
bool keptAlone(lpxxpctx &c, const Step &s, NodeVec list, xmlnode *n) {
    for (const Expr *p : s.preds) {
        list = keptBy(c, p, list);
        if (std::find(list.begin(), list.end(), n) == list.end())
            return false;
    }
    return true;
}

// The predicates of a child or attribute step, with positions among the parent's matching nodes.
bool predicatesOk(lpxxpctx &c, const Step &s, xmlnode *n, PatternPositions *positions) {
    if (s.preds.empty())
        return true;
    bool positional =
        s.positional && (s.axis == AxChild || s.axis == AxChildImplied || s.axis == AxAttribute);
    xmlnode *parent = positional ? parentOf(n) : nullptr;
    if (!parent) { // no positions to count, or a root alone among its siblings
        for (const Expr *p : s.preds)
            if (!predicateTrue(c, p, n, 1, 1))
                return false;
        return true;
    }
    if (positions)
        return positions->kept(c, s, parent, n);
    return keptAlone(c, s, candidates(c, s, parent), n);
}

bool simpleAxis(uint8_t axis) {
    return axis == AxChild || axis == AxChildImplied || axis == AxAttribute || axis == AxDescendant ||
           axis == AxDescendantOrSelf;
}

bool stepsFrom(lpxxpctx &c, const Expr *path, size_t idx, xmlnode *n, PatternPositions *positions) {
    const Step &s = *path->steps[idx];
    if (!testOk(c, s, n) || !predicatesOk(c, s, n, positions))
        return false;
    bool absolute = path->op == 1;
    if (idx == 0 && !absolute)
        return true;
    // The node the previous step must stand at: the parent, or an ancestor for '//'.
    auto previous = [&](xmlnode *x) {
        return idx == 0 ? isRoot(x) : stepsFrom(c, path, idx - 1, x, positions);
    };
    if (s.axis == AxDescendantOrSelf && previous(n))
        return true;
    xmlnode *p = parentOf(n);
    if (s.axis == AxDescendant || s.axis == AxDescendantOrSelf) {
        for (; p; p = parentOf(p))
            if (previous(p))
                return true;
        return false;
    }
    return p && previous(p);
}

} // namespace

bool matches(lpxxpctx &xp, const Expr *path, xmlnode *node, PatternPositions *positions) {
    bool simple = path->kind == ExPath;
    for (const Step *s : path->steps)
        simple = simple && simpleAxis(s->axis);
    if (simple && path->steps.empty())
        return path->op == 1 && isRoot(node);
    if (simple)
        return stepsFrom(xp, path, path->steps.size() - 1, node, positions);
    for (xmlnode *x = node; x; x = parentOf(x)) {
        // id() and key() patterns select the same nodes from any node of the document.
        NodeVec got = path->kind == ExPath ? evalPath(xp, path, Focus{x, 1, 1})
                                           : evaluate(xp, path, Focus{x, 1, 1}).takeNodes();
        if (std::find(got.begin(), got.end(), node) != got.end())
            return true;
    }
    return false;
}

void PatternPositions::forget(const xmlctx *ctx) {
    auto mine = of_.find(ctx);
    if (mine == of_.end())
        return;
    for (const Key &k : mine->second)
        kept_.erase(k);
    of_.erase(mine);
}

void PatternPositions::giveLists(lpxxpctx &xp) {
    for (auto &[key, l] : kept_) {
        for (Level &level : l.levels)
            giveList(xp, std::move(level.byAddress));
        giveList(xp, std::move(l.next));
    }
    kept_.clear();
    of_.clear();
}

bool PatternPositions::kept(lpxxpctx &xp, const Step &step, xmlnode *parent, xmlnode *n) {
    auto found = kept_.empty() ? kept_.end() : kept_.find(Key{&step, parent});
    if (found == kept_.end()) {
        // A few siblings are read again for each of them, as cheap as looking them up, and nothing
        // is kept for them.
        NodeVec few = takeList(xp);
        bool many = false;
        eachChild(step, parent, [&](xmlnode *k) {
            if (!testOk(xp, step, k))
                return true;
            many = few.size() + 1 == KeptFrom;
            few.push_back(k);
            return !many;
        });
        if (!many)
            return keptAlone(xp, step, std::move(few), n);
        giveList(xp, std::move(few));
        found = kept_.try_emplace(Key{&step, parent}).first;
        of_[parent->ctx].emplace_back(&step, parent);
    }
    // The map's records stay where they are while predicates, which may match other patterns, run.
    Levels &l = found->second;
    for (size_t p = 0; p < step.preds.size(); ++p) {
        if (p == l.levels.size())
            evaluate(xp, step, parent, l, p);
        if (!holds(l.levels[p], n))
            return false;
    }
    return true;
}

void PatternPositions::evaluate(lpxxpctx &xp, const Step &step, xmlnode *parent, Levels &l, size_t p) {
    const Expr *pred = step.preds[p];
    NodeVec survivors;
    if (p == 0) {
        // The first predicate reads the candidates where they stand: each child is marked once as
        // a candidate, then as a survivor, and the survivors are listed in room of their own
        // number, so that no list of every candidate is made.
        enum : uint8_t { Candidate = 1, Survivor = 2 };
        std::vector<uint8_t> marks;
        size_t size = 0;
        eachChild(step, parent, [&](xmlnode *k) {
            bool candidate = testOk(xp, step, k);
            marks.push_back(candidate ? Candidate : 0);
            size += candidate;
            return true;
        });
        size_t i = 0, pos = 0, kept = 0;
        eachChild(step, parent, [&](xmlnode *k) {
            if ((marks[i] & Candidate) && predicateTrue(xp, pred, k, ++pos, size)) {
                marks[i] |= Survivor;
                ++kept;
            }
            ++i;
            return true;
        });
        survivors = takeList(xp, kept);
        i = 0;
        eachChild(step, parent, [&](xmlnode *k) {
            if (marks[i++] & Survivor)
                survivors.push_back(k);
            return true;
        });
    } else {
        // A later one keeps its survivors in the list of the one before, in order.
        survivors = std::move(l.next);
        const size_t size = survivors.size();
        size_t kept = 0;
        for (size_t i = 0; i < size; ++i)
            if (predicateTrue(xp, pred, survivors[i], i + 1, size))
                survivors[kept++] = survivors[i];
        survivors.resize(kept);
    }
    if (l.levels.size() != p) { // a predicate of the same step and parent did this already
        giveList(xp, std::move(survivors));
        return;
    }
    Level level;
    if (p + 1 < step.preds.size()) {
        level.byAddress = takeList(xp, survivors.size());
        level.byAddress.assign(survivors.begin(), survivors.end());
        l.next = std::move(survivors);
    } else {
        level.byAddress = std::move(survivors);
    }
    // Nodes mostly lie in memory in the order of the tree, so the list is mostly in order already.
    if (!std::is_sorted(level.byAddress.begin(), level.byAddress.end(), std::less<xmlnode *>()))
        std::sort(level.byAddress.begin(), level.byAddress.end(), std::less<xmlnode *>());
    l.levels.push_back(std::move(level));
}

bool PatternPositions::holds(Level &level, xmlnode *n) {
    // Nodes are mostly matched in the order of the tree, which is mostly the order of their
    // addresses: the search looks first where the last one ended.
    const NodeVec &v = level.byAddress;
    std::less<xmlnode *> before;
    size_t i = level.from;
    if (i < v.size() && v[i] == n) {
        level.from = i + 1;
        return true;
    }
    if ((i == v.size() || before(n, v[i])) && (i == 0 || before(v[i - 1], n)))
        return false;
    i = static_cast<size_t>(std::lower_bound(v.begin(), v.end(), n, before) - v.begin());
    bool found = i < v.size() && v[i] == n;
    level.from = found ? i + 1 : i;
    return found;
}

double defaultPriority(const Expr *path) {
    if (path->kind != ExPath || path->op == 1 || path->steps.size() != 1)
        return 0.5;
    const Step &s = *path->steps[0];
    if (!s.preds.empty() || (s.axis != AxChild && s.axis != AxChildImplied && s.axis != AxAttribute))
        return 0.5;
    switch (s.test) {
    case TestName:
    case TestPINamed:
        return 0;
    case TestAny:
        return s.ns.empty() ? -0.5 : -0.25;
    default:
        return -0.5;
    }
}

// The space rule that decides is the matching one of the highest import precedence, then of the
// highest priority, then the last one.
bool Stylesheet::strips(lpxxpctx &xp, xmlnode *element) const {
    const SpaceRule *best = nullptr;
    for (const SpaceRule &r : spaceRules) {
        if (best && (r.precedence < best->precedence ||
                     (r.precedence == best->precedence && r.priority < best->priority)))
            continue;
        if (matches(xp, r.test, element))
            best = &r;
    }
    return best && !best->preserve;
}

} // namespace quillxml::xslt
