/* The XSLT processor's C interface: the one-call transformations, and the processor object that
 * compiles a stylesheet once and runs it over any number of sources into a DOM output context. */
#ifndef QUILLXML_LPXXSL_H
#define QUILLXML_LPXXSL_H

#include "quillxml/lpx.h"
#include "quillxml/lpxxp.h"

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

/* A processor object: one compiled stylesheet, run any number of times. */
typedef struct lpxsctx lpxsctx;

/* A caller's output stream for LpxXSLSetOutputStream. Each callback gets the record itself first and
 * returns 0, or an error number that ends the run with that number; open and close may be null. The
 * bytes of one write are valid until it returns. */
typedef struct xmlostream xmlostream;
struct xmlostream {
    int (*open)(xmlostream *stream, void *reserved);
    int (*write)(xmlostream *stream, size_t count, const uint8_t *bytes, void *reserved1, void *reserved2);
    int (*close)(xmlostream *stream, void *reserved);
};

/* Output methods of LpxXSLSetOutputMethod. */
#define LPXS_METHOD_UNDECIDED 0
#define LPXS_METHOD_XML 1
#define LPXS_METHOD_TEXT 2
#define LPXS_METHOD_HTML 3

/* Compiles the stylesheet of style; include and import resolve against baseuri (a file path, or
 * null for the working directory). A module is read from any local path (through style's access
 * methods, which its clones inherit) but only from a regular file: a named pipe, a device, a folder
 * or a file of /proc or /sys is refused with error 334, and so is a URL of the network. Returns null
 * on failure, with the error in *err (when given) and reported through style's message handler. */
LPX_EXPORT lpxsctx *LpxXSLInitializeCtx(uint32_t *err, xmlctx *style, const lpxtext *baseuri);
/* The same; flags LPXS_ALLOW_NETWORK lets modules be read from http and ftp URLs as well (an href
 * relative to such a module resolves against its URL). An unknown flag is error 1. */
LPX_EXPORT lpxsctx *LpxXSLInitializeCtxEx(uint32_t *err, xmlctx *style, const lpxtext *baseuri,
                                          uint32_t flags);
LPX_EXPORT const lpxtext *LpxXSLGetBaseURI(lpxsctx *xsl);
LPX_EXPORT xmlctx *LpxXSLGetXSLCtx(lpxsctx *xsl);
/* Top-level parameters, each value an XPath expression evaluated at the source's root. A null value
 * removes the parameter; 1 for a missing object or name. */
LPX_EXPORT uint32_t LpxXSLSetTextVar(lpxsctx *xsl, const lpxtext *name, const lpxtext *value);
/* A top-level parameter whose value is the text itself, never read as an expression: the safe form
 * for a value that comes from a user. A name holds one value at a time, so that this and
 * LpxXSLSetTextVar replace each other's value for the same name. A null value removes the
 * parameter; 1 for a missing object or name. */
LPX_EXPORT uint32_t LpxXSLSetStringVar(lpxsctx *xsl, const lpxtext *name, const lpxtext *value);
/* The expression set for name by LpxXSLSetTextVar, or null when none is (a stylesheet's own
 * xsl:param and a text set by LpxXSLSetStringVar are not returned). */
LPX_EXPORT const lpxtext *LpxXSLGetTextVar(lpxsctx *xsl, const lpxtext *name);
/* Removes every parameter set by either setter. */
LPX_EXPORT uint32_t LpxXSLResetAllVars(lpxsctx *xsl);
/* Overrides the method of xsl:output; 1 for a missing object or a method above 3. */
LPX_EXPORT uint32_t LpxXSLSetOutputMethod(lpxsctx *xsl, uint32_t method);
/* Registers a namespace of extension functions for the runs of the object, up to five: each
 * signature reads "type name(type, type?)" with the types boolean, number, string and nodeset (a
 * trailing '?' makes an argument optional). A stylesheet calls them by a prefix bound to the URI, and
 * function-available() finds them. The callback is called as LpxXPathSetNSFunction describes, with
 * texts in UTF-8; a call whose number of arguments is outside a function's range goes to the
 * built-in function of that local name, when there is one. Returns 0, or 314 for a null object or
 * URI, a sixth namespace, an unknown type word or a signature without a name. */
LPX_EXPORT uint32_t LpxXSLSetNSFunction(lpxsctx *xsl, const lpxtext *uri, lpxxpextfn callback, uint32_t argc,
                                        const char **signatures);
/* What document() may read. By default only files named by relative references that lie under the
 * folder of the stylesheet (or of one of its modules) or of the source document, at most
 * LPXS_DEFAULT_MAX_DOCUMENTS documents in one run, each file of at most LPXS_DEFAULT_MAX_BYTES bytes;
 * never the network, and never the external entities or external DTD subsets of what it reads.
 * A refused document ends the run with error 330, one beyond a bound with 331, both naming the
 * policy; a document that breaks a bound of the parser (a text node longer than LpxSetMaxTextSize
 * allows, elements nested too deep, entities that expand too far) is 331 as well. A file that
 * cannot be read gives no node, with a warning. flags LPXS_ALLOW_NETWORK lets http, https and ftp URLs
 * through; a zero bound keeps the default. Returns 1 for a missing object or an unknown flag. */
#define LPXS_ALLOW_NETWORK 0x1
#define LPXS_DEFAULT_MAX_DOCUMENTS 10000
#define LPXS_DEFAULT_MAX_BYTES (64ull << 20)
LPX_EXPORT uint32_t LpxXSLSetDocumentAccess(lpxsctx *xsl, uint32_t flags, uint32_t maxDocuments,
                                            uint64_t maxBytes);
/* Lets document() read every file under folder, however the reference names it (absolute paths and
 * file URLs too); each call adds a folder. Returns 1 for a missing object or folder. */
LPX_EXPORT uint32_t LpxXSLAllowDocumentFolder(lpxsctx *xsl, const char *folder);
/* The encoding of stream output, in place of xsl:output's (UTF-8 when neither gives one): 314 for a
 * null object, 201 for a null or unknown name. The XML declaration names it. */
LPX_EXPORT uint32_t LpxXSLSetOutputEncoding(lpxsctx *xsl, const char *name);
/* With on non-zero, a stream result written by the xml or html method (as xsl:output, merged over
 * the stylesheet's modules, or LpxXSLSetOutputMethod gives it, or as the run decides it) that does
 * not end with a line feed is ended with one, written in the output encoding, as command-line XSLT
 * tools end what they print; a text result, and an empty one, are written as the stylesheet makes
 * them. Off by default. 1 for a null object. */
LPX_EXPORT uint32_t LpxXSLSetOutputLineFeed(lpxsctx *xsl, int on);
/* One output at a time: each setter clears the others. The DOM output context receives the result as
 * a document fragment; a stream receives it written out by the method of xsl:output; SAX callbacks
 * receive it as events (startElementNS with the namespace URI when set, else startElement; the SAX
 * context, set apart, is their first argument and stays when the callbacks change). */
LPX_EXPORT uint32_t LpxXSLSetOutputDOMCtx(lpxsctx *xsl, xmlctx *out);
LPX_EXPORT xmlctx *LpxXSLGetOutputDOMCtx(lpxsctx *xsl);
LPX_EXPORT uint32_t LpxXSLSetOutputStream(lpxsctx *xsl, xmlostream *stream);
LPX_EXPORT xmlostream *LpxXSLGetOutputStream(lpxsctx *xsl);
LPX_EXPORT uint32_t LpxXSLSetOutputSAX(lpxsctx *xsl, const xmlsaxcb *callbacks);
LPX_EXPORT uint32_t LpxXSLSetOutputSAXCtx(lpxsctx *xsl, void *sax_ctx);
LPX_EXPORT const xmlsaxcb *LpxXSLGetOutputSAX(lpxsctx *xsl);
/* Runs the stylesheet over the source's document (normalised first when normalize is non-zero).
 * Returns 0, 1 for a missing object or source, 321 when no output is set, or the run's error,
 * which is also reported through the stylesheet context's message handler. The object stays
 * usable after a failed run. A stream is opened at the start of the run and closed at its end,
 * after a failure too. */
LPX_EXPORT uint32_t LpxXSLProcessXML(lpxsctx *xsl, xmlctx *source, int normalize);
/* The same over a document fragment of the source instead of its document: 319 when the node is no
 * document fragment. */
LPX_EXPORT uint32_t LpxXSLProcessXMLDocFrag(lpxsctx *xsl, xmlctx *source, xmlnode *fragment, int normalize);
/* The fragment of the last good run, in the output context; null after a failed run and with stream
 * or SAX output. */
LPX_EXPORT xmlnode *LpxXSLGetResultDocFragment(lpxsctx *xsl);
/* Frees the object and everything it holds; 1 for a null object. */
LPX_EXPORT uint32_t LpxXSLTerminateCtx(lpxsctx *xsl);

/* The plain C names: each passes its arguments to the function above that it names, in order, and
 * returns its result. The last word of xslinit, xslprocessxml and xslprocessxmldocfrag is kept for
 * callers of the older interface and not read. */
LPX_EXPORT uint32_t xslprocess(xmlctx *source, xmlctx *style, xmlctx *result, xmlnode **fragment);
LPX_EXPORT uint32_t xslprocessex(xmlctx *source, xmlctx *style, xmlctx *result, uint32_t count,
                                 const lpxtext **names, const lpxtext **values, const lpxtext *baseuri,
                                 xmlnode **fragment);
LPX_EXPORT lpxsctx *xslinit(uint32_t *err, xmlctx *style, const lpxtext *baseuri, uint32_t reserved);
LPX_EXPORT const lpxtext *xslgetbaseuri(lpxsctx *xsl);
LPX_EXPORT uint32_t xslsettextparam(lpxsctx *xsl, const lpxtext *name, const lpxtext *value);
LPX_EXPORT uint32_t xslsetstringparam(lpxsctx *xsl, const lpxtext *name, const lpxtext *value);
LPX_EXPORT const lpxtext *xslgettextparam(lpxsctx *xsl, const lpxtext *name);
LPX_EXPORT uint32_t xslresetallparams(lpxsctx *xsl);
LPX_EXPORT uint32_t xslsetnsfunction(lpxsctx *xsl, const lpxtext *uri, lpxxpextfn callback, uint32_t argc,
                                     const char **signatures);
LPX_EXPORT uint32_t xslsetoutputdomctx(lpxsctx *xsl, xmlctx *out);
LPX_EXPORT xmlctx *xslgetoutputdomctx(lpxsctx *xsl);
LPX_EXPORT uint32_t xslsetoutputencoding(lpxsctx *xsl, const char *name);
LPX_EXPORT uint32_t xslsetoutputstream(lpxsctx *xsl, xmlostream *stream);
LPX_EXPORT xmlostream *xslgetoutputstream(lpxsctx *xsl);
LPX_EXPORT uint32_t xslsetoutputsax(lpxsctx *xsl, const xmlsaxcb *callbacks);
LPX_EXPORT uint32_t xslsetoutputsaxctx(lpxsctx *xsl, void *sax_ctx);
LPX_EXPORT const xmlsaxcb *xslgetoutputsax(lpxsctx *xsl);
LPX_EXPORT uint32_t xslprocessxml(lpxsctx *xsl, xmlctx *source, int normalize, uint32_t reserved);
LPX_EXPORT uint32_t xslprocessxmldocfrag(lpxsctx *xsl, xmlctx *source, xmlnode *fragment, int normalize,
                                         uint32_t reserved);
LPX_EXPORT xmlnode *xslgetresultdocfrag(lpxsctx *xsl);
LPX_EXPORT uint32_t xslterm(lpxsctx *xsl);

#ifdef __cplusplus
} /* extern "C" */

class XMLParser;
class Node;

/* The processor for callers of the C++ classes: one transformation over three parsers' contexts. */
class LPX_EXPORT XSLProcessor {
public:
    /* LpxProcessXSL over the source's, the stylesheet's and the result's contexts; the result
     * fragment goes to *fragment. Returns 0 or the error. */
    uint32_t xslprocess(XMLParser *source, XMLParser *style, XMLParser *result, Node **fragment);
    /* LpxXSLSetNSFunction on a processor object. */
    uint32_t xslsetnsfunction(lpxsctx *xsl, const lpxtext *uri, lpxxpextfn callback, uint32_t argc,
                              const char **signatures);
};
#endif

#endif
