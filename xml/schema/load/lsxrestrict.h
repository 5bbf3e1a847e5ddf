// Restriction of complex content, checked at load: a type derived by restriction may admit only
// content its base admits, which is decided on the two particle trees particle by particle (names
// and types of elements, namespaces of wildcards, occurrence ranges, and how the particles of one
// group map onto those of the other).
#pragma once

#include "xml/schema/base/lsxctx.h"

#include <vector>

// For a complex type derived by restriction from a complex type other than anyType: records 344
// and returns it when its content is not a restriction of the base's; else 0.
uint32_t LsxCheckContentRestriction(lsxctx *sctx, lsxtype *type);
// True when type d is b or derives from it; methods receives the lsxDerivBit of each derivation
// step taken (a member of a union counts as derived from the union, by no step). Every type derives
// from anyType, every simple type from anySimpleType; a null type stands for anyType.
bool LsxDerivesFrom(const lsxctx *sctx, const lsxtype *d, const lsxtype *b, uint32_t &methods);
// The same without extension steps.
bool LsxRestrictsType(const lsxctx *sctx, const lsxtype *d, const lsxtype *b);
// The attribute uses of attribute-group references, nested groups included, each group once.
void LsxAttributeGroupUses(const std::vector<lsxatgrp *> &groups, std::vector<const lsxattr *> &out);
// For a complex type derived by restriction: records 344 and returns it when one of its attribute
// uses or its attribute wildcard admits what the base's do not, or it leaves out a required one.
uint32_t LsxCheckAttributeRestriction(lsxctx *sctx, lsxtype *type);
