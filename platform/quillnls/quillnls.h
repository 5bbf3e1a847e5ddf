/* Language and character-set services under the XML libraries: character-set and language handles,
 * conversions between character sets and UTF-16, stepping through multibyte text, and numbered
 * message files. Every call takes the service's global context last. Conversions stand on glibc's
 * iconv, except UTF-8, UTF-16, US-ASCII and ISO-8859-1, which are converted here. */
#pragma once

#include "quillunls.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Set-up ---------------------------------------------------------------------------------- */

/* The environment a caller prepares: the memory hooks every allocation of the service goes
 * through, and the caller it belongs to. */
typedef struct lxlenv {
    lxuhooks hooks;
    void *owner;
} lxlenv;

/* The root of the service's data for an environment. */
typedef struct lxlroot {
    lxlenv *env;
} lxlroot;

/* Status words left in the global context by the last conversion. */
#define LXG_OK 0
#define LXG_TOO_SMALL 6     /* the target was too small; what fits was written */
#define LXG_NO_MAPPING 1000 /* a character had no mapping and was replaced */

/* The service's global context. */
typedef struct lxglo {
    lxlroot *root;
    lxlenv *env;
    uint32_t status;
    uint32_t magic;
    lxlroot own_root; /* the root, when the context holds its own (lxinitown) */
} lxglo;

/* Checks a prepared environment; 0 when it can be used. */
int lxldini(lxlenv *env);
/* The root of the service's data for an environment, allocated through its hooks; null on failure. */
lxlroot *lxlinit(lxlenv *env);
/* Makes a zeroed record the global context over a root; 0 on success. */
int lxinitc(lxglo *glo, lxlroot *root, lxlenv *env);
/* Makes a zeroed record the global context over a root that it holds itself, as lxlinit and lxinitc
 * together would without allocating; 0 on success. */
int lxinitown(lxglo *glo, lxlenv *env);
/* Ends a global context and releases its root (one of its own goes with the record). */
void lxlterm(lxglo *glo);

/* ---- Handles --------------------------------------------------------------------------------- */

#define LXH_CHARSET 1
#define LXH_LANGUAGE 2

#define LXH_UTF16_ID 1000 /* the set number of UTF-16 */

/* Flag word of a character-set handle. */
#define LXHF_ASCII 0x0001    /* ASCII-based: the ASCII characters are their own single bytes */
#define LXHF_EBCDIC 0x0002   /* EBCDIC-based */
#define LXHF_STATEFUL 0x0004 /* shifts between modes with escape or shift bytes */
#define LXHF_UTF8 0x0008
#define LXHF_UTF16 0x0010
#define LXHF_SINGLE 0x0200 /* one byte per character */

/* Bits of the class table of a single-byte set. */
#define LXHC_LOWER 0x0001
#define LXHC_UPPER 0x0002
#define LXHC_DIGIT 0x0020
#define LXHC_ALPHA 0x0800

/* A character-set or language handle: plain data, copied freely. */
typedef struct lxhnd {
    uint32_t kind;
    uint32_t csid;      /* set number: stable across processes, distinct between sets */
    uint32_t flags;     /* LXHF_* */
    uint8_t via;        /* how the service converts the set */
    uint8_t maxbytes;   /* most bytes one UTF-16 unit of text takes in the set */
    uint8_t lead;       /* how the length of a multibyte character follows from its first byte */
    uint8_t substitute; /* the byte written for a character without a mapping */
    char name[100];     /* the service's name of the set */
    char conv[48];      /* the name iconv knows it by */
    /* The set's byte tables, kept by the service for the process and shared by every handle of a
     * set with the same tables (null in a handle no lookup filled): */
    const lxuchar *uni;  /* single-byte sets: the UTF-16 unit of each of the 256 bytes, 0xFFFD for none */
    const uint16_t *cls; /* single-byte sets: LXHC_* bits of each of the 256 bytes */
    uint32_t lang;       /* languages: the language number */
    char lang_name[32];
} lxhnd;

/* Fills buffer with the handle of a language ("AMERICAN", in any case) or of a character set ("."
 * followed by its name); length 0 means the text's own length. Null when unknown. */
lxhnd *lxhLaToId(const char *text, size_t length, lxhnd *buffer, int mode, lxglo *glo);
/* Maps an IANA name to the service's name (direction 0) or back (1); null when there is no other
 * name. */
const char *lxhnamemap(const char *name, int direction, lxglo *glo);
uint32_t lxhcsn(const lxhnd *handle, lxglo *glo);
/* The service name of a set number the service numbers itself; null for other numbers. */
const char *lxhid2name(int item, uint32_t csid, lxglo *glo);
/* The service name of the set of a handle. */
const char *lxhname(const lxhnd *handle, lxglo *glo);
/* Turns a set handle into the handle of UTF-16 (set number 1000); returns the handle. */
lxhnd *lxhnmod(lxhnd *handle, uint32_t csid, int item, int mode, lxglo *glo);
/* The handle of UTF-16 as a conversion target (csid 1000); null for other numbers. */
const lxhnd *lxhci2h(uint32_t csid, lxglo *glo);
/* Copies information item `item` of a language into buffer (size bytes, terminated) and returns its
 * length, 0 for an unknown item. Item 45 is the grouping separator of numbers. */
size_t lxhlinfo(const lxhnd *language, int item, char *buffer, size_t size, lxglo *glo);

#define LXH_INFO_GROUPING 45

/* ---- Conversions ----------------------------------------------------------------------------- */

/* Converts length bytes of source from one set to another into target (size bytes; target may be
 * source); returns the bytes written. A character without a mapping is replaced and leaves status
 * 1000; a target too small takes what fits and leaves status 6. */
size_t lxgcnv(void *target, const lxhnd *target_cs, size_t size, const void *source, const lxhnd *source_cs,
              size_t length, lxglo *glo);
/* To UTF-16: returns the units written (or, with a null target, the units needed). */
size_t lxgt2u(lxuchar *target, size_t units, const void *source, const lxhnd *source_cs, size_t length,
              int flags, lxglo *glo);
/* From UTF-16: returns the bytes written, or the bytes needed when target is null. */
size_t lxgu2t(void *target, const lxhnd *target_cs, size_t size, const lxuchar *source, size_t units,
              int flags, lxglo *glo);

/* A streaming conversion to UTF-16. Zero the record before its first lxgcvp_init. */
typedef struct lxgcvps {
    const lxhnd *cs;
    void *cd;
    uint32_t open;
} lxgcvps;

void lxgcvp_init(lxgcvps *state, const lxhnd *source_cs, lxglo *glo);
/* Converts what it can of source into target (room units), writing the units made to *written, and
 * returns the count of trailing bytes it could not take yet: an incomplete character, or what did not
 * fit. A null source ends the input: the characters the converter still holds back (a letter waiting
 * for marks that would join it) are written. */
size_t lxgcvp(lxgcvps *state, lxuchar *target, size_t room, const void *source, size_t length,
              size_t *written, lxglo *glo);
void lxgcvp_term(lxgcvps *state, lxglo *glo);

/* The most bytes the target set takes for one byte of the source set. */
size_t lxgratio(const lxhnd *target_cs, const lxhnd *source_cs, lxglo *glo);
/* Maps length bytes between two single-byte sets; a byte without a mapping becomes the target's
 * substitute and leaves status 1000. Returns the bytes written. */
size_t lxhmcnv(void *target, const lxhnd *target_cs, const void *source, const lxhnd *source_cs,
               size_t length, lxglo *glo);

/* ---- Characters of a multibyte set -------------------------------------------------------------
 * A code is the bytes of one character packed high byte first (the byte itself in single-byte sets).
 * Cursors step through single-byte sets, UTF-8 and the other sets without shift states. */

typedef struct lxmcur {
    uint8_t *cur; /* the character at the cursor: first, so that other text modes can use it alone */
    uint8_t *start;
    uint8_t *end; /* one past the last byte, or null when the text ends at its zero byte */
    const lxhnd *cs;
    uint32_t write;
    uint32_t shifted; /* in a shifted state; never set for the sets cursors support */
} lxmcur;

#define LXM_UNBOUNDED (-1)

/* A read cursor over text (length bytes, or -1 up to its zero byte); null for a set cursors cannot
 * step through. */
lxmcur *lxmcpen(const void *text, ssize_t length, lxmcur *cursor, const lxhnd *cs, lxglo *glo);
/* A write cursor over buffer (size bytes, or -1 when the caller guarantees the room). */
lxmcur *lxmopen(void *buffer, ssize_t size, lxmcur *cursor, const lxhnd *cs, int write, lxglo *glo);
/* The code at the cursor; 0 at the end. */
uint32_t lxmc2wx(const lxmcur *cursor, lxglo *glo);
/* Steps over one character; returns its length in bytes, 0 at the end. */
size_t lxmfwdx(lxmcur *cursor, lxglo *glo);
/* Copies the character at from to to and steps both; returns its bytes (0 at the end, or when it
 * does not fit). */
size_t lxoCpChar(lxmcur *to, ssize_t to_length, lxmcur *from, ssize_t from_length, uint32_t flags,
                 lxglo *glo);
/* Writes one character given as a code, or as the character at character; returns its bytes, 0 when
 * it does not fit. */
size_t lxoWriWChar(lxmcur *cursor, uint32_t code, uint32_t flags, lxglo *glo);
/* The code of the character at the cursor in lower (16) or upper (32) case. */
uint32_t lxoCnvCh2Wide(const lxmcur *cursor, int which, lxglo *glo);
int lxmalpx(const lxmcur *cursor, lxglo *glo);
int lxmalnx(const lxmcur *cursor, lxglo *glo);
/* Nonzero when the character at the cursor is the single byte given. */
int lxmctex(const lxmcur *cursor, int byte, lxglo *glo);
int lxwalpx(uint32_t code, const lxhnd *cs, lxglo *glo);
int lxwlowx(uint32_t code, const lxhnd *cs, lxglo *glo);
int lxwdigx(uint32_t code, const lxhnd *cs, lxglo *glo);
/* The code of an ASCII character in the set; 0 when the set has none. */
uint32_t lxwCvCplrChar(int ascii, const lxhnd *cs, lxglo *glo);
/* Characters in text (length bytes, or -1 up to its zero byte). */
size_t lxsCntChar(const void *text, ssize_t length, uint32_t flags, const lxhnd *cs, lxglo *glo);
/* The byte offset from the text cursor at which the pattern's characters occur, or -1. */
ssize_t lxoSchPat(const lxmcur *text, ssize_t text_length, const lxmcur *pattern, ssize_t pattern_length,
                  uint32_t flags, lxglo *glo);

/* ---- Message files ----------------------------------------------------------------------------
 * One file per facility and language, "<facility>-<language>.msg" in lower case, in UTF-8: lines of
 * a number, a tab and its template; "#" starts a comment line. Without a directory the file is
 * looked for in the service's default place. */

typedef struct lmsent {
    uint32_t number;
    const char *text;
} lmsent;

typedef struct lmshnd {
    uint32_t status; /* nonzero when no message file was found; LMS_PENDING before a deferred read */
    char product[4];
    char facility[4];
    char *data;    /* the file's text */
    lmsent *index; /* sorted by number */
    size_t count;
    lxglo *glo;
    char missing[96]; /* the text given for a number the file does not hold */
    char *pending;    /* a deferred open: the paths to try, each ended by a zero, then an empty one */
} lmshnd;

#define LMS_PENDING 2u

/* Opens the message file of a facility for a language; returns 0, or nonzero when no file was found
 * (the handle's status says the same, and every number then reads as missing). */
int lmsaicmt(lmshnd *handle, const char *directory, const char *product, const char *facility, int flags,
             const lxhnd *language, lxglo *glo);
/* The template of a number, or "message NNNNN not found; product=P facility=F". */
const char *lmsagbf(lmshnd *handle, uint32_t number, lxglo *glo);
/* The same open deferred until the first template is asked for: the file of the facility and
 * language is then looked for in each directory in turn (a null or empty one is the default place)
 * and the first found is read. Most users of a handle never format a message; they pay nothing
 * for the file. Returns 0, or nonzero when the arguments cannot make a handle. */
int lmsaidef(lmshnd *handle, const char *const *directories, size_t count, const char *product,
             const char *facility, const lxhnd *language, lxglo *glo);
void lmsatrm(lmshnd *handle, lxglo *glo);

#ifdef __cplusplus
} /* extern "C" */
#endif
