// Resolution of a loaded schema: the tables of its global components, the links of every
// reference (types, elements, groups, attributes, attribute groups, by namespace and local name),
// the checks of derivation and cycles, and what derived types inherit from their bases.
#pragma once

#include "lsxctx.h"

#include <string>

// Resolves a schema once; 0 or the first error recorded in the operation.
uint32_t LsxResolveSchema(lsxctx *sctx, xsd *schema);
// Builds the tables of a schema's global components from its lists; duplicates are errors
// (102-106) when report is set.
void LsxBuildTables(lsxctx *sctx, xsd *schema, bool report);
// The namespace (bytes) bound to a prefix ("" for the default) in scope at node; false when the
// prefix is bound nowhere. The default namespace is "" when none is in scope (or the namespace a
// chameleon document adopted).
bool LsxNamespaceInScope(const lsxctx *sctx, const xmlnode *node, const std::string &prefix, std::string &ns);
