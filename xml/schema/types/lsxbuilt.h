// The 45 built-in datatypes of the XML Schema namespace: their ids (the byte order of their names),
// validators and allowed facets, the records made for them in a context's built-in schema, and that
// schema itself with the vocabulary of the schema language.
#pragma once

#include "lsxctx.h"

enum {
    LSX_ID_ENTITIES = 1,
    LSX_ID_ENTITY,
    LSX_ID_ID,
    LSX_ID_IDREF,
    LSX_ID_IDREFS,
    LSX_ID_NCNAME,
    LSX_ID_NMTOKEN,
    LSX_ID_NMTOKENS,
    LSX_ID_NOTATION,
    LSX_ID_NAME,
    LSX_ID_QNAME,
    LSX_ID_ANYTYPE,
    LSX_ID_ANYURI,
    LSX_ID_BASE64BINARY,
    LSX_ID_BOOLEAN,
    LSX_ID_BYTE,
    LSX_ID_DATE_,
    LSX_ID_DATETIME_,
    LSX_ID_DECIMAL,
    LSX_ID_DOUBLE,
    LSX_ID_DURATION,
    LSX_ID_FLOAT,
    LSX_ID_GDAY_,
    LSX_ID_GMONTH_,
    LSX_ID_GMONTHDAY_,
    LSX_ID_GYEAR_,
    LSX_ID_GYEARMONTH_,
    LSX_ID_HEXBINARY,
    LSX_ID_INT,
    LSX_ID_INTEGER,
    LSX_ID_LANGUAGE,
    LSX_ID_LONG,
    LSX_ID_NEGATIVEINTEGER,
    LSX_ID_NONNEGATIVEINTEGER,
    LSX_ID_NONPOSITIVEINTEGER,
    LSX_ID_NORMALIZEDSTRING,
    LSX_ID_POSITIVEINTEGER,
    LSX_ID_SHORT,
    LSX_ID_STRING,
    LSX_ID_TIME_,
    LSX_ID_TOKEN,
    LSX_ID_UNSIGNEDBYTE,
    LSX_ID_UNSIGNEDINT,
    LSX_ID_UNSIGNEDLONG,
    LSX_ID_UNSIGNEDSHORT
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
// True for the ids whose values keep their white space up to their own whiteSpace facet.
bool LsxIsStringFamily(uint32_t id);
// Makes the 45 type records in the built-in schema; remembers anyType as the ur-type.
uint32_t LsxMakeBuiltinTypes(lsxctx *sctx, xsd *builtin);
// Makes the built-in schema of a context once: the types, the wildcard attribute declaration, the
// vocabulary records and the sorted name tables.
uint32_t LsxBuiltinSchema(lsxctx *sctx);
// The vocabulary record of a local name of the schema language, or null.
lsxelem *LsxVocabulary(const lsxctx *sctx, const lpxtext *local);
