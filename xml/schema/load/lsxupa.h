// Unique attribution of content, checked at load: in a complex type's content model, each element
// of an instance must be attributable to one particle without looking further ahead, so two
// particles that can both take the next element (by name, substitution group or wildcard) are an
// ambiguity of the schema.
#pragma once

#include "xml/schema/base/lsxctx.h"

// Records 345 and returns it when the content model of a complex type is ambiguous; else 0.
uint32_t LsxCheckUniqueAttribution(lsxctx *sctx, lsxtype *type);
