// Resolution. Qualified names are mapped to namespaces by the declarations in scope at the node
// holding the reference (the schema document's own walk over its ancestors, so xmlns="" undoes a
// default), then looked up in the schema of that namespace, which is resolved first when needed.
// Cycles of derivation, of model groups and of attribute groups are refused; references back into
// a component still being resolved (a recursive content model) are legal and end the walk there.
#include "xml/schema/load/lsxresolve.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxkey.h"
#include "xml/schema/base/lsxmodel.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/load/lsxparse.h"
#include "xml/schema/load/lsxpart.h"
#include "xml/schema/load/lsxrestrict.h"
#include "xml/schema/load/lsxsimple.h"
#include "xml/schema/load/lsxupa.h"
#include "xml/schema/types/lsxbuilt.h"
#include "xml/schema/types/lsxfacet.h"
#include "xml/schema/types/lsxvalue.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

using quillxml::DataText;

namespace {

std::string u8(const lsxctx *sctx, const lpxtext *t) {
    return LsxUtf8(sctx, t);
}

enum Table { kType, kElement, kGroup, kAttribute, kAttributeGroup };

// The namespace bound to a prefix (UTF-8, "" for the default) in scope at node; false when the
// prefix is bound nowhere. The default namespace is "" when none is in scope.
bool namespaceInScope(const lsxctx *sctx, const xmlnode *node, const std::string &prefix, std::string &ns) {
    if (prefix == "xml") {
        ns = LsxTextBytes(sctx, sctx->keywords[LSX_KW_XML_NS]);
        return true;
    }
    const std::string want = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    bool undone = false; // xmlns="" undoes a default declared further out
    for (const xmlnode *n = node; n && !undone && LpxGetNodeType(n) == LPX_ELEMENT_NODE;
         n = LpxGetParentNode(n)) {
        lpxlist *list = LpxGetAttributes(n);
        uint32_t count = list ? LpxNumAttributes(list) : 0;
        for (uint32_t i = 0; i < count && !undone; ++i) {
            xmlnode *a = LpxGetChildNode(list, i);
            if (u8(sctx, LpxGetAttrName(a)) == want) {
                ns = LsxTextBytes(sctx, LpxGetAttrValue(a));
                if (!ns.empty() || !prefix.empty())
                    return true;
                undone = true;
            }
        }
    }
    ns.clear();
    if (!prefix.empty())
        return false;
    // Unqualified names of a chameleon document name components of the namespace it adopted.
    auto it = sctx->chameleons.find(LpxGetOwnerDocument(const_cast<xmlnode *>(node)));
    if (it != sctx->chameleons.end())
        ns = it->second;
    return true;
}

// The groups (or attribute groups) a walk stands in, from the component it started at: one met
// again without an element between contains itself.
using GroupPath = std::unordered_set<const lsxgrp *>;
using AttributeGroupPath = std::unordered_set<const lsxatgrp *>;

class Resolver {
public:
    explicit Resolver(lsxctx *sctx) : sctx_(sctx) {}

    uint32_t schema(xsd *s);
    uint32_t type(lsxtype *t);
    uint32_t element(lsxelem *e);
    uint32_t attribute(lsxattr *a);
    // Defaults and fixed values against their types, once propagation has given them validators.
    void valueConstraints();
    // Local declarations of one name in one content model have one type.
    void contentNames(lsxtype *t);
    // An all group is the whole content of a type, once at most.
    void allGroupPlacement(lsxtype *t);
    // The attribute uses of a type, its own and its attribute groups', have distinct names.
    void distinctUses(lsxtype *t);
    // A member of a substitution group has a type derived from its head's, by steps the head allows.
    void substitutable(lsxelem *e);
    // The enumeration values of a NOTATION type name notations declared in their namespaces.
    void declaredNotations(lsxtype *t);
    // Each keyref refers to a key or unique constraint with as many fields as its own.
    void keyrefs(const xsd *s);

private:
    // The schema and local name (bytes) a QName at node names; an error code when it cannot.
    uint32_t target(const xmlnode *node, const lpxtext *qname, xsd *&s, std::string &local);
    template <class T> uint32_t find(const xmlnode *node, const lpxtext *qname, Table table, T *&out);
    uint32_t findType(const xmlnode *node, const lpxtext *qname, lsxtype *&out, bool &anySimple);
    uint32_t parts(std::vector<lsxcp *> &list, GroupPath &path);
    uint32_t group(lsxgrp *g, GroupPath &path);
    uint32_t attributeGroup(lsxatgrp *ref, AttributeGroupPath &path);
    uint32_t facets(lsxtype *t);
    lsxtype *anySimpleType();

    bool sameValue(lsxtype *type, const lpxtext *a, const lpxtext *b);
    void valueConstraint(const xmlnode *node, lsxtype *type, const lpxtext *dflt, const lpxtext *fixed,
                         bool element);

    // True when a schema document may refer to components of a namespace: its own, the XML Schema
    // and XML namespaces, and those it imports itself (an include's imports are its own).
    bool visible(const xmlnode *node, const std::string &ns);

    const std::vector<lsxcp *> *ownParticles(const lsxtype *t, size_t &from) const;

    struct NameHash {
        size_t operator()(const std::pair<std::string_view, std::string_view> &k) const {
            return std::hash<std::string_view>()(k.first) * 31 + std::hash<std::string_view>()(k.second);
        }
    };
    // What the checks of whole content models need of a type's: its element declarations by
    // namespace and local name (bytes), whether no name, wildcard, substitution group or group
    // stands in it twice (then no two particles can compete for an element), and where an all
    // group stands in it.
    struct Content {
        std::unordered_map<std::pair<std::string_view, std::string_view>, const lsxelem *, NameHash> decls;
        bool distinct = true;
        const xmlnode *allNode = nullptr;
    };
    std::unordered_map<const lsxtype *, Content> contents_;

    lsxctx *sctx_;
    // What this run resolved, for the checks that need what propagation gives the types.
    std::vector<lsxtype *> fresh_;
    std::vector<lsxelem *> freshElements_;
    std::vector<lsxattr *> freshAttributes_;
};

bool Resolver::sameValue(lsxtype *type, const lpxtext *a, const lpxtext *b) {
    std::string va = u8(sctx_, a), vb = u8(sctx_, b), ca, cb;
    if (LsxIsValueOf(sctx_, type, va, &ca) && LsxIsValueOf(sctx_, type, vb, &cb))
        return ca == cb;
    return va == vb;
}

// A default or fixed value must be a value of the declaration's type: a simple type, or a complex
// type with simple content (or mixed content, whose text it becomes); never of an ID type.
void Resolver::valueConstraint(const xmlnode *node, lsxtype *type, const lpxtext *dflt, const lpxtext *fixed,
                               bool element) {
    const lpxtext *v = dflt ? dflt : fixed;
    if (!v || !type || type == sctx_->urType)
        return;
    const lpxtext *word = sctx_->keywords[LSX_KW_ATTRIBUTES + (dflt ? 10 : 11)];
    if (type->variety == LSX_VARIETY_COMPLEX) {
        if (!element)
            return;
        if (type->content == LSX_CONTENT_MIXED)
            return;
        if (!(type->flags & LSX_TYPE_SIMPLE_CONTENT)) {
            LsxErrorAt(sctx_, node, LSXERR_BAD_VALUE, DataText{word}, DataText{v});
            return;
        }
    }
    const lsxtype *anc = LsxBuiltinAncestor(type);
    if ((anc && anc->builtin == LSX_ID_ID) || !LsxIsValueOf(sctx_, type, u8(sctx_, v)))
        LsxErrorAt(sctx_, node, LSXERR_BAD_VALUE, DataText{word}, DataText{v});
}

// The particles of t's content that are its own, when t extends a base whose content was walked
// already: propagation gave t the base's particles followed by its own, in one sequence (or the
// base's alone when t adds none). Null when t's content must be walked whole.
const std::vector<lsxcp *> *Resolver::ownParticles(const lsxtype *t, size_t &from) const {
    const lsxtype *b = t->baseType;
    if (t->method != 2 || !b || b->particles.empty() || !contents_.count(b))
        return nullptr;
    static const std::vector<lsxcp *> none;
    from = 0;
    if (t->particles == b->particles)
        return &none;
    if (t->particles.size() != 1 || t->particles[0]->kind != LSX_CP_SEQUENCE)
        return nullptr;
    const std::vector<lsxcp *> &seq = t->particles[0]->body->particles;
    if (seq.size() < b->particles.size() ||
        !std::equal(b->particles.begin(), b->particles.end(), seq.begin()))
        return nullptr;
    from = b->particles.size();
    return &seq;
}

// The element names of t's content model, walked once per type: an extension takes its base's
// names and adds its own particles, so that a chain of extensions is walked in time linear in its
// length, not once per type. Local declarations of one name must share one type (102).
void Resolver::contentNames(lsxtype *t) {
    size_t from = 0;
    const std::vector<lsxcp *> *own = ownParticles(t, from);
    Content c;
    if (own) {
        // A base used by one type alone gives its names away; others are copied.
        Content &base = contents_.at(t->baseType);
        c = t->baseType->derived.size() == 1 ? std::move(base) : base;
    }
    std::unordered_set<const lsxgrp *> groups;
    std::vector<std::pair<const std::vector<lsxcp *> *, size_t>> stack{{own ? own : &t->particles, from}};
    bool failed = false;
    while (!stack.empty() && !failed) {
        auto &[list, next] = stack.back();
        if (next == list->size()) {
            stack.pop_back();
            continue;
        }
        const lsxcp *cp = (*list)[next++];
        if (cp->kind == LSX_CP_SEQUENCE || cp->kind == LSX_CP_CHOICE || cp->kind == LSX_CP_ALL) {
            if (cp->kind == LSX_CP_ALL && !c.allNode)
                c.allNode = cp->body->node;
            stack.emplace_back(&cp->body->particles, 0);
        } else if (cp->kind == LSX_CP_GROUP) {
            const lsxgrp *def = cp->group->group ? cp->group->group : cp->group;
            if (def->particles.size() == 1 && def->particles[0]->kind == LSX_CP_ALL && !c.allNode)
                c.allNode = cp->group->node;
            if (groups.insert(def).second)
                stack.emplace_back(&def->particles, 0);
            else
                c.distinct = false;
        } else if (cp->kind == LSX_CP_ANY) {
            c.distinct = false;
        } else if (cp->kind == LSX_CP_ELEMENT && cp->element && cp->element->name) {
            lsxelem *e = cp->element;
            lsxelem *decl = e->refDecl ? e->refDecl : e;
            if (!decl->substitutes.empty())
                c.distinct = false;
            auto [it, added] = c.decls.emplace(
                std::make_pair(LsxDeclNamespace(decl), LsxTextBytes(sctx_, decl->name)), decl);
            if (!added) {
                c.distinct = false;
                if (it->second->type != decl->type) {
                    LsxErrorAt(sctx_, e->node, LSXERR_DUP_ELEMENT, DataText{decl->name});
                    failed = true;
                }
            }
        }
    }
    contents_[t] = std::move(c);
}

void Resolver::allGroupPlacement(lsxtype *t) {
    size_t from = 0;
    if (const std::vector<lsxcp *> *own = ownParticles(t, from)) {
        // The base's content and the extension's own in one sequence: an all group in either is no
        // longer the whole content. An extension that adds nothing has its base's content, checked.
        const Content &c = contents_.at(t);
        if (own->size() != from && c.allNode)
            LsxErrorAt(sctx_, c.allNode, LSXERR_ALL_GROUP);
        return;
    }
    struct At {
        const lsxcp *cp;
        bool top;
    };
    std::vector<At> stack;
    for (const lsxcp *cp : t->particles)
        stack.push_back({cp, t->particles.size() == 1});
    std::unordered_set<const lsxgrp *> seen;
    while (!stack.empty()) {
        At at = stack.back();
        stack.pop_back();
        const lsxcp *cp = at.cp;
        const std::vector<lsxcp *> *inside = nullptr;
        const xmlnode *node = nullptr;
        bool all = false, many = false;
        if (cp->kind == LSX_CP_ALL) {
            all = true, node = cp->body->node;
        } else if (cp->kind == LSX_CP_SEQUENCE || cp->kind == LSX_CP_CHOICE) {
            inside = &cp->body->particles;
        } else if (cp->kind == LSX_CP_GROUP) {
            const lsxgrp *def = cp->group->group ? cp->group->group : cp->group;
            node = cp->group->node;
            if (def->particles.size() == 1 && def->particles[0]->kind == LSX_CP_ALL) {
                all = true;
                many = cp->group->maxOccurs < 0 || cp->group->maxOccurs > 1 || cp->group->minOccurs > 1;
            } else if (seen.insert(def).second) {
                inside = &def->particles;
            }
        }
        if (all && (!at.top || many)) {
            LsxErrorAt(sctx_, node ? node : t->node, LSXERR_ALL_GROUP);
            return;
        }
        if (inside)
            for (const lsxcp *kid : *inside)
                stack.push_back({kid, false});
    }
}

void Resolver::distinctUses(lsxtype *t) {
    std::vector<const lsxattr *> uses(t->attributes.begin(), t->attributes.end());
    LsxAttributeGroupUses(t->attributeGroups, uses);
    // At most one attribute of the type, its own or inherited, is an ID.
    size_t ids = 0;
    std::vector<const lsxattr *> all(uses);
    all.insert(all.end(), t->inherited.begin(), t->inherited.end());
    for (const lsxattr *a : all) {
        const lsxtype *anc = a->use == 1 || !a->type ? nullptr : LsxBuiltinAncestor(a->type);
        if (anc && anc->builtin == LSX_ID_ID && ++ids == 2) {
            LsxErrorAt(sctx_, a->node, LSXERR_TYPE_TWO_IDS,
                       DataText{t->name ? t->name : LsxTextFromUtf8(sctx_, "#complex")});
            return;
        }
    }
    std::unordered_map<std::string, const lsxattr *> names;
    for (const lsxattr *a : uses) {
        if (!a->name || a->use == 1)
            continue;
        std::string key =
            std::string(LsxTextBytes(sctx_, a->ns)) + '\n' + std::string(LsxTextBytes(sctx_, a->name));
        auto [it, added] = names.emplace(key, a);
        if (!added && it->second != a) {
            LsxErrorAt(sctx_, a->node, LSXERR_DUP_ATTRIBUTE, DataText{a->name});
            return;
        }
    }
}

void Resolver::substitutable(lsxelem *e) {
    lsxelem *head = e->head;
    if (!head || e->ref)
        return;
    // Without a type of its own a member takes its head's.
    if (!e->typeName && e->type == sctx_->urType && head->type)
        e->type = head->type;
    uint32_t methods = 0;
    if (!LsxDerivesFrom(sctx_, e->type, head->type, methods)) {
        LsxErrorAt(sctx_, e->node, LSXERR_SUBSTITUTION_TYPE, DataText{e->name});
        return;
    }
    uint32_t final = head->final;
    if (final & lsxDerivBit(LSX_DERIV_ALL))
        final |= lsxDerivBit(LSX_DERIV_EXTENSION) | lsxDerivBit(LSX_DERIV_RESTRICTION);
    if (methods & final & (lsxDerivBit(LSX_DERIV_EXTENSION) | lsxDerivBit(LSX_DERIV_RESTRICTION)))
        LsxErrorAt(sctx_, e->node, LSXERR_BASE_FINAL);
}

void Resolver::valueConstraints() {
    for (lsxattr *a : freshAttributes_)
        valueConstraint(a->node, a->type, a->defaultValue, a->fixedValue, false);
    for (lsxelem *e : freshElements_)
        if (!e->ref)
            valueConstraint(e->node, e->type, e->defaultValue, e->fixedValue, true);
}

bool Resolver::visible(const xmlnode *node, const std::string &ns) {
    const xmlnode *doc = node ? LpxGetOwnerDocument(const_cast<xmlnode *>(node)) : nullptr;
    if (!doc)
        return true;
    if (ns == LsxTextBytes(sctx_, sctx_->keywords[LSX_KW_XSD_NS]) ||
        ns == LsxTextBytes(sctx_, sctx_->keywords[LSX_KW_XML_NS]))
        return true;
    auto adopted = sctx_->chameleons.find(doc);
    if (adopted != sctx_->chameleons.end() && adopted->second == ns)
        return true;
    // Every schema document is read by the loader, which files what it names.
    auto names = sctx_->documentNamespaces.find(doc);
    if (names == sctx_->documentNamespaces.end())
        return false;
    const std::vector<std::string> &imports = names->second.imports;
    return ns == LsxTextBytes(sctx_, names->second.target) ||
           std::find(imports.begin(), imports.end(), ns) != imports.end();
}

uint32_t Resolver::target(const xmlnode *node, const lpxtext *qname, xsd *&s, std::string &local) {
    std::string q = u8(sctx_, qname);
    size_t colon = q.find(':');
    std::string prefix = colon == std::string::npos ? "" : q.substr(0, colon);
    std::string ns;
    if (!namespaceInScope(sctx_, node, prefix, ns))
        return LsxErrorAt(sctx_, node, LSXERR_NO_PREFIX, DataText{qname});
    s = LsxSchemaOf(sctx_, ns);
    if (!s || (s->flags & LSX_XSD_FAILED) || !visible(node, ns)) {
        std::string &kept = sctx_->textStore.emplace_back(ns + std::string(sctx_->utf16 ? 1 : 0, '\0'));
        return LsxErrorAt(sctx_, node, LSXERR_NO_SCHEMA,
                          DataText{reinterpret_cast<const lpxtext *>(kept.c_str())});
    }
    if (!(s->flags & (LSX_XSD_RESOLVED | LSX_XSD_BUILTIN)))
        if (uint32_t r = LsxResolveSchema(sctx_, s))
            return r;
    std::string l = colon == std::string::npos ? q : q.substr(colon + 1);
    local = LsxTextBytes(sctx_, LsxTextFromUtf8(sctx_, l));
    return 0;
}

template <class T> uint32_t Resolver::find(const xmlnode *node, const lpxtext *qname, Table table, T *&out) {
    xsd *s = nullptr;
    std::string local;
    if (uint32_t r = target(node, qname, s, local))
        return r;
    out = nullptr;
    if constexpr (std::is_same_v<T, lsxelem>) {
        auto it = s->elementsByName.find(local);
        if (it != s->elementsByName.end() && !(s->flags & LSX_XSD_BUILTIN))
            out = it->second;
    } else if constexpr (std::is_same_v<T, lsxgrp>) {
        auto it = s->groupsByName.find(local);
        if (it != s->groupsByName.end())
            out = it->second;
    } else if constexpr (std::is_same_v<T, lsxattr>) {
        auto it = s->attributesByName.find(local);
        if (it != s->attributesByName.end())
            out = it->second;
    } else {
        auto it = s->attributeGroupsByName.find(local);
        if (it != s->attributeGroupsByName.end())
            out = it->second;
    }
    if (out)
        return 0;
    static const uint32_t missing[] = {LSXERR_NO_TYPE, LSXERR_NOT_DECLARED_IN_NS, LSXERR_NO_GROUP,
                                       LSXERR_NOT_DECLARED, LSXERR_NO_ATTR_GROUP};
    return LsxErrorAt(sctx_, node, missing[table], DataText{qname});
}

lsxtype *Resolver::anySimpleType() {
    return LsxAnySimpleType(sctx_);
}

uint32_t Resolver::findType(const xmlnode *node, const lpxtext *qname, lsxtype *&out, bool &anySimple) {
    xsd *s = nullptr;
    std::string local;
    anySimple = false;
    if (uint32_t r = target(node, qname, s, local))
        return r;
    if ((s->flags & LSX_XSD_BUILTIN) && local == LsxTextBytes(sctx_, sctx_->keywords[LSX_KW_ANYSIMPLETYPE])) {
        anySimple = true;
        out = anySimpleType();
        return 0;
    }
    auto it = s->typesByName.find(local);
    if (it == s->typesByName.end())
        return LsxErrorAt(sctx_, node, LSXERR_NO_TYPE, DataText{qname});
    out = it->second;
    return 0;
}

uint32_t Resolver::type(lsxtype *t) try {
    LsxCheckStack("type derivations and content models");
    if (t->flags & (LSX_TYPE_RESOLVED | LSX_TYPE_VISITING))
        return 0; // done, or in progress higher up (a recursive content model)
    t->flags |= LSX_TYPE_VISITING | LSX_TYPE_BASE_PENDING;
    const xmlnode *at = t->refNode ? t->refNode : t->node;
    lsxtype *base = t->anonymousBase;
    if (t->base && !base) {
        bool anySimple = false;
        if (uint32_t r = findType(at, t->base, base, anySimple))
            return r;
        if (anySimple) {
            // Derived from anySimpleType itself: no base, but a type named like a built-in is it.
            if (uint32_t id = LsxBuiltinId(sctx_, t->name))
                t->builtin = id;
            base = t->variety == LSX_VARIETY_COMPLEX ? nullptr : base;
        }
    }
    if (base) {
        if (base->flags & LSX_TYPE_BASE_PENDING)
            return LsxErrorAt(sctx_, at,
                              LSXERR_DERIVATION_CYCLE); // the type derives from itself, directly or not
        if (uint32_t r = type(base))
            return r;
        t->baseType = base;
        if (t->variety == LSX_VARIETY_COMPLEX && base->variety != LSX_VARIETY_COMPLEX &&
            base != sctx_->urType && !(t->flags & LSX_TYPE_SIMPLE_CONTENT))
            return LsxErrorAt(sctx_, at, LSXERR_SIMPLE_CONTENT_NEEDED);
        if (t->method == 2 && t->content == LSX_CONTENT_EMPTY && base->variety == LSX_VARIETY_COMPLEX)
            t->content = base->content;
        // Simple content restricts a complex type of simple (or mixed) content, and extends a simple
        // type or a complex type of simple content.
        const bool complexBase = base->variety == LSX_VARIETY_COMPLEX || base == sctx_->urType;
        if (t->variety == LSX_VARIETY_COMPLEX && (t->flags & LSX_TYPE_SIMPLE_CONTENT) &&
            ((t->method == 1 &&
              (!complexBase || base == sctx_->urType ||
               !(base->flags & LSX_TYPE_SIMPLE_CONTENT || base->content == LSX_CONTENT_MIXED))) ||
             (t->method == 2 && complexBase && !(base->flags & LSX_TYPE_SIMPLE_CONTENT))))
            return LsxErrorAt(sctx_, at, LSXERR_CONTENT_TYPE_MISMATCH);
        // Complex content cannot add elements to a base whose content is a simple type.
        if (t->variety == LSX_VARIETY_COMPLEX && t->method == 2 && !(t->flags & LSX_TYPE_SIMPLE_CONTENT) &&
            (base->flags & LSX_TYPE_SIMPLE_CONTENT) && !t->particles.empty())
            return LsxErrorAt(sctx_, at, LSXERR_CONTENT_TYPE_MISMATCH);
        uint32_t final = base->final;
        bool all = final & (1u << LSX_DERIV_ALL);
        if ((t->method == 1 && (all || (final & (1u << LSX_DERIV_RESTRICTION)))) ||
            (t->method == 2 && (all || (final & (1u << LSX_DERIV_EXTENSION)))) ||
            ((t->flags & LSX_TYPE_LIST) && t->variety == LSX_VARIETY_SIMPLE && t->method == 0 &&
             (all || (final & (1u << LSX_DERIV_LIST)))))
            return LsxErrorAt(sctx_, at, LSXERR_BASE_FINAL);
        if (std::find(base->derived.begin(), base->derived.end(), t) == base->derived.end())
            base->derived.push_back(t);
    }
    // The members of a union are resolved while the union is still pending, like its base: a union
    // reached again through its members is a cycle, which validation would follow without end.
    if (t->memberTypes) {
        std::string m = u8(sctx_, t->memberTypes);
        size_t i = 0;
        while (i < m.size()) {
            size_t j = m.find_first_of(" \t\n\r", i);
            if (j == std::string::npos)
                j = m.size();
            if (j > i) {
                lsxtype *member = nullptr;
                bool anySimple = false;
                if (uint32_t r = findType(at, LsxTextFromUtf8(sctx_, m.substr(i, j - i)), member, anySimple))
                    return r;
                if (member->variety == LSX_VARIETY_COMPLEX)
                    return LsxErrorAt(sctx_, at, LSXERR_NOT_IN_UNION, DataText{member->name});
                if (member->flags & LSX_TYPE_BASE_PENDING)
                    return LsxErrorAt(
                        sctx_, at,
                        LSXERR_DERIVATION_CYCLE); // a union that is its own member, directly or not
                if (uint32_t r = type(member))
                    return r;
                t->members.push_back(member);
                member->derived.push_back(t);
            }
            i = j + 1;
        }
    }
    for (lsxtype *member : t->anonymousMembers) {
        if (uint32_t r = type(member))
            return r;
        t->members.push_back(member);
    }
    t->flags &= ~LSX_TYPE_BASE_PENDING;
    if (t->contentType)
        if (uint32_t r = type(t->contentType))
            return r;
    GroupPath path;
    if (uint32_t r = parts(t->particles, path))
        return r;
    if (uint32_t r = facets(t))
        return r;
    for (size_t i = 0; i < t->attributes.size(); ++i) {
        lsxattr *a = t->attributes[i];
        if (uint32_t r = attribute(a))
            return r;
        for (size_t k = 0; k < i; ++k)
            if (t->attributes[k]->name && a->name &&
                LsxTextBytes(sctx_, t->attributes[k]->name) == LsxTextBytes(sctx_, a->name) &&
                LsxTextBytes(sctx_, t->attributes[k]->ns) == LsxTextBytes(sctx_, a->ns)) {
                LsxErrorAt(sctx_, a->node, LSXERR_DUP_ATTRIBUTE, DataText{a->name});
                break;
            }
    }
    for (lsxatgrp *ref : t->attributeGroups) {
        AttributeGroupPath apath;
        if (uint32_t r = attributeGroup(ref, apath))
            return r;
    }
    t->flags = (t->flags & ~LSX_TYPE_VISITING) | LSX_TYPE_RESOLVED;
    fresh_.push_back(t);
    return 0;
} catch (LsxTooDeep &deep) {
    LsxMetAt(deep, t->node);
    throw;
}

uint32_t Resolver::facets(lsxtype *t) {
    uint32_t present = t->facets.present;
    if (!present)
        return 0;
    uint32_t allowed;
    if (t->flags & LSX_TYPE_LIST || (t->baseType && (t->baseType->flags & LSX_TYPE_LIST)))
        allowed = LSX_FACETS_LIST;
    else if (!t->members.empty() || (t->baseType && !t->baseType->members.empty()))
        allowed = lsxFacetBit(LSX_FACET_PATTERN) | lsxFacetBit(LSX_FACET_ENUMERATION);
    else if (const lsxtype *anc = LsxBuiltinAncestor(t); anc && anc->builtin)
        allowed = anc->facetMask;
    else
        allowed = LSX_FACETS_ANY;
    if (present & ~allowed)
        return LsxErrorAt(sctx_, t->facets.node ? t->facets.node : t->node, LSXERR_FACET_NOT_ALLOWED,
                          DataText{t->name ? t->name : LsxTextFromUtf8(sctx_, "#simple")});
    return 0;
}

uint32_t Resolver::parts(std::vector<lsxcp *> &list, GroupPath &path) {
    LsxCheckStack("model groups");
    for (lsxcp *cp : list) {
        uint32_t r = 0;
        switch (cp->kind) {
        case LSX_CP_ELEMENT:
            r = element(cp->element);
            break;
        case LSX_CP_SEQUENCE:
        case LSX_CP_CHOICE:
        case LSX_CP_ALL:
            r = parts(cp->body->particles, path);
            break;
        case LSX_CP_GROUP:
            r = group(cp->group, path);
            break;
        case LSX_CP_ANY:
            break;
        default:
            r = LsxError(sctx_, LSXERR_INTERNAL, "LsxResolveParts type");
        }
        if (r)
            return r;
    }
    return 0;
}

uint32_t Resolver::group(lsxgrp *g, GroupPath &path) try {
    lsxgrp *def = g;
    if (g->ref && !g->group) {
        if (uint32_t r = find(g->node, g->ref, kGroup, g->group))
            return r;
    }
    if (g->group)
        def = g->group;
    // A group reached again without an element between is a group containing itself.
    if (path.count(def))
        return LsxErrorAt(sctx_, g->node, LSXERR_NOT_ALLOWED_IN, DataText{def->name},
                          DataText{g->ref ? g->ref : def->name});
    if (def->flags & (LSX_GRP_RESOLVED | LSX_GRP_VISITING))
        return 0;
    def->flags |= LSX_GRP_VISITING;
    path.insert(def);
    uint32_t r = parts(def->particles, path);
    path.erase(def);
    def->flags = (def->flags & ~LSX_GRP_VISITING) | (r ? 0 : LSX_GRP_RESOLVED);
    return r;
} catch (LsxTooDeep &deep) {
    LsxMetAt(deep, g->node);
    throw;
}

uint32_t Resolver::attributeGroup(lsxatgrp *ref, AttributeGroupPath &path) try {
    LsxCheckStack("attribute groups");
    lsxatgrp *def = ref;
    if (ref->ref && !ref->group)
        if (uint32_t r = find(ref->node, ref->ref, kAttributeGroup, ref->group))
            return r;
    if (ref->group)
        def = ref->group;
    if (path.count(def))
        return LsxErrorAt(sctx_, ref->node, LSXERR_NOT_ALLOWED_IN, DataText{def->name},
                          DataText{ref->ref ? ref->ref : def->name});
    if (def->flags & LSX_ATGRP_RESOLVED)
        return 0;
    path.insert(def);
    for (lsxattr *a : def->attributes)
        if (uint32_t r = attribute(a))
            return r;
    for (lsxatgrp *nested : def->references)
        if (uint32_t r = attributeGroup(nested, path))
            return r;
    path.erase(def);
    def->flags |= LSX_ATGRP_RESOLVED;
    return 0;
} catch (LsxTooDeep &deep) {
    LsxMetAt(deep, ref->node);
    throw;
}

uint32_t Resolver::element(lsxelem *e) try {
    LsxCheckStack("element declarations");
    if (e->flags & LSX_ELEM_RESOLVED)
        return 0;
    e->flags |= LSX_ELEM_RESOLVED;
    freshElements_.push_back(e);
    if (e->type) {
        if (uint32_t r = type(e->type))
            return r;
    } else if (e->typeName) {
        bool anySimple = false;
        if (uint32_t r = findType(e->node, e->typeName, e->type, anySimple))
            return r;
        if (uint32_t r = type(e->type))
            return r;
    } else if (e->ref) {
        if (uint32_t r = find(e->node, e->ref, kElement, e->refDecl))
            return r;
        if (uint32_t r = element(e->refDecl))
            return r;
        e->name = e->refDecl->name;
        e->type = e->refDecl->type;
    }
    if (e->substitutionGroup && !e->head) {
        if (uint32_t r = find(e->node, e->substitutionGroup, kElement, e->head))
            return r;
        for (lsxelem *h = e->head; h; h = h->head)
            if (h == e)
                return LsxErrorAt(sctx_, e->node, LSXERR_NOT_ALLOWED_IN, DataText{e->name},
                                  DataText{e->substitutionGroup});
        e->head->substitutes.push_back(e);
        if (uint32_t r = element(e->head))
            return r;
    }
    return 0;
} catch (LsxTooDeep &deep) {
    LsxMetAt(deep, e->node);
    throw;
}

uint32_t Resolver::attribute(lsxattr *a) {
    if (a->flags & LSX_ATTR_RESOLVED)
        return 0;
    a->flags |= LSX_ATTR_RESOLVED;
    freshAttributes_.push_back(a);
    if (a->ref) {
        lsxattr *g = nullptr;
        if (uint32_t r = find(a->node, a->ref, kAttribute, g))
            return r;
        if (uint32_t r = attribute(g))
            return r;
        // A use of a declaration with a fixed value may only restate that value, as fixed.
        if (g->fixedValue && g->type &&
            (a->defaultValue || (a->fixedValue && !sameValue(g->type, a->fixedValue, g->fixedValue))))
            LsxErrorAt(sctx_, a->node, LSXERR_BAD_VALUE,
                       DataText{sctx_->keywords[LSX_KW_ATTRIBUTES + (a->defaultValue ? 10 : 11)]},
                       DataText{a->defaultValue ? a->defaultValue : a->fixedValue});
        a->type = g->type;
        a->name = g->name;
        a->ns = g->ns;
        a->form = g->form;
        a->typeName = g->typeName;
        if (!a->defaultValue && !a->fixedValue) {
            a->defaultValue = g->defaultValue;
            a->fixedValue = g->fixedValue;
        }
        return 0;
    }
    if (a->type)
        return type(a->type);
    if (a->typeName) {
        bool anySimple = false;
        if (uint32_t r = findType(a->node, a->typeName, a->type, anySimple))
            return r;
        if (a->type->variety == LSX_VARIETY_COMPLEX || a->type == sctx_->urType)
            return LsxErrorAt(sctx_, a->node, LSXERR_ATTR_TYPE_NOT_SIMPLE, DataText{a->name},
                              DataText{a->typeName});
        return type(a->type);
    }
    a->type = anySimpleType(); // an attribute without a type takes any simple value
    return 0;
}

// What a derived type takes from its base, once per type however often resolution runs.
void propagate(lsxctx *sctx, lsxtype *t, uint32_t depth) try {
    LsxCheckStack("type derivations");
    for (lsxtype *d : t->derived) {
        // A complex type without base hangs below the ur-type.
        if (d->flags & LSX_TYPE_FAILED || (d->baseType != t && !(t == sctx->urType && !d->baseType)))
            continue;
        if (!(d->flags & LSX_TYPE_PROPAGATED)) {
            d->flags |= LSX_TYPE_PROPAGATED;
            if (t->flags & LSX_TYPE_LIST && d->method == 1)
                d->flags |= LSX_TYPE_LIST;
            if (!d->validator)
                d->validator = t->validator;
            // An extension of element content keeps it element-only or mixed as its base has it.
            if (d->method == 2 && !t->particles.empty() && t->variety == LSX_VARIETY_COMPLEX &&
                (!d->particles.empty() || d->content == LSX_CONTENT_MIXED) &&
                (d->content == LSX_CONTENT_MIXED) != (t->content == LSX_CONTENT_MIXED))
                LsxErrorAt(sctx, d->node, LSXERR_CONTENT_TYPE_MISMATCH);
            if (d->method == 2 && !t->particles.empty()) {
                if (d->particles.empty()) {
                    d->particles = t->particles;
                } else {
                    lsxall &seq = sctx->allStore.emplace_back();
                    seq.kind = LSX_CP_SEQUENCE;
                    seq.particles = t->particles;
                    seq.particles.insert(seq.particles.end(), d->particles.begin(), d->particles.end());
                    lsxcp &cp = sctx->cpStore.emplace_back();
                    cp.kind = LSX_CP_SEQUENCE;
                    cp.body = &seq;
                    d->particles.assign(1, &cp);
                }
            }
            std::vector<lsxattr *> from = t->attributes;
            from.insert(from.end(), t->inherited.begin(), t->inherited.end());
            std::vector<const lsxatgrp *> stack(t->attributeGroups.rbegin(), t->attributeGroups.rend());
            while (!stack.empty()) {
                const lsxatgrp *g = stack.back();
                stack.pop_back();
                const lsxatgrp *def = g->group ? g->group : g;
                from.insert(from.end(), def->attributes.begin(), def->attributes.end());
                stack.insert(stack.end(), def->references.rbegin(), def->references.rend());
            }
            d->inherited.clear();
            for (lsxattr *a : from) {
                bool own = false;
                if (d->method == 1)
                    for (lsxattr *o : d->attributes)
                        if (o->name && a->name &&
                            LsxTextBytes(sctx, o->name) == LsxTextBytes(sctx, a->name) &&
                            LsxTextBytes(sctx, o->ns) == LsxTextBytes(sctx, a->ns))
                            own = true;
                if (!own)
                    d->inherited.push_back(a);
            }
        }
        if (depth < 100000)
            propagate(sctx, d, depth + 1);
    }
} catch (LsxTooDeep &deep) {
    LsxMetAt(deep, t->node);
    throw;
}

uint32_t Resolver::schema(xsd *s) {
    if (s->flags & (LSX_XSD_RESOLVED | LSX_XSD_BUILTIN))
        return 0;
    s->flags |= LSX_XSD_RESOLVED;
    LsxBuildTables(sctx_, s, true);
    for (lsxtype *t : s->types)
        if (uint32_t r = type(t))
            return r;
    for (lsxelem *e : s->elements)
        if (uint32_t r = element(e))
            return r;
    for (lsxgrp *g : s->groups) {
        GroupPath path;
        if (uint32_t r = group(g, path))
            return r;
    }
    for (lsxattr *a : s->attributes)
        if (uint32_t r = attribute(a))
            return r;
    for (lsxatgrp *g : s->attributeGroups) {
        AttributeGroupPath path;
        if (uint32_t r = attributeGroup(g, path))
            return r;
    }
    for (lsxtype *t : sctx_->builtin->types)
        propagate(sctx_, t, 0);
    if (sctx_->urType)
        propagate(sctx_, sctx_->urType, 0);
    // Facet values are checked against the base once lists and validators have come down.
    for (lsxtype *t : fresh_) {
        if (t->method == 1 && t->facets.present) {
            LsxFacetRestrictionCheck(sctx_, t);
            declaredNotations(t);
        }
        LsxCheckSimpleDerivation(sctx_, t);
    }
    valueConstraints();
    for (lsxtype *t : fresh_)
        if (t->variety == LSX_VARIETY_COMPLEX && !t->particles.empty())
            LsxStepAt(t->node, [&] { contentNames(t); });
    // Content models once extensions have their whole content: restrictions admit only what their
    // bases admit, and every model attributes each element to one particle.
    for (lsxtype *t : fresh_)
        if (t->variety == LSX_VARIETY_COMPLEX)
            LsxStepAt(t->node, [&] {
                allGroupPlacement(t);
                distinctUses(t);
                LsxCheckContentRestriction(sctx_, t);
                LsxCheckAttributeRestriction(sctx_, t);
                // A model whose particles share no name and no wildcard attributes every element
                // to one.
                auto c = contents_.find(t);
                if (c == contents_.end() || !c->second.distinct)
                    LsxCheckUniqueAttribution(sctx_, t);
            });
    for (lsxelem *e : freshElements_)
        substitutable(e);
    keyrefs(s);
    return LsxFirstError(sctx_);
}

void Resolver::keyrefs(const xsd *s) {
    // In the order they were read: the records of this schema are those its table files.
    for (const lsxcnstr &record : sctx_->cnstrStore) {
        const lsxcnstr *c = &record;
        if (c->kind != 1 || !c->refer || !c->name)
            continue;
        auto own = s->constraintsByName.find(std::string(LsxTextBytes(sctx_, c->name)));
        if (own == s->constraintsByName.end() || own->second != c)
            continue;
        xsd *in = nullptr;
        std::string local;
        if (target(c->node, c->refer, in, local))
            continue;
        auto it = in->constraintsByName.find(local);
        const lsxcnstr *key = it == in->constraintsByName.end() ? nullptr : it->second;
        if (!key || key->kind == 1)
            LsxErrorAt(sctx_, c->node, LSXERR_KEYREF_NO_KEY, DataText{c->name}, DataText{c->refer});
        else if (key->fields != c->fields)
            LsxErrorAt(sctx_, c->node, LSXERR_KEYREF_FIELDS, DataText{c->name},
                       std::to_string(c->fields).c_str(), DataText{c->refer},
                       std::to_string(key->fields).c_str());
    }
}

void Resolver::declaredNotations(lsxtype *t) {
    const lsxtype *anc = LsxBuiltinAncestor(t);
    if (!anc || anc->builtin != LSX_ID_NOTATION || (t->flags & LSX_TYPE_LIST))
        return;
    for (const lsxenum *e : t->facets.enumerations) {
        const xmlnode *node = e->node ? e->node : t->facets.node;
        std::string v = u8(sctx_, e->text);
        LsxNormalizeSpace(LSX_WS_COLLAPSE, v);
        size_t colon = v.find(':');
        std::string prefix = colon == std::string::npos ? "" : v.substr(0, colon);
        std::string ns;
        const lsxnote *note = nullptr;
        const lpxtext *local = LsxTextFromUtf8(sctx_, colon == std::string::npos ? v : v.substr(colon + 1));
        auto it =
            local ? sctx_->notations.find(std::string(LsxTextBytes(sctx_, local))) : sctx_->notations.end();
        if (it != sctx_->notations.end() && namespaceInScope(sctx_, node, prefix, ns))
            note = it->second;
        // A notation is in the namespace of the document that declares it (or that it adopted).
        if (note) {
            const xmlnode *doc = LpxGetOwnerDocument(const_cast<xmlnode *>(note->node));
            auto chameleon = sctx_->chameleons.find(doc);
            auto names = sctx_->documentNamespaces.find(doc);
            std::string own = chameleon != sctx_->chameleons.end() ? chameleon->second
                              : names != sctx_->documentNamespaces.end() && names->second.target
                                  ? std::string(LsxTextBytes(sctx_, names->second.target))
                                  : std::string();
            if (own != ns)
                note = nullptr;
        }
        if (!note)
            LsxErrorAt(sctx_, node, LSXERR_NOT_NOTATION, DataText{e->text});
    }
}

} // namespace

void LsxBuildTables(lsxctx *sctx, xsd *s, bool report) {
    auto key = [&](const lpxtext *name) { return std::string(LsxTextBytes(sctx, name)); };
    s->typesByName.clear();
    for (lsxtype *t : s->types)
        if (t->name && !s->typesByName.emplace(key(t->name), t).second && report)
            LsxErrorAt(sctx, t->node, LSXERR_DUP_TYPE, DataText{t->name});
    s->elementsByName.clear();
    for (lsxelem *e : s->elements)
        if (e->name && !s->elementsByName.emplace(key(e->name), e).second && report)
            LsxErrorAt(sctx, e->node, LSXERR_DUP_ELEMENT, DataText{e->name});
    s->groupsByName.clear();
    for (lsxgrp *g : s->groups)
        if (g->name && !s->groupsByName.emplace(key(g->name), g).second && report)
            LsxErrorAt(sctx, g->node, LSXERR_DUP_GROUP, DataText{g->name});
    s->attributesByName.clear();
    for (lsxattr *a : s->attributes)
        if (a->name && !s->attributesByName.emplace(key(a->name), a).second && report)
            LsxErrorAt(sctx, a->node, LSXERR_DUP_ATTRIBUTE, DataText{a->name});
    s->attributeGroupsByName.clear();
    for (lsxatgrp *g : s->attributeGroups)
        if (g->name && !s->attributeGroupsByName.emplace(key(g->name), g).second && report)
            LsxErrorAt(sctx, g->node, LSXERR_DUP_ATTR_GROUP, DataText{g->name});
}

uint32_t LsxResolveSchema(lsxctx *sctx, xsd *schema) {
    Resolver r(sctx);
    uint32_t code = r.schema(schema);
    return code ? code : LsxFirstError(sctx);
}
