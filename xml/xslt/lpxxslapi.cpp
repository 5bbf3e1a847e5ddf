// The XSLT processor's C interface: the processor object, which compiles a stylesheet once and runs
// it over sources into a DOM output context, a caller's stream or SAX callbacks, and the one-call
// transformations built on it. Errors go to the stylesheet context's message handler and never
// unwind into the caller.
#include "quillxml/lpxerr.h"
#include "quillxml/lpxxsl.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/xslt/lpxxslint.h"
#include "xml/xslt/lpxxslout.h"

#include <new>

using namespace quillxml;

// Everything a processor object keeps lives in it; a run keeps nothing here (its temporary trees
// live in a context of the run's own), so that any number of runs leave it as it was.
struct lpxsctx {
    xmlctx *style = nullptr;
    std::string baseUri;
    bool hasBase = false;
    std::unique_ptr<xslt::Stylesheet> sheet;
    std::map<std::string, std::string> params;
    // One output at a time: a DOM output context, a stream or SAX callbacks (with their context).
    xmlctx *out = nullptr;
    xmlostream *stream = nullptr;
    const xmlsaxcb *sax = nullptr;
    void *saxCtx = nullptr;
    std::string encoding; // set by LpxXSLSetOutputEncoding, else the stylesheet's
    bool encodingSet = false;
    xmlnode *result = nullptr;
    int method = -1;           // set by LpxXSLSetOutputMethod, else the stylesheet's
    xslt::AccessPolicy access; // what document() may read
};

namespace {

// One message of the library's file, without its "LPX-NNNNN: " lead.
std::string messageText(xmlctx *ctx, int number, const lpxarg *args, size_t nargs) {
    char buffer[LPXERR_MSGSIZE];
    LpxErrFmtV(ctx, &ctx->msg_handle, buffer, sizeof buffer, "LPX", number, args, nargs);
    std::string s = buffer;
    size_t lead = s.find(": ");
    return lead == std::string::npos ? s : s.substr(lead + 2);
}

// "in the stylesheet: xsl:value-of node at line 3 of s.xsl", with the heading of message 15 or 16.
std::string whereIs(xmlctx *ctx, int heading, xmlnode *node) {
    lpxarg name[2] = {};
    name[0].kind = LPXARG_STR;
    std::string head = messageText(ctx, heading, nullptr, 0);
    name[0].v.s = head.c_str();
    name[1].kind = LPXARG_DSTR;
    name[1].v.d = LpxGetNodeName(node);
    lpxarg line[2] = {};
    line[0].kind = LPXARG_INT;
    line[0].v.i = node->line;
    line[1].kind = LPXARG_STR;
    line[1].v.s = node->loc && node->loc->name ? reinterpret_cast<const char *>(node->loc->name) : "buffer";
    return messageText(ctx, 17, name, 2) + " " + messageText(ctx, 9, line, 2);
}

// Runs work, turning every processor error into its number (0 when none), reported through the
// stylesheet context's message handler.
template <class Work> uint32_t guarded(xmlctx *style, Work &&work) {
    int number = 0, message = 0;
    std::string detail;
    bool completed = quillcore::lehGuard(style->leh_ctx, [&] {
        try {
            work();
        } catch (const xslt::XslError &e) {
            number = e.number;
            detail = e.detail;
            // A caller's callback gave the number: the message says so, the number is its own.
            message = e.callback ? 333 : number;
            // A run's error says where in the stylesheet and the source it happened.
            if (e.styleNode)
                detail += "; " + whereIs(style, 15, e.styleNode);
            if (e.sourceNode && LpxGetNodeType(e.sourceNode) != LPX_DOCUMENT_NODE)
                detail += "; " + whereIs(style, 16, e.sourceNode);
        } catch (const xpath::XPathError &e) {
            number = message = e.number;
            detail = e.detail;
        } catch (const std::bad_alloc &) {
            number = message = LPXERR_NO_MEMORY;
        }
    });
    if (!completed)
        number = message = style->errcode ? style->errcode : LPXERR_INTERNAL;
    if (number)
        LpxErrMsg(style, message, detail.c_str());
    return static_cast<uint32_t>(number);
}

// The sink of a stream or SAX run: the markup writer (which opens the stream) or the SAX reporter.
std::unique_ptr<xslt::OutputSink> sinkOf(lpxsctx *xsl) {
    if (!xsl->stream)
        return xslt::makeSaxReporter(xsl->sax, xsl->saxCtx);
    xslt::WriterSettings settings;
    settings.output = xsl->sheet->output;
    // Without xsl:output and without a method set by the caller the result is indented and has no
    // XML declaration.
    settings.noOutputElement = !settings.output.declared && xsl->method < 0;
    settings.encoding = xsl->encodingSet ? xsl->encoding : settings.output.encoding;
    return xslt::makeMarkupWriter(settings, xsl->stream, xsl->style);
}

uint32_t process(lpxsctx *xsl, xmlctx *source, xmlnode *fragment, int normalize) {
    xsl->result = nullptr;
    if (!xsl->out && !xsl->stream && !xsl->sax)
        return 321;
    if (fragment && LpxGetNodeType(fragment) != LPX_FRAGMENT_NODE)
        return 319;
    if (normalize && LpxGetDocumentElement(source))
        LpxNormalize(source, LpxGetDocumentElement(source));
    if (LpxIsUnicode(source) || (xsl->out && LpxIsUnicode(xsl->out)))
        return guarded(xsl->style,
                       [] { xslt::fail(xslt::ErrInternal, "a UTF-16 context is not supported yet"); });
    xslt::RunOptions opts;
    opts.params = xsl->params;
    opts.root = fragment;
    opts.baseUri = xsl->baseUri;
    opts.access = xsl->access;
    if (xsl->out) {
        xmlnode *result = nullptr;
        uint32_t err =
            guarded(xsl->style, [&] { result = xslt::transform(*xsl->sheet, source, xsl->out, opts); });
        if (!err)
            xsl->result = result;
        return err;
    }
    // Stream and SAX runs build only their temporary trees, in contexts made like the stylesheet's.
    // The stream is closed whatever happens once it was opened.
    return guarded(xsl->style, [&] {
        xslt::Output output(sinkOf(xsl));
        opts.output = &output;
        try {
            xslt::transform(*xsl->sheet, source, xsl->style, opts);
            output.finish();
        } catch (...) {
            output.abandon();
            throw;
        }
    });
}

} // namespace

lpxsctx *LpxXSLInitializeCtx(uint32_t *err, xmlctx *style, const lpxtext *baseuri) {
    if (err)
        *err = 0;
    if (!style) {
        if (err)
            *err = 1;
        return nullptr;
    }
    auto xsl = std::make_unique<lpxsctx>();
    xsl->style = style;
    xsl->hasBase = baseuri != nullptr;
    xsl->baseUri = xslt::text(baseuri);
    uint32_t e = guarded(style, [&] {
        if (LpxIsUnicode(style))
            xslt::fail(xslt::ErrInternal, "a UTF-16 context is not supported yet");
        xsl->sheet = xslt::compile(style, xsl->baseUri);
    });
    if (err)
        *err = e;
    return e ? nullptr : xsl.release();
}

const lpxtext *LpxXSLGetBaseURI(lpxsctx *xsl) {
    return xsl->hasBase ? xslt::asData(xsl->baseUri) : nullptr;
}

xmlctx *LpxXSLGetXSLCtx(lpxsctx *xsl) {
    return xsl->style;
}

uint32_t LpxXSLSetTextVar(lpxsctx *xsl, const lpxtext *name, const lpxtext *value) {
    if (!xsl || !name)
        return 1;
    if (value)
        xsl->params[xslt::text(name)] = xslt::text(value);
    else
        xsl->params.erase(xslt::text(name));
    return 0;
}

const lpxtext *LpxXSLGetTextVar(lpxsctx *xsl, const lpxtext *name) {
    if (!xsl || !name)
        return nullptr;
    auto it = xsl->params.find(xslt::text(name));
    return it == xsl->params.end() ? nullptr : xslt::asData(it->second);
}

uint32_t LpxXSLResetAllVars(lpxsctx *xsl) {
    if (!xsl)
        return 1;
    xsl->params.clear();
    return 0;
}

uint32_t LpxXSLSetOutputMethod(lpxsctx *xsl, uint32_t method) {
    if (!xsl || !xsl->sheet || method > LPXS_METHOD_HTML)
        return 1;
    xsl->sheet->output.method = static_cast<int>(method);
    xsl->method = static_cast<int>(method);
    return 0;
}

uint32_t LpxXSLSetOutputEncoding(lpxsctx *xsl, const char *name) {
    if (!xsl)
        return 314;
    lxhnd charset;
    if (!name || !LpxFindCharset(xsl->style, name, &charset))
        return 201;
    xsl->encoding = name;
    xsl->encodingSet = true;
    return 0;
}

uint32_t LpxXSLSetDocumentAccess(lpxsctx *xsl, uint32_t flags, uint32_t maxDocuments, uint64_t maxBytes) {
    if (!xsl || (flags & ~static_cast<uint32_t>(LPXS_ALLOW_NETWORK)))
        return 1;
    xsl->access.network = flags & LPXS_ALLOW_NETWORK;
    xsl->access.maxDocuments = maxDocuments ? maxDocuments : xslt::AccessPolicy::DefaultMaxDocuments;
    xsl->access.maxBytes = maxBytes ? maxBytes : xslt::AccessPolicy::DefaultMaxBytes;
    return 0;
}

uint32_t LpxXSLAllowDocumentFolder(lpxsctx *xsl, const char *folder) {
    if (!xsl || !folder || !*folder)
        return 1;
    xsl->access.folders.emplace_back(folder);
    return 0;
}

uint32_t LpxXSLSetOutputDOMCtx(lpxsctx *xsl, xmlctx *out) {
    xsl->out = out;
    xsl->stream = nullptr;
    xsl->sax = nullptr;
    xsl->saxCtx = nullptr;
    return 0;
}

xmlctx *LpxXSLGetOutputDOMCtx(lpxsctx *xsl) {
    return xsl->out;
}

uint32_t LpxXSLSetOutputStream(lpxsctx *xsl, xmlostream *stream) {
    xsl->stream = stream;
    xsl->out = nullptr;
    xsl->sax = nullptr;
    xsl->saxCtx = nullptr;
    return 0;
}

xmlostream *LpxXSLGetOutputStream(lpxsctx *xsl) {
    return xsl->stream;
}

uint32_t LpxXSLSetOutputSAX(lpxsctx *xsl, const xmlsaxcb *callbacks) {
    xsl->sax = callbacks;
    xsl->out = nullptr;
    xsl->stream = nullptr;
    return 0;
}

uint32_t LpxXSLSetOutputSAXCtx(lpxsctx *xsl, void *sax_ctx) {
    xsl->saxCtx = sax_ctx;
    return 0;
}

const xmlsaxcb *LpxXSLGetOutputSAX(lpxsctx *xsl) {
    return xsl->sax;
}

uint32_t LpxXSLProcessXML(lpxsctx *xsl, xmlctx *source, int normalize) {
    if (!xsl || !source)
        return 1;
    return process(xsl, source, nullptr, normalize);
}

uint32_t LpxXSLProcessXMLDocFrag(lpxsctx *xsl, xmlctx *source, xmlnode *fragment, int normalize) {
    if (!xsl || !source || !fragment)
        return 1;
    return process(xsl, source, fragment, normalize);
}

xmlnode *LpxXSLGetResultDocFragment(lpxsctx *xsl) {
    return xsl->result;
}

uint32_t LpxXSLTerminateCtx(lpxsctx *xsl) {
    if (!xsl)
        return 1;
    delete xsl;
    return 0;
}

uint32_t LpxProcessXSLEx(xmlctx *source, xmlctx *style, xmlctx *result, uint32_t count, const lpxtext **names,
                         const lpxtext **values, const lpxtext *baseuri, xmlnode **fragment) {
    if (!source || !style || !result || !fragment || (count && (!names || !values)))
        return 1;
    *fragment = nullptr;
    uint32_t err = 0;
    std::unique_ptr<lpxsctx, decltype(&LpxXSLTerminateCtx)> xsl(LpxXSLInitializeCtx(&err, style, baseuri),
                                                                LpxXSLTerminateCtx);
    if (!xsl)
        return err;
    for (uint32_t i = 0; i < count; ++i)
        LpxXSLSetTextVar(xsl.get(), names[i], values[i]);
    LpxXSLSetOutputDOMCtx(xsl.get(), result);
    err = LpxXSLProcessXML(xsl.get(), source, 0);
    *fragment = LpxXSLGetResultDocFragment(xsl.get());
    return err;
}

uint32_t LpxProcessXSL(xmlctx *source, xmlctx *style, xmlctx *result, xmlnode **fragment) {
    return LpxProcessXSLEx(source, style, result, 0, nullptr, nullptr, nullptr, fragment);
}
