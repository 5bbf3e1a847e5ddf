// Pattern facets: compiling a pattern text of the context into an automaton, with compile errors
// recorded in the context's error list, and matching values against it.
#pragma once

#include "xml/schema/base/lsxctx.h"

#include <string_view>

// The compiled pattern (kept by the context), or null after an error was recorded; node locates it.
// An empty text compiles to the pattern that matches only the empty value.
lsxpattern *LsxPatternCompile(lsxctx *sctx, const lpxtext *text, const xmlnode *node = nullptr);
// True when the whole value (text of the context) matches; no pattern records internal error 1.
bool LsxPatternMatch(lsxctx *sctx, const lsxpattern *pattern, const lpxtext *value);
bool LsxPatternMatchUtf8(const lsxpattern *pattern, std::string_view value);
