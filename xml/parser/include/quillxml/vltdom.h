/* The function-table DOM: one association record per parser context and a constant dispatch
 * descriptor of three slot tables, through which code that walks or builds documents (the XPath and
 * XSLT processor, the schema processor) reaches any document without naming the Lpx functions.
 * Every slot takes the association record first; only the parse slots and VltDomSetBaseURI read it.
 * A null node, list or iterator makes a slot return null or 0. */
#pragma once

#include "quillxml/lpx.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A slot: a function pointer of the slot's own type, or null. */
typedef void (*vltdomslot)(void);

#define VLTDOM_SLOTS_A 104
#define VLTDOM_SLOTS_B 22
#define VLTDOM_SLOTS_C 12

typedef struct vltdomdesc {
    const vltdomslot *a;
    const vltdomslot *b;
    const vltdomslot *c;
} vltdomdesc;

/* The association of a context's document with the descriptor. */
struct vltdomdoc {
    xmlnode *document; /* null until a parse slot succeeds or the caller sets it */
    const vltdomdesc *descriptor;
    xmlctx *context;
};

/* A pre-order walk of a subtree (attributes are not visited). */
typedef int (*vltdomfilter)(xmlnode *node);
typedef struct lpxiter {
    xmlnode *root;
    xmlnode *current; /* null before the first step and after either end */
    uint32_t shown;   /* bit 1 << type; all ones shows every type */
    vltdomfilter filter;
    uint8_t attached;
    uint8_t flag; /* given at creation and kept */
} lpxiter;

#define VLTDOM_SHOW_ALL 0xFFFFFFFFu

LPX_EXPORT extern const vltdomdesc VltDomDescriptor;

/* Positions of the slots in table A, B and C. */
enum {
    VLTDOM_A_CREATE_IMPL = 0,
    VLTDOM_A_DESTROY_IMPL = 1,
    VLTDOM_A_PARSE_URI = 2,
    VLTDOM_A_PARSE_FILE = 3,
    VLTDOM_A_PARSE_BUFFER = 4,
    VLTDOM_A_PARSE_STREAM = 5,
    VLTDOM_A_PARSE_DTD_URI = 6,
    VLTDOM_A_PRINT_STREAM = 7,
    VLTDOM_A_PRINT_BUFFER = 8,
    VLTDOM_A_PRINT_SIZE = 9,
    VLTDOM_A_SET_BASE_URI = 10,
    VLTDOM_A_GET_NODE_NAME = 27,
    VLTDOM_A_GET_NODE_TYPE = 28,
    VLTDOM_A_APPEND_CHILD = 38,
    VLTDOM_A_FREE_NODE_STRINGS = 59,
    VLTDOM_A_APPEND_DATA = 71,
    VLTDOM_A_GET_ENTITY_TYPE = 100,
    VLTDOM_B_IMPORT_NODE = 2,
    VLTDOM_B_GET_FIRST_NS_PAIR = 20,
    VLTDOM_B_GET_NEXT_NS_PAIR = 21,
    VLTDOM_C_ITER_DETACH = 0,
    VLTDOM_C_ITER_NEXT = 1,
    VLTDOM_C_ITER_PREV = 2,
    VLTDOM_C_ITER_CREATE = 10
};

/* Fills an association: no document, the library's descriptor, the context held by impl. */
LPX_EXPORT vltdomdoc *VltDomInitDomDoc(vltdomdoc *doc, void *impl);

/* ---- Table A ---- */
LPX_EXPORT void *VltDomCreateImpl(vltdomdoc *h, xmlctx *ctx);
LPX_EXPORT void VltDomDestroyImpl(vltdomdoc *h, void *impl);
LPX_EXPORT uint32_t VltDomParseURI(vltdomdoc *h, const lpxtext *uri, const char *encoding, uint32_t flags);
LPX_EXPORT uint32_t VltDomParseBuffer(vltdomdoc *h, const uint8_t *buffer, size_t length,
                                      const char *encoding, uint32_t flags);
LPX_EXPORT uint32_t VltDomParseDTDURI(vltdomdoc *h, const lpxtext *uri, const lpxtext *name,
                                      const char *encoding, uint32_t flags);
/* 0, 1 for a null handle, 14 when the context has parsed since it was made or cleaned, 261 for a
 * URL that does not parse. */
LPX_EXPORT int VltDomSetBaseURI(vltdomdoc *h, const lpxtext *uri);
LPX_EXPORT int VltDomHasFeature(vltdomdoc *h, void *impl, const lpxtext *feature, const lpxtext *version);
LPX_EXPORT xmlnode *VltDomGetDTD(vltdomdoc *h, xmlnode *document);
/* 0, 1 for a null argument, 13 for no document (silently) or no document type, 14 as above. */
LPX_EXPORT int VltDomSetDTD(vltdomdoc *h, xmlnode *document, xmlnode *doctype);
LPX_EXPORT void *VltDomGetImpl(vltdomdoc *h, xmlnode *node);
LPX_EXPORT xmlnode *VltDomGetDocumentElem(vltdomdoc *h, xmlnode *node);
LPX_EXPORT xmlnode *VltDomCreateElem(vltdomdoc *h, xmlnode *document, const lpxtext *name);
LPX_EXPORT xmlnode *VltDomCreateFragment(vltdomdoc *h, xmlnode *document);
LPX_EXPORT xmlnode *VltDomCreateTextNode(vltdomdoc *h, xmlnode *document, const lpxtext *text);
LPX_EXPORT xmlnode *VltDomCreateComment(vltdomdoc *h, xmlnode *document, const lpxtext *text);
LPX_EXPORT xmlnode *VltDomCreateCDATASection(vltdomdoc *h, xmlnode *document, const lpxtext *text);
LPX_EXPORT xmlnode *VltDomCreatePI(vltdomdoc *h, xmlnode *document, const lpxtext *target,
                                   const lpxtext *data);
LPX_EXPORT xmlnode *VltDomCreateAttr(vltdomdoc *h, xmlnode *document, const lpxtext *name,
                                     const lpxtext *value);
LPX_EXPORT xmlnode *VltDomCreateEntityRef(vltdomdoc *h, xmlnode *document, const lpxtext *name);
LPX_EXPORT lpxlist *VltDomGetDocElemsByTag(vltdomdoc *h, xmlnode *node, const lpxtext *name);
LPX_EXPORT uint32_t VltDomSetDocOrder(vltdomdoc *h, xmlnode *node, uint32_t first);
LPX_EXPORT uint32_t VltDomGetLastError(vltdomdoc *h, xmlnode *node);
LPX_EXPORT const lpxtext *VltDomGetNodeName(vltdomdoc *h, xmlnode *node);
LPX_EXPORT xmlnode *VltDomSetNodeValue(vltdomdoc *h, xmlnode *node, const lpxtext *value);
LPX_EXPORT xmlnode *VltDomGetParentNode(vltdomdoc *h, xmlnode *node);
/* The parent whatever the type: an attribute's element, as the XPath parent axis needs. */
LPX_EXPORT xmlnode *VltDomGetXSLParentNode(vltdomdoc *h, xmlnode *node);
LPX_EXPORT int VltDomHasChildNodes(vltdomdoc *h, xmlnode *node);
LPX_EXPORT lpxlist *VltDomGetChildNodes(vltdomdoc *h, xmlnode *node);
LPX_EXPORT xmlnode *VltDomGetFirstChild(vltdomdoc *h, xmlnode *node);
LPX_EXPORT xmlnode *VltDomGetLastChild(vltdomdoc *h, xmlnode *node);
/* The child when the append was done, null when it was refused. */
LPX_EXPORT xmlnode *VltDomAppendChild(vltdomdoc *h, xmlnode *parent, xmlnode *child);
LPX_EXPORT xmlnode *VltDomInsertBefore(vltdomdoc *h, xmlnode *parent, xmlnode *new_child, xmlnode *ref);
LPX_EXPORT xmlnode *VltDomReplaceChild(vltdomdoc *h, xmlnode *old_child, xmlnode *new_child);
LPX_EXPORT xmlnode *VltDomRemoveChild(vltdomdoc *h, xmlnode *node);
LPX_EXPORT xmlnode *VltDomGetPrevSibling(vltdomdoc *h, xmlnode *node);
LPX_EXPORT xmlnode *VltDomGetNextSibling(vltdomdoc *h, xmlnode *node);
LPX_EXPORT lpxlist *VltDomGetAttrs(vltdomdoc *h, xmlnode *node);
LPX_EXPORT uint32_t VltDomNumAttrs(vltdomdoc *h, xmlnode *node);
/* Only for a node with a namespace URI and a prefix: the new qualified name, else null. */
LPX_EXPORT const lpxtext *VltDomSetNodePrefix(vltdomdoc *h, xmlnode *node, const lpxtext *prefix);
LPX_EXPORT xmlnode *VltDomGetOwnerDocument(vltdomdoc *h, xmlnode *node);
LPX_EXPORT xmlnode *VltDomCloneNode(vltdomdoc *h, xmlnode *node, int deep);
LPX_EXPORT void VltDomNormalize(vltdomdoc *h, xmlnode *element);
LPX_EXPORT int32_t VltDomGetSourceLine(vltdomdoc *h, xmlnode *node);
LPX_EXPORT xmlnode *VltDomGetSourceEntity(vltdomdoc *h, xmlnode *node);
LPX_EXPORT const lpxtext *VltDomGetSourceLocation(vltdomdoc *h, xmlnode *node);
LPX_EXPORT uint32_t VltDomGetDocOrder(vltdomdoc *h, xmlnode *node);
LPX_EXPORT const lpxtext *VltDomPrefixToURI(vltdomdoc *h, xmlnode *node, const lpxtext *prefix);
/* Releases a node made on its own (not one of a node block). */
LPX_EXPORT void VltDomFreeNode(vltdomdoc *h, xmlnode *node);
LPX_EXPORT xmlnode *VltDomGetNodeListItem(vltdomdoc *h, lpxlist *list, uint32_t index);
LPX_EXPORT uint32_t VltDomGetNodeListLength(vltdomdoc *h, lpxlist *list);
LPX_EXPORT xmlnode *VltDomGetNodeMapItem(vltdomdoc *h, lpxlist *map, uint32_t index);
LPX_EXPORT xmlnode *VltDomGetNamedItem(vltdomdoc *h, lpxlist *map, const lpxtext *name);
LPX_EXPORT xmlnode *VltDomSetNamedItem(vltdomdoc *h, lpxlist *map, xmlnode *node);
LPX_EXPORT xmlnode *VltDomRemoveNamedItem(vltdomdoc *h, lpxlist *map, const lpxtext *name);
LPX_EXPORT uint32_t VltDomGetNodeMapLength(vltdomdoc *h, lpxlist *map);
LPX_EXPORT const lpxtext *VltDomGetCharData(vltdomdoc *h, xmlnode *node);
LPX_EXPORT xmlnode *VltDomSetCharData(vltdomdoc *h, xmlnode *node, const lpxtext *data);
LPX_EXPORT uint32_t VltDomGetCharDataLength(vltdomdoc *h, xmlnode *node);
LPX_EXPORT lpxtext *VltDomSubstringData(vltdomdoc *h, xmlnode *node, uint32_t offset, uint32_t count);
/* The edits hand back the value they replaced when the library did not own it. */
LPX_EXPORT void VltDomAppendData(vltdomdoc *h, xmlnode *node, const lpxtext *data, const lpxtext **previous);
LPX_EXPORT void VltDomInsertData(vltdomdoc *h, xmlnode *node, uint32_t offset, const lpxtext *data,
                                 const lpxtext **previous);
LPX_EXPORT void VltDomDeleteData(vltdomdoc *h, xmlnode *node, uint32_t offset, uint32_t count,
                                 const lpxtext **previous);
LPX_EXPORT void VltDomReplaceData(vltdomdoc *h, xmlnode *node, uint32_t offset, uint32_t count,
                                  const lpxtext *data, const lpxtext **previous);
LPX_EXPORT const lpxtext *VltDomGetAttrName(vltdomdoc *h, xmlnode *attr);
LPX_EXPORT int VltDomGetAttrSpecified(vltdomdoc *h, xmlnode *attr);
LPX_EXPORT xmlnode *VltDomSetAttrValue(vltdomdoc *h, xmlnode *attr, const lpxtext *value);
LPX_EXPORT xmlnode *VltDomGetOwnerElem(vltdomdoc *h, xmlnode *attr);
LPX_EXPORT const lpxtext *VltDomGetTag(vltdomdoc *h, xmlnode *element);
LPX_EXPORT const lpxtext *VltDomGetAttr(vltdomdoc *h, xmlnode *element, const lpxtext *name);
LPX_EXPORT xmlnode *VltDomSetAttr(vltdomdoc *h, xmlnode *element, const lpxtext *name, const lpxtext *value);
LPX_EXPORT xmlnode *VltDomRemoveAttr(vltdomdoc *h, xmlnode *element, const lpxtext *name);
LPX_EXPORT xmlnode *VltDomGetAttrNode(vltdomdoc *h, xmlnode *element, const lpxtext *name);
LPX_EXPORT xmlnode *VltDomSetAttrNode(vltdomdoc *h, xmlnode *element, xmlnode *attr);
LPX_EXPORT xmlnode *VltDomRemoveAttrNode(vltdomdoc *h, xmlnode *element, xmlnode *attr);
LPX_EXPORT lpxlist *VltDomGetElemsByTag(vltdomdoc *h, xmlnode *node, const lpxtext *name);
LPX_EXPORT xmlnode *VltDomSplitText(vltdomdoc *h, xmlnode *node, uint32_t offset);
LPX_EXPORT const lpxtext *VltDomGetDTDName(vltdomdoc *h, xmlnode *doctype);
LPX_EXPORT lpxlist *VltDomGetDTDEntities(vltdomdoc *h, xmlnode *doctype);
LPX_EXPORT lpxlist *VltDomGetDTDNotations(vltdomdoc *h, xmlnode *doctype);
LPX_EXPORT const lpxtext *VltDomGetDTDPubID(vltdomdoc *h, xmlnode *doctype);
LPX_EXPORT const lpxtext *VltDomGetDTDSysID(vltdomdoc *h, xmlnode *doctype);
/* The content model of an element's declaration (not a text of the internal subset). */
LPX_EXPORT xmlnode *VltDomGetDTDInternalSubset(vltdomdoc *h, xmlnode *doctype, const lpxtext *element_name);
LPX_EXPORT const lpxtext *VltDomGetNotationPubID(vltdomdoc *h, xmlnode *notation);
LPX_EXPORT const lpxtext *VltDomGetNotationSysID(vltdomdoc *h, xmlnode *notation);
LPX_EXPORT const lpxtext *VltDomGetEntityPubID(vltdomdoc *h, xmlnode *entity);
LPX_EXPORT const lpxtext *VltDomGetEntitySysID(vltdomdoc *h, xmlnode *entity);
LPX_EXPORT const lpxtext *VltDomGetEntityNotation(vltdomdoc *h, xmlnode *entity);
LPX_EXPORT const lpxtext *VltDomGetPITarget(vltdomdoc *h, xmlnode *pi);
LPX_EXPORT const lpxtext *VltDomGetPIData(vltdomdoc *h, xmlnode *pi);
LPX_EXPORT xmlnode *VltDomSetPIData(vltdomdoc *h, xmlnode *pi, const lpxtext *data);

/* ---- Table B ---- */
LPX_EXPORT xmlnode *VltDomCreateDTD(vltdomdoc *h, void *impl, const lpxtext *qname, const lpxtext *public_id,
                                    const lpxtext *system_id);
LPX_EXPORT xmlnode *VltDomCreateDocument(vltdomdoc *h, void *impl, const lpxtext *uri, const lpxtext *qname,
                                         xmlnode *doctype);
LPX_EXPORT xmlnode *VltDomImportNode(vltdomdoc *h, xmlnode *document, xmlnode *node, int deep);
LPX_EXPORT xmlnode *VltDomCreateElemNS(vltdomdoc *h, xmlnode *document, const lpxtext *uri,
                                       const lpxtext *qname);
LPX_EXPORT xmlnode *VltDomCreateAttrNS(vltdomdoc *h, xmlnode *document, const lpxtext *uri,
                                       const lpxtext *qname, const lpxtext *value);
LPX_EXPORT lpxlist *VltDomGetDocElemsByTagNS(vltdomdoc *h, xmlnode *node, const lpxtext *uri,
                                             const lpxtext *local);
LPX_EXPORT xmlnode *VltDomGetDocElemByID(vltdomdoc *h, xmlnode *node, const lpxtext *id);
LPX_EXPORT const lpxtext *VltDomGetAttrNS(vltdomdoc *h, xmlnode *element, const lpxtext *uri,
                                          const lpxtext *local);
LPX_EXPORT xmlnode *VltDomSetAttrNS(vltdomdoc *h, xmlnode *element, const lpxtext *uri, const lpxtext *qname,
                                    const lpxtext *value);
LPX_EXPORT xmlnode *VltDomRemoveAttrNS(vltdomdoc *h, xmlnode *element, const lpxtext *uri,
                                       const lpxtext *local);
LPX_EXPORT xmlnode *VltDomGetAttrNodeNS(vltdomdoc *h, xmlnode *element, const lpxtext *uri,
                                        const lpxtext *local);
LPX_EXPORT xmlnode *VltDomSetAttrNodeNS(vltdomdoc *h, xmlnode *element, xmlnode *attr);
LPX_EXPORT int VltDomHasAttr(vltdomdoc *h, xmlnode *element, const lpxtext *name);
LPX_EXPORT int VltDomHasAttrNS(vltdomdoc *h, xmlnode *element, const lpxtext *uri, const lpxtext *local);
LPX_EXPORT lpxlist *VltDomGetElemsByTagNS(vltdomdoc *h, xmlnode *node, const lpxtext *uri,
                                          const lpxtext *local);
LPX_EXPORT xmlnode *VltDomGetNamedItemNS(vltdomdoc *h, lpxlist *map, const lpxtext *uri,
                                         const lpxtext *local);
LPX_EXPORT xmlnode *VltDomSetNamedItemNS(vltdomdoc *h, lpxlist *map, xmlnode *node);
LPX_EXPORT xmlnode *VltDomRemoveNamedItemNS(vltdomdoc *h, lpxlist *map, const lpxtext *uri,
                                            const lpxtext *local);
/* The default namespace declared on the node itself (the first of its declarations, when it has the
 * empty prefix). */
LPX_EXPORT const lpxtext *VltDomGetDefaultNS(vltdomdoc *h, xmlnode *node);
LPX_EXPORT void VltDomSetDefaultNS(vltdomdoc *h, xmlnode *node, const lpxtext *uri);

/* ---- Table C: the iterator ---- */
LPX_EXPORT void VltDomIterDetach(vltdomdoc *h, lpxiter *iter);
LPX_EXPORT xmlnode *VltDomIterNext(vltdomdoc *h, lpxiter *iter);
LPX_EXPORT xmlnode *VltDomIterPrev(vltdomdoc *h, lpxiter *iter);
/* Makes (iter null: in the root's context) or resets an iterator; null for a null root or a mask of 0. */
LPX_EXPORT lpxiter *VltDomIterCreate(vltdomdoc *h, lpxiter *iter, xmlnode *root, uint32_t shown,
                                     vltdomfilter filter, uint8_t flag);

#ifdef __cplusplus
} /* extern "C" */
#endif
