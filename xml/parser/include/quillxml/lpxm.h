/* The records of the document model and of DTDs: nodes, DTDs with their element, attribute and
 * entity declarations, kept DTDs of earlier documents, and source locations. */
#pragma once

#include "quillxml/lpxdef.h"
#include "quillxml/lpxmlist.h"

#include "quillnls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Node types. */
enum {
    LPX_ELEMENT_NODE = 1,
    LPX_ATTRIBUTE_NODE = 2,
    LPX_TEXT_NODE = 3,
    LPX_CDATA_NODE = 4,
    LPX_ENTREF_NODE = 5,
    LPX_ENTITY_NODE = 6,
    LPX_PI_NODE = 7,
    LPX_COMMENT_NODE = 8,
    LPX_DOCUMENT_NODE = 9,
    LPX_DOCTYPE_NODE = 10,
    LPX_FRAGMENT_NODE = 11,
    LPX_NOTATION_NODE = 12,
    LPX_ELEMDECL_NODE = 13,
    LPX_ATTRDECL_NODE = 14,
    LPX_CPELEM_NODE = 15,
    LPX_CPCHOICE_NODE = 16,
    LPX_CPSEQ_NODE = 17,
    LPX_CPPCDATA_NODE = 18,
    LPX_CPSTAR_NODE = 19,
    LPX_CPPLUS_NODE = 20,
    LPX_CPOPT_NODE = 21,
    LPX_CPEND_NODE = 22,
    LPX_NODE_TYPES = 23
};

/* Bits of LpxNodeTypeFlags, one byte per node type. */
#define LPXNT_ORDER 0x01    /* takes part in document order */
#define LPXNT_CHILDREN 0x02 /* value is the list of children */
#define LPXNT_VALUE 0x04    /* value is a value text */
#define LPXNT_PARENT 0x10   /* parent is kept */

LPX_EXPORT extern const uint8_t LpxNodeTypeFlags[LPX_NODE_TYPES];
/* 1 where a child of the column's type may stand under a parent of the row's type. */
LPX_EXPORT extern const uint8_t LpxChildMatrix[LPX_NODE_TYPES][LPX_NODE_TYPES];

/* Node flags. */
#define LPXNODE_WHITESPACE 0x0001
#define LPXNODE_SPECIFIED 0x0002
#define LPXNODE_PRESERVE 0x0004
#define LPXNODE_IN_BLOCK 0x0008 /* lives in a node block, never freed singly */
#define LPXNODE_OWN_VALUE 0x0010
#define LPXNODE_OWN_NAME 0x0020
#define LPXNODE_OWN_QNAME 0x0040
#define LPXNODE_DECLARES_NS 0x0080
#define LPXNODE_GENERAL_ENTITY 0x0100
#define LPXNODE_PARAM_ENTITY 0x0200

/* A node of a document, DTD or content model. Its first three words are those of a list item. */
struct xmlnode {
    xmlnode *next;
    xmlnode *prev;
    void *link_obj; /* always null */
    xmlctx *ctx;
    uint16_t flags;
    uint8_t type;
    const lpxtext *name;
    xmlnode *parent;
    void *decl;
    lpxlist *attrs;
    void *value; /* value text, or the list of children */
    const lpxtext *prefix;
    const lpxtext *local;
    const lpxtext *uri;
    lpxlist *ns_decls;
    lpxinloc *loc;
    int32_t line;
    uint32_t doc_order;
};

/* Where nodes came from: an input's name and the entity it expanded. */
struct lpxinloc {
    lpxinloc *next;
    lpxinloc *prev;
    void *object; /* null: the record is its own list item */
    const lpxtext *name;
    lpxen *entity;
};

struct lpxdtd {
    const lpxtext *name;
    lpxlist *notations;        /* notation nodes */
    lpxhtable *elements;       /* name -> lpxelem */
    lpxhtable *pentities;      /* name -> lpxen of parameter entities */
    lpxhtable *notation_table; /* name -> notation record */
    lpxhtable *ids;            /* ID value -> element node */
    xmlctx *ctx;
};

/* Content kinds of element declarations. */
#define LPXELEM_EMPTY 0
#define LPXELEM_ANY 1
#define LPXELEM_MIXED 2
#define LPXELEM_CHILDREN 3

struct lpxelem {
    const lpxtext *name;
    uint32_t content;
    lpxlist *attr_decls; /* lpxeattr */
    xmlnode *model;
    xmlnode *automaton;
    lpxlist *positions;
    lpxlist *states;
    lpxlist *mixed_names;
    uint16_t number;
    uint8_t outside; /* declared outside the internal subset */
};

/* An attribute declaration; a list item itself. */
struct lpxeattr {
    lpxeattr *next;
    lpxeattr *prev;
    void *object; /* null */
    const lpxtext *name;
    const lpxtext *prefix;
    uint32_t type;
    const lpxtext *local;
    uint32_t default_kind;
    const lpxtext *default_value;
    lpxlist *values;
    const lpxtext *element;
    uint8_t outside; /* declared outside the internal subset */
};

/* Entity flags. */
#define LPXEN_INTERNAL 0x01
#define LPXEN_EXTERNAL 0x02
#define LPXEN_GENERAL 0x04
#define LPXEN_PARAMETER 0x08
#define LPXEN_PARSED 0x10
#define LPXEN_UNPARSED 0x20
#define LPXEN_PREDEFINED 0x40
#define LPXEN_DECLARED_OUTSIDE 0x80 /* declared in an external subset or external parameter entity */
#define LPXEN_READ 0x100            /* an external entity whose text was read once already */

struct lpxen {
    const lpxtext *name;
    uint32_t flags;
    const lpxtext *value;
    uint32_t value_len;
    const lpxtext *raw;
    uint32_t raw_len;
    const lpxtext *public_id;
    const lpxtext *system_id;
    const lpxtext *notation;
    lxhnd *cs;
    xmlnode *node;
    const char *base; /* external entities: the URL of the entity that declared them, which a
                         relative system identifier resolves against */
};

/* A notation declaration. */
typedef struct lpxnote {
    const lpxtext *name;
    const lpxtext *public_id;
    const lpxtext *system_id;
} lpxnote;

/* The record behind a content-model particle node (decl): its operands (one for the repetitions)
 * and, while the automaton is built, its position sets. */
typedef struct lpxcp {
    xmlnode *left;
    xmlnode *right;
    lpxlist *firstpos;
    lpxlist *lastpos;
    lpxlist *followpos;
} lpxcp;

typedef struct lpxstate lpxstate;

/* A transition of a content-model automaton; a list item itself. */
typedef struct lpxtrans {
    struct lpxtrans *next;
    struct lpxtrans *prev;
    void *object;    /* null */
    xmlnode *symbol; /* a leaf of the declaration's positions */
    lpxstate *target;
} lpxtrans;

/* A state of a content-model automaton; a list item itself. */
struct lpxstate {
    lpxstate *next;
    lpxstate *prev;
    void *object;   /* null */
    lpxlist *set;   /* links to the leaf positions the state stands for */
    lpxlist *trans; /* lpxtrans */
    uint32_t accepting;
};

/* A prefix declaration in scope; a list item itself. The default namespace has the empty prefix. */
typedef struct lpxpfns {
    struct lpxpfns *next;
    struct lpxpfns *prev;
    void *object; /* null */
    const lpxtext *prefix;
    const lpxtext *uri;
} lpxpfns;

/* The DTD of an earlier document, kept until LpxClean; a list item itself. */
struct lpxold {
    lpxold *next;
    lpxold *prev;
    void *object; /* null */
    lpxdtd *dtd;
};

/* Bits of the namespace flags LpxmCreateElement reports: what it pushed on the scope stacks. */
#define LPXM_PUSHED_PREFIXES 1
#define LPXM_PUSHED_DEFAULT 2

/* Makes an element (tree mode) or hands its start to the SAX callbacks, resolving its namespaces:
 * 233, 234, 224, 222 or 123 on failure. */
LPX_EXPORT int LpxmCreateElement(xmlctx *ctx, const lpxtext *qname, const lpxtext *prefix,
                                 const lpxtext *local, lpxlist *attrs, xmlnode **node_out,
                                 uint8_t *flags_out);
/* Appends an attribute node to the list in *list_io (made when null). */
LPX_EXPORT int LpxmAddAttribute(xmlctx *ctx, lpxlist **list_io, const lpxtext *qname, const lpxtext *prefix,
                                const lpxtext *local, const lpxtext *value, lpxeattr *decl);
/* Pops what LpxmCreateElement pushed, as its flags say. */
LPX_EXPORT void LpxmPopScopes(xmlctx *ctx, uint8_t flags);
/* Appends (as link records) the elements of the subtree of node whose name is name, or all for "*". */
LPX_EXPORT lpxlist *LpxmGetElements(xmlctx *ctx, lpxlist *list, xmlnode *node, const lpxtext *name);
LPX_EXPORT lpxlist *LpxmGetElementsNS(xmlctx *ctx, lpxlist *list, xmlnode *node, const lpxtext *uri,
                                      const lpxtext *local);
/* Splits a qualified name at its colon: the prefix is copied (LpxmemStrDup), the local part points
 * into qname. 110 for a prefix of 254 characters or more or a local part that is no Name. */
LPX_EXPORT int LpxmSplitQName(xmlctx *ctx, const lpxtext *qname, lpxtext **prefix_out,
                              const lpxtext **local_out, uint8_t *has_prefix_out);
LPX_EXPORT int LpxmA2L(const char *text, int32_t *value_out, const char **end_out);
LPX_EXPORT int LpxmA2UL(const char *text, uint32_t *value_out);
LPX_EXPORT char *LpxmU2TF(xmlctx *ctx, const lxuchar *text16);
LPX_EXPORT const lxuchar *LpxmStrChr2(const lxuchar *text16, lxuchar unit);

/* The DTD model as far as documents need it: the DTD record, entities (the five predefined ones
 * among them) and their expansion into inputs, attribute declarations and their defaults. */
LPX_EXPORT int LpxmDTDInit(xmlctx *ctx, const lpxtext *prefix, const lpxtext *name);
LPX_EXPORT void LpxmDTDEnd(xmlctx *ctx);
LPX_EXPORT int LpxmAddEntity(xmlctx *ctx, const lpxtext *name, uint32_t flags, const lpxtext *value,
                             const lpxtext *system_id, const lpxtext *public_id, const lpxtext *notation,
                             const lxhnd *cs);
/* Empties the general entities and declares the five predefined ones in the data encoding. */
LPX_EXPORT int LpxmPredefinedEntities(xmlctx *ctx);
LPX_EXPORT int LpxmGERefToText(xmlctx *ctx, const lpxtext *name);
LPX_EXPORT lpxeattr *LpxmAttrFind(xmlctx *ctx, lpxelem *element_decl, const lpxtext *name);
LPX_EXPORT int LpxmDupAttr(xmlctx *ctx, lpxlist *attrs, const lpxtext *name);
LPX_EXPORT lpxlist *LpxmDefAttr(xmlctx *ctx, lpxelem *element_decl, lpxlist *attrs);
LPX_EXPORT int LpxmValidateDocument(xmlctx *ctx);

/* Element and attribute-list declarations, parameter entities and notations (the DTD subset parser
 * records what it reads through these). */
LPX_EXPORT int LpxmAddElement(xmlctx *ctx, const lpxtext *name, uint32_t content, xmlnode *model);
LPX_EXPORT int LpxmAddAttrDecl(xmlctx *ctx, lpxlist **list_io, const lpxtext *element, const lpxtext *name,
                               uint32_t type, lpxlist *values, uint32_t default_kind,
                               const lpxtext *default_value);
LPX_EXPORT int LpxmAddNotation(xmlctx *ctx, const lpxtext *name, const lpxtext *public_id,
                               const lpxtext *system_id);
LPX_EXPORT int LpxmPERefToText(xmlctx *ctx, const lpxtext *name, uint8_t pad);
LPX_EXPORT int LpxmDupElemAttr(lpxlist *list, const lpxtext *name);
/* Gives the context a DTD read elsewhere (the DTD of doctype's context) for its next parse: 1 for a
 * null argument, 13 when doctype is no document type, 14 when the context is not clean. */
LPX_EXPORT int LpxmSetDTD(xmlctx *ctx, xmlnode *doctype);

/* Validation against the DTD. */
LPX_EXPORT void LpxvInitDFA(xmlctx *ctx, lpxelem *element_decl);
LPX_EXPORT int LpxvNoDuplicate(xmlctx *ctx, lpxelem *element_decl, xmlnode *model);
LPX_EXPORT int LpxvElemValid(xmlctx *ctx, xmlnode *element);
LPX_EXPORT int LpxvAttrs(xmlctx *ctx, lpxelem *element_decl, lpxlist *attrs);
LPX_EXPORT int LpxvAttrValue(xmlctx *ctx, lpxelem *element_decl, lpxeattr *attr_decl, const lpxtext *value);
LPX_EXPORT int LpxvAttrID(xmlctx *ctx);
LPX_EXPORT int LpxvAttrDefault(xmlctx *ctx);
/* Every unparsed entity's notation and every notation an attribute type names is declared. */
LPX_EXPORT int LpxvNotations(xmlctx *ctx);
LPX_EXPORT int LpxvStandalone(xmlctx *ctx, lpxdtd *dtd);
/* The state an element child or text (name null) leads to from state, or null. */
LPX_EXPORT lpxstate *LpxvStep(xmlctx *ctx, lpxstate *state, const lpxtext *name);
/* The start state of a declaration's automaton (built when it is first needed), or null. */
LPX_EXPORT lpxstate *LpxvStart(xmlctx *ctx, lpxelem *element_decl);

/* Name checks in the data encoding: 1 or 0. */
LPX_EXPORT int LpxvIsName(xmlctx *ctx, const lpxtext *text);
LPX_EXPORT int LpxvIsNCName(xmlctx *ctx, const lpxtext *text);
LPX_EXPORT int LpxvIsQName(xmlctx *ctx, const lpxtext *text);
LPX_EXPORT int LpxvIsNmtoken(xmlctx *ctx, const lpxtext *text);

#ifdef __cplusplus
} /* extern "C" */
#endif
