// The error list of schema operations. Messages are formatted from the LSX message file when they
// are recorded; a message equal to the one before it is taken back, and past ten nothing more is
// kept, though the code is still counted and returned.
#include "xml/schema/base/lsxerr.h"
#include "xml/parser/base/lpxctx.h"

#include "xml/schema/base/lsxtext.h"

#include <algorithm>

#include <cstring>
#include <string>

namespace {

// Copies of the arguments' texts, which may not outlive the call. A missing text is an empty one,
// so that no message ever shows "(null)".
void keepArguments(lsxctx *sctx, const lpxarg *args, size_t nargs, lpxarg *kept, std::string *strs) {
    for (size_t k = 0; k < nargs; ++k) {
        kept[k] = args[k];
        if (args[k].kind == LPXARG_STR) {
            strs[k].assign(args[k].v.s ? args[k].v.s : "");
            kept[k].v.s = strs[k].c_str();
        } else if (args[k].kind == LPXARG_DSTR) {
            if (args[k].v.d)
                strs[k].assign(LsxTextBytes(sctx, static_cast<const lpxtext *>(args[k].v.d)));
            strs[k].push_back('\0'); // with c_str's own, the two zero bytes of a UTF-16 end
            kept[k].v.d = strs[k].data();
        }
    }
}

// "LSX-NNNNN: text" and a newline, within the 256 bytes of text.
void format(lsxctx *sctx, uint32_t code, const lpxarg *args, size_t nargs, char *text) {
    text[0] = '\0';
    LpxErrFmtV(sctx->xctx, &sctx->messages, text, kLsxErrorText - 1, "LSX", static_cast<int>(code), args,
               nargs);
    size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n') {
        text[n] = '\n';
        text[n + 1] = '\0';
    }
}

// The location line a message's node gives (only to the error stream, only without a handler).
void writeLocation(xmlctx *x, const xmlnode *node) {
    if (!node || !node->loc)
        return;
    const lpxinloc *loc = node->loc;
    LpxErrInputInfo(x, loc->name, loc->entity ? loc->entity->name : nullptr,
                    loc->entity ? loc->entity->flags : 0, node->line, nullptr);
}

void writeMessage(xmlctx *x, const char *text, int number, size_t indent) {
    if (x->msg_handler) {
        x->msg_handler(x->msg_ctx, text, number);
    } else if (x->err_stream) {
        slfstatus st{};
        std::string line(indent, ' ');
        line += text;
        SlfFwrite(x->err_stream, line.data(), line.size(), &st, 0);
        SlfFflush(x->err_stream, &st, 0);
    }
}

} // namespace

uint32_t LsxRecordError(lsxctx *sctx, uint32_t code, const xmlnode *node, bool instance, const lpxarg *args,
                        size_t nargs) {
    sctx->raised++;
    sctx->lastCode = code;
    if (sctx->errorCount >= kLsxMaxErrors)
        return code;
    lsxerrentry &e = sctx->errors[sctx->errorCount++];
    e.code = code | (instance ? kLsxInstanceBit : 0);
    e.node = node;
    e.formatted = false;
    e.nargs = std::min(nargs, kLsxMaxArgs);
    keepArguments(sctx, args, e.nargs, e.args, e.strs);
    // Texts can only be equal when the numbers are: only then is anything formatted now. When
    // every error is reported, one message at two places is two errors.
    uint32_t n = sctx->errorCount;
    if (n > 1 && (sctx->errors[n - 2].code & ~kLsxInstanceBit) == code &&
        (!sctx->reportAll || sctx->errors[n - 2].node == node) &&
        std::strcmp(LsxErrorText(sctx, n - 1), LsxErrorText(sctx, n - 2)) == 0)
        sctx->errorCount--;
    return code;
}

void LsxRecordWarning(lsxctx *sctx, uint32_t code, const xmlnode *node, const lpxarg *args, size_t nargs) {
    if (sctx->warnings.size() >= kLsxMaxWarnings)
        return;
    lpxarg kept[kLsxMaxArgs];
    std::string strs[kLsxMaxArgs];
    nargs = std::min(nargs, kLsxMaxArgs);
    keepArguments(sctx, args, nargs, kept, strs);
    char text[kLsxErrorText];
    format(sctx, code, kept, nargs, text);
    for (const lsxwarning &w : sctx->warnings)
        if (w.text == text)
            return;
    sctx->warnings.push_back({code, node, text});
}

const char *LsxErrorText(lsxctx *sctx, uint32_t k) {
    lsxerrentry &e = sctx->errors[k];
    if (e.formatted)
        return e.text;
    format(sctx, e.code & ~kLsxInstanceBit, e.args, e.nargs, e.text);
    e.formatted = true;
    return e.text;
}

void LsxStartOperation(lsxctx *sctx) {
    sctx->errorCount = 0;
    sctx->raised = 0;
    sctx->lastCode = 0;
    sctx->warnings.clear();
}

void LsxReportErrors(lsxctx *sctx) {
    xmlctx *x = sctx->xctx;
    for (uint32_t k = 0; k < sctx->errorCount; ++k) {
        const lsxerrentry &e = sctx->errors[k];
        uint32_t number = e.code & ~kLsxInstanceBit;
        const char *text = LsxErrorText(sctx, k);
        if (sctx->reporter) {
            sctx->reporter(sctx, sctx->reporterData, number, e.node, (e.code & kLsxInstanceBit) != 0, false,
                           text);
            continue;
        }
        if (k == 0)
            writeLocation(x, e.node);
        writeMessage(x, text, static_cast<int>(number), 2 * k);
    }
    for (const lsxwarning &w : sctx->warnings) {
        if (sctx->reporter) {
            sctx->reporter(sctx, sctx->reporterData, w.code, w.node, false, true, w.text.c_str());
            continue;
        }
        writeLocation(x, w.node);
        writeMessage(x, w.text.c_str(), static_cast<int>(w.code), 0);
    }
}

uint32_t LsxEndOperation(lsxctx *sctx) {
    LsxReportErrors(sctx);
    uint32_t code = LsxFirstError(sctx);
    if (!code && sctx->raised)
        code = sctx->lastCode;
    for (xmlctx *c : sctx->released)
        LpxTerminate(c);
    sctx->released.clear();
    return code;
}

uint32_t LsxFirstError(const lsxctx *sctx) {
    return sctx->errorCount ? sctx->errors[0].code & ~kLsxInstanceBit : 0;
}

lsxerrmark LsxErrorMark(const lsxctx *sctx) {
    return {sctx->errorCount, sctx->raised, sctx->lastCode};
}

void LsxErrorRestore(lsxctx *sctx, lsxerrmark mark) {
    sctx->errorCount = mark.count;
    sctx->raised = mark.raised;
    sctx->lastCode = mark.last;
}

uint32_t LsxLatestErrorSince(const lsxctx *sctx, lsxerrmark mark) {
    return sctx->raised == mark.raised ? 0 : sctx->lastCode;
}
