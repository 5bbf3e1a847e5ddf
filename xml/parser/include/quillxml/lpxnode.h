/* The rest of the document object model in C: attributes by name and by namespace, as values and
 * as nodes; named node maps and node lists; the character data of text and CDATA nodes with its
 * edits; the accessors of processing instructions, entities, notations and document types; and
 * node copying inside a context and import from another. Strings are kept by pointer, in the data
 * encoding; lengths and offsets count its units (bytes, or UTF-16 units in a wide context). */
#pragma once

#include "quillxml/lpxdef.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Attributes ---- */

LPX_EXPORT const lpxtext *LpxGetTagName(const xmlnode *element);
LPX_EXPORT const lpxtext *LpxGetAttrName(const xmlnode *attr);
LPX_EXPORT const lpxtext *LpxGetAttrValue(const xmlnode *attr);
/* 2 when the attribute's value comes from the document or the caller, 0 when from a DTD default. */
LPX_EXPORT int LpxGetAttrSpecified(const xmlnode *attr);
/* Stores the value (also a null one) and marks the attribute specified. */
LPX_EXPORT xmlnode *LpxSetAttrValue(xmlnode *attr, const lpxtext *value);
LPX_EXPORT const lpxtext *LpxGetAttribute(const xmlnode *element, const lpxtext *name);
LPX_EXPORT const lpxtext *LpxGetAttributeNS(const xmlnode *element, const lpxtext *uri, const lpxtext *local);
/* Sets the value of the attribute of that name (its specified flag stays as it was) or adds a new
 * specified one; the attribute, or null. */
LPX_EXPORT xmlnode *LpxSetAttribute(xmlctx *ctx, xmlnode *element, const lpxtext *name, const lpxtext *value);
LPX_EXPORT xmlnode *LpxSetAttributeNS(xmlctx *ctx, xmlnode *element, const lpxtext *uri, const lpxtext *qname,
                                      const lpxtext *value);
/* The attribute handled as by LpxRemoveAttributeNode, or null when there is none of that name. */
LPX_EXPORT xmlnode *LpxRemoveAttribute(xmlnode *element, const lpxtext *name);
LPX_EXPORT int LpxHasAttribute(const xmlnode *element, const lpxtext *name);
LPX_EXPORT int LpxHasAttributeNS(const xmlnode *element, const lpxtext *uri, const lpxtext *local);
LPX_EXPORT xmlnode *LpxGetAttributeNode(const xmlnode *element, const lpxtext *name);
LPX_EXPORT xmlnode *LpxGetAttributeNodeNS(const xmlnode *element, const lpxtext *uri, const lpxtext *local);
/* Puts attr on element in place of the attribute of the same name (*replaced gets that one, or null)
 * or after the others: 1, or 0 for wrong node types and for an attribute another element holds. */
LPX_EXPORT int LpxSetAttributeNode(xmlctx *ctx, xmlnode *element, xmlnode *attr, xmlnode **replaced);
LPX_EXPORT int LpxSetAttributeNodeNS(xmlctx *ctx, xmlnode *element, xmlnode *attr, xmlnode **replaced);
/* Takes attr off element, unless its declaration makes it #REQUIRED (it stays) or gives it a default
 * (it stays, unspecified, with the default value). Returns attr, or null when element does not hold
 * it. The element's list goes when it is empty. */
LPX_EXPORT xmlnode *LpxRemoveAttributeNode(xmlnode *element, xmlnode *attr);
LPX_EXPORT xmlnode *LpxRemoveAttributeIndex(xmlnode *element, uint32_t index);

/* ---- Node lists and named node maps ---- */

/* The node at a 0-based index, null at or beyond the count. */
LPX_EXPORT xmlnode *LpxGetChildNode(const lpxlist *list, uint32_t index);
LPX_EXPORT uint32_t LpxNodeMapLength(const lpxlist *map);
LPX_EXPORT xmlnode *LpxGetNamedItem(const lpxlist *map, const lpxtext *name, uint32_t *index_out);
LPX_EXPORT xmlnode *LpxGetNamedItemNS(const lpxlist *map, const lpxtext *uri, const lpxtext *local,
                                      uint32_t *index_out);
/* Only a map owned by a node takes items: 1, or 0 (*replaced null). */
LPX_EXPORT int LpxSetNamedItem(xmlctx *ctx, lpxlist *map, xmlnode *node, xmlnode **replaced);
LPX_EXPORT int LpxSetNamedItemNS(xmlctx *ctx, lpxlist *map, xmlnode *node, xmlnode **replaced);
LPX_EXPORT xmlnode *LpxRemoveNamedItem(lpxlist *map, const lpxtext *name);
LPX_EXPORT xmlnode *LpxRemoveNamedItemNS(lpxlist *map, const lpxtext *uri, const lpxtext *local);

/* ---- Character data of text and CDATA nodes ---- */

LPX_EXPORT const lpxtext *LpxGetCharData(const xmlnode *node);
LPX_EXPORT xmlnode *LpxSetCharData(xmlnode *node, const lpxtext *data);
LPX_EXPORT uint32_t LpxGetCharLength(const xmlnode *node);
/* A new string of count units from offset, or null when offset + count passes the end. */
LPX_EXPORT lpxtext *LpxSubstringData(xmlctx *ctx, const xmlnode *node, uint32_t offset, uint32_t count);
LPX_EXPORT void LpxAppendData(xmlctx *ctx, xmlnode *node, const lpxtext *data);
/* Refused (nothing changes) unless offset is below the length. */
LPX_EXPORT void LpxInsertData(xmlctx *ctx, xmlnode *node, uint32_t offset, const lpxtext *data);
/* Refused unless offset + count is within the length. */
LPX_EXPORT void LpxDeleteData(xmlctx *ctx, xmlnode *node, uint32_t offset, uint32_t count);
LPX_EXPORT void LpxReplaceData(xmlctx *ctx, xmlnode *node, uint32_t offset, uint32_t count,
                               const lpxtext *data);
/* Keeps the first offset units in the node and moves the rest to a new text node after it (a node
 * without parent hands the new node back unlinked); null when offset is not below the length. */
LPX_EXPORT xmlnode *LpxSplitText(xmlctx *ctx, xmlnode *node, uint32_t offset);

/* ---- Processing instructions, entities, notations, document types ---- */

LPX_EXPORT const lpxtext *LpxGetPITarget(const xmlnode *pi);
LPX_EXPORT const lpxtext *LpxGetPIData(const xmlnode *pi);
LPX_EXPORT xmlnode *LpxSetPIData(xmlnode *pi, const lpxtext *data);
LPX_EXPORT const lpxtext *LpxGetEntityPubID(const xmlnode *entity);
LPX_EXPORT const lpxtext *LpxGetEntitySysID(const xmlnode *entity);
LPX_EXPORT const lpxtext *LpxGetEntityNotation(const xmlnode *entity);
LPX_EXPORT const lpxtext *LpxGetNotationPubID(const xmlnode *notation);
LPX_EXPORT const lpxtext *LpxGetNotationSysID(const xmlnode *notation);
LPX_EXPORT const lpxtext *LpxGetDocTypeName(const xmlnode *doctype);
LPX_EXPORT lpxlist *LpxGetDocTypeEntities(const xmlnode *doctype);
LPX_EXPORT lpxlist *LpxGetDocTypeNotations(const xmlnode *doctype);

/* ---- Copying ---- */

/* A copy of node in ctx (with its subtree when deep), or null. */
LPX_EXPORT xmlnode *LpxCloneNode(xmlctx *ctx, xmlnode *node, int deep);
/* Copies node of any context into ctx, every string converted to ctx's data encoding: 0 with the
 * copy (unlinked) in *copy_out, or 1 for a null ctx, 1 for a null node, 274 for a document or a
 * document type, 4 for a declaration or content-model node. Attributes that came from DTD defaults
 * are left out; namespace names, prefixes and local names come along. */
LPX_EXPORT int LpxImportNode(xmlctx *ctx, xmlnode *node, int deep, xmlnode **copy_out);

#ifdef __cplusplus
} /* extern "C" */
#endif
