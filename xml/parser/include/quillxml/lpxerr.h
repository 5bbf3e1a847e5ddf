/* Error reporting of the XML library. Errors are numbers (0 is success): a failure is reported
 * once through LpxErrMsg, which records it in the context, writes where the parse stands, formats
 * the message from the facility's message file and hands it to the caller's handler or to standard
 * error. Arguments travel typed, so that a template from a message file can never read an argument
 * that was not passed or take one for another kind. */
#pragma once

#include "quillxml/lpxdef.h"

#include "quillnls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Numbers of general use. */
#define LPXERR_OK 0
#define LPXERR_NULL_ARG 1
#define LPXERR_NO_MEMORY 2
#define LPXERR_INTERNAL 4
#define LPXERR_TOO_LONG 5
#define LPXERR_BAD_CHILD 6
#define LPXERR_END_OF_INPUT 7
#define LPXERR_MEMCB 8
#define LPXERR_LOC_DOC 9
#define LPXERR_LOC_PE 10
#define LPXERR_LOC_GE 11
#define LPXERR_XSL_STYLE_HEAD 15
#define LPXERR_XSL_SOURCE_HEAD 16
#define LPXERR_XSL_NODE_LINE 17
#define LPXERR_ENC_CONFLICT 50
#define LPXERR_NLS_INIT 51
#define LPXERR_LEH_INIT 52
#define LPXERR_BAD_NAME 110
#define LPXERR_NOT_CONVERTED 200
#define LPXERR_BAD_CHARSET 201
#define LPXERR_FILE_OPEN 202
#define LPXERR_FILE_READ 203
#define LPXERR_EXPECTED 210
#define LPXERR_NOT_CHAR_BYTE 216
#define LPXERR_NOT_CHAR 217
#define LPXERR_NOT_CHAR_PRINTABLE 218
#define LPXERR_BAD_CHARREF_DIGIT 219
#define LPXERR_SAX 222
#define LPXERR_DUP_ATTR 224
#define LPXERR_END_TAG 225
#define LPXERR_UNDECLARED_ENTITY 226
#define LPXERR_UNPARSED_ENTITY 227
#define LPXERR_RECURSIVE_ENTITY 228
#define LPXERR_BAD_LANGUAGE 266
#define LPXERR_EMPTY_INPUT 229
#define LPXERR_NAME_START 230
#define LPXERR_NAME_START_PRINTABLE 231
#define LPXERR_XML_PREFIX 233
#define LPXERR_UNDECLARED_PREFIX 234
#define LPXERR_BAD_VERSION 235
#define LPXERR_BAD_EXTERNAL_ID 249
#define LPXERR_BAD_DECL 254
#define LPXERR_URL_PARSE 261
#define LPXERR_NO_ACCESS 262
#define LPXERR_URL_RESOLVE 267
#define LPXERR_ACCESS_RANGE 268
#define LPXERR_ACCESS_MISSING 269
#define LPXERR_ENC_AFTER_PARSE 275
#define LPXERR_UNTERMINATED 277
#define LPXERR_UCS4 281
#define LPXERR_NO_ENCODING_DECL 283
#define LPXERR_TOO_DEEP 284
#define LPXERR_CDATA_END_IN_TEXT 285
#define LPXERR_EMPTY_PREFIX_URI 286
#define LPXERR_BOM_CONFLICT 287
#define LPXERR_ENTITY_LIMIT 288
#define LPXERR_EXTERNAL_IN_ATTR 289
#define LPXERR_EXTERNAL_REFUSED 290
#define LPXERR_MODEL_TOO_BIG 291
#define LPXERR_TEXT_TOO_LONG 292
#define LPXERR_HTTP_SHORT_BODY 293
#define LPXERR_PI_TARGET_END 294
#define LPXERR_FILE_NAME 295      /* a reference whose escapes decode to a character no file name holds */
#define LPXERR_NOT_XML 296        /* a document or DTD that does not begin as XML does */
#define LPXERR_SUBSET_ENTITY 297  /* an undeclared entity, after an external subset that was not read */
#define LPXERR_INPUT_REFUSED 298  /* an input a caller's access method refuses, with its rule */
#define LPXERR_MODEL_TOO_DEEP 299 /* a content model whose groups nest deeper than the parser's bound */
#define LPXERR_PE_NESTING 130
#define LPXERR_SUBSET_UNREAD 126
#define LPXERR_SUBSET_REFUSED 127
#define LPXERR_ENTITY_LEFT_OUT                                                                               \
    131 /* an undeclared entity left out of a parse that does not read the external subset */

#define LPXERR_MSGSIZE 256 /* bytes of one message, with its terminating zero */

/* One argument of a message. */
enum {
    LPXARG_STR = 1, /* bytes, shown as they are */
    LPXARG_DSTR,    /* text in the context's data encoding: UTF-16 in a wide context */
    LPXARG_INT,
    LPXARG_UINT
};

typedef struct lpxarg {
    int kind;
    union {
        const char *s;
        const void *d;
        int64_t i;
        uint64_t u;
    } v;
} lpxarg;

/* Reports number with its arguments on ctx: records it in errcode, writes the location lines,
 * formats with facility "LPX" and hands the text on. Returns number; a null ctx only returns it. */
LPX_EXPORT int LpxErrMsgV(xmlctx *ctx, int number, const lpxarg *args, size_t nargs);
/* Formats one message of a facility into buffer (size bytes, at least 16): "FAC-NNNNN: ", "Warning: "
 * for LPX 100 to 199 (unless the context reports it as fatal), then the template with its placeholders
 * substituted; cut with "..." when it does not fit. */
LPX_EXPORT void LpxErrFmtV(xmlctx *ctx, lmshnd *messages, char *buffer, size_t size, const char *facility,
                           int number, const lpxarg *args, size_t nargs);
/* Hands a message to the handler (its result is returned) or writes it to the error stream with a
 * line end (the flush result, 0 or -1). */
LPX_EXPORT int LpxErrOut(xmlctx *ctx, int number, const char *text);
/* Writes the location lines of the input stack (only to the error stream, only without a handler). */
LPX_EXPORT void LpxErrLoc(xmlctx *ctx);
LPX_EXPORT void LpxErrInputInfo(xmlctx *ctx, const void *input_name, const void *entity_name,
                                uint32_t entity_flags, int32_t line, const char *lead);
/* The location line of a node, as an error report writes it before its message: message 17 with the
 * heading and the node's name, then message 9 with the node's line and input name ("in the stylesheet:
 * element xsl:value-of at line 3 of s.xsl"). LpxErrNodeLine writes it to the error stream (only
 * without a handler, like the input stack's lines); LpxErrNodeLineText formats it into buffer (size
 * bytes, cut with "..." when it does not fit) for callers that hand it to a handler, and returns its
 * length. A null ctx or node does nothing (the text form writes an empty text when it can). */
LPX_EXPORT void LpxErrNodeLine(xmlctx *ctx, xmlnode *node, const char *heading);
LPX_EXPORT size_t LpxErrNodeLineText(xmlctx *ctx, xmlnode *node, const char *heading, char *buffer,
                                     size_t size);
/* 1 when an error is recorded and an input exists at depth (0 = bottom of the stack), with its line
 * and input name; else 0. */
LPX_EXPORT int LpxErrWhere(xmlctx *ctx, int32_t *line_out, const void **name_out, int depth);
/* Reports number and raises the context's exception; module and line say where. */
LPX_EXPORT LPX_NORETURN void LpxErrRaiseV(xmlctx *ctx, const char *module, int line, int number,
                                          const lpxarg *args, size_t nargs);
/* Raises with the number already in errcode. */
LPX_EXPORT LPX_NORETURN void LpxErrThrow(xmlctx *ctx, const char *module, int line);

#ifdef __cplusplus
} /* extern "C" */

namespace quillxml {

/* A text in the context's data encoding, for LPXARG_DSTR. */
struct DataText {
    const void *text;
};

inline lpxarg errArg(const char *s) {
    return lpxarg{LPXARG_STR, {.s = s}};
}
inline lpxarg errArg(const unsigned char *s) {
    return errArg(reinterpret_cast<const char *>(s));
}
inline lpxarg errArg(DataText t) {
    lpxarg a{LPXARG_DSTR, {}};
    a.v.d = t.text;
    return a;
}
inline lpxarg errArg(long long i) {
    lpxarg a{LPXARG_INT, {}};
    a.v.i = i;
    return a;
}
inline lpxarg errArg(int i) {
    return errArg(static_cast<long long>(i));
}
inline lpxarg errArg(long i) {
    return errArg(static_cast<long long>(i));
}
inline lpxarg errArg(unsigned long long u) {
    lpxarg a{LPXARG_UINT, {}};
    a.v.u = u;
    return a;
}
inline lpxarg errArg(unsigned u) {
    return errArg(static_cast<unsigned long long>(u));
}
inline lpxarg errArg(unsigned long u) {
    return errArg(static_cast<unsigned long long>(u));
}

} // namespace quillxml

/* The C++ form of the report: LpxErrMsg(ctx, 201, name). */
template <class... Args> inline int LpxErrMsg(xmlctx *ctx, int number, Args... args) {
    const lpxarg list[] = {quillxml::errArg(args)..., lpxarg{}};
    return LpxErrMsgV(ctx, number, list, sizeof...(Args));
}

/* Reports and raises: LPX_RAISE(ctx, 4, "nested open strings"). */
#define LPX_RAISE(ctx, number, ...) LpxErrRaiseHere((ctx), __FILE__, __LINE__, (number), ##__VA_ARGS__)
template <class... Args>
[[noreturn]] inline void LpxErrRaiseHere(xmlctx *ctx, const char *module, int line, int number,
                                         Args... args) {
    const lpxarg list[] = {quillxml::errArg(args)..., lpxarg{}};
    LpxErrRaiseV(ctx, module, line, number, list, sizeof...(Args));
}
#endif
