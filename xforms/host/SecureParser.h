// The DOM parser settings every engine parser and host parser shares: external entities come only
// through the host's resolver (the parser never opens a system id itself), entity expansion and
// element nesting are bounded, because pages and instances come from servers.
#pragma once

#include "xforms/common/RunawayBounds.h"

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

// A DOM parser that counts the open elements and ends the parse, as a fatal error at the element
// that goes too deep, once they pass MAX_MARKUP_DEPTH.
class DepthBoundParser : public xercesc::XercesDOMParser {
public:
    void startElement(const xercesc::XMLElementDecl &decl, const unsigned int urlId,
                      const XMLCh *const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr> &attributes,
                      const XMLSize_t count, const bool isEmpty, const bool isRoot) override;
    void endElement(const xercesc::XMLElementDecl &decl, const unsigned int urlId, const bool isRoot,
                    const XMLCh *const prefix) override;

private:
    [[noreturn]] void tooDeep();
    std::size_t depth_ = 0;
    bool starting_ = false;
};

// The settings below on a parser of the caller's: host (may be none) resolves entities and receives
// parse errors.
void configureSecureParser(xercesc::XercesDOMParser &parser, HostPlatformInterface *host);

// A parser with namespaces and schema processing on, validation never, entity reference nodes kept,
// ignorable whitespace dropped, stop at the first fatal error, elements nested at most
// MAX_MARKUP_DEPTH deep; host (may be none) resolves entities
// and receives parse errors.
std::unique_ptr<xercesc::XercesDOMParser> createSecureParser(HostPlatformInterface *host);

} // namespace xforms
