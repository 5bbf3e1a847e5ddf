// The rules of simple-type derivation that hold beyond the facets, checked once resolution has
// linked the bases and propagation has given every type its list-ness: what a restriction may
// restrict, what a list may hold, what a union is made of, and the simple type of simple content.
#pragma once

#include "xml/schema/base/lsxctx.h"

// Records every fault of one type against these rules; returns the last code, or 0.
uint32_t LsxCheckSimpleDerivation(lsxctx *sctx, lsxtype *type);
