// Parser settings for documents that come from servers (descriptors, form pages, returned pages):
// the parser never opens a system id itself, and entity expansion is bounded.
#pragma once

#include <cstddef>

#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>

namespace store {

// More entity expansions than this in one document end its parse with a fatal error; real
// documents use a handful, exponential definitions need millions.
inline constexpr std::size_t ENTITY_EXPANSION_LIMIT = 10000;

// Starts the XML library once for the process (ended at exit); every parser user calls it first.
void initializeXml();

// Default entity resolution off (only the parser's own resolver, if any, may supply an entity)
// and the expansion limit on.
void secureParser(xercesc::XercesDOMParser &parser);
void secureParser(xercesc::SAXParser &parser);
// For a reader that needs no outside document at all: no external DTD either.
void secureReader(xercesc::SAX2XMLReader &reader);

} // namespace store
