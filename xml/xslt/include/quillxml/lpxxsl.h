/* The XSLT processor's one-call interface: a stylesheet context and a source context in, a document
 * fragment of the result context out. */
#ifndef QUILLXML_LPXXSL_H
#define QUILLXML_LPXXSL_H

#include "quillxml/lpx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Transforms the source context's document by the stylesheet context's one; the result is a
 * document fragment made in result. Returns 0, 1 when a context or the out-parameter is missing, or
 * the error, which is also handed to the stylesheet context's message handler. */
LPX_EXPORT uint32_t LpxProcessXSL(xmlctx *source, xmlctx *style, xmlctx *result, xmlnode **fragment);
/* The same with top-level parameters, each value an XPath expression evaluated at the source's root,
 * and the stylesheet's own location (a file path), against which include and import resolve. */
LPX_EXPORT uint32_t LpxProcessXSLEx(xmlctx *source, xmlctx *style, xmlctx *result, uint32_t count,
                                    const lpxtext **names, const lpxtext **values, const lpxtext *baseuri,
                                    xmlnode **fragment);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
