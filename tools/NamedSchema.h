// The schema a command line names, as lsxtool and quillgen have the schema processor load it.
#pragma once

#include "XmlInputRules.h"
#include "quillxsd/lsx.h"

namespace xmltools {

// Loads the schema at location, named on the command line, into sctx: read as named (a file of any
// kind; a URL, with or without --allow-network), while what it includes and imports is held to the
// input rules. 0, or the load's first error; out as LsxLoad gives it.
inline uint32_t loadNamedSchema(lsxctx *sctx, const char *location, xsd **out) {
    NamedDocument named(location);
    LsxAllowNetwork(sctx, inputRules().network || named.network());
    uint32_t code = LsxLoad(sctx, reinterpret_cast<const lpxtext *>(location), nullptr, out);
    LsxAllowNetwork(sctx, inputRules().network);
    return code;
}

} // namespace xmltools
