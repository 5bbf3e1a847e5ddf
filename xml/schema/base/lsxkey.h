// The keyword table of a schema context: the fixed texts of the schema language (built-in type
// names, vocabulary, values, attribute names, namespaces) in the context's encoding, so that every
// comparison with them is a plain comparison of code units; and the sorted name tables over it.
#pragma once

#include "xml/schema/base/lsxctx.h"

// Indices of the keyword table.
enum {
    LSX_KW_TYPES = 0,       // 0-44: the built-in type names in byte order
    LSX_KW_VOCABULARY = 45, // 45-86: the element names of the schema language in byte order
    LSX_KW_ANYSIMPLETYPE = 87,
    LSX_KW_QUALIFIED,
    LSX_KW_UNQUALIFIED,
    LSX_KW_OPTIONAL,
    LSX_KW_PROHIBITED,
    LSX_KW_REQUIRED,
    LSX_KW_LAX,
    LSX_KW_SKIP,
    LSX_KW_STRICT,
    LSX_KW_HASHALL,
    LSX_KW_SUBSTITUTION,
    LSX_KW_PRESERVE,
    LSX_KW_COLLAPSE,
    LSX_KW_REPLACE,
    LSX_KW_ATTRIBUTES = 101, // 101-133: attribute names
    LSX_KW_TRUE = 134,
    LSX_KW_FALSE,
    LSX_KW_ONE,
    LSX_KW_ZERO,
    LSX_KW_XMLNS,
    LSX_KW_XML_NS,
    LSX_KW_XSI_NS,
    LSX_KW_XSD_NS,
    LSX_KW_ANY_NS,
    LSX_KW_OTHER_NS,
    LSX_KW_TARGET_NS,
    LSX_KW_LOCAL_NS,
};

// The fixed text of an index (ASCII, as it is before encoding).
const char *LsxKeywordText(size_t index);
// The vocabulary code of a vocabulary index (45-86): structure elements 1-30, facets 1001-1012.
uint32_t LsxVocabularyCode(size_t index);
// Encodes the 165 texts into sctx->keywords.
void LsxEncodeKeywords(lsxctx *sctx);
// Makes the sorted name tables of the context.
void LsxMakeNameTables(lsxctx *sctx);
// The value of a keyword in a sorted table, or -1 when it is not there.
int64_t LsxLookupName(const lsxctx *sctx, const std::vector<lsxename> &table, const lpxtext *text);
// True when text equals the keyword of an index.
bool LsxIsKeyword(const lsxctx *sctx, const lpxtext *text, size_t index);
