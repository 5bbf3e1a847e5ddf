// Instance validation: the driver from an element down (declaration, xsi:type and xsi:nil, the
// attributes with their defaults, then text against a simple type or children against the content
// model), the schemaLocation hints of the validated element, and the ID and NOTATION checks once
// the whole tree is read.
#include "xml/schema/valid/lsxvalid.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxkey.h"
#include "xml/schema/base/lsxmodel.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/load/lsxload.h"
#include "xml/schema/load/lsxparse.h"
#include "xml/schema/load/lsxresolve.h"
#include "xml/schema/types/lsxbuilt.h"
#include "xml/schema/types/lsxvalue.h"
#include "xml/schema/types/lsxwild.h"
#include "xml/schema/valid/lsxcm.h"
#include "xml/schema/valid/lsxderive.h"

#include "quillxml/lpxmnode.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

using quillxml::DataText;

namespace {

// Elements nested deeper than this end the run with an error instead of exhausting the stack.
constexpr uint32_t kMaxDepth = 2000;

enum Mode { kStrict, kLax };

bool blank(std::string_view v) {
    return std::all_of(v.begin(), v.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The records of the instance are read in place, as the tree itself handed them over (each look
// is one load, where a call of the node interface checks what kind of node it was given first).
using quillxml::node::attributeAt;
using quillxml::node::firstAttribute;
using quillxml::node::firstChild;
using quillxml::node::nextSibling;
using quillxml::node::typeOf;
using quillxml::node::valueOf;

// The parser makes nodes one after the other in blocks, in document order, so the nodes the walk
// reads next lie just past the one it reads now: asked for a few nodes ahead, they are on their
// way while this one is checked, where the record each sibling link leads to would otherwise be a
// wait on memory. Asking for an address past a block's end is harmless: a prefetch never faults.
inline void fetchAhead(const xmlnode *n) {
    constexpr size_t kAhead = 4 * sizeof(xmlnode);
    const char *p = reinterpret_cast<const char *>(n) + kAhead;
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
}

// The attribute uses a complex type accepts and its attribute wildcard.
struct AttributeUses {
    std::vector<lsxattr *> uses;
    std::vector<std::pair<std::string_view, std::string_view>> names;      // each use's local name, namespace
    std::vector<char> ids;                                                 // each use's value is an ID
    std::map<std::pair<std::string_view, std::string_view>, size_t> index; // local name, namespace: use
    lsxany *wildcard = nullptr;
    // The use of an attribute of this name; SIZE_MAX for none. A type has a few uses, as a rule,
    // which a look along them finds sooner than a look in the map.
    size_t find(std::string_view local, std::string_view ns) const {
        if (names.size() > 8) {
            auto k = index.find({local, ns});
            return k == index.end() ? SIZE_MAX : k->second;
        }
        for (size_t k = 0; k < names.size(); ++k)
            if (names[k].first == local && names[k].second == ns)
                return k;
        return SIZE_MAX;
    }
};

class Validator {
public:
    explicit Validator(lsxctx *sctx)
        : sctx_(sctx), xsi_(LsxTextBytes(sctx, sctx->keywords[LSX_KW_XSI_NS])), plain_(LsxTextsAreUtf8(sctx)),
          all_(sctx->reportAll) {}

    uint32_t element(lsxelem *decl, xmlnode *el, Mode mode);
    uint32_t endChecks();

private:
    struct Depth {
        uint32_t &d;
        explicit Depth(uint32_t &x) : d(x) { ++d; }
        ~Depth() { --d; }
    };

    // Keeps the first failure in first; true when the check must end there, which is at every
    // failure unless every error is to be reported.
    bool stop(uint32_t r, uint32_t &first) const {
        if (r && !first)
            first = r;
        return r && !all_;
    }

    uint32_t global(xmlnode *el, Mode mode, lsxelem *&decl);
    uint32_t xsiType(xmlnode *el, const lpxtext *value, lsxelem *decl, lsxtype *&type);
    uint32_t attributes(xmlnode *el, lsxtype *type, Mode mode);
    uint32_t laxAttribute(xmlnode *attr, std::string_view ns, uint32_t process, bool &found);
    uint32_t content(xmlnode *el, lsxelem *decl, lsxtype *type);
    // One child as the content model matched it: by its declaration, or as its wildcard says.
    uint32_t child(const lsxmatch &m, const xmlnode *kid);
    // The children of el when the content model does not take them all (stuck is the first child
    // no path takes, or their number when the content ends too early). Those it takes are validated
    // in document order and each it does not take is reported where it stands; when every error is
    // reported, such a child is passed over and matching resumes without it, so that what follows
    // it is still checked. Content that ends too early is reported after the children.
    // The first validated of the children were checked already, as they were read.
    struct Held;
    uint32_t unmatched(xmlnode *el, lsxelem *decl, lsxtype *type, const std::vector<const xmlnode *> &kids,
                       const std::vector<lsxmatch> &assign, size_t stuck, uint32_t first, size_t validated,
                       Held &held);
    // Text or an entity reference where the content allows none; the text's error is the
    // element's, given once however many texts it holds.
    uint32_t misplaced(xmlnode *el, lsxelem *decl, lsxtype *type, xmlnode *c);
    // Such nodes that follow children not yet validated wait until those are, so that the
    // messages keep document order whether or not the children were validated as they were read.
    struct Held {
        std::vector<std::pair<size_t, xmlnode *>> nodes; // the children before each, the node
        size_t next = 0;                                 // the first not yet reported
    };
    // Reports the held nodes that stand before child before (SIZE_MAX: all); true when the
    // check must end there.
    bool release(Held &held, size_t before, xmlnode *el, lsxelem *decl, lsxtype *type, uint32_t &first);
    uint32_t simpleText(xmlnode *el, lsxelem *decl, lsxtype *type);
    uint32_t anyContent(xmlnode *el);
    uint32_t fixedMixed(xmlnode *el, lsxelem *decl);
    const AttributeUses &usesOf(lsxtype *type);
    // The type's model flattened for LsxContentWalk, or null when it has more than one path.
    const std::vector<lsxstep> *stepsOf(const lsxtype *type);
    // Into out, which the caller keeps.
    void text(const xmlnode *el, bool &elements, std::string &out) const;
    xsd *schemaFor(std::string_view ns);
    bool inScope(const xmlnode *el, const std::string &prefix, std::string &ns) const;
    // A schema text copied into the instance once per run, however many elements take it.
    const lpxtext *save(const lpxtext *t) {
        const lpxtext *&copy = saved_[t];
        if (!copy)
            copy = LpxSaveString(sctx_->instance, t);
        return copy;
    }
    // xmlns or xmlns:p, which no schema declares.
    bool declaresNamespace(const xmlnode *a) const {
        if (!sctx_->utf16) {
            // Read up to the first byte that differs, which the terminator of a shorter name is.
            const char *q = reinterpret_cast<const char *>(a->name);
            return q && q[0] == 'x' && q[1] == 'm' && q[2] == 'l' && q[3] == 'n' && q[4] == 's' &&
                   (q[5] == 0 || q[5] == ':');
        }
        return LsxTextUtf8(sctx_, LpxGetAttrName(a)) == "xmlns" ||
               LsxTextUtf8(sctx_, LpxGetNodePrefix(a)) == "xmlns";
    }

    static bool isId(const lsxtype *t) {
        const lsxtype *anc = LsxBuiltinAncestor(t);
        return anc && anc->builtin == LSX_ID_ID && !(t->flags & LSX_TYPE_LIST);
    }
    void countId(const lsxtype *t) {
        if (isId(t))
            ++idAttributes_;
    }
    // A namespace of the instance as bytes: the parser keeps one text per namespace in scope, so
    // the text measured last is, as a rule, the one asked for again.
    std::string_view namespaceOf(const xmlnode *n) {
        const lpxtext *uri = n->uri;
        if (!uri)
            return {};
        if (uri != lastUri_) {
            lastUri_ = uri;
            lastUriBytes_ = LsxTextBytes(sctx_, uri);
        }
        return lastUriBytes_;
    }

    lsxctx *sctx_;
    std::string xsi_;
    bool plain_;
    bool all_;
    bool constraintsNoted_ = false; // the warning that identity constraints go unchecked was given
    uint32_t idAttributes_ = 0;
    std::vector<char> present_;
    const lpxtext *lastUri_ = nullptr;
    std::string_view lastUriBytes_;
    // Buffers kept across elements for an attribute's value and an element's text: values longer
    // than a string holds in itself are not allocated again for each.
    std::string value_, text_;
    const lsxtype *lastUsesType_ = nullptr;
    const AttributeUses *lastUses_ = nullptr;
    std::unordered_map<const lpxtext *, const lpxtext *> saved_;
    std::deque<std::vector<const xmlnode *>> kidsByDepth_;
    std::deque<std::vector<lsxmatch>> assignByDepth_;
    uint32_t depth_ = 0;
    std::unordered_map<const lsxtype *, AttributeUses> uses_;
    std::unordered_map<const lsxtype *, std::pair<bool, std::vector<lsxstep>>> steps_;
    const std::vector<lsxstep> noSteps_;
};

xsd *Validator::schemaFor(std::string_view ns) {
    xsd *s = LsxSchemaOf(sctx_, ns);
    if (s && !(s->flags & (LSX_XSD_RESOLVED | LSX_XSD_BUILTIN)))
        if (LsxResolveSchema(sctx_, s))
            return nullptr;
    return s;
}

bool Validator::inScope(const xmlnode *el, const std::string &prefix, std::string &ns) const {
    if (prefix == "xml") {
        ns = LsxTextBytes(sctx_, sctx_->keywords[LSX_KW_XML_NS]);
        return true;
    }
    const std::string want = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    for (const xmlnode *n = el; n && LpxGetNodeType(n) == LPX_ELEMENT_NODE; n = LpxGetParentNode(n)) {
        lpxlist *list = LpxGetAttributes(n);
        for (uint32_t i = 0, c = list ? LpxNumAttributes(list) : 0; i < c; ++i) {
            xmlnode *a = LpxGetChildNode(list, i);
            if (LsxTextUtf8(sctx_, LpxGetAttrName(a)) == want) {
                ns = LsxTextBytes(sctx_, LpxGetAttrValue(a));
                return !ns.empty() || prefix.empty();
            }
        }
    }
    ns.clear();
    return prefix.empty();
}

// Text and CDATA children joined (comments and instructions between them are passed over);
// elements tells whether there is an element child.
void Validator::text(const xmlnode *el, bool &elements, std::string &out) const {
    out.clear();
    elements = false;
    for (const xmlnode *c = firstChild(el); c; c = nextSibling(c)) {
        fetchAhead(c);
        uint32_t k = typeOf(c);
        if (k == LPX_TEXT_NODE || k == LPX_CDATA_NODE) {
            if (plain_)
                out += LsxTextBytes(sctx_, valueOf(c));
            else
                out += LsxTextUtf8(sctx_, valueOf(c));
        } else if (k == LPX_ELEMENT_NODE)
            elements = true;
    }
}

uint32_t Validator::global(xmlnode *el, Mode mode, lsxelem *&decl) {
    decl = nullptr;
    std::string_view ns = LsxTextBytes(sctx_, LpxGetNodeNamespace(el));
    xsd *s = schemaFor(ns);
    if (!s) {
        if (mode == kLax)
            return 0;
        uint32_t r = LsxErrorAtInstance(sctx_, el, LSXERR_NO_SCHEMA, DataText{LpxGetNodeNamespace(el)});
        // A document element that the schemas loaded do not cover is invalid, as one they do not
        // declare is; only a context that holds no schema at all had none to use.
        if (depth_ == 1 && !sctx_->schemaFailure &&
            std::all_of(sctx_->schemas.begin(), sctx_->schemas.end(),
                        [](const xsd *x) { return (x->flags & LSX_XSD_BUILTIN) != 0; }))
            sctx_->schemaFailure = r;
        return r;
    }
    auto it = s->elementsByName.find(std::string(LsxTextBytes(sctx_, LpxGetNodeLocal(el))));
    if (it == s->elementsByName.end()) {
        if (mode == kLax)
            return 0;
        return LsxErrorAtInstance(sctx_, el, LSXERR_NOT_DECLARED_IN_NS, DataText{LpxGetNodeName(el)});
    }
    decl = it->second;
    return 0;
}

uint32_t Validator::xsiType(xmlnode *el, const lpxtext *value, lsxelem *decl, lsxtype *&type) {
    std::string v = LsxTextUtf8(sctx_, value);
    LsxNormalizeSpace(LSX_WS_COLLAPSE, v);
    size_t colon = v.find(':');
    std::string prefix = colon == std::string::npos ? "" : v.substr(0, colon);
    std::string local = colon == std::string::npos ? v : v.substr(colon + 1);
    std::string ns;
    if (!inScope(el, prefix, ns))
        return LsxErrorAtInstance(sctx_, el, LSXERR_NO_PREFIX, v.c_str());
    xsd *s = schemaFor(ns);
    if (!s)
        return LsxErrorAtInstance(sctx_, el, LSXERR_NO_SCHEMA, ns.c_str());
    const lpxtext *key = LsxTextFromUtf8(sctx_, local);
    // anySimpleType has its record only once something asks for it.
    if ((s->flags & LSX_XSD_BUILTIN) && local == "anySimpleType")
        LsxAnySimpleType(sctx_);
    auto it = key ? s->typesByName.find(std::string(LsxTextBytes(sctx_, key))) : s->typesByName.end();
    if (it == s->typesByName.end())
        return LsxErrorAtInstance(sctx_, el, LSXERR_NO_TYPE, v.c_str());
    lsxtype *t = it->second;
    uint32_t methods = 0;
    if (type && !LsxTypeDerives(sctx_, t, type, methods))
        return LsxErrorAtInstance(sctx_, el, LSXERR_XSI_TYPE);
    uint32_t blocked = LsxBlockedMethods((decl ? decl->block : 0) | (type ? type->block : 0));
    if (t != type &&
        (methods & blocked & (lsxDerivBit(LSX_DERIV_EXTENSION) | lsxDerivBit(LSX_DERIV_RESTRICTION))))
        return LsxErrorAtInstance(sctx_, el, LSXERR_DERIVATION_BLOCKED);
    type = t;
    return 0;
}

const AttributeUses &Validator::usesOf(lsxtype *t) {
    if (t == lastUsesType_)
        return *lastUses_;
    auto it = uses_.find(t);
    if (it != uses_.end()) {
        lastUsesType_ = t;
        lastUses_ = &it->second;
        return it->second;
    }
    AttributeUses u;
    std::vector<lsxattr *> all(t->attributes.begin(), t->attributes.end());
    std::vector<const lsxatgrp *> stack(t->attributeGroups.rbegin(), t->attributeGroups.rend());
    for (size_t guard = 0; !stack.empty() && guard < 100000; ++guard) {
        const lsxatgrp *g = stack.back();
        stack.pop_back();
        const lsxatgrp *def = g->group ? g->group : g;
        // A prohibited use in a group is no use at all: it takes nothing away from the base.
        for (lsxattr *a : def->attributes)
            if (a->use != 1)
                all.push_back(a);
        stack.insert(stack.end(), def->references.rbegin(), def->references.rend());
    }
    all.insert(all.end(), t->inherited.begin(), t->inherited.end());
    // The first use of a name wins: a type's own uses come before those it inherits.
    std::set<std::pair<std::string_view, std::string_view>> seen;
    for (lsxattr *a : all)
        if (a->name && seen.emplace(LsxTextBytes(sctx_, a->name), LsxTextBytes(sctx_, a->ns)).second)
            u.uses.push_back(a);
    for (size_t k = 0; k < u.uses.size(); ++k) {
        const lsxattr *a = u.uses[k];
        u.names.emplace_back(LsxTextBytes(sctx_, a->name), LsxTextBytes(sctx_, a->ns));
        u.index.emplace(u.names.back(), k);
        u.ids.push_back(a->type && a->type->variety != LSX_VARIETY_COMPLEX && isId(a->type));
    }
    u.wildcard = LsxCompleteWildcard(sctx_, t);
    lastUsesType_ = t;
    lastUses_ = &uses_.emplace(t, std::move(u)).first->second;
    return *lastUses_;
}

const std::vector<lsxstep> *Validator::stepsOf(const lsxtype *type) {
    auto [it, fresh] = steps_.try_emplace(type);
    if (fresh)
        it->second.first = LsxPlanContent(type->particles, it->second.second);
    return it->second.first ? &it->second.second : nullptr;
}

// An attribute a wildcard admits: validated by its global declaration when one exists (lax and
// strict), refused without one only when strict.
uint32_t Validator::laxAttribute(xmlnode *attr, std::string_view ns, uint32_t process, bool &found) {
    found = false;
    if (process == 2)
        return 0;
    xsd *s = schemaFor(ns);
    lsxattr *g = nullptr;
    if (s) {
        auto it = s->attributesByName.find(std::string(LsxTextBytes(sctx_, LpxGetNodeLocal(attr))));
        if (it != s->attributesByName.end())
            g = it->second;
    }
    found = g != nullptr;
    if (!g)
        return process == 0
                   ? LsxErrorAtInstance(sctx_, attr, LSXERR_NOT_DECLARED, DataText{LpxGetAttrName(attr)})
                   : 0;
    if (g->type && g->type->variety != LSX_VARIETY_COMPLEX) {
        countId(g->type);
        return LsxValidateSimple(sctx_, g->type, attr, LsxTextUtf8(sctx_, LpxGetAttrValue(attr)));
    }
    return 0;
}

uint32_t Validator::attributes(xmlnode *el, lsxtype *type, Mode mode) {
    bool complex = type && type->variety == LSX_VARIETY_COMPLEX;
    bool ur = !type || type == sctx_->urType;
    static const AttributeUses none;
    const AttributeUses &u = complex ? usesOf(type) : none;
    std::vector<char> &present = present_;
    present.assign(u.uses.size(), 0);
    idAttributes_ = 0;
    uint32_t first = 0;
    for (const lpxlink *item = firstAttribute(el); item; item = item->next) {
        xmlnode *a = attributeAt(item);
        fetchAhead(a);
        if (declaresNamespace(a))
            continue;
        std::string_view ns = namespaceOf(a);
        std::string_view local = LsxTextBytes(sctx_, a->local);
        if (ns == xsi_) {
            std::string l = LsxTextUtf8(sctx_, LpxGetNodeLocal(a));
            if (l == "type" || l == "nil" || l == "schemaLocation" || l == "noNamespaceSchemaLocation")
                continue;
            if (stop(LsxErrorAtInstance(sctx_, a, LSXERR_ATTR_NOT_ALLOWED, DataText{LpxGetAttrName(a)}),
                     first))
                return first;
            continue;
        }
        if (ur || mode == kLax) {
            bool found = false;
            uint32_t r = laxAttribute(a, ns, 1, found);
            if (stop(r, first))
                return first;
            if (r || ur || !complex)
                continue;
        }
        lsxattr *use = nullptr;
        const size_t k = u.find(local, ns);
        if (k != SIZE_MAX) {
            use = u.uses[k];
            present[k] = 1;
        }
        // A prohibited use is no use: the wildcard may still admit the attribute.
        bool prohibited = use && use->use == 1;
        if (!use || prohibited) {
            uint32_t r = 0;
            if (u.wildcard && LsxWildcardAllows(u.wildcard, ns)) {
                bool found = false;
                r = laxAttribute(a, ns, u.wildcard->processContents, found);
            } else if (prohibited) {
                r = LsxErrorAtInstance(sctx_, a, LSXERR_ATTR_NOT_ALLOWED_HERE, DataText{LpxGetAttrName(a)});
            } else {
                r = LsxErrorAtInstance(sctx_, a, LSXERR_NOT_DECLARED, DataText{LpxGetAttrName(a)});
            }
            if (stop(r, first))
                return first;
            continue;
        }
        std::string &value = value_;
        if (plain_)
            value.assign(LsxTextBytes(sctx_, valueOf(a)));
        else
            value = LsxTextUtf8(sctx_, valueOf(a));
        std::string canonical;
        if (use->type && use->type->variety != LSX_VARIETY_COMPLEX) {
            idAttributes_ += u.ids[k];
            uint32_t r =
                LsxValidateSimple(sctx_, use->type, a, value, use->fixedValue ? &canonical : nullptr);
            if (stop(r, first))
                return first;
            if (r)
                continue;
        }
        if (use->fixedValue) {
            // Fixed values compare in the value space: 1.0 and 1.00 are one decimal.
            std::string fixed = LsxTextUtf8(sctx_, use->fixedValue), fixedCanonical = fixed;
            if (use->type && use->type->variety != LSX_VARIETY_COMPLEX) {
                LsxIsValueOf(sctx_, use->type, fixed, &fixedCanonical);
            } else {
                canonical = value;
            }
            if (canonical != fixedCanonical &&
                stop(LsxErrorAtInstance(sctx_, a, LSXERR_ATTR_FIXED, DataText{LpxGetAttrName(a)},
                                        value.c_str(), fixed.c_str()),
                     first))
                return first;
        }
    }
    // An element has one ID at most.
    if (idAttributes_ > 1 &&
        stop(LsxErrorAtInstance(sctx_, el, LSXERR_ELEMENT_TWO_IDS, DataText{LpxGetNodeName(el)}), first))
        return first;
    for (size_t k = 0; k < u.uses.size(); ++k) {
        if (present[k])
            continue;
        lsxattr *use = u.uses[k];
        if (use->use == 2) {
            // Each missing attribute is an error; the defaults of the others still go in.
            if (!first || all_)
                stop(LsxErrorAtInstance(sctx_, el, LSXERR_ATTR_REQUIRED, DataText{use->name}), first);
            continue;
        }
        const lpxtext *dflt = use->defaultValue ? use->defaultValue : use->fixedValue;
        if (!dflt || use->use == 1)
            continue;
        // The default is copied into the instance, which may outlive the schema.
        std::string_view ns = LsxTextBytes(sctx_, use->ns);
        if (ns.empty()) {
            LpxSetAttribute(sctx_->instance, el, save(use->name), save(dflt));
            continue;
        }
        std::string prefix;
        if (ns == LsxTextBytes(sctx_, sctx_->keywords[LSX_KW_XML_NS])) {
            prefix = "xml";
        } else {
            for (const xmlnode *n = el; n && prefix.empty() && LpxGetNodeType(n) == LPX_ELEMENT_NODE;
                 n = LpxGetParentNode(n)) {
                lpxlist *l = LpxGetAttributes(n);
                for (uint32_t i = 0, c = l ? LpxNumAttributes(l) : 0; i < c && prefix.empty(); ++i) {
                    xmlnode *d = LpxGetChildNode(l, i);
                    std::string name = LsxTextUtf8(sctx_, LpxGetAttrName(d));
                    if (name.rfind("xmlns:", 0) == 0 && LsxTextBytes(sctx_, LpxGetAttrValue(d)) == ns)
                        prefix = name.substr(6);
                }
            }
        }
        if (prefix.empty())
            continue; // no prefix is bound to the namespace: the default cannot be written
        const lpxtext *qname = LsxTextFromUtf8(sctx_, prefix + ":" + LsxTextUtf8(sctx_, use->name));
        if (qname)
            LpxSetAttributeNS(sctx_->instance, el, save(use->ns), save(qname), save(dflt));
    }
    return first;
}

// Text against a simple type, or the simple content of a complex type; element children are refused.
uint32_t Validator::simpleText(xmlnode *el, lsxelem *decl, lsxtype *type) {
    bool elements = false;
    // The value is checked before anything else may ask for the buffer again.
    std::string &value = text_;
    text(el, elements, value);
    if (elements) {
        for (xmlnode *c = firstChild(el); c; c = nextSibling(c))
            if (typeOf(c) == LPX_ELEMENT_NODE)
                return LsxErrorAtInstance(sctx_, c, LSXERR_ELEMENT_NOT_ALLOWED, DataText{LpxGetNodeName(c)});
    }
    const lpxtext *dflt = decl ? (decl->defaultValue ? decl->defaultValue : decl->fixedValue) : nullptr;
    if (value.empty() && dflt) {
        LpxAppendChild(sctx_->instance, el, LpxCreateTextNode(sctx_->instance, save(dflt)));
        value = LsxTextUtf8(sctx_, dflt);
    }
    // The simple type that checks the value: a list or union on the chain checks it as a whole.
    lsxtype *check = type;
    for (lsxtype *t = type; t && t->variety == LSX_VARIETY_COMPLEX; t = t->baseType)
        if (t->baseType && t->baseType->variety != LSX_VARIETY_COMPLEX &&
            ((t->baseType->flags & LSX_TYPE_LIST) || !t->baseType->members.empty()))
            check = t->baseType;
    if (check == sctx_->urType)
        return 0;
    // Simple content over anySimpleType itself: no simple type on the chain, any text is a value.
    bool simpleBase = false;
    for (const lsxtype *t = check; t && !simpleBase; t = t->baseType)
        simpleBase = t->variety != LSX_VARIETY_COMPLEX;
    if (!simpleBase) {
        if (decl && decl->fixedValue && value != LsxTextUtf8(sctx_, decl->fixedValue))
            return LsxErrorAtInstance(sctx_, el, LSXERR_ELEMENT_FIXED, DataText{LpxGetNodeName(el)},
                                      value.c_str(), LsxTextUtf8(sctx_, decl->fixedValue).c_str());
        return 0;
    }
    std::string canonical;
    if (uint32_t r =
            LsxValidateSimple(sctx_, check, el, value, decl && decl->fixedValue ? &canonical : nullptr))
        return r;
    // A restriction of simple content by a simple type of its own: the value is one of that type's
    // too (the nearest such type derives from those further up).
    for (const lsxtype *t = type; t && t->variety == LSX_VARIETY_COMPLEX; t = t->baseType)
        if (t->contentType) {
            if (uint32_t r = LsxValidateSimple(sctx_, t->contentType, el, value))
                return r;
            break;
        }
    if (decl && decl->fixedValue) {
        std::string fixed = LsxTextUtf8(sctx_, decl->fixedValue), fixedCanonical = fixed;
        LsxIsValueOf(sctx_, check, fixed, &fixedCanonical);
        if (canonical != fixedCanonical)
            return LsxErrorAtInstance(sctx_, el, LSXERR_ELEMENT_FIXED, DataText{LpxGetNodeName(el)},
                                      value.c_str(), fixed.c_str());
    }
    return 0;
}

// The ur-type's content: any text, any attributes and children validated where they are declared.
uint32_t Validator::anyContent(xmlnode *el) {
    uint32_t first = 0;
    for (xmlnode *c = firstChild(el); c; c = nextSibling(c))
        if (typeOf(c) == LPX_ELEMENT_NODE && stop(element(nullptr, c, kLax), first))
            return first;
    return first;
}

// A fixed value on mixed (or untyped) content: no element children, and the text is the value
// itself; empty content takes the value.
uint32_t Validator::fixedMixed(xmlnode *el, lsxelem *decl) {
    bool elements = false;
    std::string value;
    text(el, elements, value);
    std::string fixed = LsxTextUtf8(sctx_, decl->fixedValue);
    if (value.empty() && !elements) {
        LpxAppendChild(sctx_->instance, el, LpxCreateTextNode(sctx_->instance, save(decl->fixedValue)));
        return 0;
    }
    if (elements || value != fixed)
        return LsxErrorAtInstance(sctx_, el, LSXERR_ELEMENT_FIXED, DataText{LpxGetNodeName(el)},
                                  value.c_str(), fixed.c_str());
    return 0;
}

uint32_t Validator::content(xmlnode *el, lsxelem *decl, lsxtype *type) {
    uint32_t first = 0;
    bool untyped = !type || type == sctx_->urType;
    if (decl && decl->fixedValue &&
        (untyped || (type->variety == LSX_VARIETY_COMPLEX && !(type->flags & LSX_TYPE_SIMPLE_CONTENT) &&
                     type->content == LSX_CONTENT_MIXED)))
        if (stop(fixedMixed(el, decl), first))
            return first;
    if (untyped) {
        uint32_t r = anyContent(el);
        return first ? first : r;
    }
    if (type->variety != LSX_VARIETY_COMPLEX || (type->flags & LSX_TYPE_SIMPLE_CONTENT))
        return simpleText(el, decl, type);
    bool mixed = type->content == LSX_CONTENT_MIXED;
    // The children and what they matched, in buffers kept per nesting level across elements.
    if (kidsByDepth_.size() <= depth_)
        kidsByDepth_.resize(depth_ + 1), assignByDepth_.resize(depth_ + 1);
    std::vector<const xmlnode *> &kids = kidsByDepth_[depth_];
    kids.clear();
    // Where the model has one path, each element child is matched and validated as it is read:
    // the children are read once, in document order, which is the order they lie in memory. The
    // first child the path does not take ends that; the full matcher then settles the rest.
    const std::vector<lsxstep> *steps = type->particles.empty() ? nullptr : stepsOf(type);
    LsxContentWalk walk(sctx_, steps ? *steps : noSteps_);
    bool walking = steps != nullptr;
    size_t validated = 0; // the children validated as they were read
    bool hasText = false, textRefused = false;
    Held held;
    auto refuse = [&](xmlnode *c) {
        if (!type->particles.empty() && kids.size() > validated) {
            held.nodes.emplace_back(kids.size(), c);
            return false;
        }
        return stop(misplaced(el, decl, type, c), first);
    };
    for (xmlnode *c = firstChild(el); c; c = nextSibling(c)) {
        fetchAhead(c);
        switch (typeOf(c)) {
        case LPX_ELEMENT_NODE: {
            kids.push_back(c);
            lsxmatch m;
            if (walking && (walking = walk.next(LsxTextBytes(sctx_, c->local), namespaceOf(c), m))) {
                validated = kids.size();
                if (stop(child(m, c), first))
                    return first;
            }
            break;
        }
        case LPX_TEXT_NODE:
        case LPX_CDATA_NODE:
            if (mixed) {
                hasText = true;
            } else if (!textRefused && !blank(LsxTextBytes(sctx_, valueOf(c)))) {
                textRefused = true; // one error for the element, however many texts it holds
                if (refuse(c))
                    return first;
            }
            break;
        case LPX_ENTREF_NODE:
            if (refuse(c))
                return first;
            break;
        default:
            break;
        }
    }
    if (mixed && !hasText && kids.empty() && decl && decl->defaultValue && !decl->fixedValue &&
        type->particles.empty())
        LpxAppendChild(sctx_->instance, el, LpxCreateTextNode(sctx_->instance, save(decl->defaultValue)));
    if (type->particles.empty()) {
        if (!kids.empty() && !(textRefused && type->content == LSX_CONTENT_EMPTY))
            stop(type->content == LSX_CONTENT_EMPTY
                     ? LsxErrorAtInstance(sctx_, el, LSXERR_CONTENT,
                                          DataText{decl ? decl->name : LpxGetNodeName(el)})
                     : LsxErrorAtInstance(sctx_, kids[0], LSXERR_ELEMENT_NOT_ALLOWED,
                                          DataText{LpxGetNodeName(kids[0])}),
                 first);
        return first;
    }
    if (walking && walk.end())
        return first;
    std::vector<lsxmatch> &assign = assignByDepth_[depth_];
    size_t stuck = 0;
    if (!LsxMatchContent(sctx_, type->particles, kids, assign, stuck))
        return unmatched(el, decl, type, kids, assign, stuck, first, validated, held);
    for (size_t i = validated; i < kids.size(); ++i)
        if (release(held, i, el, decl, type, first) || stop(child(assign[i], kids[i]), first))
            return first;
    release(held, SIZE_MAX, el, decl, type, first);
    return first;
}

uint32_t Validator::misplaced(xmlnode *el, lsxelem *decl, lsxtype *type, xmlnode *c) {
    if (LpxGetNodeType(c) == LPX_ENTREF_NODE)
        return LsxErrorAtInstance(sctx_, c, LSXERR_NOT_ALLOWED);
    return type->content == LSX_CONTENT_EMPTY
               ? LsxErrorAtInstance(sctx_, el, LSXERR_CONTENT,
                                    DataText{decl ? decl->name : LpxGetNodeName(el)})
               : LsxErrorAtInstance(sctx_, el, LSXERR_TEXT_NOT_ALLOWED, DataText{LpxGetNodeName(el)});
}

bool Validator::release(Held &held, size_t before, xmlnode *el, lsxelem *decl, lsxtype *type,
                        uint32_t &first) {
    for (; held.next < held.nodes.size() && held.nodes[held.next].first <= before; ++held.next)
        if (stop(misplaced(el, decl, type, held.nodes[held.next].second), first)) {
            ++held.next;
            return true;
        }
    return false;
}

uint32_t Validator::child(const lsxmatch &m, const xmlnode *kid) {
    xmlnode *k = const_cast<xmlnode *>(kid);
    if (m.decl)
        return element(m.decl, k, kStrict);
    if (m.any && m.any->processContents != 2)
        return element(nullptr, k, m.any->processContents == 1 ? kLax : kStrict);
    return 0;
}

uint32_t Validator::unmatched(xmlnode *el, lsxelem *decl, lsxtype *type,
                              const std::vector<const xmlnode *> &kids, const std::vector<lsxmatch> &assign,
                              size_t stuck, uint32_t first, size_t validated, Held &held) {
    const size_t n = kids.size();
    std::vector<const xmlnode *> kept(kids.begin(), kids.end());
    std::vector<size_t> at(n); // the place among the children of each kept one
    for (size_t i = 0; i < n; ++i)
        at[i] = i;
    std::vector<lsxmatch> taken(assign.begin(), assign.end()); // what the last match gave each kept one
    std::vector<char> passed(n, 0);
    size_t end = n; // the children from here on are not looked at
    bool incomplete = false;
    for (size_t pending = 0;;) {
        if (stuck >= kept.size()) {
            incomplete = true;
            break;
        }
        passed[at[stuck]] = 1;
        // Past the error list's end, nothing more would be listed: matching again stops there.
        if (!all_ || sctx_->errorCount + ++pending >= kLsxMaxErrors) {
            end = at[stuck] + 1;
            break;
        }
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(stuck));
        at.erase(at.begin() + static_cast<std::ptrdiff_t>(stuck));
        if (LsxMatchContent(sctx_, type->particles, kept, taken, stuck))
            break;
    }
    std::vector<lsxmatch> byChild(n);
    for (size_t i = 0; i < at.size(); ++i)
        byChild[at[i]] = taken[i];
    for (size_t i = 0; i < end; ++i) {
        if (release(held, i, el, decl, type, first))
            return first;
        uint32_t r = passed[i]       ? LsxErrorAtInstance(sctx_, kids[i], LSXERR_ELEMENT_NOT_ALLOWED,
                                                          DataText{LpxGetNodeName(kids[i])})
                     : i < validated ? 0
                                     : child(byChild[i], kids[i]);
        if (stop(r, first))
            return first;
    }
    if (release(held, SIZE_MAX, el, decl, type, first))
        return first;
    if (incomplete)
        stop(LsxErrorAtInstance(sctx_, el, LSXERR_INCOMPLETE), first);
    return first;
}

uint32_t Validator::element(lsxelem *decl, xmlnode *el, Mode mode) try {
    Depth guard(depth_);
    if (depth_ > kMaxDepth)
        return LsxErrorAtInstance(sctx_, el, LSXERR_BOUND, "elements of the instance", kMaxDepth);
    const lpxtext *typeValue = nullptr, *nilValue = nullptr;
    for (const lpxlink *item = firstAttribute(el); item; item = item->next) {
        xmlnode *a = attributeAt(item);
        if (!a->uri || namespaceOf(a) != xsi_)
            continue;
        std::string l = LsxTextUtf8(sctx_, LpxGetNodeLocal(a));
        if (l == "type")
            typeValue = LpxGetAttrValue(a);
        else if (l == "nil")
            nilValue = LpxGetAttrValue(a);
    }
    // An element without a declaration is still assessed by its xsi:type, even where it must be
    // declared; without either, only lax processing lets it pass.
    if (!decl)
        if (uint32_t r = global(el, typeValue ? kLax : mode, decl))
            return r;
    if (decl && decl->refDecl)
        decl = decl->refDecl;
    if (decl && (decl->flags & LSX_ELEM_CONSTRAINED) && !constraintsNoted_) {
        constraintsNoted_ = true;
        LsxWarnAt(sctx_, el, LSXERR_IDENTITY_UNCHECKED);
    }
    if (decl && (decl->flags & LSX_ELEM_ABSTRACT))
        return LsxErrorAtInstance(sctx_, el, LSXERR_ABSTRACT_ELEMENT, DataText{decl->name});
    lsxtype *type = decl ? (decl->type ? decl->type : sctx_->urType) : nullptr;
    if (typeValue)
        if (uint32_t r = xsiType(el, typeValue, decl, type))
            return r;
    uint32_t first = 0;
    if (!decl && !typeValue) {
        if (stop(attributes(el, nullptr, kLax), first))
            return first;
        uint32_t r = anyContent(el);
        return first ? first : r;
    }
    if (type && (type->flags & LSX_TYPE_ABSTRACT))
        return LsxErrorAtInstance(sctx_, el, LSXERR_ABSTRACT_TYPE, DataText{type->name});
    bool nil = false;
    if (nilValue) {
        std::string v = LsxTextUtf8(sctx_, nilValue);
        LsxNormalizeSpace(LSX_WS_COLLAPSE, v);
        if (v != "true" && v != "false" && v != "1" && v != "0")
            return LsxErrorAtInstance(sctx_, el, LSXERR_NOT_BOOLEAN, DataText{nilValue});
        if (decl && !(decl->flags & LSX_ELEM_NILLABLE))
            return LsxErrorAtInstance(sctx_, el, LSXERR_NIL_NOT_ALLOWED);
        nil = v == "true" || v == "1";
    }
    // The attributes and the content are checked apart: when every error is reported, an error
    // among the attributes does not keep the content from its own check.
    if (stop(attributes(el, type, kStrict), first))
        return first;
    if (nil) {
        // A nil element has no content and takes no default; a fixed value cannot hold.
        bool content = false;
        for (xmlnode *c = LpxGetFirstChild(el); c && !content; c = LpxGetNextSibling(c)) {
            uint32_t k = LpxGetNodeType(c);
            content = k == LPX_ELEMENT_NODE || k == LPX_TEXT_NODE || k == LPX_CDATA_NODE;
        }
        if (content || (decl && decl->fixedValue))
            stop(LsxErrorAtInstance(sctx_, el, LSXERR_NIL_NOT_EMPTY), first);
        return first;
    }
    uint32_t r = content(el, decl, type);
    return first ? first : r;
} catch (LsxTooDeep &deep) {
    LsxMetAt(deep, el, true);
    throw;
}

uint32_t Validator::endChecks() {
    uint32_t first = 0;
    for (const lsxref &r : sctx_->deferred) {
        uint32_t e = 0;
        if (r.kind == LSX_ID_IDREF && !sctx_->instanceIds.contains(r.value))
            e = LsxErrorAtInstance(sctx_, r.node, LSXERR_IDREF, r.value.c_str());
        if (r.kind == LSX_ID_NOTATION) {
            size_t colon = r.value.find(':');
            const lpxtext *local =
                LsxTextFromUtf8(sctx_, colon == std::string::npos ? r.value : r.value.substr(colon + 1));
            if (!local || !sctx_->notations.count(std::string(LsxTextBytes(sctx_, local))))
                e = LsxErrorAtInstance(sctx_, r.node, LSXERR_NOT_NOTATION, r.value.c_str());
        }
        if (stop(e, first))
            return first;
    }
    return first;
}

// The folder of the instance's own file, for relative hints; empty when it is not known.
std::string instanceFolder(const lsxctx *sctx, const xmlnode *el) {
    if (!el->loc || !el->loc->name)
        return {};
    std::string name = LsxTextUtf8(sctx, el->loc->name);
    if (name.rfind("file://", 0) == 0)
        name = name.substr(7);
    if (name.find("://") != std::string::npos)
        return name.substr(0, name.rfind('/') + 1);
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(name, ec);
    return ec ? std::string() : p.parent_path().string() + "/";
}

// Loads the schemas the hints of the validated element name, for namespaces without one yet.
uint32_t hints(lsxctx *sctx, xmlnode *el) {
    std::string xsi(LsxTextBytes(sctx, sctx->keywords[LSX_KW_XSI_NS]));
    struct Hint {
        std::string ns, location; // namespace bytes, location UTF-8
        const xmlnode *at;        // the attribute that names it
    };
    std::vector<Hint> pairs;
    lpxlist *list = LpxGetAttributes(el);
    for (uint32_t i = 0, c = list ? LpxNumAttributes(list) : 0; i < c; ++i) {
        xmlnode *a = LpxGetChildNode(list, i);
        if (LsxTextBytes(sctx, LpxGetNodeNamespace(a)) != xsi)
            continue;
        std::string l = LsxTextUtf8(sctx, LpxGetNodeLocal(a));
        std::string v = LsxTextUtf8(sctx, LpxGetAttrValue(a));
        LsxNormalizeSpace(LSX_WS_COLLAPSE, v);
        if (l == "noNamespaceSchemaLocation") {
            if (!v.empty())
                pairs.push_back({"", v, a});
        } else if (l == "schemaLocation") {
            std::vector<std::string> tokens;
            for (size_t pos = 0; pos < v.size();) {
                size_t e = v.find(' ', pos);
                tokens.push_back(v.substr(pos, e == std::string::npos ? e : e - pos));
                pos = e == std::string::npos ? v.size() : e + 1;
            }
            if (tokens.size() % 2)
                return LsxErrorAtInstance(sctx, a, LSXERR_NOT_URI, v.c_str());
            for (size_t k = 0; k < tokens.size(); k += 2) {
                const lpxtext *ns = LsxTextFromUtf8(sctx, tokens[k]);
                pairs.push_back({ns ? std::string(LsxTextBytes(sctx, ns)) : std::string(), tokens[k + 1], a});
            }
        }
    }
    std::string folder = pairs.empty() ? std::string() : instanceFolder(sctx, el);
    for (const auto &[ns, location, at] : pairs) {
        if (LsxSchemaOf(sctx, ns))
            continue;
        std::string where = location;
        bool absolute = !where.empty() && (where[0] == '/' || where.find("://") != std::string::npos ||
                                           where.rfind("file:", 0) == 0);
        if (!absolute && !folder.empty())
            where = folder + where;
        if (uint32_t r = LsxLoadTop(sctx, where, nullptr, nullptr, at)) {
            sctx->schemaFailure = r;
            return r;
        }
    }
    return 0;
}

} // namespace

uint32_t LsxValidateRun(lsxctx *sctx, xmlnode *node, const std::string *location) {
    xmlctx *doc = node->ctx;
    sctx->schemaFailure = 0;
    if (location)
        if (uint32_t r = LsxLoadTop(sctx, *location, nullptr, nullptr))
            return sctx->schemaFailure = r;
    xmlnode *el = LpxGetNodeType(node) == LPX_DOCUMENT_NODE ? LpxGetDocumentElement(doc) : node;
    if (!el)
        return LsxErrorAtInstance(sctx, node, LSXERR_NULL_ARG);
    sctx->instanceIds.clear();
    sctx->deferred.clear();
    sctx->instance = doc;
    LsxSnapshot before = LsxTakeSnapshot(sctx);
    uint32_t code = LsxBounded(sctx, [&]() -> uint32_t {
        uint32_t r = hints(sctx, el);
        // What loading left out bears on every verdict of the run.
        for (const xsd *s : sctx->schemas)
            for (const std::string &redefine : s->ignoredRedefines)
                LsxWarnAt(sctx, nullptr, LSXERR_REDEFINE_IGNORED, redefine.c_str());
        if (r)
            return r;
        Validator v(sctx);
        r = v.element(nullptr, el, kStrict);
        // References are checked once the tree is done; after an error only when every error is
        // to be reported.
        if (!r || sctx->reportAll) {
            uint32_t end = v.endChecks();
            r = r ? r : end;
        }
        return r;
    });
    sctx->instance = nullptr;
    // Schemas the instance named serve only this run unless the caller keeps them.
    if (!sctx->keepHints && sctx->loaded.size() != before.loaded)
        LsxRollBack(sctx, before);
    return code;
}
