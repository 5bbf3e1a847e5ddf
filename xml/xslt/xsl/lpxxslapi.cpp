// The XSLT processor's C interface: the processor object, which compiles a stylesheet once and runs
// it over sources into a DOM output context, a caller's stream or SAX callbacks, and the one-call
// transformations built on it. Errors go to the stylesheet context's message handler and never
// unwind into the caller.
#include "quillxml/lpxerr.h"
#include "quillxml/lpxxsl.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/xslt/xsl/lpxxslint.h"
#include "xml/xslt/xsl/lpxxslout.h"

#include <new>
#include <utility>
#include <vector>

using namespace quillxml;

using OwnedContext = std::unique_ptr<xmlctx, xslt::ModuleCloser>;

// Everything a processor object keeps lives in it; a run keeps nothing here (its temporary trees
// live in a context of the run's own), so that any number of runs leave it as it was.
// The processor works in UTF-8. A stylesheet context whose data encoding is UTF-16 is compiled from
// a UTF-8 copy of its document (work), and the caller's strings (parameters, base URI) are
// converted as they come in and kept in the caller's form for the getters.
struct lpxsctx {
    xmlctx *style = nullptr;
    OwnedContext styleCopy;     // the UTF-8 copy of a UTF-16 stylesheet context
    xmlctx *work = nullptr;     // the context compiled: style, or its copy
    std::string baseUri;        // UTF-8
    std::string baseUriAsGiven; // in the stylesheet context's data encoding, terminated
    bool hasBase = false;
    std::unique_ptr<xslt::Stylesheet> sheet;
    std::map<std::string, std::string> params;        // name -> XPath expression
    std::map<std::string, std::string> paramsAsGiven; // name -> the expression as the caller gave it
    std::map<std::string, std::string> stringParams;  // name -> text
    // One output at a time: a DOM output context, a stream or SAX callbacks (with their context).
    xmlctx *out = nullptr;
    xmlostream *stream = nullptr;
    const xmlsaxcb *sax = nullptr;
    void *saxCtx = nullptr;
    std::string encoding; // set by LpxXSLSetOutputEncoding, else the stylesheet's
    bool encodingSet = false;
    xmlnode *result = nullptr;
    int method = -1;                             // set by LpxXSLSetOutputMethod, else the stylesheet's
    bool endLine = false;                        // set by LpxXSLSetOutputLineFeed
    xslt::AccessPolicy access;                   // what document() may read
    std::vector<xpath::ExtNamespace> extensions; // registered by LpxXSLSetNSFunction
    // The room of the node lists the last run used, which the next run takes instead of asking the
    // system for pages again.
    xpath::SpareLists lists;
};

namespace {

// Text between a caller's context and the processor: as it is, or converted from and to UTF-16 when
// that is the context's data encoding.
std::string fromCaller(xmlctx *ctx, const lpxtext *t) {
    return xpath::fromData(xslt::dataModeOf(ctx), t);
}

std::string toCaller(xmlctx *ctx, const std::string &s) {
    return xpath::toDataZ(xslt::dataModeOf(ctx), s);
}

// A new UTF-8 context that reports through ctx's message handler.
OwnedContext utf8Context(xmlctx *ctx) {
    uint32_t err = 0;
    OwnedContext made(LpxInitEncoded(&err, nullptr, nullptr, "UTF8", nullptr, nullptr, ctx->msg_handler,
                                     ctx->msg_ctx, nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!made)
        xslt::fail(err ? static_cast<int>(err) : LPXERR_NO_MEMORY, "no UTF-8 context");
    return made;
}

// Gives the nodes of a copy the places their originals were read from (which the copy leaves
// out), so that an error names them as it would the originals. The originals' contexts outlive the
// copies.
void keepPlaces(xmlnode *from, xmlnode *to) {
    std::vector<std::pair<xmlnode *, xmlnode *>> stack{{from, to}};
    while (!stack.empty()) {
        auto [f, t] = stack.back();
        stack.pop_back();
        if (LpxGetNodeType(f) != LpxGetNodeType(t))
            continue;
        t->line = f->line;
        t->loc = f->loc;
        for (lpxlink *a = t->attrs ? t->attrs->first : nullptr; a; a = a->next) {
            auto *attr = static_cast<xmlnode *>(LpxmListObject(a));
            attr->line = f->line;
            attr->loc = f->loc;
        }
        for (xmlnode *fc = LpxGetFirstChild(f), *tc = LpxGetFirstChild(t); fc && tc;
             fc = LpxGetNextSibling(fc), tc = LpxGetNextSibling(tc))
            stack.emplace_back(fc, tc);
    }
}

// A copy of ctx's document in a new UTF-8 context, without the document type.
OwnedContext utf8Copy(xmlctx *ctx) {
    OwnedContext copy = utf8Context(ctx);
    if (xmlnode *from = LpxGetDocument(ctx)) {
        xmlnode *doc = LpxCreateDocument(copy.get());
        for (xmlnode *c = LpxGetFirstChild(from); c; c = LpxGetNextSibling(c)) {
            if (LpxGetNodeType(c) == LPX_DOCTYPE_NODE)
                continue;
            xmlnode *node = nullptr;
            if (int e = LpxImportNode(copy.get(), c, 1, &node); e || LpxAppendChild(copy.get(), doc, node))
                xslt::fail(e ? e : LPXERR_INTERNAL, "the document could not be copied to UTF-8");
            keepPlaces(c, node);
        }
    }
    return copy;
}

// One message of the library's file, without its "LPX-NNNNN: " lead.
std::string messageText(xmlctx *ctx, int number, const lpxarg *args, size_t nargs) {
    char buffer[LPXERR_MSGSIZE];
    LpxErrFmtV(ctx, &ctx->msg_handle, buffer, sizeof buffer, "LPX", number, args, nargs);
    std::string s = buffer;
    size_t lead = s.find(": ");
    return lead == std::string::npos ? s : s.substr(lead + 2);
}

// "in the stylesheet: node xsl:value-of at line 3 of s.xsl", with the heading of message 15 or 16.
std::string whereIs(xmlctx *ctx, int heading, xmlnode *node) {
    std::string head = messageText(ctx, heading, nullptr, 0);
    char line[LPXERR_MSGSIZE];
    // The node's own context reads its name, which is in that context's data encoding.
    size_t length = LpxErrNodeLineText(node->ctx ? node->ctx : ctx, node, head.c_str(), line, sizeof line);
    return std::string(line, length);
}

} // namespace

const lpxxpctx &xslt::dataModeOf(xmlctx *ctx) {
    static const lpxxpctx utf8;
    static const lpxxpctx utf16 = [] {
        lpxxpctx c;
        c.mode = xpath::Mode::Utf16;
        return c;
    }();
    return LpxIsUnicode(ctx) ? utf16 : utf8;
}

std::string xslt::locationText(xmlctx *messages, const XslError &e) {
    std::string where;
    if (e.styleNode)
        where += "; " + whereIs(messages, 15, e.styleNode);
    if (e.sourceNode && LpxGetNodeType(e.sourceNode) != LPX_DOCUMENT_NODE)
        where += "; " + whereIs(messages, 16, e.sourceNode);
    return where;
}

namespace {

// Runs work, turning every processor error into its number (0 when none), reported through the
// stylesheet context's message handler. Compilation and runs recurse as deep as the stylesheet and
// the source nest, so they run on the deep stack, whose guards end them with ErrTooDeep before it ends.
template <class Work> uint32_t guarded(xmlctx *style, Work &&work) {
    int number = 0, message = 0;
    std::string detail;
    bool completed = quillcore::lehGuard(style->leh_ctx, [&] {
        try {
            quillcore::lskRun(work);
        } catch (const xslt::XslError &e) {
            number = e.number;
            detail = e.detail;
            // A caller's callback gave the number: the message says so, the number is its own.
            message = e.callback ? xslt::ErrCallback : number;
            // A run's error says where in the stylesheet and the source it happened.
            detail += e.where.empty() ? xslt::locationText(style, e) : e.where;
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
        return xslt::makeSaxReporter(xsl->sax, xsl->saxCtx, xslt::dataModeOf(xsl->style));
    xslt::WriterSettings settings;
    settings.output = xsl->sheet->output;
    // Without xsl:output and without a method set by the caller the result is indented and has no
    // XML declaration.
    settings.noOutputElement = !settings.output.declared && xsl->method < 0;
    settings.encoding = xsl->encodingSet ? xsl->encoding : settings.output.encoding;
    settings.endLine = xsl->endLine;
    return xslt::makeMarkupWriter(settings, xsl->stream, xsl->work);
}

// A run over a UTF-16 source reads a UTF-8 copy of its document (a fragment is copied on its own);
// a run into a UTF-16 output context builds its result in a UTF-8 context of its own and then
// copies the fragment into the caller's.
uint32_t process(lpxsctx *xsl, xmlctx *source, xmlnode *fragment, int normalize) {
    xsl->result = nullptr;
    if (!xsl->out && !xsl->stream && !xsl->sax)
        return xslt::ErrNoOutput;
    if (fragment && LpxGetNodeType(fragment) != LPX_FRAGMENT_NODE)
        return xslt::ErrNotFragment;
    if (normalize && LpxGetDocumentElement(source))
        LpxNormalize(source, LpxGetDocumentElement(source));
    xslt::RunOptions opts;
    opts.params = xsl->params;
    opts.stringParams = xsl->stringParams;
    opts.root = fragment;
    opts.baseUri = xsl->baseUri;
    opts.access = xsl->access;
    opts.extensions = &xsl->extensions;
    opts.lists = &xsl->lists;
    OwnedContext sourceCopy;
    auto wideSource = [&] {
        if (!LpxIsUnicode(source))
            return;
        sourceCopy = utf8Copy(source);
        if (fragment && LpxImportNode(sourceCopy.get(), fragment, 1, &opts.root))
            xslt::fail(LPXERR_INTERNAL, "the fragment could not be copied to UTF-8");
        if (fragment)
            keepPlaces(fragment, opts.root);
        source = sourceCopy.get();
    };
    if (xsl->out) {
        xmlnode *result = nullptr;
        uint32_t err = guarded(xsl->style, [&] {
            wideSource();
            if (!LpxIsUnicode(xsl->out)) {
                result = xslt::transform(*xsl->sheet, source, xsl->out, opts);
                return;
            }
            OwnedContext built = utf8Context(xsl->style);
            xmlnode *made = xslt::transform(*xsl->sheet, source, built.get(), opts);
            if (LpxImportNode(xsl->out, made, 1, &result))
                xslt::fail(LPXERR_INTERNAL, "the result could not be copied to the output context");
        });
        if (!err)
            xsl->result = result;
        return err;
    }
    // Stream and SAX runs build only their temporary trees, in contexts made like the stylesheet's.
    // The stream is closed whatever happens once it was opened.
    return guarded(xsl->style, [&] {
        wideSource();
        xslt::Output output(sinkOf(xsl));
        opts.output = &output;
        try {
            xslt::transform(*xsl->sheet, source, xsl->work, opts);
            output.finish();
        } catch (...) {
            output.abandon();
            throw;
        }
    });
}

} // namespace

lpxsctx *LpxXSLInitializeCtx(uint32_t *err, xmlctx *style, const lpxtext *baseuri) {
    return LpxXSLInitializeCtxEx(err, style, baseuri, 0);
}

lpxsctx *LpxXSLInitializeCtxEx(uint32_t *err, xmlctx *style, const lpxtext *baseuri, uint32_t flags) {
    if (err)
        *err = 0;
    if (!style || (flags & ~uint32_t{LPXS_ALLOW_NETWORK})) {
        if (err)
            *err = 1;
        return nullptr;
    }
    auto xsl = std::make_unique<lpxsctx>();
    xsl->style = xsl->work = style;
    xsl->hasBase = baseuri != nullptr;
    xsl->baseUri = fromCaller(style, baseuri);
    xsl->baseUriAsGiven = toCaller(style, xsl->baseUri);
    uint32_t e = guarded(style, [&] {
        if (LpxIsUnicode(style)) {
            xsl->styleCopy = utf8Copy(style);
            xsl->work = xsl->styleCopy.get();
        }
        xsl->sheet = xslt::compile(xsl->work, xsl->baseUri, (flags & LPXS_ALLOW_NETWORK) != 0);
    });
    if (err)
        *err = e;
    return e ? nullptr : xsl.release();
}

const lpxtext *LpxXSLGetBaseURI(lpxsctx *xsl) {
    return xsl->hasBase ? reinterpret_cast<const lpxtext *>(xsl->baseUriAsGiven.data()) : nullptr;
}

xmlctx *LpxXSLGetXSLCtx(lpxsctx *xsl) {
    return xsl->style;
}

// A name has one value at a time: setting it as an expression or as a text replaces the other.
uint32_t LpxXSLSetTextVar(lpxsctx *xsl, const lpxtext *name, const lpxtext *value) {
    if (!xsl || !name)
        return LPXERR_NULL_ARG;
    std::string key = fromCaller(xsl->style, name);
    xsl->stringParams.erase(key);
    if (value) {
        xsl->params[key] = fromCaller(xsl->style, value);
        xsl->paramsAsGiven[key] = toCaller(xsl->style, xsl->params[key]);
    } else {
        xsl->params.erase(key);
        xsl->paramsAsGiven.erase(key);
    }
    return 0;
}

uint32_t LpxXSLSetStringVar(lpxsctx *xsl, const lpxtext *name, const lpxtext *value) {
    if (!xsl || !name)
        return LPXERR_NULL_ARG;
    std::string key = fromCaller(xsl->style, name);
    xsl->params.erase(key);
    xsl->paramsAsGiven.erase(key);
    if (value)
        xsl->stringParams[key] = fromCaller(xsl->style, value);
    else
        xsl->stringParams.erase(key);
    return 0;
}

const lpxtext *LpxXSLGetTextVar(lpxsctx *xsl, const lpxtext *name) {
    if (!xsl || !name)
        return nullptr;
    auto it = xsl->paramsAsGiven.find(fromCaller(xsl->style, name));
    return it == xsl->paramsAsGiven.end() ? nullptr : reinterpret_cast<const lpxtext *>(it->second.data());
}

uint32_t LpxXSLResetAllVars(lpxsctx *xsl) {
    if (!xsl)
        return LPXERR_NULL_ARG;
    xsl->params.clear();
    xsl->paramsAsGiven.clear();
    xsl->stringParams.clear();
    return 0;
}

uint32_t LpxXSLSetOutputMethod(lpxsctx *xsl, uint32_t method) {
    if (!xsl || !xsl->sheet || method > LPXS_METHOD_HTML)
        return LPXERR_NULL_ARG;
    xsl->sheet->output.method = static_cast<int>(method);
    xsl->method = static_cast<int>(method);
    return 0;
}

uint32_t LpxXSLSetOutputLineFeed(lpxsctx *xsl, int on) {
    if (!xsl)
        return LPXERR_NULL_ARG;
    xsl->endLine = on != 0;
    return 0;
}

uint32_t LpxXSLSetOutputEncoding(lpxsctx *xsl, const char *name) {
    if (!xsl)
        return xslt::ErrInternal;
    lxhnd charset;
    if (!name || !LpxFindCharset(xsl->work, name, &charset))
        return LPXERR_BAD_CHARSET;
    xsl->encoding = name;
    xsl->encodingSet = true;
    return 0;
}

// The namespace URI is in the stylesheet context's data encoding, the signatures are bytes; the
// run's XPath context sees the functions, which get their texts in UTF-8.
uint32_t LpxXSLSetNSFunction(lpxsctx *xsl, const lpxtext *uri, lpxxpextfn callback, uint32_t argc,
                             const char **signatures) {
    if (!xsl || !uri)
        return xslt::ErrInternal;
    return xpath::addExtNamespace(xsl->extensions, fromCaller(xsl->style, uri), callback, argc, signatures);
}

uint32_t LpxXSLSetDocumentAccess(lpxsctx *xsl, uint32_t flags, uint32_t maxDocuments, uint64_t maxBytes) {
    if (!xsl || (flags & ~static_cast<uint32_t>(LPXS_ALLOW_NETWORK)))
        return LPXERR_NULL_ARG;
    xsl->access.network = flags & LPXS_ALLOW_NETWORK;
    xsl->access.maxDocuments = maxDocuments ? maxDocuments : xslt::AccessPolicy::DefaultMaxDocuments;
    xsl->access.maxBytes = maxBytes ? maxBytes : xslt::AccessPolicy::DefaultMaxBytes;
    return 0;
}

uint32_t LpxXSLAllowDocumentFolder(lpxsctx *xsl, const char *folder) {
    if (!xsl || !folder || !*folder)
        return LPXERR_NULL_ARG;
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
        return LPXERR_NULL_ARG;
    return process(xsl, source, nullptr, normalize);
}

uint32_t LpxXSLProcessXMLDocFrag(lpxsctx *xsl, xmlctx *source, xmlnode *fragment, int normalize) {
    if (!xsl || !source || !fragment)
        return LPXERR_NULL_ARG;
    return process(xsl, source, fragment, normalize);
}

xmlnode *LpxXSLGetResultDocFragment(lpxsctx *xsl) {
    return xsl->result;
}

uint32_t LpxXSLTerminateCtx(lpxsctx *xsl) {
    if (!xsl)
        return LPXERR_NULL_ARG;
    delete xsl;
    return 0;
}

uint32_t LpxProcessXSLEx(xmlctx *source, xmlctx *style, xmlctx *result, uint32_t count, const lpxtext **names,
                         const lpxtext **values, const lpxtext *baseuri, xmlnode **fragment) {
    if (!source || !style || !result || !fragment || (count && (!names || !values)))
        return LPXERR_NULL_ARG;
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
