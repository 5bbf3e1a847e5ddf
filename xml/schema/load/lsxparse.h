// The parsers of schema components: the rules they share (children, foreign attributes, ids,
// booleans, counts, derivation sets), and each component's parser from element and attribute
// declarations through complex and simple types, model groups and attribute groups, notations and
// identity constraints. They write records of the current schema (the context's main schema).
#pragma once

#include "xml/schema/base/lsxctx.h"

#include "quillxml/lpxerr.h"

#include <string>

// The next element child from cursor (after it with advance); cursor becomes null at the end. local
// receives the child's local name as UTF-8. Elements outside the XML Schema namespace and unknown
// names are errors (23, 13, 21), as are nodes other than text, comments and instructions (4).
uint32_t LsxNextChild(lsxctx *sctx, const xmlnode *&cursor, std::string &local, bool advance);
// Walks the element children of node with fn(child, local name); a non-zero code from fn or from
// LsxNextChild ends the walk and is returned.
template <class Fn> uint32_t LsxEachChild(lsxctx *sctx, const xmlnode *node, Fn &&fn) {
    std::string local;
    const xmlnode *c = LpxGetFirstChild(node);
    for (uint32_t code = LsxNextChild(sctx, c, local, false);; code = LsxNextChild(sctx, c, local, true)) {
        if (code)
            return code;
        if (!c)
            return 0;
        if (uint32_t r = fn(c, local))
            return r;
    }
}
// The text as UTF-8 ("" for null), and an ASCII keyword as a message argument of the context's
// encoding.
std::string LsxUtf8(const lsxctx *sctx, const lpxtext *text);
quillxml::DataText LsxKeywordArg(lsxctx *sctx, const char *keyword);
// Applies the foreign-attribute rule: error 3 for an attribute of the XML Schema namespace.
void LsxForeignAttribute(lsxctx *sctx, const xmlnode *element, const xmlnode *attr, const char *keyword);
// Files an id value in the document's table: 245 when it is no NCName, 280 when it is there.
void LsxCheckId(lsxctx *sctx, const xmlnode *element, const lpxtext *value);
// A final, block or default value: a set of tokens, or #all, each allowed by mask (bits
// 1 << LSX_DERIV_*); the set as a mask, #all setting every allowed bit and LSX_DERIV_ALL. False for
// a token outside the set.
bool LsxParseDerivationSet(lsxctx *sctx, const lpxtext *value, uint32_t allowed, uint32_t &out);
inline constexpr uint32_t lsxDerivBit(int code) {
    return 1u << code;
}

uint32_t LsxParseAnnotation(lsxctx *sctx, const xmlnode *node);
uint32_t LsxParseNotation(lsxctx *sctx, const xmlnode *node);
uint32_t LsxParseElement(lsxctx *sctx, const xmlnode *node, bool global, lsxelem *&out);
uint32_t LsxParseAttribute(lsxctx *sctx, const xmlnode *node, bool global, lsxattr *&out);
uint32_t LsxParseComplexType(lsxctx *sctx, const xmlnode *node, lsxtype *&out);
uint32_t LsxParseSimpleType(lsxctx *sctx, const xmlnode *node, lsxtype *&out);
uint32_t LsxParseGroup(lsxctx *sctx, const xmlnode *node, bool definition, lsxgrp *&out);
uint32_t LsxParseAttributeGroup(lsxctx *sctx, const xmlnode *node, bool definition, lsxatgrp *&out);
