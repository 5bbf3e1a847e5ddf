// The error list of a schema operation (a load or a validation): up to ten formatted LSX messages,
// reported when the operation ends. Every recording call returns its code, so that a caller passes
// the failure on by value even when the list is already full.
#pragma once

#include "xml/schema/base/lsxctx.h"

#include "quillcore.h"

#include "quillxml/lpxerr.h"
#include "quillxsd/lsxcodes.h"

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
    const xmlnode *node = nullptr; // where the bound was met: the innermost step that names its node
    bool instance = false;
};
inline void LsxCheckStack(const char *what) {
    if (quillcore::StackGuard().exhausted())
        throw LsxTooDeep{what};
}
// Called by the handler of a step that knows its node (a schema component's, an instance element's)
// as the stack's bound passes through it, before it throws it on: the innermost such step names the
// place. Nothing is done on the way when the bound is not met.
inline void LsxMetAt(LsxTooDeep &e, const xmlnode *node, bool instance = false) {
    if (!e.node) {
        e.node = node;
        e.instance = instance;
    }
}
// Runs step at node: a stack bound met inside it that no deeper step placed is placed at node.
template <class Step> auto LsxStepAt(const xmlnode *node, Step &&step) -> decltype(step()) {
    try {
        return step();
    } catch (LsxTooDeep &e) {
        LsxMetAt(e, node);
        throw;
    }
}
// Runs work (returning a code); a recursion too deep for the stack becomes LSX 12, recorded at the
// place it was met.
template <class Work> uint32_t LsxBounded(lsxctx *sctx, Work &&work) {
    try {
        return work();
    } catch (const LsxTooDeep &e) {
        return e.instance ? LsxErrorAtInstance(sctx, e.node, LSXERR_STACK_EXHAUSTED, e.what)
                          : LsxErrorAt(sctx, e.node, LSXERR_STACK_EXHAUSTED, e.what);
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
