// The error list of a schema operation (a load or a validation): up to ten formatted LSX messages,
// reported when the operation ends. Every recording call returns its code, so that a caller passes
// the failure on by value even when the list is already full.
#pragma once

#include "xml/schema/base/lsxctx.h"

#include "quillcore.h"

#include "quillxml/lpxerr.h"
#include "quillxsd/lsxcodes.h"

#include <exception>

// Records code with its arguments (node may be null); instance marks a node of an instance
// document. Returns code (without the instance bit).
uint32_t LsxRecordError(lsxctx *sctx, uint32_t code, const xmlnode *node, bool instance, const lpxarg *args,
                        size_t nargs);

template <class... Args> uint32_t LsxError(lsxctx *sctx, uint32_t code, Args... args) {
    const lpxarg list[] = {quillxml::errArg(args)..., lpxarg{}};
    return LsxRecordError(sctx, code, nullptr, false, list, sizeof...(Args));
}
template <class... Args> uint32_t LsxErrorAt(lsxctx *sctx, const xmlnode *node, uint32_t code, Args... args) {
    const lpxarg list[] = {quillxml::errArg(args)..., lpxarg{}};
    return LsxRecordError(sctx, code, node, false, list, sizeof...(Args));
}
template <class... Args>
uint32_t LsxErrorAtInstance(lsxctx *sctx, const xmlnode *node, uint32_t code, Args... args) {
    const lpxarg list[] = {quillxml::errArg(args)..., lpxarg{}};
    return LsxRecordError(sctx, code, node, true, list, sizeof...(Args));
}

// Records a warning at node (null for none): a notice that does not fail the operation, reported
// after its errors. A warning whose text was already given in the operation is not repeated, so
// that each is said once per load or validation run.
void LsxRecordWarning(lsxctx *sctx, uint32_t code, const xmlnode *node, const lpxarg *args, size_t nargs);
template <class... Args> void LsxWarnAt(lsxctx *sctx, const xmlnode *node, uint32_t code, Args... args) {
    const lpxarg list[] = {quillxml::errArg(args)..., lpxarg{}};
    LsxRecordWarning(sctx, code, node, list, sizeof...(Args));
}

// Loading, validation and generation recurse over what schemas nest and chain (groups in groups,
// references, derivations, the elements of an instance). Each operation runs on the deep stack of
// quillcore, and its recursions call LsxCheckStack, which ends the operation with LSX 12 naming what
// nests once less than the reserve is left, instead of overflowing the stack.
struct LsxTooDeep {
    const char *what;
};
inline void LsxCheckStack(const char *what) {
    if (quillcore::StackGuard().exhausted())
        throw LsxTooDeep{what};
}
// Names the node a step of an operation works at while it runs. When the stack's bound unwinds the
// step, the node stays named, so that LSX 12 is reported where the bound was met.
class LsxWorkingAt {
public:
    LsxWorkingAt(lsxctx *sctx, const xmlnode *node, bool instance = false)
        : sctx_(sctx), outer_(sctx->workingAt), unwinding_(std::uncaught_exceptions()) {
        if (node)
            sctx->workingAt = {node, instance};
    }
    ~LsxWorkingAt() {
        if (std::uncaught_exceptions() == unwinding_)
            sctx_->workingAt = outer_;
    }
    LsxWorkingAt(const LsxWorkingAt &) = delete;
    LsxWorkingAt &operator=(const LsxWorkingAt &) = delete;

private:
    lsxctx *sctx_;
    lsxctx::Place outer_;
    int unwinding_;
};

// Runs work (returning a code); a recursion too deep for the stack becomes LSX 12, recorded at the
// node the work was at. The place named before the work is named again after it, however it ends.
template <class Work> uint32_t LsxBounded(lsxctx *sctx, Work &&work) {
    struct Restore {
        lsxctx *sctx;
        lsxctx::Place outer;
        ~Restore() { sctx->workingAt = outer; }
    } restore{sctx, sctx->workingAt};
    try {
        return work();
    } catch (const LsxTooDeep &e) {
        const lsxctx::Place at = sctx->workingAt;
        return at.instance ? LsxErrorAtInstance(sctx, at.node, LSXERR_STACK_EXHAUSTED, e.what)
                           : LsxErrorAt(sctx, at.node, LSXERR_STACK_EXHAUSTED, e.what);
    }
}

// The formatted message of entry k: "LSX-NNNNN: text" and a newline, within 256 bytes.
const char *LsxErrorText(lsxctx *sctx, uint32_t k);

// Starts an operation's lists (errors and warnings) empty.
void LsxStartOperation(lsxctx *sctx);
// Writes the recorded messages: the first entry's location, then each entry (to the handler, or to
// the error stream indented two spaces more per entry); then each warning, after its location.
// With a reporter set, every message goes to it instead.
void LsxReportErrors(lsxctx *sctx);
// Reports, ends the parser contexts released during the operation and returns its code: the first
// recorded code, or 0.
uint32_t LsxEndOperation(lsxctx *sctx);
// The code of the first entry (instance bit cleared), or 0 for an empty list.
uint32_t LsxFirstError(const lsxctx *sctx);

// Where the list stands, so that a step that tries alternatives can set it back when one succeeds
// and ask what was raised since.
struct lsxerrmark {
    uint32_t count, raised, last;
};
lsxerrmark LsxErrorMark(const lsxctx *sctx);
void LsxErrorRestore(lsxctx *sctx, lsxerrmark mark);
// 0 when nothing was raised since mark, else the code raised last (recorded or not).
uint32_t LsxLatestErrorSince(const lsxctx *sctx, lsxerrmark mark);
