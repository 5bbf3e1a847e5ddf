/* The plain C interface: short unprefixed names over the Lpx functions. Most forward with the same
 * arguments to the Lpx function whose name is theirs with the first letter raised and Lpx in front
 * (getNodeName to LpxGetNodeName); the rest rearrange their arguments as noted. Every name is
 * exported from the shared library by the version script, since names such as normalize or
 * appendChild must not bind to another library's. */
#pragma once

#include "quillxml/lpx.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Contexts and parsing ---- */

/* A context with the input encoding given and the data encoding taken from the first document (or
 * given to xmlinitenc); null with *err set on failure. */
LPX_EXPORT xmlctx *xmlinit(uint32_t *err, const char *encoding, xmlmsgcb msg_handler, void *msg_ctx,
                           const xmlsaxcb *sax_cb, void *sax_ctx, const xmlmemcb *mem_cb, void *mem_ctx,
                           const char *lang);
LPX_EXPORT xmlctx *xmlinitenc(uint32_t *err, const char *in_encoding, const char *out_encoding,
                              xmlmsgcb msg_handler, void *msg_ctx, const xmlsaxcb *sax_cb, void *sax_ctx,
                              const xmlmemcb *mem_cb, void *mem_ctx, const char *lang);
/* 0, or 1 for a null context. */
LPX_EXPORT uint32_t xmlterm(xmlctx *ctx);
LPX_EXPORT void xmlclean(xmlctx *ctx);
LPX_EXPORT uint32_t xmlparse(xmlctx *ctx, const lpxtext *uri, const char *encoding, uint32_t flags);
LPX_EXPORT uint32_t xmlparsebuf(xmlctx *ctx, const uint8_t *buffer, size_t length, const char *encoding,
                                uint32_t flags);
LPX_EXPORT uint32_t xmlparsefile(xmlctx *ctx, const char *path, const char *encoding, uint32_t flags);
LPX_EXPORT uint32_t xmlparsestream(xmlctx *ctx, void *stream, const char *encoding, uint32_t flags);
LPX_EXPORT uint32_t xmlparsedtd(xmlctx *ctx, const lpxtext *uri, const lpxtext *name, const char *encoding,
                                uint32_t flags);
/* Registers an access method for scheme number 0 to 7; another number is error 268. */
LPX_EXPORT int xmlaccess(xmlctx *ctx, uint32_t method, lpxopenfn open, lpxclosefn close, lpxreadfn read);
LPX_EXPORT int xmlwhere(xmlctx *ctx, int32_t *line_out, const void **path_out, int level);
/* 1 when the data encoding is UTF-16, else 0 (also for a null context). */
LPX_EXPORT int isUnicode(xmlctx *ctx);
LPX_EXPORT lxuchar *saveString2(xmlctx *ctx, const lxuchar *text);

/* ---- Printing, lists, document order ---- */

LPX_EXPORT void printStream(FILE *file, xmlnode *node, int step, int level);
LPX_EXPORT uint8_t *printBuffer(uint8_t *buffer, size_t size, xmlnode *node, int step, int level);
LPX_EXPORT uint32_t printSize(xmlnode *node, int step, int level);
/* Releases a list made by getElementsByTagName and the like (not its nodes); ctx must be its own. */
LPX_EXPORT void freeElements(xmlctx *ctx, lpxlist *list);
LPX_EXPORT uint32_t setDocOrder(xmlctx *ctx, uint32_t first);
LPX_EXPORT uint32_t getDocOrder(const xmlnode *node);
LPX_EXPORT vltdomdoc *associateDomDocument(xmlctx *ctx, vltdomdoc *association);
LPX_EXPORT const lpxtext *prefixToURI(const xmlnode *node, const lpxtext *prefix);

/* ---- Attributes and nodes with rearranged arguments ---- */

LPX_EXPORT const lpxtext *getAttrQualifiedName(const xmlnode *attr);
LPX_EXPORT const lpxtext *getAttrNamespace(const xmlnode *attr);
LPX_EXPORT const lpxtext *getAttrPrefix(const xmlnode *attr);
LPX_EXPORT const lpxtext *getAttrLocal(const xmlnode *attr);
LPX_EXPORT xmlnode *getAttributeIndex(const lpxlist *attrs, uint32_t index);
/* The child, or null when the append was refused (the number stays in the context). */
LPX_EXPORT xmlnode *appendChild(xmlctx *ctx, xmlnode *parent, xmlnode *child);
/* impl is the record getImplementation returns: the context is read from it. */
LPX_EXPORT xmlnode *createDocumentNS(void *impl, const lpxtext *uri, const lpxtext *qname, xmlnode *doctype);
LPX_EXPORT xmlnode *createDocumentType(void *impl, const lpxtext *qname, const lpxtext *public_id,
                                       const lpxtext *system_id);
/* The copy, or null when the import failed (the number stays in the context). */
LPX_EXPORT xmlnode *importNode(xmlctx *ctx, xmlnode *node, int deep);
LPX_EXPORT uint32_t getNodeMapLength(const lpxlist *map);

/* ---- Forwarded with the same arguments ---- */

LPX_EXPORT xmlnode *getDocument(xmlctx *ctx);
LPX_EXPORT int isStandalone(xmlctx *ctx);
LPX_EXPORT int isSingleChar(xmlctx *ctx);
LPX_EXPORT const char *getEncoding(xmlctx *ctx);
LPX_EXPORT lpxtext *saveString(xmlctx *ctx, const lpxtext *text);
LPX_EXPORT void xmlLocation(xmlctx *ctx, int32_t *line_out, const lpxtext **source_out);
LPX_EXPORT const lpxtext *getNodeName(const xmlnode *node);
LPX_EXPORT const lpxtext *getNodeQualifiedName(const xmlnode *node);
LPX_EXPORT const lpxtext *getNodeNamespace(const xmlnode *node);
LPX_EXPORT const lpxtext *getNodePrefix(const xmlnode *node);
LPX_EXPORT const lpxtext *getNodeLocal(const xmlnode *node);
LPX_EXPORT const lpxtext *getNodeValue(const xmlnode *node);
LPX_EXPORT xmlnode *setNodeValue(xmlnode *node, const lpxtext *value);
LPX_EXPORT uint32_t getNodeType(const xmlnode *node);
LPX_EXPORT xmlnode *getParentNode(const xmlnode *node);
LPX_EXPORT lpxlist *getChildNodes(const xmlnode *node);
LPX_EXPORT xmlnode *getFirstChild(const xmlnode *node);
LPX_EXPORT xmlnode *getLastChild(const xmlnode *node);
LPX_EXPORT xmlnode *getPreviousSibling(const xmlnode *node);
LPX_EXPORT xmlnode *getNextSibling(const xmlnode *node);
LPX_EXPORT int hasAttributes(const xmlnode *node);
LPX_EXPORT uint32_t numAttributes(const lpxlist *list);
LPX_EXPORT lpxlist *getAttributes(const xmlnode *node);
LPX_EXPORT xmlnode *getOwnerDocument(xmlnode *node);
LPX_EXPORT xmlnode *insertBefore(xmlctx *ctx, xmlnode *parent, xmlnode *new_child, xmlnode *ref);
LPX_EXPORT xmlnode *replaceChild(xmlctx *ctx, xmlnode *old_child, xmlnode *new_child);
LPX_EXPORT xmlnode *removeChild(xmlnode *node);
LPX_EXPORT int hasChildNodes(const xmlnode *node);
LPX_EXPORT uint32_t numChildNodes(const lpxlist *list);
LPX_EXPORT xmlnode *cloneNode(xmlctx *ctx, xmlnode *node, int deep);
LPX_EXPORT const lpxtext *getAttrName(const xmlnode *attr);
LPX_EXPORT int getAttrSpecified(const xmlnode *attr);
LPX_EXPORT const lpxtext *getAttrValue(const xmlnode *attr);
LPX_EXPORT xmlnode *setAttrValue(xmlnode *attr, const lpxtext *value);
LPX_EXPORT const lpxtext *getTagName(const xmlnode *element);
LPX_EXPORT const lpxtext *getAttribute(const xmlnode *element, const lpxtext *name);
LPX_EXPORT xmlnode *setAttribute(xmlctx *ctx, xmlnode *element, const lpxtext *name, const lpxtext *value);
LPX_EXPORT xmlnode *removeAttribute(xmlnode *element, const lpxtext *name);
LPX_EXPORT xmlnode *getAttributeNode(const xmlnode *element, const lpxtext *name);
LPX_EXPORT int setAttributeNode(xmlctx *ctx, xmlnode *element, xmlnode *attr, xmlnode **replaced);
LPX_EXPORT xmlnode *removeAttributeNode(xmlnode *element, xmlnode *attr);
LPX_EXPORT void normalize(xmlctx *ctx, xmlnode *element);
LPX_EXPORT int hasFeature(void *impl, const lpxtext *feature, const lpxtext *version);
LPX_EXPORT xmlnode *createDocument(xmlctx *ctx);
LPX_EXPORT xmlnode *getDocType(xmlctx *ctx);
LPX_EXPORT void *getImplementation(xmlctx *ctx);
LPX_EXPORT xmlnode *getDocumentElement(xmlctx *ctx);
LPX_EXPORT xmlnode *createElement(xmlctx *ctx, const lpxtext *name);
LPX_EXPORT xmlnode *createElementNS(xmlctx *ctx, const lpxtext *uri, const lpxtext *qname);
LPX_EXPORT xmlnode *createDocumentFragment(xmlctx *ctx);
LPX_EXPORT xmlnode *createTextNode(xmlctx *ctx, const lpxtext *text);
LPX_EXPORT xmlnode *createComment(xmlctx *ctx, const lpxtext *text);
LPX_EXPORT xmlnode *createCDATASection(xmlctx *ctx, const lpxtext *text);
LPX_EXPORT xmlnode *createProcessingInstruction(xmlctx *ctx, const lpxtext *target, const lpxtext *data);
LPX_EXPORT xmlnode *createAttribute(xmlctx *ctx, const lpxtext *name, const lpxtext *value);
LPX_EXPORT xmlnode *createAttributeNS(xmlctx *ctx, const lpxtext *uri, const lpxtext *qname,
                                      const lpxtext *value);
LPX_EXPORT xmlnode *createEntityReference(xmlctx *ctx, const lpxtext *name);
LPX_EXPORT lpxlist *getElementsByTagName(xmlctx *ctx, xmlnode *root, const lpxtext *name);
LPX_EXPORT lpxlist *getElementsByTagNameNS(xmlctx *ctx, xmlnode *root, const lpxtext *uri,
                                           const lpxtext *local);
LPX_EXPORT xmlnode *getElementByID(xmlctx *ctx, const lpxtext *id);
LPX_EXPORT xmlnode *getNamedItem(const lpxlist *map, const lpxtext *name, uint32_t *index_out);
LPX_EXPORT int setNamedItem(xmlctx *ctx, lpxlist *map, xmlnode *node, xmlnode **replaced);
LPX_EXPORT xmlnode *removeNamedItem(lpxlist *map, const lpxtext *name);
LPX_EXPORT xmlnode *getChildNode(const lpxlist *list, uint32_t index);
LPX_EXPORT const lpxtext *getCharData(const xmlnode *node);
LPX_EXPORT xmlnode *setCharData(xmlnode *node, const lpxtext *data);
LPX_EXPORT uint32_t getCharLength(const xmlnode *node);
LPX_EXPORT lpxtext *substringData(xmlctx *ctx, const xmlnode *node, uint32_t offset, uint32_t count);
LPX_EXPORT void appendData(xmlctx *ctx, xmlnode *node, const lpxtext *data);
LPX_EXPORT void insertData(xmlctx *ctx, xmlnode *node, uint32_t offset, const lpxtext *data);
LPX_EXPORT void deleteData(xmlctx *ctx, xmlnode *node, uint32_t offset, uint32_t count);
LPX_EXPORT void replaceData(xmlctx *ctx, xmlnode *node, uint32_t offset, uint32_t count, const lpxtext *data);
LPX_EXPORT xmlnode *splitText(xmlctx *ctx, xmlnode *node, uint32_t offset);
LPX_EXPORT const lpxtext *getDocTypeName(const xmlnode *doctype);
LPX_EXPORT lpxlist *getDocTypeEntities(const xmlnode *doctype);
LPX_EXPORT lpxlist *getDocTypeNotations(const xmlnode *doctype);
LPX_EXPORT xmlnode *getContentModel(xmlnode *doctype, const lpxtext *element_name);
LPX_EXPORT const lpxtext *getNotationPubID(const xmlnode *notation);
LPX_EXPORT const lpxtext *getNotationSysID(const xmlnode *notation);
LPX_EXPORT const lpxtext *getEntityPubID(const xmlnode *entity);
LPX_EXPORT const lpxtext *getEntitySysID(const xmlnode *entity);
LPX_EXPORT const lpxtext *getEntityNotation(const xmlnode *entity);
LPX_EXPORT const lpxtext *getPITarget(const xmlnode *pi);
LPX_EXPORT const lpxtext *getPIData(const xmlnode *pi);
LPX_EXPORT xmlnode *setPIData(xmlnode *pi, const lpxtext *data);
LPX_EXPORT int nodeValid(xmlctx *ctx, xmlnode *element);

#ifdef __cplusplus
} /* extern "C" */
#endif
