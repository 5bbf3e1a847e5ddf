// Resolution of a loaded schema: the tables of its global components, the links of every
// reference (types, elements, groups, attributes, attribute groups, by namespace and local name),
// the checks of derivation and cycles, and what derived types inherit from their bases.
#pragma once

#include "xml/schema/base/lsxctx.h"

// Resolves a schema once; 0 or the first error recorded in the operation.
uint32_t LsxResolveSchema(lsxctx *sctx, xsd *schema);
// Builds the tables of a schema's global components from its lists; duplicates are errors
// (102-106) when report is set.
void LsxBuildTables(lsxctx *sctx, xsd *schema, bool report);
