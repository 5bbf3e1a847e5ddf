// The C++ classes: each method forwards to the C interface or reads a record field. The parser
// object's memory callbacks allocate with the non-throwing global operator new, so that an exhausted
// heap is the library's error 2 rather than an exception unwinding through C frames.
#include "quillxml/lpxcpp.h"

#include "xml/parser/base/lpxint.h"
#include "xml/parser/dom/lpxdomint.h"

#include <iostream>
#include <new>

namespace {

// The first argument goes unused because the global heap needs no state of its own. Running out of
// memory shows up only as a null result.
void *cxxAlloc(void *, size_t size) {
    return ::operator new(size, std::nothrow);
}

// Must stay the counterpart of cxxAlloc: memory from the non-throwing new is released by the
// ordinary operator delete. Changing the heap in one function means changing it in the other.
void cxxFree(void *, void *block) {
    ::operator delete(block);
}

// Static storage keeps the table's address valid for as long as a context refers to it; both init
// methods pass that address.
const xmlmemcb kCxxMemory = {cxxAlloc, cxxFree};

// The range test has to come first, because type indexes LpxNodeTypeFlags. A type outside the
// table has no bits set, so the accessors below report no value, parent or children for it.
bool typeHas(const xmlnode *n, uint8_t bit) {
    return n->type < LPX_NODE_TYPES && (LpxNodeTypeFlags[n->type] & bit);
}

// The cast is unchecked, so the caller must choose a T that fits the node type its C function
// returns.
template <class T> T *as(xmlnode *n) {
    return static_cast<T *>(Node::of(n));
}

// Lets optional arguments, such as the ref_child of insertBefore or the doctype of createDocument,
// reach the C interface as null instead of calling a member on a null pointer.
xmlnode *rec(Node *n) {
    return n ? n->record() : nullptr;
}

} // namespace

// ---- Node ----

xmlctx *Node::getContext() const {
    return ctx;
}
const lpxtext *Node::getName() const {
    return name;
}
const lpxtext *Node::getQualifiedName() const {
    return name;
}
const lpxtext *Node::getPrefix() const {
    return prefix;
}
const lpxtext *Node::getLocal() const {
    return local;
}
const lpxtext *Node::getNamespace() const {
    return uri;
}
// The value field has two uses: text for types with LPXNT_VALUE, a child list for types with
// LPXNT_CHILDREN. The type bit must be checked before the cast, or a list could be read as text.
const lpxtext *Node::getValue() const {
    return typeHas(this, LPXNT_VALUE) ? static_cast<const lpxtext *>(value) : nullptr;
}
// A null string or a node type without a value leaves the node unchanged, and the caller is not
// told.
void Node::setValue(const lpxtext *v) {
    if (!typeHas(this, LPXNT_VALUE) || !v)
        return;
    // The pointer itself is stored, not a copy, so the caller's string has to stay alive and
    // unchanged while the node refers to it.
    value = const_cast<lpxtext *>(v);
    // The string now belongs to the caller, so the node must no longer be marked as owning its
    // value. The cast is there because ~ widens the flag to int.
    flags &= static_cast<uint16_t>(~LPXNODE_OWN_VALUE);
}
short Node::getType() const {
    return type;
}
// The parent field counts only for types with LPXNT_PARENT; for the others the answer is null
// whatever the field holds.
Node *Node::getParentNode() const {
    return typeHas(this, LPXNT_PARENT) ? of(parent) : nullptr;
}
NodeList *Node::getChildNodes() const {
    return typeHas(this, LPXNT_CHILDREN) ? NodeList::of(static_cast<lpxlist *>(value)) : nullptr;
}
// A type without children hands over a null list, never its value field, which may be text.
uint32_t Node::numChildNodes() const {
    return LpxmListCount(typeHas(this, LPXNT_CHILDREN) ? static_cast<lpxlist *>(value) : nullptr);
}
// The index starts at 0: for <r><a/><b/><c/></r>, getChildNode(1) on r is b.
Node *Node::getChildNode(uint32_t index) const {
    lpxlist *l = typeHas(this, LPXNT_CHILDREN) ? static_cast<lpxlist *>(value) : nullptr;
    return l ? of(LpxGetChildNode(l, index)) : nullptr;
}
int Node::hasChildNodes() const {
    return typeHas(this, LPXNT_CHILDREN) && LpxmListCount(static_cast<lpxlist *>(value)) != 0;
}
Node *Node::getFirstChild() const {
    return of(LpxGetFirstChild(this));
}
Node *Node::getLastChild() const {
    return of(LpxGetLastChild(this));
}
Node *Node::getPreviousSibling() const {
    return of(prev);
}
Node *Node::getNextSibling() const {
    return of(next);
}
// attrs is read only after the type test, so a document type, for example, gives 0 here and null
// from getAttributes.
int Node::hasAttributes() const {
    return type == LPX_ELEMENT_NODE && attrs ? 1 : 0;
}
NamedNodeMap *Node::getAttributes() const {
    return type == LPX_ELEMENT_NODE ? NamedNodeMap::of(attrs) : nullptr;
}
Document *Node::getOwnerDocument() {
    return as<Document>(LpxGetOwnerDocument(this));
}
Node *Node::insertBefore(Node *new_child, Node *ref_child) {
    return of(LpxInsertBefore(ctx, this, rec(new_child), rec(ref_child)));
}
// LpxAppendChild reports success as 0, which becomes the child itself; a null child or a refused
// append gives null. Appending a document type to an element is refused in this way.
Node *Node::appendChild(Node *child) {
    return child && LpxAppendChild(ctx, this, rec(child)) == 0 ? child : nullptr;
}
// Takes no argument because the node removes itself from its parent and is then returned. A node
// without a parent gives null, so a second call in a row does too.
Node *Node::removeChild() {
    return parent ? of(LpxRemoveChild(this)) : nullptr;
}
// This node is the one replaced: new_node takes its place under the parent, and the detached node
// is returned. Unlike LpxAppendChild, where 0 means success, LpxReplaceChild is tested for a true
// result.
Node *Node::replaceChild(Node *new_node) {
    return parent && new_node && LpxReplaceChild(ctx, this, rec(new_node)) ? this : nullptr;
}
Node *Node::cloneNode(int deep) {
    return of(LpxCloneNode(ctx, this, deep));
}
// The class takes level before step while the C functions take step before level, so the two are
// swapped here, in the stream form and in printSize. Both are integers, so the compiler would not
// notice a mix-up.
void Node::print(uint8_t *buffer, size_t size, int level, int step) {
    LpxPrintBuffer(buffer, size, this, step, level);
}
void Node::print(FILE *file, int level, int step) {
    // Text the program wrote through the C++ stream comes before the tree.
    std::cout.flush();
    LpxPrintStream(file, this, step, level);
    // Pushes the tree out of the FILE buffer at once, so that text written afterwards through
    // another stream to the same place follows it.
    std::fflush(file);
}
// Counts the text alone: <r><a>t</a></r> at level 0 and step 2 prints as three lines of 4, 11 and
// 5 bytes, giving 20. A buffer that must also hold a terminating zero needs one byte more.
uint32_t Node::printSize(int level, int step) {
    return LpxPrintSize(this, step, level);
}

// ---- Element ----

const lpxtext *Element::getTagName() const {
    return LpxGetTagName(this);
}
const lpxtext *Element::getAttribute(const lpxtext *n) const {
    return LpxGetAttribute(this, n);
}
Attr *Element::setAttribute(const lpxtext *n, const lpxtext *v) {
    return as<Attr>(LpxSetAttribute(ctx, this, n, v));
}
void Element::removeAttribute(const lpxtext *n) {
    LpxRemoveAttribute(this, n);
}
Attr *Element::getAttributeNode(const lpxtext *n) const {
    return as<Attr>(LpxGetAttributeNode(this, n));
}
// The C function wants an xmlnode pointer to fill, so a local receives the old node and is
// converted afterwards. It starts as null, so a caller that passes replaced gets a defined value
// even when nothing was replaced. The caller may pass null for replaced.
int Element::setAttributeNode(Attr *attr, Attr **replaced) {
    xmlnode *old = nullptr;
    int done = LpxSetAttributeNode(ctx, this, rec(attr), &old);
    if (replaced)
        *replaced = as<Attr>(old);
    return done;
}
Attr *Element::removeAttributeNode(Attr *attr) {
    return as<Attr>(LpxRemoveAttributeNode(this, rec(attr)));
}
NodeList *Element::getElementsByTagName(const lpxtext *n) {
    return NodeList::of(LpxGetElementsByTagName(ctx, this, n));
}
NodeList *Element::getElementsByTagNameNS(const lpxtext *u, const lpxtext *l) {
    return NodeList::of(LpxGetElementsByTagNameNS(ctx, this, u, l));
}
void Element::normalize() {
    LpxNormalize(ctx, this);
}
// Turns a record the caller has allocated, such as the base part of a derived object, into an
// element of the document's context. It does not insert the element into the tree. Returns 0 or an
// error code; after an error the element is only partly set up and must not be used.
int Element::initialize(Document *document, const lpxtext *ns, const lpxtext *qname) {
    // Assigning through an xmlnode pointer clears the record alone, so members added by a derived
    // class keep their values. It also wipes the parent, sibling and attribute links, so the
    // element must not be in a tree when this is called.
    xmlnode *self = this;
    *self = xmlnode{};
    if (!document)
        return LPXERR_NULL_ARG;
    ctx = document->getContext();
    // The namespace here and the qualified name below are kept as pointers, so both strings must
    // outlive the element.
    uri = ns;
    type = LPX_ELEMENT_NODE;
    name = qname;
    lpxtext *p = nullptr;
    const lpxtext *l = nullptr;
    int err = 0;
    // An error raised inside the split ends in lehGuard, which then returns false. The code
    // recorded in the context is reported, or LPXERR_NO_MEMORY if none was, so the caller never
    // sees 0 for a failed split.
    if (!quillcore::lehGuard(ctx->leh_ctx, [&] { err = LpxmSplitQName(ctx, qname, &p, &l, nullptr); }))
        return ctx->errcode ? static_cast<int>(ctx->errcode) : LPXERR_NO_MEMORY;
    // A malformed name comes back as an ordinary code rather than a raised error: p:1 gives 110.
    // The prefix and local name then stay null.
    if (err)
        return err;
    prefix = p;
    local = l;
    // Only a name with a prefix sets the flag: p:item splits into p and item, while a name without
    // a colon leaves p null.
    if (p)
        flags |= LPXNODE_OWN_QNAME;
    return 0;
}

// ---- Attributes, character data and the other node types ----

const lpxtext *Attr::getName() const {
    return name;
}
const lpxtext *Attr::getValue() const {
    return static_cast<const lpxtext *>(value);
}
// A specified attribute gives 2, not 1, so callers should test for nonzero rather than compare
// with 1.
int Attr::getSpecified() const {
    return flags & LPXNODE_SPECIFIED ? 2 : 0;
}
void Attr::setValue(const lpxtext *v) {
    LpxSetAttrValue(this, v);
}

const lpxtext *CharacterData::getData() const {
    return LpxGetCharData(this);
}
uint32_t CharacterData::getLength() const {
    return LpxGetCharLength(this);
}
void CharacterData::setData(const lpxtext *data) {
    LpxSetCharData(this, data);
}
lpxtext *CharacterData::substringData(uint32_t offset, uint32_t count) {
    return LpxSubstringData(ctx, this, offset, count);
}
void CharacterData::appendData(const lpxtext *data) {
    LpxAppendData(ctx, this, data);
}
// Offsets start at 0: inserting XY at 2 into text gives teXYxt.
void CharacterData::insertData(uint32_t offset, const lpxtext *data) {
    LpxInsertData(ctx, this, offset, data);
}
void CharacterData::deleteData(uint32_t offset, uint32_t count) {
    LpxDeleteData(ctx, this, offset, count);
}
void CharacterData::replaceData(uint32_t offset, uint32_t count, const lpxtext *data) {
    LpxReplaceData(ctx, this, offset, count, data);
}
// Returns the node that holds the text from offset onward: splitting teXYxt at 3 returns a node
// with Yxt.
Node *Text::splitText(uint32_t offset) {
    return of(LpxSplitText(ctx, this, offset));
}

const lpxtext *ProcessingInstruction::getTarget() const {
    return LpxGetPITarget(this);
}
const lpxtext *ProcessingInstruction::getData() const {
    return LpxGetPIData(this);
}
void ProcessingInstruction::setData(const lpxtext *data) {
    LpxSetPIData(this, data);
}

const lpxtext *Entity::getPublicId() const {
    return LpxGetEntityPubID(this);
}
const lpxtext *Entity::getSystemId() const {
    return LpxGetEntitySysID(this);
}
const lpxtext *Entity::getNotationName() const {
    return LpxGetEntityNotation(this);
}
const lpxtext *Notation::getPublicId() const {
    return LpxGetNotationPubID(this);
}
const lpxtext *Notation::getSystemId() const {
    return LpxGetNotationSysID(this);
}

const lpxtext *DocumentType::getName() const {
    return LpxGetDocTypeName(this);
}
NamedNodeMap *DocumentType::getEntities() const {
    return NamedNodeMap::of(LpxGetDocTypeEntities(this));
}
NamedNodeMap *DocumentType::getNotations() const {
    return NamedNodeMap::of(LpxGetDocTypeNotations(this));
}

// ---- Document ----

lpxtext *Document::saveString(const lpxtext *text) {
    // A null text gives null without reaching the library.
    return text ? LpxSaveString(ctx, text) : nullptr;
}
Element *Document::createElement(const lpxtext *tag) {
    return as<Element>(LpxCreateElement(ctx, tag));
}
Element *Document::createElementNS(const lpxtext *u, const lpxtext *qname) {
    return as<Element>(LpxCreateElementNS(ctx, u, qname));
}
DocumentFragment *Document::createDocumentFragment() {
    return as<DocumentFragment>(LpxCreateDocumentFragment(ctx));
}
Text *Document::createTextNode(const lpxtext *text) {
    return as<Text>(LpxCreateTextNode(ctx, text));
}
Comment *Document::createComment(const lpxtext *text) {
    return as<Comment>(LpxCreateComment(ctx, text));
}
CDATASection *Document::createCDATASection(const lpxtext *text) {
    return as<CDATASection>(LpxCreateCDATASection(ctx, text));
}
ProcessingInstruction *Document::createProcessingInstruction(const lpxtext *target, const lpxtext *data) {
    return as<ProcessingInstruction>(LpxCreateProcessingInstruction(ctx, target, data));
}
Attr *Document::createAttribute(const lpxtext *n, const lpxtext *v) {
    return as<Attr>(LpxCreateAttribute(ctx, n, v));
}
Attr *Document::createAttributeNS(const lpxtext *u, const lpxtext *qname, const lpxtext *v) {
    return as<Attr>(LpxCreateAttributeNS(ctx, u, qname, v));
}
EntityReference *Document::createEntityReference(const lpxtext *n) {
    return as<EntityReference>(LpxCreateEntityReference(ctx, n));
}
// The search starts from the given element, not from the whole document, and a null element gives
// null. The starting element is not itself a match, even when its name fits.
NodeList *Document::getElementsByTagName(Element *element, const lpxtext *n) {
    return element ? NodeList::of(LpxGetElementsByTagName(ctx, rec(element), n)) : nullptr;
}
NodeList *Document::getElementsByTagNameNS(Element *element, const lpxtext *u, const lpxtext *l) {
    return element ? NodeList::of(LpxGetElementsByTagNameNS(ctx, rec(element), u, l)) : nullptr;
}
Element *Document::getElementByID(const lpxtext *id) {
    return as<Element>(LpxGetElementByID(ctx, id));
}
DOMImplementation *Document::getImplementation() {
    // The implementation object is not a node, so it is cast directly instead of through the node
    // helper.
    return static_cast<DOMImplementation *>(LpxGetImplementation(ctx));
}
// The C function returns a status and hands the copy back through a pointer; the copy counts only
// when the status is 0. Importing a document node is refused and gives null.
Node *Document::importNode(Node *node, int deep) {
    xmlnode *copy = nullptr;
    return LpxImportNode(ctx, rec(node), deep, &copy) == 0 ? of(copy) : nullptr;
}

// ---- Lists, maps, implementation ----

Node *NodeList::item(uint32_t index) const {
    return Node::of(LpxGetChildNode(this, index));
}
uint32_t NodeList::getLength() const {
    return LpxmListCount(this);
}
// The list object has no context of its own to pass on, so listContext finds it from the list. The
// list must not be used after this call.
void NodeList::free() {
    LpxFreeElements(quillxml::listContext(this), this);
}

// A map is stored as the same kind of list as a node's children, so the child lookup serves here
// as well.
Node *NamedNodeMap::item(uint32_t index) const {
    return Node::of(LpxGetChildNode(this, index));
}
uint32_t NamedNodeMap::getLength() const {
    return LpxmListCount(this);
}
Node *NamedNodeMap::getNamedItem(const lpxtext *name) const {
    return Node::of(LpxGetNamedItem(this, name, nullptr));
}
// Works as Element::setAttributeNode does: the result is the C function's, and replaced, if given,
// receives the displaced node or null. Setting a second attribute named a returns 1 and hands back
// the first.
int NamedNodeMap::setNamedItem(Node *node, Node **replaced) {
    xmlnode *old = nullptr;
    int done = LpxSetNamedItem(quillxml::listContext(this), this, rec(node), &old);
    if (replaced)
        *replaced = Node::of(old);
    return done;
}
Node *NamedNodeMap::removeNamedItem(const lpxtext *name) {
    return Node::of(LpxRemoveNamedItem(this, name));
}

int DOMImplementation::hasFeature(const lpxtext *feature, const lpxtext *version) {
    return LpxHasFeature(this, feature, version);
}
Document *DOMImplementation::createDocument(const lpxtext *uri, const lpxtext *qname, DocumentType *doctype) {
    return as<Document>(LpxCreateDocumentNS(ctx_, uri, qname, rec(doctype)));
}
DocumentType *DOMImplementation::createDocumentType(const lpxtext *qname, const lpxtext *public_id,
                                                    const lpxtext *system_id) {
    return as<DocumentType>(LpxCreateDocumentType(ctx_, qname, public_id, system_id));
}

// ---- XMLParser ----

uint32_t XMLParser::xmlinit(const char *encoding, xmlmsgcb msg_handler, void *msg_ctx, const xmlsaxcb *sax_cb,
                            void *sax_ctx, const char *lang) {
    uint32_t err = 0;
    // The leading :: is needed to reach the C function; without it the name would resolve to this
    // method. The call overwrites ctx, so a parser already in use needs xmlterm first.
    ctx = ::xmlinit(&err, encoding, msg_handler, msg_ctx, sax_cb, sax_ctx, &kCxxMemory, nullptr, lang);
    return err;
}
uint32_t XMLParser::xmlinitenc(const char *in_encoding, const char *out_encoding, xmlmsgcb msg_handler,
                               void *msg_ctx, const xmlsaxcb *sax_cb, void *sax_ctx, const char *lang) {
    uint32_t err = 0;
    ctx = ::xmlinitenc(&err, in_encoding, out_encoding, msg_handler, msg_ctx, sax_cb, sax_ctx, &kCxxMemory,
                       nullptr, lang);
    return err;
}
void XMLParser::xmlterm() {
    LpxTerminate(ctx);
    // Clearing the pointer keeps the object from holding on to a context that has been terminated.
    // The parser can then be initialized again.
    ctx = nullptr;
}
void XMLParser::xmlclean() {
    LpxClean(ctx);
}
uint32_t XMLParser::xmlparse(const lpxtext *uri, const char *encoding, uint32_t flags) {
    return ::xmlparse(ctx, uri, encoding, flags);
}
uint32_t XMLParser::xmlparseBuffer(const uint8_t *buffer, size_t length, const char *encoding,
                                   uint32_t flags) {
    return ::xmlparsebuf(ctx, buffer, length, encoding, flags);
}
// The unnamed number is accepted and ignored; the path alone determines what is read.
uint32_t XMLParser::xmlparseFile(const char *path, uint32_t, const char *encoding, uint32_t flags) {
    return ::xmlparsefile(ctx, path, encoding, flags);
}
// The first argument is ignored too, and only the stream is passed on.
uint32_t XMLParser::xmlparseStream(const lpxtext *, void *stream, const char *encoding, uint32_t flags) {
    return ::xmlparsestream(ctx, stream, encoding, flags);
}
uint32_t XMLParser::xmlparseDTD(const lpxtext *uri, const lpxtext *name, const char *encoding,
                                uint32_t flags) {
    return ::xmlparsedtd(ctx, uri, name, encoding, flags);
}
int XMLParser::xmlwhere(int32_t *line_out, const void **path_out, int level) {
    return LpxErrWhere(ctx, line_out, path_out, level);
}
Document *XMLParser::getDocument() {
    return as<Document>(LpxGetDocument(ctx));
}
// Comments, processing instructions and a document type may stand before the root, so the
// document's children are walked until an element turns up. For <!--c--><r/> the loop passes the
// comment and stops at r. Without a document or an element, n ends as null.
Element *XMLParser::getDocumentElement() {
    xmlnode *doc = LpxGetDocument(ctx);
    xmlnode *n = doc ? LpxGetFirstChild(doc) : nullptr;
    while (n && n->type != LPX_ELEMENT_NODE)
        n = n->next;
    return as<Element>(n);
}
DocumentType *XMLParser::getDocType() {
    return as<DocumentType>(LpxGetDocType(ctx));
}
const char *XMLParser::getEncoding() {
    return LpxGetEncoding(ctx);
}
int XMLParser::isStandalone() {
    return LpxIsStandalone(ctx);
}
int XMLParser::isSingleChar() {
    return LpxIsSingleChar(ctx);
}
int XMLParser::validate(Node *node) {
    return LpxNodeValid(ctx, rec(node));
}
// The content model is looked up in the current document's type by the node's name, so nodes with
// the same name give the same answer.
Node *XMLParser::getContent(Node *node) {
    return node ? Node::of(LpxGetContentModel(LpxGetDocType(ctx), node->getName())) : nullptr;
}
Document *XMLParser::createDocument(const lpxtext *uri, const lpxtext *qname, DocumentType *doctype) {
    return as<Document>(LpxCreateDocumentNS(ctx, uri, qname, rec(doctype)));
}
