// Pieces of text both writers of the class generator put into the files: the slash line, the
// remapping tables and C++ string literals.
#pragma once

#include "cgfile.h"
#include "cgident.h"

#include <string>
#include <string_view>

namespace quillgen {

inline constexpr std::string_view kSlashLine =
    "//////////////////////////////////////////////////////////////////////////////";

// A C++ string literal of bytes: quote, backslash, control and non-ASCII bytes as octal escapes.
std::string quoted(std::string_view bytes);

// The element remapping table, written when some element name needed another identifier.
void elementTable(OutputFile &out, const IdentifierMap &map);
// The attribute remapping table of a comment block.
void attributeTable(OutputFile &out, const IdentifierMap &map);

} // namespace quillgen
