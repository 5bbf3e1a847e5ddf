/* The document object model in C: nodes made in a parser context, read, linked and edited, text
 * merged, nodes numbered in document order and elements found by name, namespace and ID, plus the
 * context settings that travel with the DOM. Strings are kept by pointer, in the data encoding. */
#pragma once

#include "quillxml/lpxdef.h"

#include "quillnls.h"

#ifdef __cplusplus
extern "C" {
#endif

LPX_EXPORT xmlnode *LpxCreateDocument(xmlctx *ctx);
LPX_EXPORT xmlnode *LpxCreateDocumentNS(xmlctx *ctx, const lpxtext *uri, const lpxtext *qname,
                                        xmlnode *doctype);
LPX_EXPORT xmlnode *LpxCreateDocumentType(xmlctx *ctx, const lpxtext *qname, const lpxtext *public_id,
                                          const lpxtext *system_id);
LPX_EXPORT xmlnode *LpxCreateElement(xmlctx *ctx, const lpxtext *name);
LPX_EXPORT xmlnode *LpxCreateElementNS(xmlctx *ctx, const lpxtext *uri, const lpxtext *qname);
LPX_EXPORT xmlnode *LpxCreateDocumentFragment(xmlctx *ctx);
LPX_EXPORT xmlnode *LpxCreateTextNode(xmlctx *ctx, const lpxtext *text);
LPX_EXPORT xmlnode *LpxCreateComment(xmlctx *ctx, const lpxtext *text);
LPX_EXPORT xmlnode *LpxCreateCDATASection(xmlctx *ctx, const lpxtext *text);
LPX_EXPORT xmlnode *LpxCreateProcessingInstruction(xmlctx *ctx, const lpxtext *target, const lpxtext *data);
LPX_EXPORT xmlnode *LpxCreateAttribute(xmlctx *ctx, const lpxtext *name, const lpxtext *value);
LPX_EXPORT xmlnode *LpxCreateAttributeNS(xmlctx *ctx, const lpxtext *uri, const lpxtext *qname,
                                         const lpxtext *value);
LPX_EXPORT xmlnode *LpxCreateEntityReference(xmlctx *ctx, const lpxtext *name);

LPX_EXPORT xmlnode *LpxGetDocument(xmlctx *ctx);
LPX_EXPORT xmlnode *LpxGetDocumentElement(xmlctx *ctx);
LPX_EXPORT xmlnode *LpxGetDocType(xmlctx *ctx);
LPX_EXPORT void *LpxGetImplementation(xmlctx *ctx);
LPX_EXPORT const char *LpxGetEncoding(xmlctx *ctx);
LPX_EXPORT int LpxIsStandalone(xmlctx *ctx);
LPX_EXPORT int LpxIsSingleChar(xmlctx *ctx);
LPX_EXPORT int LpxIsUnicode(xmlctx *ctx);
LPX_EXPORT xmlnode *LpxGetOwnerDocument(xmlnode *node);
LPX_EXPORT const char *LpxVersion(void);
LPX_EXPORT int LpxHasFeature(void *impl, const lpxtext *feature, const lpxtext *version);
LPX_EXPORT lpxtext *LpxSaveString(xmlctx *ctx, const lpxtext *text);
LPX_EXPORT lxuchar *LpxSaveString2(xmlctx *ctx, const lxuchar *text);

LPX_EXPORT const lpxtext *LpxGetNodeName(const xmlnode *node);
LPX_EXPORT const lpxtext *LpxGetNodeQualifiedName(const xmlnode *node);
LPX_EXPORT const lpxtext *LpxGetNodeNamespace(const xmlnode *node);
LPX_EXPORT const lpxtext *LpxGetNodePrefix(const xmlnode *node);
LPX_EXPORT const lpxtext *LpxGetNodeLocal(const xmlnode *node);
LPX_EXPORT uint32_t LpxGetNodeType(const xmlnode *node);
LPX_EXPORT const lpxtext *LpxGetNodeValue(const xmlnode *node);
LPX_EXPORT xmlnode *LpxSetNodeValue(xmlnode *node, const lpxtext *value);
LPX_EXPORT xmlnode *LpxGetParentNode(const xmlnode *node);
LPX_EXPORT lpxlist *LpxGetChildNodes(const xmlnode *node);
LPX_EXPORT int LpxHasChildNodes(const xmlnode *node);
LPX_EXPORT xmlnode *LpxGetFirstChild(const xmlnode *node);
LPX_EXPORT xmlnode *LpxGetLastChild(const xmlnode *node);
LPX_EXPORT xmlnode *LpxGetPreviousSibling(const xmlnode *node);
LPX_EXPORT xmlnode *LpxGetNextSibling(const xmlnode *node);
LPX_EXPORT uint32_t LpxNumChildNodes(const lpxlist *list);
LPX_EXPORT lpxlist *LpxGetAttributes(const xmlnode *node);
LPX_EXPORT int LpxHasAttributes(const xmlnode *node);
LPX_EXPORT uint32_t LpxNumAttributes(const lpxlist *list);

/* 0, 1 for missing arguments or a parent that takes no children, 6 for a child type the parent
 * refuses or a node that would become its own ancestor. */
LPX_EXPORT int LpxAppendChild(xmlctx *ctx, xmlnode *parent, xmlnode *child);
/* The inserted node (the fragment for a fragment), or null: also when ref is no child of parent or
 * the node would become its own ancestor. */
LPX_EXPORT xmlnode *LpxInsertBefore(xmlctx *ctx, xmlnode *parent, xmlnode *new_child, xmlnode *ref);
LPX_EXPORT xmlnode *LpxReplaceChild(xmlctx *ctx, xmlnode *old_child, xmlnode *new_child);
/* Takes the node out of its parent; removing the document element clears the context's. */
LPX_EXPORT xmlnode *LpxRemoveChild(xmlnode *node);

LPX_EXPORT void LpxNormalize(xmlctx *ctx, xmlnode *element);
/* The matching elements in document order, null when none matches: below root when it is an element
 * (root itself is not among them), every element of the document for a document or a null root. */
LPX_EXPORT lpxlist *LpxGetElementsByTagName(xmlctx *ctx, xmlnode *root, const lpxtext *name);
LPX_EXPORT lpxlist *LpxGetElementsByTagNameNS(xmlctx *ctx, xmlnode *root, const lpxtext *uri,
                                              const lpxtext *local);
/* Releases a list made by the two lookups (the elements stay). */
LPX_EXPORT void LpxFreeElements(xmlctx *ctx, lpxlist *list);
LPX_EXPORT xmlnode *LpxGetElementByID(xmlctx *ctx, const lpxtext *id);
LPX_EXPORT xmlnode *LpxGetContentModel(xmlnode *doctype, const lpxtext *element_name);
/* Validates an element and its subtree against the context's DTD: 0 when valid (or when the context
 * does not validate), else the first validity error (104 for an element type without declaration,
 * returned without a message). */
LPX_EXPORT int LpxNodeValid(xmlctx *ctx, xmlnode *element);
LPX_EXPORT const lpxtext *LpxPrefixToURI(const xmlnode *node, const lpxtext *prefix);

/* Numbers the context's document in document order from first; returns the next unused number. */
LPX_EXPORT uint32_t LpxSetDocOrder(xmlctx *ctx, uint32_t first);
LPX_EXPORT uint32_t LpxGetDocOrder(const xmlnode *node);

LPX_EXPORT void LpxSetBufferSize(xmlctx *ctx, uint32_t size);
LPX_EXPORT void LpxLocation(xmlctx *ctx, int32_t *line_out, const lpxtext **source_out);
LPX_EXPORT vltdomdoc *LpxAssociateDomDoc(xmlctx *ctx, vltdomdoc *association);

#ifdef __cplusplus
} /* extern "C" */
#endif
