// Key indexes: the nodes of one document that the xsl:key declarations of one name match, by the
// string values of their use expressions. An index is built on the first key() look-up that needs
// it and lives as long as the run, so the next run, over other documents, builds its own.
#include "xml/xslt/xsl/lpxxsllib.h"

#include <algorithm>

namespace quillxml::xslt {

using namespace quillxml::xpath;

Value KeyTables::find(const std::string &name, xmlnode *root, const std::vector<std::string> &values) {
    auto defs = sheet_.keys.find(name);
    if (defs == sheet_.keys.end())
        fail(ErrNoKey, "no xsl:key is named " + name);
    Index &ix = index(name, defs->second, root);
    if (values.size() == 1) {
        auto it = ix.find(values[0]);
        return it != ix.end() ? Value::sharedNodeSet(it->second) : Value::nodeSet({});
    }
    NodeVec out;
    for (const std::string &v : values) {
        auto it = ix.find(v);
        if (it != ix.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
    }
    sortUnique(xp_, out);
    return Value::nodeSet(std::move(out));
}

// Every node of the document is offered to every declaration of the name, attributes too, in
// document order, so that each value's list comes out in document order.
KeyTables::Index &KeyTables::index(const std::string &name, const std::vector<KeyDef> &defs, xmlnode *root) {
    auto at = std::make_pair(name, root);
    auto found = indexes_.find(at);
    if (found != indexes_.end())
        return found->second;
    if (std::count(building_.begin(), building_.end(), at))
        fail(ErrCycle, "the key " + name + " is needed to build itself");
    building_.push_back(at);
    Index ix;
    xmlnode *n = root;
    while (n) {
        uint32_t t = typeOf(n);
        for (const KeyDef &d : defs) {
            add(ix, d, n);
            eachAttribute(n, [&](xmlnode *a) {
                if (!isNamespaceNode(xp_, a))
                    add(ix, d, a);
            });
        }
        xmlnode *down =
            t == LPX_ELEMENT_NODE || t == LPX_DOCUMENT_NODE || t == LPX_FRAGMENT_NODE || t == LPX_ENTREF_NODE
                ? firstChild(n)
                : nullptr;
        if (down) {
            n = down;
            continue;
        }
        while (n != root && !nextSibling(n))
            n = parentOf(n);
        n = n == root ? nullptr : nextSibling(n);
    }
    // Declarations of one name each add in their own order: merge them into document order.
    if (defs.size() > 1)
        for (auto &[value, nodes] : ix)
            sortUnique(xp_, nodes);
    building_.pop_back();
    return indexes_.emplace(at, std::move(ix)).first->second;
}

void KeyTables::add(Index &ix, const KeyDef &d, xmlnode *n) {
    bool hit = false;
    for (const Expr *m : d.match)
        if ((hit = matches(xp_, m, n, &positions_)))
            break;
    if (!hit)
        return;
    Value v = eval_(d.use, Focus{n, 1, 1});
    auto put = [&](std::string key) {
        NodeVec &list = ix[std::move(key)];
        // Nodes arrive in document order: one that a second value of the same use names again
        // is already last.
        if (list.empty() || list.back() != n)
            list.push_back(n);
    };
    if (v.kind == Kind::NodeSet)
        for (xmlnode *u : v.nodes())
            put(stringValue(xp_, u));
    else
        put(toString(xp_, v));
}

void KeyTables::forget(const xmlctx *ctx) {
    for (auto it = indexes_.begin(); it != indexes_.end();)
        it = it->first.second->ctx == ctx ? indexes_.erase(it) : std::next(it);
}

} // namespace quillxml::xslt
