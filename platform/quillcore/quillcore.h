/* Core services under the XML libraries: exception frames, files, environment variables, formatted
 * printing, sorting, URL parsing and resolution, and raw memory. Plain C interface; the exception
 * frames unwind as C++ exceptions, so the code between a frame and a raise must be C++. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#if defined(__GNUC__)
#define QUILL_EXPORT __attribute__((visibility("default")))
#define QUILL_NORETURN __attribute__((noreturn))
#else
#define QUILL_EXPORT
#define QUILL_NORETURN
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Exception frames ------------------------------------------------------------------------
 * A frame is linked as the innermost one before the guarded work and unlinked on every way out.
 * A raise goes to the innermost frame of its exception context; the number it stands for is kept
 * by the caller (the parser context's error number), so the raise itself carries nothing. */

typedef struct lehframe {
    struct lehframe *prev; /* the frame this one is nested in */
} lehframe;

typedef struct lehctx {
    uint32_t magic;  /* LEH_MAGIC while initialised */
    lehframe *top;   /* innermost linked frame, or null */
    uint32_t depth;  /* frames linked */
    uint32_t raises; /* raises delivered, for diagnostics */
} lehctx;

#define LEH_MAGIC 0x4C454843u

/* Makes a zeroed record an exception context; 0 on success. The three spare arguments are 0. */
int LehInitialize(lehctx *leh, void *spare1, void *spare2, void *spare3);
/* Ends an exception context; frames still linked are forgotten. */
void LehTerminate(lehctx *leh);
/* Links a frame as the innermost one. */
void lehpinf(lehctx *leh, lehframe *frame);
/* Unlinks a frame (normally the innermost one). */
void lehptrf(lehctx *leh, lehframe *frame);
/* Raises to the innermost frame and does not return. Without a linked frame there is nowhere to
 * go: the tag, module and line are written to standard error and the process aborts, as a raise
 * outside every frame is a fault of the caller. */
QUILL_NORETURN void lehpdt(lehctx *leh, const char *tag, void *spare1, void *spare2, const char *module,
                           int line);

/* ---- Files ---------------------------------------------------------------------------------- */

typedef struct slfstatus {
    int code; /* 0, or the errno of the last failure */
} slfstatus;

typedef struct SlfFile SlfFile;

/* Standard streams selected with std_stream = 1 and which = one of these. */
#define SLF_STDIN 1
#define SLF_STDOUT 2
#define SLF_STDERR 4
/* Open modes for named files. */
#define SLF_READ 0
#define SLF_WRITE 1
#define SLF_APPEND 2

/* Opens a standard stream (path null, std_stream 1, which SLF_STD*), or the file path (joined to dir
 * when dir is given) in mode SLF_READ, SLF_WRITE or SLF_APPEND. Null on failure, with status set. */
SlfFile *SlfFopen(const char *path, const char *dir, int std_stream, int mode, int which, slfstatus *status,
                  int flags);
/* The size in bytes of a regular file opened by name, or -1 (a standard stream, a pipe, a device). */
long long SlfFsize(SlfFile *file);
/* Bytes read (0 at the end), or -1 on an error. */
ssize_t SlfFread(SlfFile *file, void *buffer, size_t size, slfstatus *status, int flags);
/* Bytes written, or -1 on an error. */
ssize_t SlfFwrite(SlfFile *file, const void *data, size_t length, slfstatus *status, int flags);
/* Writes one byte; 0, or -1 on an error. */
int SlfFptc(SlfFile *file, int character, slfstatus *status, int flags);
int SlfFflush(SlfFile *file, slfstatus *status, int flags);
/* Closes a file and frees its handle; a standard stream is only flushed, and its handle, shared by
 * every open of that stream, stays. 0, or -1 on an error. */
int SlfFclose(SlfFile *file, slfstatus *status, int flags);

/* ---- Environment ---------------------------------------------------------------------------- */

typedef struct slzstate {
    int code;
} slzstate;

/* Copies the value of the variable name (name_len bytes, or up to its zero when 0) into buffer with a
 * terminating zero and returns its length. Returns -1 when the variable is not set and -2 (with an
 * empty buffer) when its value does not fit: a cut value, such as a truncated directory, must never
 * be used. */
int slzgetevar(slzstate *state, const char *name, size_t name_len, char *buffer, size_t size, int flags);

/* ---- Printing, comparison, sorting, memory ---------------------------------------------------- */

/* printf into a buffer of size bytes, always terminated; returns what vsnprintf returns. */
int lstprintf(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
/* 0 when two single-byte strings are equal ignoring ASCII case, else the sign of the difference. */
int lstclo(const char *a, const char *b);

typedef int (*lsrcmp)(void *context, const void *a, const void *b);
/* Sorts count elements of size bytes in place, stably: equal elements keep their order. */
void lsrsrx(void *base, size_t count, size_t size, lsrcmp compare, void *context);
/* Binary search of a sorted array; the element equal to key, or null. */
void *lsrbsx(const void *key, const void *base, size_t count, size_t size, lsrcmp compare, void *context);

/* The raw allocator behind the built-in memory callbacks. */
void *ss_mem_alc(size_t size);
void ss_mem_fre(void *block);
/* The block moved to size bytes, its contents kept (null, and the block left, when there is no room):
 * a large block grows in place or by remapping its pages, without a copy beside it. */
void *ss_mem_rlc(void *block, size_t size);

/* ---- URLs ----------------------------------------------------------------------------------- */

/* Scheme codes. 0 is a reference without a scheme (a relative URL or a plain path). */
#define LPU_NONE 0
#define LPU_OTHER 1
#define LPU_FILE 2
#define LPU_HTTP 3
#define LPU_FTP 4
#define LPU_HTTPS 5

#define LPU_BUFSIZE 2048

/* The parts of a URL. The strings live in the caller's work area; components that are absent are
 * null (an empty authority, as in "file:///x", gives an empty host). Texts keep their escapes. */
typedef struct lpuparts {
    int32_t code;
    const char *scheme;
    const char *host;
    const char *path; /* never null */
    const char *user;
    const char *password;
    uint16_t port; /* 0 when none was given */
    const char *query;
    const char *fragment;
} lpuparts;

/* Parses text into parts whose strings are copied into buffer (LPU_BUFSIZE bytes). Null when the
 * text is no URL: longer than the buffer, holding a control character (CR and LF among them, so no
 * URL part can smuggle a line into a protocol), with a port that is not a number up to 65535, or with
 * an unclosed IP literal. */
lpuparts *lpuparse(const char *text, char *buffer, lpuparts *parts);
/* Resolves the reference rel against base (RFC 3986, section 5.2) into result, with its strings in
 * buffer (LPU_BUFSIZE bytes); nonzero on success. */
int lpuresolve(const lpuparts *base, const lpuparts *rel, lpuparts *result, char *buffer);
/* Writes the URL text of parts into buffer (LPU_BUFSIZE bytes); null when it does not fit. */
char *lpucompose(const lpuparts *parts, char *buffer);
/* Escapes the bytes that may not stand in a URL (blanks, controls, bytes above 0x7E and
 * "<>\"{}|\\^`") as %XX; null when the result does not fit size bytes. Existing escapes stay. */
char *lpuencode(const char *url, char *buffer, size_t size);
/* Writes the native path of a file URL or plain path (unescaped), or the unescaped path of an FTP
 * URL, into buffer (size bytes; 0 means LPU_BUFSIZE). Null for other schemes, for a file URL naming
 * another host, for an escape that decodes to a zero byte, or when the path does not fit. */
char *slpupath(const lpuparts *parts, char *buffer, size_t size);

/* ---- Stack -----------------------------------------------------------------------------------
 * The XML processors recurse over what they read: nested elements, templates that call templates,
 * chains of references between schema components. They run that work on a stack of known size,
 * switched to on the calling thread, and their recursions stop with an error of their own once
 * less than a reserve of it is left, so that no input overflows the stack, whatever the build and
 * whatever stack the caller has. */

/* The deep stack (address space reserved once per thread; only the pages used are touched, and
 * those below its top are given back after each use). AddressSanitizer keeps its record of the
 * frames that an exception thrown deeper than 64 MiB unwinds, and then reports errors that are none,
 * so a sanitizer build's deep stack has that size: its recursions stop sooner. */
#if defined(__SANITIZE_ADDRESS__)
#define LSK_STACK_BYTES ((size_t)64 << 20)
#else
#define LSK_STACK_BYTES ((size_t)512 << 20)
#endif
/* What a guard keeps free below the deepest frame it allows: room for the calls made between two
 * checks (an XPath evaluation, a DOM call, a message) and for unwinding. */
#define LSK_RESERVE_BYTES ((size_t)2 << 20)

/* The lowest usable address of the stack the caller runs on. */
uintptr_t lskbottom(void);
/* Bytes of stack left below the caller's frame. */
size_t lskleft(void);
/* 1 when the caller runs on the deep stack. Each library that links quillcore has deep stacks of
 * its own, so its guards hold for work it runs on them itself. */
int lskdeep(void);
/* Runs fn(arg) on the calling thread's deep stack and returns when it ends: 0, or an error number
 * when there is no deep stack (no memory for it, or a processor this is not built for), in which
 * case fn has not run. fn must return normally: nothing may unwind out of it. */
int lskcall(void (*fn)(void *), void *arg);

#ifdef __cplusplus
} /* extern "C" */

#include <exception>

namespace quillcore {

/* What a raise throws: the frame it is meant for, and nothing else (the number is kept by the
 * caller). Visible across libraries, so that a frame armed in one library catches a raise made in
 * another that shares its exception context. */
struct QUILL_EXPORT LehRaise {
    const lehframe *target;
};

/* Runs work inside a frame of leh: links the frame, runs, unlinks it on every way out. Returns true
 * when work completed and false when a raise landed in this frame. A raise meant for an outer frame
 * (of this or another exception context) passes on after this frame is unlinked. */
template <class Work> bool lehGuard(lehctx *leh, Work &&work) {
    lehframe frame{};
    lehpinf(leh, &frame);
    try {
        work();
    } catch (const LehRaise &raise) {
        lehptrf(leh, &frame);
        if (raise.target != &frame)
            throw;
        return false;
    } catch (...) {
        lehptrf(leh, &frame);
        throw;
    }
    lehptrf(leh, &frame);
    return true;
}

/* Runs work on the deep stack: at once when the caller is on it, else switched to it on the same
 * thread, so callbacks that work makes run on the caller's thread; what work throws is thrown
 * again here. Without a deep stack work runs on the caller's own, where the guards stop it sooner. */
template <class Work> void lskRun(Work &&work) {
    if (lskdeep()) {
        work();
        return;
    }
    std::exception_ptr failure;
    auto body = [&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    using Body = decltype(body);
    if (lskcall([](void *p) { (*static_cast<Body *>(p))(); }, &body) != 0)
        body();
    if (failure)
        std::rethrow_exception(failure);
}

/* A bound on recursion by the stack the thread has actually used: made where the work starts, it
 * answers whether a frame lies deeper than the stack allows, keeping LSK_RESERVE_BYTES free. */
class StackGuard {
public:
    StackGuard() : limit_(lskbottom() + LSK_RESERVE_BYTES) {}
    /* Whether the caller's frame is past the bound. */
    bool exhausted() const { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < limit_; }

private:
    uintptr_t limit_;
};

} // namespace quillcore
#endif
