// The canonical form of a parsed document (UTF-8, no declaration or document type, attributes
// sorted by name, six characters written as references, comments left out), as the XML
// conformance suite's expected outputs write it.
#pragma once

#include "quillxml/lpx.h"

#include <string>

namespace xmlcanon {

// The canonical form of the context's document; its data encoding must be UTF-8 or UTF-16.
std::string canonical(xmlctx *ctx);

} // namespace xmlcanon
