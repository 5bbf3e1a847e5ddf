// The plain C interface: each name forwards to one Lpx or model function.
#include "quillxml/xmlc.h"

#include "xml/parser/base/lpxint.h"

extern "C" {

// The encoding goes in as the input encoding, the second argument of LpxInitEncoded, and the
// fourth, where xmlinitenc puts its output encoding, stays null. A caller who must choose the
// encoding of the data it gets back needs xmlinitenc instead.
xmlctx *xmlinit(uint32_t *err, const char *encoding, xmlmsgcb msg_handler, void *msg_ctx,
                const xmlsaxcb *sax_cb, void *sax_ctx, const xmlmemcb *mem_cb, void *mem_ctx,
                const char *lang) {
    return LpxInitEncoded(err, encoding, nullptr, nullptr, nullptr, nullptr, msg_handler, msg_ctx, sax_cb,
                          sax_ctx, mem_cb, mem_ctx, lang);
}

// Both encodings are plain char pointers, so the compiler won't notice if they are swapped: the
// input encoding comes first, then the output encoding. Either may be null as far as this wrapper
// is concerned; the tests pass null for input and "UTF8" for output. The error number comes back
// through err, 0 on success, and the context is the return value.
xmlctx *xmlinitenc(uint32_t *err, const char *in_encoding, const char *out_encoding, xmlmsgcb msg_handler,
                   void *msg_ctx, const xmlsaxcb *sax_cb, void *sax_ctx, const xmlmemcb *mem_cb,
                   void *mem_ctx, const char *lang) {
    return LpxInitEncoded(err, in_encoding, nullptr, out_encoding, nullptr, nullptr, msg_handler, msg_ctx,
                          sax_cb, sax_ctx, mem_cb, mem_ctx, lang);
}

// Ends the context and hands back its error number, 0 when all went well. Node and string pointers
// obtained from the context must not be used afterwards.
uint32_t xmlterm(xmlctx *ctx) {
    return LpxTerminate(ctx);
}

// Empties the context but leaves it usable: nodes can be created in it again afterwards. The
// blocks that hold a parsed tree are released whole, so node, list and string pointers kept from
// before the call no longer point to anything valid.
void xmlclean(xmlctx *ctx) {
    LpxClean(ctx);
}

// Like the buffer, file and stream variants below, this passes null for the two arguments that
// LpxURIParse takes between encoding and flags, since the plain interface has no parameters for
// them. The result is an error number, 0 for success.
uint32_t xmlparse(xmlctx *ctx, const lpxtext *uri, const char *encoding, uint32_t flags) {
    return LpxURIParse(ctx, uri, encoding, nullptr, nullptr, flags);
}

// The length is given in bytes, so the buffer needs no terminating zero. A null encoding is
// accepted, as the tests show.
uint32_t xmlparsebuf(xmlctx *ctx, const uint8_t *buffer, size_t length, const char *encoding,
                     uint32_t flags) {
    return LpxBufferParse(ctx, buffer, length, encoding, nullptr, nullptr, flags);
}

uint32_t xmlparsefile(xmlctx *ctx, const char *path, const char *encoding, uint32_t flags) {
    return LpxFileParse(ctx, path, encoding, nullptr, nullptr, flags);
}

uint32_t xmlparsestream(xmlctx *ctx, void *stream, const char *encoding, uint32_t flags) {
    return LpxStreamParse(ctx, stream, encoding, nullptr, nullptr, flags);
}

// The order changes on the way: name stands before encoding here but after it in LpxDTDParse, and
// a fixed 0 follows the URI. Both orders must be kept when either signature is edited.
uint32_t xmlparsedtd(xmlctx *ctx, const lpxtext *uri, const lpxtext *name, const char *encoding,
                     uint32_t flags) {
    return LpxDTDParse(ctx, uri, 0, encoding, name, nullptr, nullptr, flags);
}

// Registers the open, close and read functions of one access method. The two checks come before
// the call so that LpxAccess gets a context that exists and a method number within range.
int xmlaccess(xmlctx *ctx, uint32_t method, lpxopenfn open, lpxclosefn close, lpxreadfn read) {
    // Without a context there is nothing to report a message through, so the number alone is
    // returned.
    if (!ctx)
        return LPXERR_NULL_ARG;
    // Valid methods run from 0 to LPX_ACCESS_METHODS - 1, and the message names both the method
    // given and that highest value. The parameter is unsigned, so a negative number from a caller
    // turns into a large one and is refused here too.
    if (method >= LPX_ACCESS_METHODS)
        return LpxErrMsg(ctx, LPXERR_ACCESS_RANGE, method, LPX_ACCESS_METHODS - 1);
    return LpxAccess(ctx, method, open, close, read);
}

int xmlwhere(xmlctx *ctx, int32_t *line_out, const void **path_out, int level) {
    return LpxErrWhere(ctx, line_out, path_out, level);
}

// Tells whether the context's text is made of lxuchar units instead of bytes. The result is
// exactly 0 or 1, and a null context counts as not wide.
int isUnicode(xmlctx *ctx) {
    return ctx && ctx->wide ? 1 : 0;
}

// Takes and returns lxuchar text, where saveString works on lpxtext. C linkage allows no
// overloads, hence two names.
lxuchar *saveString2(xmlctx *ctx, const lxuchar *text) {
    return LpxSaveString2(ctx, text);
}

void printStream(FILE *file, xmlnode *node, int step, int level) {
    LpxPrintStream(file, node, step, level);
}

uint8_t *printBuffer(uint8_t *buffer, size_t size, xmlnode *node, int step, int level) {
    return LpxPrintBuffer(buffer, size, node, step, level);
}

uint32_t printSize(xmlnode *node, int step, int level) {
    return LpxPrintSize(node, step, level);
}

// Takes back a list made by getElementsByTagName once the caller has finished with it.
void freeElements(xmlctx *ctx, lpxlist *list) {
    LpxFreeElements(ctx, list);
}

uint32_t setDocOrder(xmlctx *ctx, uint32_t first) {
    return LpxSetDocOrder(ctx, first);
}

uint32_t getDocOrder(const xmlnode *node) {
    return LpxGetDocOrder(node);
}

vltdomdoc *associateDomDocument(xmlctx *ctx, vltdomdoc *association) {
    return LpxAssociateDomDoc(ctx, association);
}

// Declarations on ancestors count as well: with xmlns:p on the root, asking a child element for
// "p" gives the root's URI.
const lpxtext *prefixToURI(const xmlnode *node, const lpxtext *prefix) {
    return LpxPrefixToURI(node, prefix);
}

// Attributes are ordinary xmlnode records, so this and the next three calls use the same functions
// as the getNode calls and give equal results for the same node.
const lpxtext *getAttrQualifiedName(const xmlnode *attr) {
    return LpxGetNodeQualifiedName(attr);
}

const lpxtext *getAttrNamespace(const xmlnode *attr) {
    return LpxGetNodeNamespace(attr);
}

const lpxtext *getAttrPrefix(const xmlnode *attr) {
    return LpxGetNodePrefix(attr);
}

const lpxtext *getAttrLocal(const xmlnode *attr) {
    return LpxGetNodeLocal(attr);
}

// Attribute and child lists share the type lpxlist, so this is the same lookup as getChildNode.
// The index starts at 0, and one past the end gives null: in a list of three, 2 is the last valid
// index.
xmlnode *getAttributeIndex(const lpxlist *attrs, uint32_t index) {
    return LpxGetChildNode(attrs, index);
}

// LpxAppendChild returns an error number, which is turned into a pointer here: 0 gives back the
// child, anything else null. The number itself is dropped, so callers have to test the pointer
// before using it.
xmlnode *appendChild(xmlctx *ctx, xmlnode *parent, xmlnode *child) {
    return LpxAppendChild(ctx, parent, child) == 0 ? child : nullptr;
}

// The implementation record is one word holding its context.
static xmlctx *implContext(void *impl) {
    // The cast is unchecked: any non-null pointer is read as a record whose first word is the
    // context, so callers must pass what getImplementation returned. A null record yields a null
    // context.
    return impl ? *static_cast<xmlctx **>(impl) : nullptr;
}

// The new document becomes the current one of the context behind impl, so getDocument returns it
// from then on.
xmlnode *createDocumentNS(void *impl, const lpxtext *uri, const lpxtext *qname, xmlnode *doctype) {
    return LpxCreateDocumentNS(implContext(impl), uri, qname, doctype);
}

// The public identifier comes before the system identifier; both have the same type, so a swap
// would compile.
xmlnode *createDocumentType(void *impl, const lpxtext *qname, const lpxtext *public_id,
                            const lpxtext *system_id) {
    return LpxCreateDocumentType(implContext(impl), qname, public_id, system_id);
}

// LpxImportNode delivers the copy through its last argument and returns an error number. The copy
// is handed on when that number is 0; otherwise the result is null, as for a document node, which
// cannot be imported and leaves 274 in ctx->errcode.
xmlnode *importNode(xmlctx *ctx, xmlnode *node, int deep) {
    xmlnode *copy = nullptr;
    return LpxImportNode(ctx, node, deep, &copy) == 0 ? copy : nullptr;
}

uint32_t getNodeMapLength(const lpxlist *map) {
    return LpxNodeMapLength(map);
}

xmlnode *getDocument(xmlctx *ctx) {
    return LpxGetDocument(ctx);
}

int isStandalone(xmlctx *ctx) {
    return LpxIsStandalone(ctx);
}

int isSingleChar(xmlctx *ctx) {
    return LpxIsSingleChar(ctx);
}

const char *getEncoding(xmlctx *ctx) {
    return LpxGetEncoding(ctx);
}

lpxtext *saveString(xmlctx *ctx, const lpxtext *text) {
    return LpxSaveString(ctx, text);
}

void xmlLocation(xmlctx *ctx, int32_t *line_out, const lpxtext **source_out) {
    LpxLocation(ctx, line_out, source_out);
}

const lpxtext *getNodeName(const xmlnode *node) {
    return LpxGetNodeName(node);
}

const lpxtext *getNodeQualifiedName(const xmlnode *node) {
    return LpxGetNodeQualifiedName(node);
}

const lpxtext *getNodeNamespace(const xmlnode *node) {
    return LpxGetNodeNamespace(node);
}

const lpxtext *getNodePrefix(const xmlnode *node) {
    return LpxGetNodePrefix(node);
}

const lpxtext *getNodeLocal(const xmlnode *node) {
    return LpxGetNodeLocal(node);
}

const lpxtext *getNodeValue(const xmlnode *node) {
    return LpxGetNodeValue(node);
}

xmlnode *setNodeValue(xmlnode *node, const lpxtext *value) {
    return LpxSetNodeValue(node, value);
}

uint32_t getNodeType(const xmlnode *node) {
    return LpxGetNodeType(node);
}

xmlnode *getParentNode(const xmlnode *node) {
    return LpxGetParentNode(node);
}

lpxlist *getChildNodes(const xmlnode *node) {
    return LpxGetChildNodes(node);
}

xmlnode *getFirstChild(const xmlnode *node) {
    return LpxGetFirstChild(node);
}

xmlnode *getLastChild(const xmlnode *node) {
    return LpxGetLastChild(node);
}

xmlnode *getPreviousSibling(const xmlnode *node) {
    return LpxGetPreviousSibling(node);
}

xmlnode *getNextSibling(const xmlnode *node) {
    return LpxGetNextSibling(node);
}

int hasAttributes(const xmlnode *node) {
    return LpxHasAttributes(node);
}

uint32_t numAttributes(const lpxlist *list) {
    return LpxNumAttributes(list);
}

// Namespace declarations are in this list alongside other attributes: an element written with
// xmlns:p, p:a and b has three entries. After a parse with a DTD, defaulted attributes are in it
// too.
lpxlist *getAttributes(const xmlnode *node) {
    return LpxGetAttributes(node);
}

xmlnode *getOwnerDocument(xmlnode *node) {
    return LpxGetOwnerDocument(node);
}

// LpxInsertBefore already returns a node, so its result passes through without the translation
// appendChild needs.
xmlnode *insertBefore(xmlctx *ctx, xmlnode *parent, xmlnode *new_child, xmlnode *ref) {
    return LpxInsertBefore(ctx, parent, new_child, ref);
}

// No parent is passed; the place of the new child follows from old_child alone.
xmlnode *replaceChild(xmlctx *ctx, xmlnode *old_child, xmlnode *new_child) {
    return LpxReplaceChild(ctx, old_child, new_child);
}

xmlnode *removeChild(xmlnode *node) {
    return LpxRemoveChild(node);
}

int hasChildNodes(const xmlnode *node) {
    return LpxHasChildNodes(node);
}

uint32_t numChildNodes(const lpxlist *list) {
    return LpxNumChildNodes(list);
}

// Unlike LpxImportNode, LpxCloneNode returns the copy directly, so there is no error number to
// translate.
xmlnode *cloneNode(xmlctx *ctx, xmlnode *node, int deep) {
    return LpxCloneNode(ctx, node, deep);
}

const lpxtext *getAttrName(const xmlnode *attr) {
    return LpxGetAttrName(attr);
}

// The parser sets LPXNODE_SPECIFIED on attributes written in a start tag; attributes added from
// DTD defaults lack that flag.
int getAttrSpecified(const xmlnode *attr) {
    return LpxGetAttrSpecified(attr);
}

// A parsed value has been normalised: tabs and line feeds read as blanks and references are
// replaced, so a&lt;b comes back as a<b. If the DTD gives the attribute a type other than CDATA,
// outer blanks are dropped and inner runs shrink to one.
const lpxtext *getAttrValue(const xmlnode *attr) {
    return LpxGetAttrValue(attr);
}

xmlnode *setAttrValue(xmlnode *attr, const lpxtext *value) {
    return LpxSetAttrValue(attr, value);
}

const lpxtext *getTagName(const xmlnode *element) {
    return LpxGetTagName(element);
}

const lpxtext *getAttribute(const xmlnode *element, const lpxtext *name) {
    return LpxGetAttribute(element, name);
}

xmlnode *setAttribute(xmlctx *ctx, xmlnode *element, const lpxtext *name, const lpxtext *value) {
    return LpxSetAttribute(ctx, element, name, value);
}

xmlnode *removeAttribute(xmlnode *element, const lpxtext *name) {
    return LpxRemoveAttribute(element, name);
}

xmlnode *getAttributeNode(const xmlnode *element, const lpxtext *name) {
    return LpxGetAttributeNode(element, name);
}

int setAttributeNode(xmlctx *ctx, xmlnode *element, xmlnode *attr, xmlnode **replaced) {
    return LpxSetAttributeNode(ctx, element, attr, replaced);
}

xmlnode *removeAttributeNode(xmlnode *element, xmlnode *attr) {
    return LpxRemoveAttributeNode(element, attr);
}

void normalize(xmlctx *ctx, xmlnode *element) {
    LpxNormalize(ctx, element);
}

// The implementation record goes on as it is; LpxHasFeature takes the record, not the context that
// implContext would extract.
int hasFeature(void *impl, const lpxtext *feature, const lpxtext *version) {
    return LpxHasFeature(impl, feature, version);
}

xmlnode *createDocument(xmlctx *ctx) {
    return LpxCreateDocument(ctx);
}

xmlnode *getDocType(xmlctx *ctx) {
    return LpxGetDocType(ctx);
}

// Returns the record that createDocumentNS and createDocumentType expect as impl; the context can
// be read back from it.
void *getImplementation(xmlctx *ctx) {
    return LpxGetImplementation(ctx);
}

xmlnode *getDocumentElement(xmlctx *ctx) {
    return LpxGetDocumentElement(ctx);
}

xmlnode *createElement(xmlctx *ctx, const lpxtext *name) {
    return LpxCreateElement(ctx, name);
}

xmlnode *createElementNS(xmlctx *ctx, const lpxtext *uri, const lpxtext *qname) {
    return LpxCreateElementNS(ctx, uri, qname);
}

xmlnode *createDocumentFragment(xmlctx *ctx) {
    return LpxCreateDocumentFragment(ctx);
}

xmlnode *createTextNode(xmlctx *ctx, const lpxtext *text) {
    return LpxCreateTextNode(ctx, text);
}

xmlnode *createComment(xmlctx *ctx, const lpxtext *text) {
    return LpxCreateComment(ctx, text);
}

xmlnode *createCDATASection(xmlctx *ctx, const lpxtext *text) {
    return LpxCreateCDATASection(ctx, text);
}

xmlnode *createProcessingInstruction(xmlctx *ctx, const lpxtext *target, const lpxtext *data) {
    return LpxCreateProcessingInstruction(ctx, target, data);
}

// No element is named here, so the attribute still has to be attached, for instance with
// setAttributeNode.
xmlnode *createAttribute(xmlctx *ctx, const lpxtext *name, const lpxtext *value) {
    return LpxCreateAttribute(ctx, name, value);
}

xmlnode *createAttributeNS(xmlctx *ctx, const lpxtext *uri, const lpxtext *qname, const lpxtext *value) {
    return LpxCreateAttributeNS(ctx, uri, qname, value);
}

xmlnode *createEntityReference(xmlctx *ctx, const lpxtext *name) {
    return LpxCreateEntityReference(ctx, name);
}

lpxlist *getElementsByTagName(xmlctx *ctx, xmlnode *root, const lpxtext *name) {
    return LpxGetElementsByTagName(ctx, root, name);
}

lpxlist *getElementsByTagNameNS(xmlctx *ctx, xmlnode *root, const lpxtext *uri, const lpxtext *local) {
    return LpxGetElementsByTagNameNS(ctx, root, uri, local);
}

xmlnode *getElementByID(xmlctx *ctx, const lpxtext *id) {
    return LpxGetElementByID(ctx, id);
}

xmlnode *getNamedItem(const lpxlist *map, const lpxtext *name, uint32_t *index_out) {
    return LpxGetNamedItem(map, name, index_out);
}

int setNamedItem(xmlctx *ctx, lpxlist *map, xmlnode *node, xmlnode **replaced) {
    return LpxSetNamedItem(ctx, map, node, replaced);
}

xmlnode *removeNamedItem(lpxlist *map, const lpxtext *name) {
    return LpxRemoveNamedItem(map, name);
}

xmlnode *getChildNode(const lpxlist *list, uint32_t index) {
    return LpxGetChildNode(list, index);
}

const lpxtext *getCharData(const xmlnode *node) {
    return LpxGetCharData(node);
}

xmlnode *setCharData(xmlnode *node, const lpxtext *data) {
    return LpxSetCharData(node, data);
}

uint32_t getCharLength(const xmlnode *node) {
    return LpxGetCharLength(node);
}

lpxtext *substringData(xmlctx *ctx, const xmlnode *node, uint32_t offset, uint32_t count) {
    return LpxSubstringData(ctx, node, offset, count);
}

// Like the other edits below that return void, this gives no sign of failure. The changed text is
// a string of the library's, so a value pointer fetched earlier must be fetched again.
void appendData(xmlctx *ctx, xmlnode *node, const lpxtext *data) {
    LpxAppendData(ctx, node, data);
}

void insertData(xmlctx *ctx, xmlnode *node, uint32_t offset, const lpxtext *data) {
    LpxInsertData(ctx, node, offset, data);
}

void deleteData(xmlctx *ctx, xmlnode *node, uint32_t offset, uint32_t count) {
    LpxDeleteData(ctx, node, offset, count);
}

void replaceData(xmlctx *ctx, xmlnode *node, uint32_t offset, uint32_t count, const lpxtext *data) {
    LpxReplaceData(ctx, node, offset, count, data);
}

xmlnode *splitText(xmlctx *ctx, xmlnode *node, uint32_t offset) {
    return LpxSplitText(ctx, node, offset);
}

const lpxtext *getDocTypeName(const xmlnode *doctype) {
    return LpxGetDocTypeName(doctype);
}

lpxlist *getDocTypeEntities(const xmlnode *doctype) {
    return LpxGetDocTypeEntities(doctype);
}

lpxlist *getDocTypeNotations(const xmlnode *doctype) {
    return LpxGetDocTypeNotations(doctype);
}

xmlnode *getContentModel(xmlnode *doctype, const lpxtext *element_name) {
    return LpxGetContentModel(doctype, element_name);
}

const lpxtext *getNotationPubID(const xmlnode *notation) {
    return LpxGetNotationPubID(notation);
}

const lpxtext *getNotationSysID(const xmlnode *notation) {
    return LpxGetNotationSysID(notation);
}

const lpxtext *getEntityPubID(const xmlnode *entity) {
    return LpxGetEntityPubID(entity);
}

const lpxtext *getEntitySysID(const xmlnode *entity) {
    return LpxGetEntitySysID(entity);
}

const lpxtext *getEntityNotation(const xmlnode *entity) {
    return LpxGetEntityNotation(entity);
}

const lpxtext *getPITarget(const xmlnode *pi) {
    return LpxGetPITarget(pi);
}

const lpxtext *getPIData(const xmlnode *pi) {
    return LpxGetPIData(pi);
}

// The node keeps the pointer it is given instead of a copy, so the string has to stay valid as
// long as the node may be read.
xmlnode *setPIData(xmlnode *pi, const lpxtext *data) {
    return LpxSetPIData(pi, data);
}
int nodeValid(xmlctx *ctx, xmlnode *element) {
    return LpxNodeValid(ctx, element);
}

} // extern "C"
