/* The records of the document model and of DTDs: nodes, DTDs with their element, attribute and
 * entity declarations, kept DTDs of earlier documents, and source locations. */
#pragma once

#include "quillxml/lpxdef.h"
#include "quillxml/lpxmlist.h"

#include "quillnls.h"

#ifdef __cplusplus
extern "C" {
#endif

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
};

/* Entity flags. */
#define LPXEN_INTERNAL 0x01
#define LPXEN_EXTERNAL 0x02
#define LPXEN_GENERAL 0x04
#define LPXEN_PARAMETER 0x08
#define LPXEN_PARSED 0x10
#define LPXEN_UNPARSED 0x20
#define LPXEN_PREDEFINED 0x40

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
};

/* The DTD of an earlier document, kept until LpxClean; a list item itself. */
struct lpxold {
    lpxold *next;
    lpxold *prev;
    void *object; /* null */
    lpxdtd *dtd;
};

#ifdef __cplusplus
} /* extern "C" */
#endif
