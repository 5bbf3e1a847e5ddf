// The XSLT processor's C interface: compiles the stylesheet, runs it once and reports the first
// error through the stylesheet context's message handler, never unwinding into the caller.
#include "quillxml/lpxerr.h"
#include "quillxml/lpxxsl.h"
#include "xml/xslt/lpxxslint.h"

#include <new>

using namespace quillxml;

uint32_t LpxProcessXSLEx(xmlctx *source, xmlctx *style, xmlctx *result, uint32_t count, const lpxtext **names,
                         const lpxtext **values, const lpxtext *baseuri, xmlnode **fragment) {
    if (!source || !style || !result || !fragment || (count && (!names || !values)))
        return 1;
    *fragment = nullptr;
    xslt::RunOptions opts;
    for (uint32_t i = 0; i < count; ++i)
        opts.params[xslt::text(names[i])] = xslt::text(values[i]);
    int number = 0;
    std::string detail;
    bool completed = quillcore::lehGuard(style->leh_ctx, [&] {
        try {
            auto sheet = xslt::compile(style, xslt::text(baseuri));
            *fragment = xslt::transform(*sheet, source, result, opts);
        } catch (const xslt::XslError &e) {
            number = e.number;
            detail = e.detail;
        } catch (const xpath::XPathError &e) {
            number = e.number;
            detail = e.detail;
        } catch (const std::bad_alloc &) {
            number = LPXERR_NO_MEMORY;
        }
    });
    if (!completed)
        number = style->errcode ? style->errcode : LPXERR_INTERNAL;
    if (!number)
        return 0;
    *fragment = nullptr;
    LpxErrMsg(style, number, detail.c_str());
    return static_cast<uint32_t>(number);
}

uint32_t LpxProcessXSL(xmlctx *source, xmlctx *style, xmlctx *result, xmlnode **fragment) {
    return LpxProcessXSLEx(source, style, result, 0, nullptr, nullptr, nullptr, fragment);
}
