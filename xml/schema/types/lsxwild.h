// Wildcards: the namespace constraint of an any particle or anyAttribute, read from its namespace
// attribute, and the test of a namespace against it.
#pragma once

#include "lsxctx.h"

#include <string_view>

// Builds the flags and the namespace list of a wildcard from its namespace text (any when null).
uint32_t LsxWildcardNamespaces(lsxctx *sctx, lsxany *wildcard);
// True when a namespace (bytes in the context's encoding, "" for none) is allowed.
bool LsxWildcardAllows(const lsxany *wildcard, std::string_view ns);
