// The 45 built-in datatypes of the XML Schema namespace: their ids (the byte order of their names),
// validators and allowed facets, the records made for them in a context's built-in schema, and that
// schema itself with the vocabulary of the schema language.
#pragma once

#include "xml/schema/base/lsxctx.h"
#include "xml/schema/types/lsxlex.h"

// Built-in ids; those of the date and time family are in lsxlex.h.
enum {
    LSX_ID_ENTITIES = 1,
    LSX_ID_ENTITY = 2,
    LSX_ID_ID = 3,
    LSX_ID_IDREF = 4,
    LSX_ID_IDREFS = 5,
    LSX_ID_NCNAME = 6,
    LSX_ID_NMTOKEN = 7,
    LSX_ID_NMTOKENS = 8,
    LSX_ID_NOTATION = 9,
    LSX_ID_NAME = 10,
    LSX_ID_QNAME = 11,
    LSX_ID_ANYTYPE = 12,
    LSX_ID_ANYURI = 13,
    LSX_ID_BASE64BINARY = 14,
    LSX_ID_BOOLEAN = 15,
    LSX_ID_BYTE = 16,
    LSX_ID_DECIMAL = 19,
    LSX_ID_DOUBLE = 20,
    LSX_ID_DURATION = 21,
    LSX_ID_FLOAT = 22,
    LSX_ID_HEXBINARY = 28,
    LSX_ID_INT = 29,
    LSX_ID_INTEGER = 30,
    LSX_ID_LANGUAGE = 31,
    LSX_ID_LONG = 32,
    LSX_ID_NEGATIVEINTEGER = 33,
    LSX_ID_NONNEGATIVEINTEGER = 34,
    LSX_ID_NONPOSITIVEINTEGER = 35,
    LSX_ID_NORMALIZEDSTRING = 36,
    LSX_ID_POSITIVEINTEGER = 37,
    LSX_ID_SHORT = 38,
    LSX_ID_STRING = 39,
    LSX_ID_TOKEN = 41,
    LSX_ID_UNSIGNEDBYTE = 42,
    LSX_ID_UNSIGNEDINT = 43,
    LSX_ID_UNSIGNEDLONG = 44,
    LSX_ID_UNSIGNEDSHORT = 45,
};

// Facet masks (bit code - 1000 per facet).
enum : uint32_t {
    LSX_FACETS_STRING = 0x043E,
    LSX_FACETS_LIST = 0x043E, // built-in lists take pattern as well, applied to the whole value
    LSX_FACETS_ANY = 0x1FFE,
    LSX_FACETS_BOOLEAN = 0x0410,
    LSX_FACETS_DECIMAL = 0x1FF0,
    LSX_FACETS_ORDERED = 0x07F0,
};

// The id of a built-in type name (text in the context's encoding), or 0.
uint32_t LsxBuiltinId(const lsxctx *sctx, const lpxtext *name);
// The built-in type record of an id.
lsxtype *LsxBuiltinType(const lsxctx *sctx, uint32_t id);
// The id of the built-in type a built-in type restricts, or 0 for a primitive type (and anyType).
uint32_t LsxBuiltinParent(uint32_t id);
// The anySimpleType record of the context's built-in schema, made on first use: it accepts every
// value as it stands (a record shaped like string under its own name). Null before the built-in
// schema exists.
lsxtype *LsxAnySimpleType(lsxctx *sctx);
// The same record when something has made it already, else null.
const lsxtype *LsxAnySimpleTypeIfMade(const lsxctx *sctx);
// True for the ids whose values keep their white space up to their own whiteSpace facet.
bool LsxIsStringFamily(uint32_t id);
// Makes the 45 type records in the built-in schema; remembers anyType as the ur-type.
uint32_t LsxMakeBuiltinTypes(lsxctx *sctx, xsd *builtin);
// Makes the built-in schema of a context once: the types, the wildcard attribute declaration, the
// vocabulary records and the sorted name tables.
uint32_t LsxBuiltinSchema(lsxctx *sctx);
// The vocabulary record of a local name of the schema language, or null.
lsxelem *LsxVocabulary(const lsxctx *sctx, const lpxtext *local);
