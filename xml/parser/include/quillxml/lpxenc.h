/* Character sets of a context: lookup by name, the data encoding every stored string is in, and
 * the default input encoding. */
#pragma once

#include "quillxml/lpxdef.h"

#include "quillnls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The handle of a set by name into buffer, or null. "single" stands for US7ASCII, "multi" for UTF8,
 * IANA names map to the service's names, and "UTF16" is UTF-8's handle turned into UTF-16. */
LPX_EXPORT lxhnd *LpxFindCharset(xmlctx *ctx, const char *name, lxhnd *buffer);
/* Writes the name of a set (at most LPX_ENC_NAME bytes with its zero): "UTF-16" for UTF-16, else
 * the service's name in its IANA form where it has one. */
LPX_EXPORT void LpxCharsetName(char *buffer, const lxhnd *handle, lxglo *nls_ctx);
/* Sets the data encoding by name: 1 for null arguments, 275 after a parse before LpxClean, 201 for
 * an unknown name. */
LPX_EXPORT int LpxEncodingSet(xmlctx *ctx, const char *name);
LPX_EXPORT int LpxSetDataCharset(xmlctx *ctx, const lxhnd *handle);
LPX_EXPORT void LpxSetInputCharset(xmlctx *ctx, const lxhnd *handle);
/* Detects the encoding of the current input from its first chunk; *start_out receives where the
 * document text begins (after a byte-order mark). */
LPX_EXPORT int LpxEncodingInit(xmlctx *ctx, uint32_t *start_out);
/* Settles the data encoding from the current input's encoding unless it was given or settled. */
LPX_EXPORT int LpxEncodingSettle(xmlctx *ctx);
/* Stores the data-encoding form of an ASCII literal in *slot (freeing an allocated old form). */
LPX_EXPORT void LpxEncodeString(xmlctx *ctx, const char *literal, void **slot);

/* Indices of the keyword table (the context's kw). 0 to 28 and 62 on are in the data encoding;
 * 29 to 61 are as the parser compares them (bytes on the byte path, UTF-16 on the UTF-16 path). */
enum {
    LPXKW_V10 = 0,
    LPXKW_V20 = 1,
    LPXKW_STAR = 2,
    LPXKW_QUESTION = 3,
    LPXKW_HASH = 4,
    LPXKW_BLANK = 5,
    LPXKW_COLON = 6,
    LPXKW_DEFAULT = 7,
    LPXKW_PRESERVE = 8,
    LPXKW_XML = 9,
    LPXKW_XMLSPACE = 10,
    LPXKW_XMLNS_URI = 11,
    LPXKW_XMLNS = 12,
    LPXKW_CORE = 13,
    LPXKW_DTD = 14,
    LPXKW_TEXT = 15,
    LPXKW_DOCUMENT = 16,
    LPXKW_COMMENT = 17,
    LPXKW_CDATA = 18,
    LPXKW_LT = 19,
    LPXKW_GT = 20,
    LPXKW_AMP = 21,
    LPXKW_APOS = 22,
    LPXKW_QUOT = 23,
    LPXKW_LT_TEXT = 24,
    LPXKW_GT_TEXT = 25,
    LPXKW_AMP_TEXT = 26,
    LPXKW_APOS_TEXT = 27,
    LPXKW_QUOT_TEXT = 28,
    LPXKW_IN_XMLDECL = 29, /* "<?xml" */
    LPXKW_IN_PIEND = 30,
    LPXKW_IN_V10 = 31,
    LPXKW_IN_V20 = 32,
    LPXKW_IN_PCDATA = 33,
    LPXKW_IN_ANY = 34,
    LPXKW_IN_ATTLIST = 35,
    LPXKW_IN_CDATA = 36,
    LPXKW_IN_CDATA_OPEN = 37, /* "CDATA[" */
    LPXKW_IN_DOCTYPE = 38,
    LPXKW_IN_ELEMENT = 39,
    LPXKW_IN_EMPTY = 40,
    LPXKW_IN_ENCODING = 41,
    LPXKW_IN_ENTITIES = 42,
    LPXKW_IN_ENTITY = 43,
    LPXKW_IN_FIXED = 44,
    LPXKW_IN_ID = 45,
    LPXKW_IN_IDREF = 46,
    LPXKW_IN_IDREFS = 47,
    LPXKW_IN_IGNORE = 48,
    LPXKW_IN_IMPLIED = 49,
    LPXKW_IN_INCLUDE = 50,
    LPXKW_IN_NDATA = 51,
    LPXKW_IN_NMTOKEN = 52,
    LPXKW_IN_NMTOKENS = 53,
    LPXKW_IN_NOTATION = 54,
    LPXKW_IN_PUBLIC = 55,
    LPXKW_IN_REQUIRED = 56,
    LPXKW_IN_STANDALONE = 57,
    LPXKW_IN_SYSTEM = 58,
    LPXKW_IN_VERSION = 59,
    LPXKW_IN_YES = 60,
    LPXKW_IN_NO = 61,
    LPXKW_P_XMLDECL = 62, /* printed markup from here on */
    LPXKW_P_ENCODING = 63,
    LPXKW_P_XMLDECL_END = 64,
    LPXKW_P_LT = 65,
    LPXKW_P_ENDTAG = 66,
    LPXKW_P_GT = 67,
    LPXKW_P_GT_NL = 68,
    LPXKW_P_EMPTY_NL = 69,
    LPXKW_P_BLANK = 70,
    LPXKW_P_QUOTE = 71,
    LPXKW_P_EQ_QUOTE = 72,
    LPXKW_P_BLANK_QUOTE = 73,
    LPXKW_P_QUOTE_BLANK = 74,
    LPXKW_P_LPAREN = 75,
    LPXKW_P_RPAREN = 76,
    LPXKW_P_NL = 77,
    LPXKW_P_QUOTE_NL = 78,
    LPXKW_P_AMP = 79,
    LPXKW_P_SEMI_NL = 80,
    LPXKW_P_BAR = 81,
    LPXKW_P_COMMA = 82,
    LPXKW_P_PLUS = 83,
    LPXKW_P_BLANK_APOS = 84,
    LPXKW_P_APOS = 85,
    LPXKW_P_PERCENT = 86,
    LPXKW_P_EMPTY = 87,
    LPXKW_P_ANY = 88,
    LPXKW_P_UNKNOWN = 89,
    LPXKW_P_CDATA = 90,
    LPXKW_P_ID = 91,
    LPXKW_P_IDREF = 92,
    LPXKW_P_IDREFS = 93,
    LPXKW_P_ENTITY = 94,
    LPXKW_P_ENTITIES = 95,
    LPXKW_P_NMTOKEN = 96,
    LPXKW_P_NMTOKENS = 97,
    LPXKW_P_NOTATION = 98,
    LPXKW_P_PCDATA = 99,
    LPXKW_P_REQUIRED = 100,
    LPXKW_P_IMPLIED = 101,
    LPXKW_P_FIXED = 102,
    LPXKW_P_ATTLIST = 103,
    LPXKW_P_COMMENT = 104,
    LPXKW_P_COMMENT_END_NL = 105,
    LPXKW_P_PI = 106,
    LPXKW_P_PI_END_NL = 107,
    LPXKW_P_CDATA_OPEN = 108,
    LPXKW_P_CDATA_END_NL = 109,
    LPXKW_P_DOCTYPE = 110,
    LPXKW_P_SUBSET_OPEN = 111,
    LPXKW_P_SUBSET_END = 112,
    LPXKW_P_ELEMENTDECL = 113,
    LPXKW_P_NOTATIONDECL = 114,
    LPXKW_P_PUBLIC = 115,
    LPXKW_P_SYSTEM = 116,
    LPXKW_P_NDATA = 117,
    LPXKW_P_ENTITYDECL = 118,
    LPXKW_P_INDENT = 119,
    /* Escapes and exact forms the printer writes so that its output parses back unchanged. */
    LPXKW_E_AMP = 120,
    LPXKW_E_LT = 121,
    LPXKW_E_GT = 122,
    LPXKW_E_QUOT = 123,
    LPXKW_E_TAB = 124,
    LPXKW_E_LF = 125,
    LPXKW_E_CR = 126,
    LPXKW_X_EMPTY = 127,       /* "/>" */
    LPXKW_X_COMMENT_END = 128, /* "-->" */
    LPXKW_X_CDATA_END = 129,   /* "]]>" */
    LPXKW_X_CDATA_SPLIT = 130  /* "]]><![CDATA[" */
};

/* Indices of the syntax characters (the context's ch). */
enum {
    LPXCH_TAB = 0,
    LPXCH_LF,
    LPXCH_CR,
    LPXCH_SPACE,
    LPXCH_EXCL,
    LPXCH_QUOT,
    LPXCH_HASH,
    LPXCH_PERCENT,
    LPXCH_AMP,
    LPXCH_APOS,
    LPXCH_LPAREN,
    LPXCH_RPAREN,
    LPXCH_STAR,
    LPXCH_PLUS,
    LPXCH_COMMA,
    LPXCH_MINUS,
    LPXCH_DOT,
    LPXCH_SLASH,
    LPXCH_0,
    LPXCH_9,
    LPXCH_COLON,
    LPXCH_SEMI,
    LPXCH_LT,
    LPXCH_EQ,
    LPXCH_GT,
    LPXCH_QUESTION,
    LPXCH_A,
    LPXCH_F,
    LPXCH_LBRACKET,
    LPXCH_RBRACKET,
    LPXCH_UNDERSCORE,
    LPXCH_a,
    LPXCH_f,
    LPXCH_x,
    LPXCH_BAR,
    LPXCH_TILDE
};

#ifdef __cplusplus
} /* extern "C" */
#endif
