// Facets: reading the facet elements of a restriction into the facet block of the type it defines,
// the consistency check of the length facets, and the equality of bound values.
#pragma once

#include "lsxctx.h"

// Reads one facet element; a non-zero code ends the reading of the restriction.
uint32_t LsxFacet(lsxctx *sctx, lsxtype *type, const xmlnode *element);
// After the last facet: length beside minLength or maxLength (116), minLength above maxLength (117).
uint32_t LsxFacetLengthCheck(lsxctx *sctx, lsxtype *type);
// True when two bounds of a type hold the same value (decimals and numbers by value).
bool LsxBoundEqual(lsxctx *sctx, const lsxtype *type, const lsxbound &a, const lsxbound &b);
