// The DOM parser settings every engine parser and host parser shares: external entities come only
// through the host's resolver (the parser never opens a system id itself) and entity expansion is
// bounded, because pages and instances come from servers.
#pragma once

#include <cstddef>
#include <memory>

#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>

namespace xforms {

class HostPlatformInterface;

// More expansions than this in one document fail the parse (the limit stops exponential entity
// definitions; real form pages use a handful of entities).
inline constexpr std::size_t ENTITY_EXPANSION_LIMIT = 10000;

// The expansion limit shared by every engine parser and reader.
xercesc::SecurityManager &parserSecurityManager();

// A parser with namespaces and schema processing on, validation never, entity reference nodes kept,
// ignorable whitespace dropped, stop at the first fatal error; host (may be none) resolves entities
// and receives parse errors.
std::unique_ptr<xercesc::XercesDOMParser> createSecureParser(HostPlatformInterface *host);

} // namespace xforms
