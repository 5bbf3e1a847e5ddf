/* quillxsd, the XML Schema processor of the XML library: its exported interface. A schema context
 * (lsxctx) lives inside a quillxml parser context and ends with it; the built-in schema of the XML
 * Schema namespace and its 45 built-in datatypes are made when the context starts. Codes are
 * unsigned numbers of facility LSX, 0 for success, named in quillxsd/lsxcodes.h. */
#pragma once

#include "quillxml/lpxdef.h"
#include "quillxsd/lsxcodes.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lsxctx lsxctx;
typedef struct xsd xsd;

/* The version text, and the exported word that points at it. */
LPX_EXPORT extern const char *const lsxver;
LPX_EXPORT const char *LsxVersion(void);

/* A new schema context in the parser context ctx, or null (the code in *err when err is given):
 * 1 for no parser context, 2 when memory ran out. */
LPX_EXPORT lsxctx *LsxInitialize(xmlctx *ctx, uint32_t *err);
/* Ends the schema context and with it the parser context it was made in. Null does nothing. */
LPX_EXPORT void LsxTerminate(lsxctx *sctx);
/* Loads the schema document at uri (a file path or file URI; http and ftp URLs only when the
 * network is allowed) with what it includes and imports, resolves it, and reports its errors; its
 * components are filed under ns when given, else under its targetNamespace. 0, or the first error;
 * a failed load leaves the context as it was. out, when given, receives the schema. A document
 * already loaded is not loaded again (0, out untouched). */
LPX_EXPORT uint32_t LsxLoad(lsxctx *sctx, const lpxtext *uri, const lpxtext *ns, xsd **out);
/* Whether schemaLocation values may be fetched over the network (off when a context starts). */
LPX_EXPORT void LsxAllowNetwork(lsxctx *sctx, int allow);
/* The target namespace of the main schema of the schema's context ("" for none), or null when the
 * context has loaded nothing or schema is null. */
LPX_EXPORT const lpxtext *LsxTarget(const xsd *schema);

/* Validates node (an element, or a document for its document element) against the schemas of the
 * context, after loading the schema at uri when it is given and those the validated element's
 * xsi:schemaLocation and xsi:noNamespaceSchemaLocation name (relative to the instance's file, the
 * network only when allowed). Absent attributes and empty elements with defaults get them, copied
 * into the instance. 0 when valid, else the first error, reported at the instance's file and line:
 * 1 no context or the node has no parser context, 4 neither an element nor a document (or a
 * document in another data encoding than the context), 14 a null node. */
LPX_EXPORT uint32_t LsxValidate(lsxctx *sctx, xmlnode *node, const lpxtext *uri);
/* The same for the document element of the parser context doc. */
LPX_EXPORT uint32_t LsxValidateDoc(lsxctx *sctx, xmlctx *doc, const lpxtext *uri);
/* Whether validation goes on after an error, so that one run reports every error up to the ten the
 * error list holds (off when a context starts: the first error in the document ends the run). The
 * result is the first error either way. */
LPX_EXPORT void LsxReportAll(lsxctx *sctx, int all);
/* The code of warning k (from 0) of the last load or validation, and its message ("LSX-NNNNN: text"
 * and a newline) in *text when text is given; 0 past the last. Warnings never fail an operation:
 * 370 a validation met identity constraints (key, keyref, unique), which are not enforced; 371 a
 * redefine was ignored, with what it names; 372 an include or import named a document that cannot
 * be opened, which was left out (one that is no regular file is refused: error 298). Each is said
 * once per operation, and reported after its errors. */
LPX_EXPORT uint32_t LsxWarning(const lsxctx *sctx, uint32_t k, const char **text);
/* Whether schemas loaded from an instance's hints stay in the context after its run (off when a
 * context starts: each run loads them again). */
LPX_EXPORT void LsxKeepHints(lsxctx *sctx, int keep);

/* The same, for callers of the plain interface. */
LPX_EXPORT lsxctx *schemaInitialize(xmlctx *ctx, uint32_t *err);
LPX_EXPORT void schemaTerminate(lsxctx *sctx);
LPX_EXPORT uint32_t schemaLoad(lsxctx *sctx, const lpxtext *uri, const lpxtext *ns, xsd **out);
LPX_EXPORT const lpxtext *schemaTarget(const xsd *schema);
LPX_EXPORT uint32_t schemaValidate(lsxctx *sctx, xmlnode *node, const lpxtext *uri);

#ifdef __cplusplus
} /* extern "C" */

class XMLParser;

/* The C++ face: one schema context over the context of an XMLParser. */
class LPX_EXPORT XMLSchema {
public:
    /* Takes the parser's context; 0, or the code of LsxInitialize. */
    uint32_t initialize(XMLParser *parser);
    /* Ends the schema context and the parser's context, and clears the parser's hold on it, so that
     * the parser's own xmlterm afterwards has nothing left to end. */
    void terminate();
    /* schemaLoad with the object's context. */
    uint32_t load(const lpxtext *uri, const lpxtext *ns, xsd **out);
    const lpxtext *target(const xsd *schema);
    /* schemaValidate with the object's context. */
    uint32_t validate(xmlnode *node, const lpxtext *uri);

    lsxctx *context() const { return ctx_; }

private:
    lsxctx *ctx_ = nullptr;
    XMLParser *parser_ = nullptr;
};
#endif
