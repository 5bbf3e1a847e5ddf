// The XSLT processor's plain C names and the C++ class XSLProcessor: thin faces that pass their
// arguments to the processor's C interface unchanged and give back its results.
#include "quillxml/lpxcpp.h"
#include "quillxml/lpxxsl.h"

extern "C" {

uint32_t xslprocess(xmlctx *source, xmlctx *style, xmlctx *result, xmlnode **fragment) {
    return LpxProcessXSL(source, style, result, fragment);
}
uint32_t xslprocessex(xmlctx *source, xmlctx *style, xmlctx *result, uint32_t count, const lpxtext **names,
                      const lpxtext **values, const lpxtext *baseuri, xmlnode **fragment) {
    return LpxProcessXSLEx(source, style, result, count, names, values, baseuri, fragment);
}
// The unnamed last argument is accepted and dropped, so its value has no effect. The error number
// comes back through err and the processor object as the return value, so a caller has two things
// to look at.
lpxsctx *xslinit(uint32_t *err, xmlctx *style, const lpxtext *baseuri, uint32_t) {
    return LpxXSLInitializeCtx(err, style, baseuri);
}
const lpxtext *xslgetbaseuri(lpxsctx *xsl) {
    return LpxXSLGetBaseURI(xsl);
}
uint32_t xslsettextparam(lpxsctx *xsl, const lpxtext *name, const lpxtext *value) {
    return LpxXSLSetTextVar(xsl, name, value);
}
uint32_t xslsetstringparam(lpxsctx *xsl, const lpxtext *name, const lpxtext *value) {
    return LpxXSLSetStringVar(xsl, name, value);
}
const lpxtext *xslgettextparam(lpxsctx *xsl, const lpxtext *name) {
    return LpxXSLGetTextVar(xsl, name);
}
uint32_t xslresetallparams(lpxsctx *xsl) {
    return LpxXSLResetAllVars(xsl);
}
uint32_t xslsetnsfunction(lpxsctx *xsl, const lpxtext *uri, lpxxpextfn callback, uint32_t argc,
                          const char **signatures) {
    return LpxXSLSetNSFunction(xsl, uri, callback, argc, signatures);
}
uint32_t xslsetoutputdomctx(lpxsctx *xsl, xmlctx *out) {
    return LpxXSLSetOutputDOMCtx(xsl, out);
}
xmlctx *xslgetoutputdomctx(lpxsctx *xsl) {
    return LpxXSLGetOutputDOMCtx(xsl);
}
uint32_t xslsetoutputencoding(lpxsctx *xsl, const char *name) {
    return LpxXSLSetOutputEncoding(xsl, name);
}
uint32_t xslsetoutputstream(lpxsctx *xsl, xmlostream *stream) {
    return LpxXSLSetOutputStream(xsl, stream);
}
xmlostream *xslgetoutputstream(lpxsctx *xsl) {
    return LpxXSLGetOutputStream(xsl);
}
uint32_t xslsetoutputsax(lpxsctx *xsl, const xmlsaxcb *callbacks) {
    return LpxXSLSetOutputSAX(xsl, callbacks);
}
uint32_t xslsetoutputsaxctx(lpxsctx *xsl, void *sax_ctx) {
    return LpxXSLSetOutputSAXCtx(xsl, sax_ctx);
}
const xmlsaxcb *xslgetoutputsax(lpxsctx *xsl) {
    return LpxXSLGetOutputSAX(xsl);
}
// Only the first three arguments go on to the processor; the unnamed last one is ignored here, as
// it is in xslprocessxmldocfrag.
uint32_t xslprocessxml(lpxsctx *xsl, xmlctx *source, int normalize, uint32_t) {
    return LpxXSLProcessXML(xsl, source, normalize);
}
uint32_t xslprocessxmldocfrag(lpxsctx *xsl, xmlctx *source, xmlnode *fragment, int normalize, uint32_t) {
    return LpxXSLProcessXMLDocFrag(xsl, source, fragment, normalize);
}
xmlnode *xslgetresultdocfrag(lpxsctx *xsl) {
    return LpxXSLGetResultDocFragment(xsl);
}
uint32_t xslterm(lpxsctx *xsl) {
    return LpxXSLTerminateCtx(xsl);
}

} // extern "C"

// The class works on parsers where the C interface works on contexts, so each parser is first
// turned into its context. A null parser becomes a null context, which leaves it to the processor
// to judge the argument instead of dereferencing it here.
uint32_t XSLProcessor::xslprocess(XMLParser *source, XMLParser *style, XMLParser *result, Node **fragment) {
    xmlnode *out = nullptr;
    // Passing null when the caller gave no fragment pointer lets the processor see that none was
    // asked for; passing &out regardless would hide that.
    uint32_t err = LpxProcessXSL(source ? source->context() : nullptr, style ? style->context() : nullptr,
                                 result ? result->context() : nullptr, fragment ? &out : nullptr);
    // This runs on failure as well. Since out starts as null, a run that fails without setting it
    // leaves the caller with a null fragment and not with an old pointer. The cast only changes
    // the type through which the same node is seen.
    if (fragment)
        *fragment = reinterpret_cast<Node *>(out);
    return err;
}

// Nothing is kept in the XSLProcessor: the registration goes into the xsl object passed in. An
// object made by xslinit can therefore be registered on through this class and then run with
// xslprocessxml.
uint32_t XSLProcessor::xslsetnsfunction(lpxsctx *xsl, const lpxtext *uri, lpxxpextfn callback, uint32_t argc,
                                        const char **signatures) {
    return LpxXSLSetNSFunction(xsl, uri, callback, argc, signatures);
}
