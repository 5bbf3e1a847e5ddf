// Wildcards: the namespace constraint of an any particle or anyAttribute, read from its namespace
// attribute, the test of a namespace against it, the union and intersection of constraints and the
// complete attribute wildcard of a complex type.
#pragma once

#include "xml/schema/base/lsxctx.h"

#include <string_view>

// Builds the flags and the namespace list of a wildcard from its namespace text (any when null).
uint32_t LsxWildcardNamespaces(lsxctx *sctx, lsxany *wildcard);
// True when a namespace (bytes in the context's encoding, "" for none) is allowed.
bool LsxWildcardAllows(const lsxany *wildcard, std::string_view ns);

// True when every namespace sub allows is allowed by super.
bool LsxWildcardSubset(const lsxany &sub, const lsxany &super);
// True when some namespace is allowed by both.
bool LsxWildcardsOverlap(const lsxany &a, const lsxany &b);
// first := first united with, or intersected with, second, as sets of namespaces (a negation is the
// complement of its list); processContents stays the first's.
void LsxWildcardUnion(lsxany &first, const lsxany &second);
void LsxWildcardIntersect(lsxany &first, const lsxany &second);
// The attribute wildcard a complex type admits: its own, intersected with those of its attribute
// groups, united with its base's for an extension; null when none. Made once per type.
lsxany *LsxCompleteWildcard(lsxctx *sctx, lsxtype *type);
