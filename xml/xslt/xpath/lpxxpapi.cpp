// The XPath C API, its plain C names and the C++ classes XPath and XPObject: every entry point
// catches the engine's errors and hands back the number or reports it, never unwinding into the
// caller.
#include "xml/parser/base/lpxctx.h"
#include "xml/xslt/xpath/lpxxpint.h"

#include "quillxml/lpxcpp.h"
#include "quillxml/lpxerr.h"

#include <cstdlib>
#include <cstring>
#include <new>

using namespace quillxml::xpath;

namespace quillxml::xpath {

// Copies an engine value into a calloc'd object owned by the context. It joins c.objects before
// its contents are made, so when a later allocation throws, LpxFreeXPathCtx still releases it, and
// the zeroed value makes that a free of null.
xpobj *publicObject(lpxxpctx &c, const Value &v) {
    auto *o = static_cast<xpobj *>(std::calloc(1, sizeof(xpobj)));
    if (!o)
        throw std::bad_alloc();
    c.objects.insert(o);
    // The cast relies on Kind and xpobjtyp giving the same number to the same kind.
    o->kind = static_cast<xpobjtyp>(v.kind);
    switch (v.kind) {
    case Kind::Boolean:
        o->value.boolean = v.b ? 1 : 0;
        break;
    case Kind::Number:
        o->value.number = v.n;
        break;
    case Kind::String: {
        std::string d = toDataZ(c, v.s);
        o->value.string = static_cast<lpxtext *>(std::malloc(d.size() + 1));
        if (!o->value.string)
            throw std::bad_alloc();
        std::memcpy(o->value.string, d.c_str(), d.size() + 1);
        break;
    }
    case Kind::NodeSet: {
        // The header and its elements in one block, linked as a list.
        size_t n = v.nodes().size();
        // One allocation lets releaseContents free the whole list through the header, so no
        // element may be freed by itself. An empty set still gets a header, with count 0 and null
        // ends.
        void *block = std::calloc(1, sizeof(xpnset) + n * sizeof(lpxndsetelem));
        if (!block)
            throw std::bad_alloc();
        auto *set = static_cast<xpnset *>(block);
        auto *elems = reinterpret_cast<lpxndsetelem *>(set + 1);
        o->value.nodes = set;
        for (size_t i = 0; i < n; ++i) {
            elems[i].node = v.nodes()[i];
            // With n = 2, element 0 has no prev and points on to element 1, which points back to
            // element 0 and has no next.
            elems[i].prev = i ? &elems[i - 1] : nullptr;
            elems[i].next = i + 1 < n ? &elems[i + 1] : nullptr;
        }
        set->first = n ? elems : nullptr;
        set->last = n ? &elems[n - 1] : nullptr;
        set->count = static_cast<uint32_t>(n);
        break;
    }
    case Kind::Fragment: {
        auto *f = static_cast<lpxfragval *>(std::calloc(1, sizeof(lpxfragval)));
        if (!f)
            throw std::bad_alloc();
        f->fragment = v.frag ? v.frag->root : nullptr;
        // The count is of the objects sharing this holder, not of users of the tree; lpxxpcopyxobj
        // raises it and releaseContents lowers it.
        f->refs = 1;
        o->value.fragment = f;
        break;
    }
    }
    return o;
}

// The way back from publicObject, used to copy objects. An unknown kind falls out of the switch to
// raise, which must not return, as no value follows it.
Value privateValue(lpxxpctx &c, const xpobj *obj) {
    switch (obj->kind) {
    case XPOBJ_TYPE_BOOL:
        return Value::boolean(obj->value.boolean != 0);
    case XPOBJ_TYPE_NUM:
        return Value::number(obj->value.number);
    case XPOBJ_TYPE_STR:
        return Value::string(fromData(c, obj->value.string));
    case XPOBJ_TYPE_NDSET: {
        NodeVec v;
        // The list is read by its links alone, so count is not consulted, and a null header gives
        // an empty set. Sorting afterwards restores document order and drops repeats, whatever the
        // order of the links.
        for (lpxndsetelem *e = obj->value.nodes ? obj->value.nodes->first : nullptr; e; e = e->next)
            v.push_back(e->node);
        sortUnique(c, v);
        return Value::nodeSet(std::move(v));
    }
    case XPOBJ_TYPE_RTFRAG: {
        Value r;
        r.kind = Kind::Fragment;
        r.frag = std::make_shared<Fragment>();
        r.frag->root = obj->value.fragment ? obj->value.fragment->fragment : nullptr;
        return r;
    }
    }
    raise(ErrKind, "an object of kind " + std::to_string(obj->kind));
}

namespace {

// Frees what the kind owns and then the object itself, so o is gone on return. Callers must have
// taken it out of the context's objects or be discarding the whole context.
void releaseContents(xpobj *o) {
    switch (o->kind) {
    case XPOBJ_TYPE_STR:
        std::free(o->value.string);
        break;
    case XPOBJ_TYPE_NDSET:
        std::free(o->value.nodes);
        break;
    case XPOBJ_TYPE_RTFRAG:
        // The fragment's tree belongs to the document that made it; only the share goes.
        if (lpxfragval *f = o->value.fragment; f && --f->refs == 0)
            std::free(f);
        break;
    default:
        break;
    }
    std::free(o);
}

// Runs work for an entry point: the engine's errors, a memory failure and a raise of the parser
// context's exception frames end it with their number, which goes to the slot or to the handler.
template <class Work> bool guarded(lpxxpctx *c, uint32_t *err, Work &&work) {
    if (err)
        *err = 0;
    int number = 0;
    std::string detail;
    // The C++ exceptions are caught inside the guarded call and leave their number behind. When a
    // raise of the parser context cuts the work short, neither catch has run, so the number is
    // taken from errcode below, with LPXERR_INTERNAL standing in for 0 so that the failure cannot
    // pass for success.
    bool completed = quillcore::lehGuard(c->ctx->leh_ctx, [&] {
        try {
            work();
        } catch (const XPathError &e) {
            number = e.number;
            detail = e.detail;
        } catch (const std::bad_alloc &) {
            number = LPXERR_NO_MEMORY;
        }
    });
    if (!completed)
        number = c->ctx->errcode ? c->ctx->errcode : LPXERR_INTERNAL;
    if (!number)
        return true;
    // With a slot only the number survives and the handler stays silent; the detail text reaches
    // the caller only through the handler.
    if (err)
        *err = static_cast<uint32_t>(number);
    else
        LpxErrMsg(c->ctx, number, detail.c_str());
    return false;
}

// Type words of extension signatures.
int typeCode(const std::string &word) {
    if (word == "boolean")
        return 0;
    if (word == "number")
        return 1;
    if (word == "string")
        return 2;
    if (word == "nodeset")
        return 3;
    return -1;
}

// Zero is left out because the scanning loop tests for the end of the string itself. Bytes above
// 127 count as parts of a word.
bool separator(char ch) {
    auto u = static_cast<unsigned char>(ch);
    return (u >= 1 && u <= 32) || ch == '(' || ch == ')' || ch == ',';
}

} // namespace

// Each signature reads as result type, name, argument types. For example "number f(string,
// nodeset?)" splits into number, f, string and nodeset?, giving result 1, args 2 and 3, and
// required 1. A later signature of the same name replaces the earlier one.
uint32_t addExtNamespace(std::vector<ExtNamespace> &ext, const std::string &uri, lpxxpextfn callback,
                         uint32_t argc, const char **signatures) {
    if (!callback || (argc && !signatures))
        return ErrExtension;
    if (ext.size() >= MaxExtNamespaces)
        return ErrExtension;
    ExtNamespace &ns = ext.emplace_back();
    ns.uri = uri;
    ns.callback = callback;
    for (uint32_t i = 0; i < argc; ++i) {
        std::vector<std::string> words;
        std::string word;
        for (const char *p = signatures[i] ? signatures[i] : "";; ++p) {
            // The end of the string takes the same branch as a separator, so the last word is
            // stored before the loop breaks. A null signature reads as an empty one and fails the
            // word count below.
            if (!*p || separator(*p)) {
                if (!word.empty())
                    words.push_back(std::move(word));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // word is gathered.
                word.clear();
                if (!*p)
                    break;
            } else {
                word += *p;
            }
        }
        if (words.size() < 2)
            return ErrExtension;
        ExtFunction fn;
        int result = typeCode(words[0]);
        if (result < 0)
            return ErrExtension;
        fn.result = static_cast<uint8_t>(result);
        for (size_t k = 2; k < words.size(); ++k) {
            std::string w = words[k];
            bool optional = !w.empty() && w.back() == '?';
            if (optional)
                w.pop_back();
            int t = typeCode(w);
            if (t < 0)
                return ErrExtension;
            fn.args.push_back(static_cast<uint8_t>(t));
            if (!optional)
                ++fn.required;
        }
        ns.functions[words[1]] = std::move(fn);
    }
    return 0;
}

} // namespace quillxml::xpath

extern "C" {

// Returns null for a missing ctx or ctxnode, or when the setup fails, which is reported to the
// handler as there is no slot. The parser context is kept by pointer and must outlive the result.
lpxxpctx *LpxMakeXPathCtx(xmlctx *ctx, xmlnode *nsnode, xmlnode *ctxnode, const lpxtext *baseuri,
                          uint32_t count, xmlnode **nodes) {
    if (!ctx || !ctxnode)
        return nullptr;
    lpxxpctx *c = new (std::nothrow) lpxxpctx;
    if (!c)
        return nullptr;
    c->ctx = ctx;
    // The mode has to be set before the guarded work, where fromData converts the base URI by way
    // of this context.
    c->mode = LpxIsUnicode(ctx) ? Mode::Utf16 : LpxIsSingleChar(ctx) ? Mode::Bytes : Mode::Utf8;
    VltDomInitDomDoc(&c->ownDom, LpxGetImplementation(ctx));
    c->dom = &c->ownDom;
    c->contextNode = ctxnode;
    c->nsNode = nsnode;
    c->current = ctxnode;
    bool ok = guarded(c, nullptr, [&] {
        if (baseuri)
            c->baseUri = fromData(*c, baseuri);
        // Document order is read from the numbers the document's nodes carry.
        LpxSetDocOrder(ctx, 1);
        // A lone node equal to ctxnode leaves contextSet empty, and evaluation then uses position
        // 1 of 1. Otherwise the list is sorted and stripped of repeats, so positions follow
        // document order and not the caller's: nodes given as b, a, a make a list of 2 with a
        // first, if a precedes b.
        if (nodes && (count > 1 || (count == 1 && nodes[0] != ctxnode))) {
            c->contextSet.assign(nodes, nodes + count);
            sortUnique(*c, c->contextSet);
        }
    });
    if (!ok) {
        delete c;
        return nullptr;
    }
    return c;
}

// Everything parsed or evaluated on this context dies with it, including objects and trees the
// caller still points to.
void LpxFreeXPathCtx(lpxxpctx *xpctx) {
    if (!xpctx)
        return;
    for (xpobj *o : xpctx->objects)
        releaseContents(o);
    for (xpexpr *t : xpctx->trees)
        delete t;
    delete xpctx;
}

// The tree belongs to the context and can be evaluated many times, until lpxparsefreeexpr or the
// end of the context.
xpexpr *LpxParseXPathExpr(lpxxpctx *xpctx, const lpxtext *expr, uint32_t *err) {
    if (!xpctx || !expr) {
        if (err)
            *err = LPXERR_NULL_ARG;
        return nullptr;
    }
    xpexpr *tree = nullptr;
    guarded(xpctx, err, [&] {
        tree = parse(*xpctx, fromData(*xpctx, expr));
        xpctx->trees.insert(tree);
    });
    return tree;
}

xpobj *LpxEvalXPathExpr(lpxxpctx *xpctx, xpexpr *expr, uint32_t *err) {
    // The lookup compares the address without reading the tree, so one that belongs to another
    // context is refused as well.
    if (!xpctx || !expr || !xpctx->contextNode || !xpctx->trees.count(expr)) {
        if (err)
            *err = LPXERR_NULL_ARG;
        return nullptr;
    }
    xpobj *result = nullptr;
    guarded(xpctx, err, [&] {
        // Without a list the focus is position 1 of 1. With the list a1, a2 and context node a2 it
        // becomes 2 of 2.
        Focus f{xpctx->contextNode, 1, 1};
        if (!xpctx->contextSet.empty()) {
            const NodeVec &set = xpctx->contextSet;
            f.size = set.size();
            f.pos = 0; // not in the list: position() fails
            for (size_t i = 0; i < set.size(); ++i)
                if (set[i] == xpctx->contextNode)
                    f.pos = i + 1;
        }
        Value v = evaluate(*xpctx, expr->root, f);
        result = publicObject(*xpctx, v);
    });
    return result;
}

uint32_t LpxXPathSetNSFunction(lpxxpctx *xpctx, const lpxtext *uri, lpxxpextfn callback, uint32_t argc,
                               const char **signatures) {
    if (!xpctx || !uri)
        return ErrExtension;
    return addExtNamespace(xpctx->ext, reinterpret_cast<const char *>(uri), callback, argc, signatures);
}

// Erasing first tells whether the context owns the tree and keeps LpxFreeXPathCtx from deleting it
// again; a foreign or already erased pointer is ignored.
void lpxparsefreeexpr(lpxxpctx *xpctx, xpexpr *expr) {
    if (xpctx && expr && xpctx->trees.erase(expr))
        delete expr;
}

// Works as lpxparsefreeexpr does, by ownership: only an object still registered here is released.
void lpxxpfreexobj(lpxxpctx *xpctx, xpobj *obj) {
    if (xpctx && obj && xpctx->objects.erase(obj))
        releaseContents(obj);
}

// A fragment copy shares the holder, while other kinds pass through privateValue and publicObject
// and get their own string or node list. The copy belongs to xpctx and outlives the freeing of the
// original.
xpobj *lpxxpcopyxobj(lpxxpctx *xpctx, const xpobj *obj) {
    if (!xpctx || !obj)
        return nullptr;
    xpobj *copy = nullptr;
    guarded(xpctx, nullptr, [&] {
        if (obj->kind == XPOBJ_TYPE_RTFRAG) {
            copy = static_cast<xpobj *>(std::calloc(1, sizeof(xpobj)));
            if (!copy)
                throw std::bad_alloc();
            *copy = *obj;
            // After one copy refs is 2; freeing either object brings it to 1, and freeing the
            // other brings it to 0 and frees the holder.
            if (copy->value.fragment)
                ++copy->value.fragment->refs;
            xpctx->objects.insert(copy);
            return;
        }
        copy = publicObject(*xpctx, privateValue(*xpctx, obj));
    });
    return copy;
}

// ---- The plain C names ----

lpxxpctx *xpmakexpathctx(xmlctx *ctx, xmlnode *nsnode, xmlnode *ctxnode, const lpxtext *baseuri,
                         uint32_t count, xmlnode **nodes) {
    return LpxMakeXPathCtx(ctx, nsnode, ctxnode, baseuri, count, nodes);
}
void xpfreexpathctx(lpxxpctx *xpctx) {
    LpxFreeXPathCtx(xpctx);
}
xpexpr *xpparsexpathexpr(lpxxpctx *xpctx, const lpxtext *expr, uint32_t *err) {
    return LpxParseXPathExpr(xpctx, expr, err);
}
xpobj *xpevalxpathexpr(lpxxpctx *xpctx, xpexpr *expr, uint32_t *err) {
    return LpxEvalXPathExpr(xpctx, expr, err);
}
// This and the value getters below read obj without a check, so obj must not be null and the
// caller asks for the kind before choosing a getter.
xpobjtyp xpgetxpobjtyp(const xpobj *obj) {
    return obj->kind;
}
int32_t xpgetbooleanval(const xpobj *obj) {
    return obj->value.boolean;
}
double xpgetnumval(const xpobj *obj) {
    return obj->value.number;
}
// The text stays the object's own and goes when the object is freed.
lpxtext *xpgetstrval(const xpobj *obj) {
    return obj->value.string;
}
xpnset *xpgetnsetval(const xpobj *obj) {
    return obj->value.nodes;
}
lpxndsetelem *xpgetfirstnsetelem(const xpnset *set) {
    return set ? set->first : nullptr;
}
// Gives null after the last element, which ends a walk; elem itself must not be null.
lpxndsetelem *xpgetnextnsetelem(const lpxndsetelem *elem) {
    return elem->next;
}
xmlnode *xpgetnsetelemnode(const lpxndsetelem *elem) {
    return elem->node;
}
xmlnode *xpgetrtfragval(const xpobj *obj) {
    return obj->value.fragment ? obj->value.fragment->fragment : nullptr;
}

} // extern "C"

// ---- The C++ classes ----

xpobjtyp XPObject::getxpobjtyp() const {
    // An empty wrapper answers as a boolean, and getbooleanval then gives 0, so it reads like a
    // false result.
    return obj_ ? obj_->kind : XPOBJ_TYPE_BOOL;
}
int32_t XPObject::getbooleanval() const {
    return obj_ && obj_->kind == XPOBJ_TYPE_BOOL ? obj_->value.boolean : 0;
}
// A wrong kind gives 0.0, which is also a valid number, so only getxpobjtyp tells the two apart.
double XPObject::getnumval() const {
    return obj_ && obj_->kind == XPOBJ_TYPE_NUM ? obj_->value.number : 0.0;
}
lpxtext *XPObject::getstrval() const {
    return obj_ && obj_->kind == XPOBJ_TYPE_STR ? obj_->value.string : nullptr;
}
xpnset *XPObject::getnsetval() const {
    return obj_ && obj_->kind == XPOBJ_TYPE_NDSET ? obj_->value.nodes : nullptr;
}

// A constructor returns no status: on failure ctx_ is null, which callers see through context(),
// and later parse and evaluate calls then answer LPXERR_NULL_ARG.
XPath::XPath(XMLParser *parser, Node *nsnode, Node *ctxnode, const lpxtext *baseuri, uint32_t count,
             Node **nodes)
    : ctx_(LpxMakeXPathCtx(parser ? parser->context() : nullptr, reinterpret_cast<xmlnode *>(nsnode),
                           reinterpret_cast<xmlnode *>(ctxnode), baseuri, count,
                           reinterpret_cast<xmlnode **>(nodes))) {}

// Frees the objects behind any XPObject made here too, so those wrappers must not be read
// afterwards.
XPath::~XPath() {
    LpxFreeXPathCtx(ctx_);
}

xpexpr *XPath::parsexpathexpr(const lpxtext *expr, uint32_t *err) {
    return LpxParseXPathExpr(ctx_, expr, err);
}

XPObject *XPath::evalxpathexpr(xpexpr *expr, uint32_t *err) {
    xpobj *o = LpxEvalXPathExpr(ctx_, expr, err);
    // The caller deletes the wrapper, while the xpobj inside stays registered with the context. If
    // the wrapper cannot be allocated, the result is null although err holds 0.
    return o ? new (std::nothrow) XPObject(o) : nullptr;
}
