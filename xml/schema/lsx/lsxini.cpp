// The exported interface of quillxsd: making and ending schema contexts, the version, the target
// namespace, and the plain and C++ forms of them. Every entry point catches what its work raises
// (the parser's memory raise, or running out of memory here) and returns it as a code.
#include "quillxsd/lsx.h"
#include "xml/parser/base/lpxctx.h"

#include "xml/schema/base/lsxctx.h"
#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxkey.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/schema/load/lsxload.h"
#include "xml/schema/types/lsxbuilt.h"
#include "xml/schema/valid/lsxvalid.h"

#include "quillxml/lpxcpp.h"

#include <cstdlib>
#include <new>
#include <string>

namespace {

const char kVersion[] = "Tarvex XML Schema Processor version 1.0.0";

// Runs work on the deep stack inside an exception frame of the parser context; a raise or a failed
// allocation becomes code 2 (out of memory) or the parser's number.
template <class Work> uint32_t guarded(xmlctx *ctx, Work &&work) {
    try {
        uint32_t code = 0;
        if (!quillcore::lehGuard(ctx->leh_ctx, [&] { quillcore::lskRun([&] { code = work(); }); }))
            return ctx->errcode ? static_cast<uint32_t>(ctx->errcode) : LSXERR_NO_MEMORY;
        return code;
    } catch (const std::bad_alloc &) {
        return LSXERR_NO_MEMORY;
    } catch (const LsxTooDeep &) {
        return LSXERR_STACK_EXHAUSTED; // every operation that recurses records it itself; this one did not
                                       // get to
    }
}

// Opens the LSX message file: the default place, then the folder TVX_XML_MESG names. Without
// either, messages still come out with the language service's text for a missing number.
void openMessages(lsxctx *sctx) {
    xmlctx *x = sctx->xctx;
    lmsaicmt(&sctx->messages, nullptr, "VLT", "LSX", 0, x->lang, x->nls_ctx);
    if (!sctx->messages.status)
        return;
    const char *dir = std::getenv("TVX_XML_MESG");
    if (dir && *dir) {
        std::string folder(dir);
        lmsatrm(&sctx->messages, x->nls_ctx);
        sctx->messages = lmshnd{};
        lmsaicmt(&sctx->messages, folder.c_str(), "VLT", "LSX", 0, x->lang, x->nls_ctx);
    }
}

void destroy(lsxctx *sctx) {
    if (sctx->messages.glo)
        lmsatrm(&sctx->messages, sctx->xctx->nls_ctx);
    delete sctx;
}

} // namespace

extern "C" {

const char *const lsxver = kVersion;

const char *LsxVersion(void) {
    return lsxver;
}

lsxctx *LsxInitialize(xmlctx *ctx, uint32_t *err) {
    if (err)
        *err = 0;
    if (!ctx) {
        if (err)
            *err = LSXERR_NULL_ARG;
        return nullptr;
    }
    lsxctx *sctx = nullptr;
    uint32_t code = guarded(ctx, [&]() -> uint32_t {
        sctx = new lsxctx;
        sctx->xctx = ctx;
        sctx->utf16 = ctx->wide != 0;
        sctx->uni = ctx->uni_ctx;
        openMessages(sctx);
        LsxEncodeKeywords(sctx);
        LsxStartOperation(sctx);
        if (uint32_t c = LsxBuiltinSchema(sctx))
            return c;
        return LsxEndOperation(sctx);
    });
    if (err)
        *err = code;
    if (code && sctx) {
        destroy(sctx);
        return nullptr;
    }
    return sctx;
}

void LsxTerminate(lsxctx *sctx) {
    if (!sctx)
        return;
    xmlctx *own = sctx->xctx;
    for (xmlctx *c : sctx->documents)
        LpxTerminate(c);
    for (xmlctx *c : sctx->released)
        LpxTerminate(c);
    destroy(sctx);
    LpxTerminate(own);
}

uint32_t LsxLoad(lsxctx *sctx, const lpxtext *uri, const lpxtext *ns, xsd **out) {
    if (!sctx || !uri)
        return LSXERR_NULL_ARG;
    LsxStartOperation(sctx);
    uint32_t code = guarded(sctx->xctx, [&] {
        std::string nsBytes = ns ? std::string(LsxTextBytes(sctx, ns)) : std::string();
        return LsxLoadTop(sctx, LsxTextUtf8(sctx, uri), ns ? &nsBytes : nullptr, out);
    });
    uint32_t end = LsxEndOperation(sctx);
    return code ? code : end;
}

void LsxAllowNetwork(lsxctx *sctx, int allow) {
    if (sctx)
        sctx->allowNetwork = allow != 0;
}

uint32_t LsxValidate(lsxctx *sctx, xmlnode *node, const lpxtext *uri) {
    if (!sctx)
        return LSXERR_NULL_ARG;
    if (!node)
        return LSXERR_NULL_NODE;
    if (!node->ctx)
        return LSXERR_NULL_ARG;
    uint32_t kind = LpxGetNodeType(node);
    if ((kind != LPX_ELEMENT_NODE && kind != LPX_DOCUMENT_NODE) || (node->ctx->wide != 0) != sctx->utf16)
        return LSXERR_NOT_ALLOWED;
    LsxStartOperation(sctx);
    uint32_t code = guarded(sctx->xctx, [&] {
        std::string location = uri ? LsxTextUtf8(sctx, uri) : std::string();
        return LsxValidateRun(sctx, node, uri ? &location : nullptr);
    });
    sctx->instance = nullptr;
    uint32_t end = LsxEndOperation(sctx);
    return end ? end : code;
}

uint32_t LsxValidateDoc(lsxctx *sctx, xmlctx *doc, const lpxtext *uri) {
    if (!sctx || !doc || !LpxGetDocument(doc))
        return LSXERR_NULL_ARG;
    return LsxValidate(sctx, LpxGetDocument(doc), uri);
}

void LsxReportAll(lsxctx *sctx, int all) {
    if (sctx)
        sctx->reportAll = all != 0;
}

uint32_t LsxWarning(const lsxctx *sctx, uint32_t k, const char **text) {
    if (!sctx || k >= sctx->warnings.size())
        return 0;
    if (text)
        *text = sctx->warnings[k].text.c_str();
    return sctx->warnings[k].code;
}

void LsxKeepHints(lsxctx *sctx, int keep) {
    if (sctx)
        sctx->keepHints = keep != 0;
}

const lpxtext *LsxTarget(const xsd *schema) {
    if (!schema || !schema->sctx || !schema->sctx->main)
        return nullptr;
    return reinterpret_cast<const lpxtext *>(schema->sctx->main->targetText.c_str());
}

lsxctx *schemaInitialize(xmlctx *ctx, uint32_t *err) {
    return LsxInitialize(ctx, err);
}
void schemaTerminate(lsxctx *sctx) {
    LsxTerminate(sctx);
}
uint32_t schemaLoad(lsxctx *sctx, const lpxtext *uri, const lpxtext *ns, xsd **out) {
    return LsxLoad(sctx, uri, ns, out);
}
const lpxtext *schemaTarget(const xsd *schema) {
    return LsxTarget(schema);
}
uint32_t schemaValidate(lsxctx *sctx, xmlnode *node, const lpxtext *uri) {
    return LsxValidate(sctx, node, uri);
}

} // extern "C"

uint32_t XMLSchema::initialize(XMLParser *parser) {
    uint32_t err = 0;
    parser_ = parser;
    ctx_ = schemaInitialize(parser ? parser->context() : nullptr, &err);
    return err;
}

void XMLSchema::terminate() {
    schemaTerminate(ctx_);
    // The parser's context ended with the schema context: the parser must not end it again.
    if (ctx_ && parser_)
        parser_->ctx = nullptr;
    ctx_ = nullptr;
    parser_ = nullptr;
}

uint32_t XMLSchema::load(const lpxtext *uri, const lpxtext *ns, xsd **out) {
    return schemaLoad(ctx_, uri, ns, out);
}

uint32_t XMLSchema::validate(xmlnode *node, const lpxtext *uri) {
    return schemaValidate(ctx_, node, uri);
}

const lpxtext *XMLSchema::target(const xsd *schema) {
    return schemaTarget(schema);
}
