// The content dump of a schema element: one word naming what its type holds, for the comment
// block the class generator writes above each class.
#pragma once

#include "xml/schema/base/lsxctx.h"

// The longest word: "nonNegativeInteger" or "nonPositiveInteger", 18 characters.
inline constexpr size_t kLsxDumpUnits = 19;

// Writes into buffer (kLsxDumpUnits units of the context's encoding) the name of the nearest
// built-in ancestor of the declaration's type (the type itself when built in; anyType does not
// count as an ancestor; a list has none), else "simpleType" or "complexType" by its variety, else
// "???"; the text
// ends with a terminator of the encoding's width. Returns buffer.
lpxtext *LsxDumpContent(lpxtext *buffer, const lsxelem *decl);

// The nearest built-in type of a type's base chain (the type itself when built in), skipping the
// ur-type; null when there is none.
const lsxtype *LsxBuiltinAncestor(const lsxctx *sctx, const lsxtype *type);
