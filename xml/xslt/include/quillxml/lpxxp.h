/* The XPath 1.0 interface of the XML library: a context record made over a parsed document, the
 * parse of an expression, its evaluation into an object, and the object's readers; the same in
 * plain C names and as the C++ classes XPath and XPObject. Texts are in the context's data
 * encoding (UTF-16 units in a wide context). */
#pragma once

#include "quillxml/lpxdef.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lpxxpctx lpxxpctx;
typedef struct xpexpr xpexpr;

/* The kinds of an XPath object. */
typedef enum xpobjtyp {
    XPOBJ_TYPE_BOOL = 0,
    XPOBJ_TYPE_NUM = 1,
    XPOBJ_TYPE_STR = 2,
    XPOBJ_TYPE_NDSET = 3,
    XPOBJ_TYPE_RTFRAG = 4
} xpobjtyp;

/* A node set: its elements in document order, each node once. */
typedef struct lpxndsetelem {
    xmlnode *node;
    struct lpxndsetelem *prev;
    struct lpxndsetelem *next;
} lpxndsetelem;

typedef struct xpnset {
    lpxndsetelem *first;
    lpxndsetelem *last;
    uint32_t count;
} xpnset;

/* A result-tree fragment: its document-fragment node, shared by reference count. */
typedef struct lpxfragval {
    xmlnode *fragment;
    uint32_t refs;
} lpxfragval;

typedef struct xpobj {
    xpobjtyp kind;
    union {
        int32_t boolean;
        double number;
        lpxtext *string;
        xpnset *nodes;
        lpxfragval *fragment;
    } value;
} xpobj;

/* An extension function: its namespace and local name with their lengths in bytes, the argument
 * count and the arguments converted to their declared types (a pointer to an int32_t truth value,
 * a pointer to a double, a text, or the node-set object). The answer points to a value of the
 * declared result type (an int32_t, a double, an xpobj of a node set, or a text); null is an error. */
typedef void *(*lpxxpextfn)(const lpxtext *ns, uint32_t ns_len, const lpxtext *name, uint32_t name_len,
                            uint32_t argc, void **argv);

/* A context over ctx's document: prefixes resolve at nsnode, evaluation starts at ctxnode (with the
 * count nodes as the context list when they are more than that node alone). Numbers the document's
 * nodes in document order. Null when ctx or ctxnode is null or the record cannot be made. */
LPX_EXPORT lpxxpctx *LpxMakeXPathCtx(xmlctx *ctx, xmlnode *nsnode, xmlnode *ctxnode, const lpxtext *baseuri,
                                     uint32_t count, xmlnode **nodes);
/* Ends the context with every tree and object it handed out. */
LPX_EXPORT void LpxFreeXPathCtx(lpxxpctx *xpctx);
/* The parsed expression, or null with the error number in *err (when err is given; else the error
 * goes to the context's message handler). */
LPX_EXPORT xpexpr *LpxParseXPathExpr(lpxxpctx *xpctx, const lpxtext *expr, uint32_t *err);
/* The value of a parsed expression at the context's node, or null as above. */
LPX_EXPORT xpobj *LpxEvalXPathExpr(lpxxpctx *xpctx, xpexpr *expr, uint32_t *err);
/* Registers up to five extension-function namespaces, each with signatures such as
 * "number max(number, number?)": 0, or 314 for a sixth namespace or an unknown type word. */
LPX_EXPORT uint32_t LpxXPathSetNSFunction(lpxxpctx *xpctx, const lpxtext *uri, lpxxpextfn callback,
                                          uint32_t argc, const char **signatures);
/* Frees a tree or an object before the context ends; null is accepted. */
LPX_EXPORT void lpxparsefreeexpr(lpxxpctx *xpctx, xpexpr *expr);
LPX_EXPORT void lpxxpfreexobj(lpxxpctx *xpctx, xpobj *obj);
/* A copy of an object owned by the context: texts and node sets deep, a fragment shared. */
LPX_EXPORT xpobj *lpxxpcopyxobj(lpxxpctx *xpctx, const xpobj *obj);

/* ---- The plain C names ---- */
LPX_EXPORT lpxxpctx *xpmakexpathctx(xmlctx *ctx, xmlnode *nsnode, xmlnode *ctxnode, const lpxtext *baseuri,
                                    uint32_t count, xmlnode **nodes);
LPX_EXPORT void xpfreexpathctx(lpxxpctx *xpctx);
LPX_EXPORT xpexpr *xpparsexpathexpr(lpxxpctx *xpctx, const lpxtext *expr, uint32_t *err);
LPX_EXPORT xpobj *xpevalxpathexpr(lpxxpctx *xpctx, xpexpr *expr, uint32_t *err);
LPX_EXPORT xpobjtyp xpgetxpobjtyp(const xpobj *obj);
LPX_EXPORT int32_t xpgetbooleanval(const xpobj *obj);
LPX_EXPORT double xpgetnumval(const xpobj *obj);
LPX_EXPORT lpxtext *xpgetstrval(const xpobj *obj);
LPX_EXPORT xpnset *xpgetnsetval(const xpobj *obj);
LPX_EXPORT lpxndsetelem *xpgetfirstnsetelem(const xpnset *set);
LPX_EXPORT lpxndsetelem *xpgetnextnsetelem(const lpxndsetelem *elem);
LPX_EXPORT xmlnode *xpgetnsetelemnode(const lpxndsetelem *elem);
LPX_EXPORT xmlnode *xpgetrtfragval(const xpobj *obj);

#ifdef __cplusplus
} /* extern "C" */

class XMLParser;
class Node;

/* A non-owning view of an XPath object. */
class LPX_EXPORT XPObject {
public:
    explicit XPObject(xpobj *obj) : obj_(obj) {}
    xpobjtyp getxpobjtyp() const;
    int32_t getbooleanval() const;
    double getnumval() const;
    lpxtext *getstrval() const;
    xpnset *getnsetval() const;

private:
    xpobj *obj_;
};

/* An XPath context over a parser's document, ended with the object. */
class LPX_EXPORT XPath {
public:
    XPath(XMLParser *parser, Node *nsnode, Node *ctxnode, const lpxtext *baseuri, uint32_t count,
          Node **nodes);
    ~XPath();
    XPath(const XPath &) = delete;
    XPath &operator=(const XPath &) = delete;
    xpexpr *parsexpathexpr(const lpxtext *expr, uint32_t *err);
    /* A new XPObject the caller deletes, or null. */
    XPObject *evalxpathexpr(xpexpr *expr, uint32_t *err);
    lpxxpctx *context() const { return ctx_; }

private:
    lpxxpctx *ctx_;
};
#endif
