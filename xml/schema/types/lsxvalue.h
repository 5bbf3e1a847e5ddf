// Validation of text values against simple types: white-space normalisation, lists, unions, the
// value validators of the built-in types and the facets of every type on the derivation chain.
// Failures are recorded as instance errors on the node (which may be null) and their codes returned.
#pragma once

#include "xml/schema/base/lsxctx.h"

#include <string>

// White-space modes.
enum { LSX_WS_PRESERVE = 0, LSX_WS_REPLACE = 1, LSX_WS_COLLAPSE = 2 };
void LsxNormalizeSpace(uint32_t mode, std::string &value);

// The built-in type at the top of a type's derivation chain (the type itself for a built-in).
const lsxtype *LsxBuiltinAncestor(const lsxtype *type);

// Validates a UTF-8 value; with canonical given, receives the value's canonical form on success.
uint32_t LsxValidateSimple(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &value,
                           std::string *canonical = nullptr);

// True when a schema's own text (a facet, default or fixed value) is a value of type: nothing is
// recorded, and the ID table of an instance under way is left alone. With canonical given, receives
// the value's canonical form when it is one.
bool LsxIsValueOf(lsxctx *sctx, lsxtype *type, const std::string &value, std::string *canonical = nullptr);

// The value validators of the built-in table; value is already normalised.
uint32_t LsxValidateString(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &value);
uint32_t LsxValidateBoolean(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &value);
uint32_t LsxValidateDecimal(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &value);
uint32_t LsxValidateInteger(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &value);
uint32_t LsxValidateDouble(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &value);
uint32_t LsxValidateBinary(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &value);
uint32_t LsxValidateDate(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &value);
uint32_t LsxValidateAny(lsxctx *sctx, lsxtype *type, const xmlnode *node, const std::string &value);

// True for decimal and the integer types.
bool LsxIsDecimalId(uint32_t id);

// The canonical form of a value the built-in type of id has accepted.
std::string LsxCanonicalValue(uint32_t id, const std::string &value);
