// Type derivation as instance validation sees it: whether one type derives from another, and by
// which methods, for xsi:type and for the members of substitution groups.
#pragma once

#include "xml/schema/base/lsxctx.h"

// True when derived is base or derives from it, directly or not (a member of a union counts as
// derived from the union). methods receives lsxDerivBit of every method on the way; the steps of
// simple types (list and union included) count as restrictions as well.
bool LsxTypeDerives(const lsxctx *sctx, const lsxtype *derived, const lsxtype *base, uint32_t &methods);

// The methods in block (a block or final set) that forbid a derivation: #all stands for extension
// and restriction.
uint32_t LsxBlockedMethods(uint32_t block);
