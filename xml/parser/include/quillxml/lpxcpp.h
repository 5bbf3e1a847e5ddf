// The XML library's C++ classes, named after the DOM: thin, non-virtual views over the library's own
// records. A Node is a node record, a NodeList or NamedNodeMap is a list record, a DOMImplementation
// is a context's implementation word, and an XMLParser is one word holding a context, brought to
// life with xmlinit and ended with xmlterm. Every method forwards to the C interface; none throws,
// and the memory callbacks the parser object installs report failure instead of throwing.
#pragma once

#include "quillxml/lpx.h"
#include "quillxml/xmlc.h"

#include <stdio.h>

class Document;
class DocumentType;
class Element;
class Attr;
class NodeList;
class NamedNodeMap;
class DOMImplementation;

class LPX_EXPORT Node : protected xmlnode {
public:
    // The view of a record, and back.
    static Node *of(xmlnode *record) { return static_cast<Node *>(record); }
    xmlnode *record() { return this; }
    const xmlnode *record() const { return this; }

    xmlctx *getContext() const;
    const lpxtext *getName() const;
    const lpxtext *getQualifiedName() const;
    const lpxtext *getPrefix() const;
    const lpxtext *getLocal() const;
    const lpxtext *getNamespace() const;
    const lpxtext *getValue() const;
    // For types with a value: keeps the pointer (the caller's string stays the caller's).
    void setValue(const lpxtext *value);
    short getType() const;
    Node *getParentNode() const;
    NodeList *getChildNodes() const;
    uint32_t numChildNodes() const;
    Node *getChildNode(uint32_t index) const;
    int hasChildNodes() const;
    Node *getFirstChild() const;
    Node *getLastChild() const;
    Node *getPreviousSibling() const;
    Node *getNextSibling() const;
    int hasAttributes() const;
    NamedNodeMap *getAttributes() const;
    Document *getOwnerDocument();
    Node *insertBefore(Node *new_child, Node *ref_child);
    // The child, or null when the append was refused.
    Node *appendChild(Node *child);
    // Takes this node out of its own parent and returns it (null when it has none).
    Node *removeChild();
    // Puts new_node in this node's place in its parent and returns this node.
    Node *replaceChild(Node *new_node);
    Node *cloneNode(int deep);
    // The print methods take the level before the indentation step.
    void print(uint8_t *buffer, size_t size, int level, int step);
    void print(FILE *file, int level, int step);
    uint32_t printSize(int level, int step);

protected:
    Node() = default;
    ~Node() = default;
};

class LPX_EXPORT Element : public Node {
public:
    const lpxtext *getTagName() const;
    const lpxtext *getAttribute(const lpxtext *name) const;
    Attr *setAttribute(const lpxtext *name, const lpxtext *value);
    void removeAttribute(const lpxtext *name);
    Attr *getAttributeNode(const lpxtext *name) const;
    int setAttributeNode(Attr *attr, Attr **replaced);
    Attr *removeAttributeNode(Attr *attr);
    NodeList *getElementsByTagName(const lpxtext *name);
    NodeList *getElementsByTagNameNS(const lpxtext *uri, const lpxtext *local);
    void normalize();
    // For a caller's object that embeds the record: makes it an element of document's context
    // (not recorded there: the caller owns the memory). 0, or the name splitter's error.
    int initialize(Document *document, const lpxtext *uri, const lpxtext *qname);

protected:
    Element() = default;
    ~Element() = default;
};

class LPX_EXPORT Attr : public Node {
public:
    const lpxtext *getName() const;
    const lpxtext *getValue() const;
    // 2 when the value comes from the document or the caller, 0 when from a DTD default.
    int getSpecified() const;
    void setValue(const lpxtext *value);
};

class LPX_EXPORT CharacterData : public Node {
public:
    const lpxtext *getData() const;
    uint32_t getLength() const;
    void setData(const lpxtext *data);
    lpxtext *substringData(uint32_t offset, uint32_t count);
    void appendData(const lpxtext *data);
    void insertData(uint32_t offset, const lpxtext *data);
    void deleteData(uint32_t offset, uint32_t count);
    void replaceData(uint32_t offset, uint32_t count, const lpxtext *data);
};

class LPX_EXPORT Text : public CharacterData {
public:
    Node *splitText(uint32_t offset);
};

class Comment : public CharacterData {};
class CDATASection : public Text {};
class EntityReference : public Node {};
class DocumentFragment : public Node {};

class LPX_EXPORT ProcessingInstruction : public Node {
public:
    const lpxtext *getTarget() const;
    const lpxtext *getData() const;
    void setData(const lpxtext *data);
};

class LPX_EXPORT Entity : public Node {
public:
    const lpxtext *getPublicId() const;
    const lpxtext *getSystemId() const;
    const lpxtext *getNotationName() const;
};

class LPX_EXPORT Notation : public Node {
public:
    const lpxtext *getPublicId() const;
    const lpxtext *getSystemId() const;
};

class LPX_EXPORT DocumentType : public Node {
public:
    const lpxtext *getName() const;
    NamedNodeMap *getEntities() const;
    NamedNodeMap *getNotations() const;
};

class LPX_EXPORT Document : public Node {
public:
    lpxtext *saveString(const lpxtext *text);
    Element *createElement(const lpxtext *tag);
    Element *createElementNS(const lpxtext *uri, const lpxtext *qname);
    DocumentFragment *createDocumentFragment();
    Text *createTextNode(const lpxtext *text);
    Comment *createComment(const lpxtext *text);
    CDATASection *createCDATASection(const lpxtext *text);
    ProcessingInstruction *createProcessingInstruction(const lpxtext *target, const lpxtext *data);
    Attr *createAttribute(const lpxtext *name, const lpxtext *value);
    Attr *createAttributeNS(const lpxtext *uri, const lpxtext *qname, const lpxtext *value);
    EntityReference *createEntityReference(const lpxtext *name);
    NodeList *getElementsByTagName(Element *element, const lpxtext *name);
    NodeList *getElementsByTagNameNS(Element *element, const lpxtext *uri, const lpxtext *local);
    Element *getElementByID(const lpxtext *id);
    DOMImplementation *getImplementation();
    // A copy of node (of any context) converted into this document's context, unlinked; null on error.
    Node *importNode(Node *node, int deep);
};

class LPX_EXPORT NodeList : protected lpxlist {
public:
    static NodeList *of(lpxlist *record) { return static_cast<NodeList *>(record); }
    lpxlist *record() { return this; }
    Node *item(uint32_t index) const;
    uint32_t getLength() const;
    // Releases the list (made by getElementsByTagName and the like); its nodes stay.
    void free();
};

class LPX_EXPORT NamedNodeMap : protected lpxlist {
public:
    static NamedNodeMap *of(lpxlist *record) { return static_cast<NamedNodeMap *>(record); }
    lpxlist *record() { return this; }
    Node *item(uint32_t index) const;
    uint32_t getLength() const;
    Node *getNamedItem(const lpxtext *name) const;
    int setNamedItem(Node *node, Node **replaced);
    Node *removeNamedItem(const lpxtext *name);
};

class LPX_EXPORT DOMImplementation {
public:
    int hasFeature(const lpxtext *feature, const lpxtext *version);
    Document *createDocument(const lpxtext *uri, const lpxtext *qname, DocumentType *doctype);
    DocumentType *createDocumentType(const lpxtext *qname, const lpxtext *public_id,
                                     const lpxtext *system_id);

private:
    xmlctx *ctx_; // the word the context's implementation field holds
};

class LPX_EXPORT XMLParser {
public:
    uint32_t xmlinit(const char *encoding = nullptr, xmlmsgcb msg_handler = nullptr, void *msg_ctx = nullptr,
                     const xmlsaxcb *sax_cb = nullptr, void *sax_ctx = nullptr, const char *lang = nullptr);
    uint32_t xmlinitenc(const char *in_encoding, const char *out_encoding, xmlmsgcb msg_handler = nullptr,
                        void *msg_ctx = nullptr, const xmlsaxcb *sax_cb = nullptr, void *sax_ctx = nullptr,
                        const char *lang = nullptr);
    void xmlterm();
    void xmlclean();
    uint32_t xmlparse(const lpxtext *uri, const char *encoding, uint32_t flags);
    uint32_t xmlparseBuffer(const uint8_t *buffer, size_t length, const char *encoding, uint32_t flags);
    // The number is accepted and not used.
    uint32_t xmlparseFile(const char *path, uint32_t unused, const char *encoding, uint32_t flags);
    // The text is accepted and not used.
    uint32_t xmlparseStream(const lpxtext *unused, void *stream, const char *encoding, uint32_t flags);
    uint32_t xmlparseDTD(const lpxtext *uri, const lpxtext *name, const char *encoding, uint32_t flags);
    int xmlwhere(int32_t *line_out, const void **path_out, int level);
    Document *getDocument();
    Element *getDocumentElement();
    DocumentType *getDocType();
    const char *getEncoding();
    int isStandalone();
    int isSingleChar();
    // Validates an element and its subtree against the context's DTD: 0, or the first validity error.
    int validate(Node *node);
    Node *getContent(Node *node);
    xmlctx *context() { return ctx; }
    Document *createDocument(const lpxtext *uri, const lpxtext *qname, DocumentType *doctype);

    xmlctx *ctx; // null until xmlinit succeeds
};
