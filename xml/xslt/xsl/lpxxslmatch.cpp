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
    return v.kind == Kind::Number ? v.n == static_cast<double>(pos) : toBoolean(v);
}

// The predicates of a child or attribute step, with positions among the parent's matching nodes.
bool predicatesOk(lpxxpctx &c, const Step &s, xmlnode *n) {
    if (s.preds.empty())
        return true;
    if (!s.positional || (s.axis != AxChild && s.axis != AxChildImplied && s.axis != AxAttribute)) {
        for (const Expr *p : s.preds)
            if (!predicateTrue(c, p, n, 1, 1))
                return false;
        return true;
    }
    NodeVec list;
    xmlnode *parent = parentOf(n);
    if (s.axis == AxAttribute)
        eachAttribute(parent, [&](xmlnode *a) {
            if (testOk(c, s, a))
                list.push_back(a);
        });
    else
        for (xmlnode *k = parent ? firstChild(parent) : n; k; k = parent ? nextSibling(k) : nullptr)
            if (testOk(c, s, k))
                list.push_back(k);
    for (const Expr *p : s.preds) {
        NodeVec kept;
        for (size_t i = 0; i < list.size(); ++i)
            if (predicateTrue(c, p, list[i], i + 1, list.size()))
                kept.push_back(list[i]);
        if (std::find(kept.begin(), kept.end(), n) == kept.end())
            return false;
        list = std::move(kept);
    }
    return true;
}

bool simpleAxis(uint8_t axis) {
    return axis == AxChild || axis == AxChildImplied || axis == AxAttribute || axis == AxDescendant ||
           axis == AxDescendantOrSelf;
}

bool stepsFrom(lpxxpctx &c, const Expr *path, size_t idx, xmlnode *n) {
    const Step &s = *path->steps[idx];
    if (!testOk(c, s, n) || !predicatesOk(c, s, n))
        return false;
    bool absolute = path->op == 1;
    if (idx == 0 && !absolute)
        return true;
    // The node the previous step must stand at: the parent, or an ancestor for '//'.
    auto previous = [&](xmlnode *x) { return idx == 0 ? isRoot(x) : stepsFrom(c, path, idx - 1, x); };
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

bool matches(lpxxpctx &xp, const Expr *path, xmlnode *node) {
    bool simple = path->kind == ExPath;
    for (const Step *s : path->steps)
        simple = simple && simpleAxis(s->axis);
    if (simple && path->steps.empty())
        return path->op == 1 && isRoot(node);
    if (simple)
        return stepsFrom(xp, path, path->steps.size() - 1, node);
    for (xmlnode *x = node; x; x = parentOf(x)) {
        // id() and key() patterns select the same nodes from any node of the document.
        NodeVec got = path->kind == ExPath ? evalPath(xp, path, Focus{x, 1, 1})
                                           : evaluate(xp, path, Focus{x, 1, 1}).nodes;
        if (std::find(got.begin(), got.end(), node) != got.end())
            return true;
    }
    return false;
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
