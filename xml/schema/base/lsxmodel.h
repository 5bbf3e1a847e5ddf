// Making the records of a compiled schema inside a schema context.
#pragma once

#include "xml/schema/base/lsxctx.h"

// A new schema for a target namespace (bytes in the context's encoding, "" for none), filed under it
// and appended to the context's schema list; null when a schema of that namespace exists.
xsd *LsxNew(lsxctx *sctx, std::string_view target);
// The schema of a namespace, or null.
xsd *LsxSchemaOf(const lsxctx *sctx, std::string_view target);
