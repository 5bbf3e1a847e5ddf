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

// The children (or attributes) of parent that pass the node test of a step, in order.
NodeVec candidates(lpxxpctx &c, const Step &s, xmlnode *parent) {
    NodeVec list;
    if (s.axis == AxAttribute)
        eachAttribute(parent, [&](xmlnode *a) {
            if (testOk(c, s, a))
                list.push_back(a);
        });
    else
        for (xmlnode *k = firstChild(parent); k; k = nextSibling(k))
            if (testOk(c, s, k))
                list.push_back(k);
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

bool PatternPositions::kept(lpxxpctx &xp, const Step &step, xmlnode *parent, xmlnode *n) {
    auto found = kept_.empty() ? kept_.end() : kept_.find(Key{&step, parent});
    if (found == kept_.end()) {
        NodeVec list = candidates(xp, step, parent);
        // A few siblings are read again for each of them, as cheap as looking them up, and nothing
        // is kept for them.
        if (list.size() < KeptFrom)
            return keptAlone(xp, step, std::move(list), n);
        found = kept_.try_emplace(Key{&step, parent}).first;
        of_[parent->ctx].emplace_back(&step, parent);
        found->second.next = std::move(list);
    }
    // The map's records stay where they are while predicates, which may match other patterns, run.
    Levels &l = found->second;
    for (size_t p = 0; p < step.preds.size(); ++p) {
        if (p == l.byAddress.size()) {
            NodeVec survivors = keptBy(xp, step.preds[p], l.next);
            NodeVec sorted = survivors;
            std::sort(sorted.begin(), sorted.end());
            l.byAddress.push_back(std::move(sorted));
            l.next = p + 1 < step.preds.size() ? std::move(survivors) : NodeVec();
        }
        if (!std::binary_search(l.byAddress[p].begin(), l.byAddress[p].end(), n))
            return false;
    }
    return true;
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
