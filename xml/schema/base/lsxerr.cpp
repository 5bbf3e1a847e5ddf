// The error list of schema operations. Messages are formatted from the LSX message file when they
// are recorded; a message equal to the one before it is taken back, and past ten nothing more is
// kept, though the code is still counted and returned.
#include "lsxerr.h"
#include "xml/parser/base/lpxctx.h"

#include "lsxtext.h"

#include <algorithm>

#include <cstring>
#include <string>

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
    for (size_t k = 0; k < e.nargs; ++k) {
        e.args[k] = args[k];
        // The arguments' texts may not outlive the call: the entry keeps copies.
        if (args[k].kind == LPXARG_STR && args[k].v.s) {
            e.strs[k].assign(args[k].v.s);
            e.args[k].v.s = e.strs[k].c_str();
        } else if (args[k].kind == LPXARG_DSTR && args[k].v.d) {
            e.strs[k].assign(LsxTextBytes(sctx, static_cast<const lpxtext *>(args[k].v.d)));
            e.strs[k].push_back('\0'); // with c_str's own, the two zero bytes of a UTF-16 end
            e.args[k].v.d = e.strs[k].data();
        }
    }
    // Texts can only be equal when the numbers are: only then is anything formatted now.
    uint32_t n = sctx->errorCount;
    if (n > 1 && (sctx->errors[n - 2].code & ~kLsxInstanceBit) == code &&
        std::strcmp(LsxErrorText(sctx, n - 1), LsxErrorText(sctx, n - 2)) == 0)
        sctx->errorCount--;
    return code;
}

const char *LsxErrorText(lsxctx *sctx, uint32_t k) {
    lsxerrentry &e = sctx->errors[k];
    if (e.formatted)
        return e.text;
    e.text[0] = '\0';
    LpxErrFmtV(sctx->xctx, &sctx->messages, e.text, sizeof e.text - 1, "LSX",
               static_cast<int>(e.code & ~kLsxInstanceBit), e.args, e.nargs);
    size_t n = std::strlen(e.text);
    if (n == 0 || e.text[n - 1] != '\n') {
        e.text[n] = '\n';
        e.text[n + 1] = '\0';
    }
    e.formatted = true;
    return e.text;
}

void LsxStartOperation(lsxctx *sctx) {
    sctx->errorCount = 0;
    sctx->raised = 0;
    sctx->lastCode = 0;
}

void LsxReportErrors(lsxctx *sctx) {
    xmlctx *x = sctx->xctx;
    if (!sctx->errorCount)
        return;
    const lsxerrentry &first = sctx->errors[0];
    if (first.node && first.node->loc) {
        const lpxinloc *loc = first.node->loc;
        LpxErrInputInfo(x, loc->name, loc->entity ? loc->entity->name : nullptr,
                        loc->entity ? loc->entity->flags : 0, first.node->line, nullptr);
    }
    for (uint32_t k = 0; k < sctx->errorCount; ++k) {
        const lsxerrentry &e = sctx->errors[k];
        int number = static_cast<int>(e.code & ~kLsxInstanceBit);
        const char *text = LsxErrorText(sctx, k);
        if (x->msg_handler) {
            x->msg_handler(x->msg_ctx, text, number);
        } else if (x->err_stream) {
            slfstatus st{};
            std::string line(2 * k, ' ');
            line += text;
            SlfFwrite(x->err_stream, line.data(), line.size(), &st, 0);
            SlfFflush(x->err_stream, &st, 0);
        }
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
