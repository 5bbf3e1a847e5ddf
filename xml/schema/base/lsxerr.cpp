// The error list of schema operations. Messages are formatted from the LSX message file when they
// are recorded; a message equal to the one before it is taken back, and past ten nothing more is
// kept, though the code is still counted and returned.
#include "lsxerr.h"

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
    e.text[0] = '\0';
    LpxErrFmtV(sctx->xctx, &sctx->messages, e.text, sizeof e.text - 1, "LSX", static_cast<int>(code), args,
               nargs);
    size_t n = std::strlen(e.text);
    if (n == 0 || e.text[n - 1] != '\n') {
        e.text[n] = '\n';
        e.text[n + 1] = '\0';
    }
    if (sctx->errorCount > 1 && std::strcmp(e.text, sctx->errors[sctx->errorCount - 2].text) == 0)
        sctx->errorCount--;
    return code;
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
        if (x->msg_handler) {
            x->msg_handler(x->msg_ctx, e.text, number);
        } else if (x->err_stream) {
            slfstatus st{};
            std::string line(2 * k, ' ');
            line += e.text;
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
