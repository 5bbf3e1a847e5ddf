// Facets: reading the facet elements of a restriction into the facet block of the type it defines,
// the consistency checks within one restriction and against its base, and the equality of bounds.
#pragma once

#include "xml/schema/base/lsxctx.h"

// Reads one facet element; a non-zero code ends the reading of the restriction.
uint32_t LsxFacet(lsxctx *sctx, lsxtype *type, const xmlnode *element);
// After the last facet: length beside minLength or maxLength (116), minLength above maxLength (117).
uint32_t LsxFacetLengthCheck(lsxctx *sctx, lsxtype *type);
// True when two bounds of a type hold the same value (decimals and numbers by value).
bool LsxBoundEqual(lsxctx *sctx, const lsxtype *type, const lsxbound &a, const lsxbound &b);
// The fixed bit of a facet code in a facet block's fixed mask, 0 for pattern and enumeration.
uint32_t LsxFacetFixedBit(uint32_t code);
// Once the type's base chain is resolved: each facet value against the base (a bound or an
// enumeration that is no value of it, 113 or the numeric kinds' 230, 231, 240, 241), a facet the
// base fixes or a restriction that widens the base (length, digits, bounds, white space: 118).
// Records every fault; returns the last code, or 0.
uint32_t LsxFacetRestrictionCheck(lsxctx *sctx, lsxtype *type);
