/* Unicode services under the XML libraries: strings of 16-bit code units and the character classes
 * that XML names are made of. Every call takes a Unicode context first. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One UTF-16 code unit, in host byte order. */
typedef uint16_t lxuchar;

/* The memory hooks a service allocates through: the first four words of the language-service
 * environment. release returns nonzero on success. */
typedef struct lxuhooks {
    void *(*alloc)(void *context, size_t size);
    void *alloc_context;
    int (*release)(void *context, void *block);
    void *release_context;
} lxuhooks;

/* A Unicode context for one character set (".NAME"). */
typedef struct lxuctx {
    const lxuhooks *hooks;
    char locale[104];
} lxuctx;

/* A new context for the locale text "." followed by a set name, allocated through the hooks; null
 * when the text is not of that form or the allocation fails. */
lxuctx *lxuGetCtx(const lxuhooks *env, const char *locale);
/* Makes a record the caller holds a context for the locale, as lxuGetCtx does; 0 on success, 1 when
 * the text is not of that form (the record is then left as it was). Such a record is not given to
 * lxuFreCtx. */
int lxuInitCtx(lxuctx *uni, const lxuhooks *env, const char *locale);
void lxuFreCtx(lxuctx *uni);

/* ---- Strings; a count of -1 means "up to the terminating zero unit" ---- */

size_t lxuStrLen(const lxuctx *uni, const lxuchar *s);
/* Copies count units, or with -1 the string and its terminator; returns the units copied (the
 * terminator not counted). */
size_t lxuCpStr(const lxuctx *uni, lxuchar *to, const lxuchar *from, ssize_t count);
/* Appends from (count units, or -1 for all) to the string in to, keeping the result within max
 * units including its terminator; returns the new length. */
size_t lxuAddToStr(const lxuctx *uni, lxuchar *to, const lxuchar *from, ssize_t count, size_t max);
/* Widens an ASCII literal with its terminator; returns the units written before the terminator. */
size_t lxuCpCplrStr(const lxuctx *uni, lxuchar *to, const char *ascii);

#define LXU_CMP_BINARY 32
#define LXU_CMP_NOCASE 16
/* 0 when equal, else -1 or 1 by the first differing unit; LXU_CMP_NOCASE compares lower cases. */
int lxuCmpBinStr(const lxuctx *uni, const lxuchar *a, const lxuchar *b, ssize_t count, int flags);

#define LXU_LOWER 16
#define LXU_UPPER 32
lxuchar lxu4CnvCase(const lxuctx *uni, lxuchar unit, int which);
/* The first place of pattern in text, or null; an empty pattern is found at the start. */
const lxuchar *lxuSchPattern(const lxuctx *uni, const lxuchar *text, ssize_t text_len, const lxuchar *pattern,
                             ssize_t pattern_len);

/* ---- Character properties ---- */

/* General categories in the low six bits of lxu4Property. */
#define LXU_CN 0
#define LXU_MN 1
#define LXU_MC 2
#define LXU_ME 3
#define LXU_ND 4
#define LXU_NL 5
#define LXU_NO 6
#define LXU_ZS 7
#define LXU_ZL 8
#define LXU_ZP 9
#define LXU_CC 10
#define LXU_CF 11
#define LXU_CS 12
#define LXU_CO 13
#define LXU_LU 14
#define LXU_LL 15
#define LXU_LT 16
#define LXU_LM 17
#define LXU_LO 18
#define LXU_PC 19
#define LXU_PD 20
#define LXU_PS 21
#define LXU_PE 22
#define LXU_PO 23
#define LXU_SM 24
#define LXU_SC 25
#define LXU_SK 26
#define LXU_SO 27

/* The category of a unit, agreeing with the XML name classes below U+F900: a letter, mark or digit
 * category is given only to the letters, combining characters and digits of XML 1.0's tables (other
 * units of those categories read as unassigned), so that names built from categories and from the
 * tables are the same. */
uint8_t lxu4Property(const lxuctx *uni, lxuchar unit);

/* Classes of lxu4TstClass. */
#define LXU_CLASS_LETTER 1
#define LXU_CLASS_LOWER 2
#define LXU_CLASS_ALNUM 5
#define LXU_CLASS_DIGIT 6  /* the decimal digits of the XML tables, not only 0-9 */
#define LXU_CLASS_XDIGIT 7 /* 0-9, A-F, a-f */
#define LXU_CLASS_NAMESTART 16
#define LXU_CLASS_NAMECHAR 21
int lxu4TstClass(const lxuctx *uni, lxuchar unit, int cls);
/* Nonzero for units with a compatibility decomposition (never for the letters of the XML tables). */
int lxu4TstClsIsCompatibleChar(const lxuctx *uni, lxuchar unit);
int lxu4TstClsXMLPubidChar0(const lxuctx *uni, lxuchar unit);

#ifdef __cplusplus
} /* extern "C" */
#endif
