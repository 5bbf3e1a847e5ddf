// Literals and remapping tables of the generated files.
#include "cgtext.h"

namespace quillgen {
namespace {

void tableLines(OutputFile &out, const IdentifierMap &map) {
    for (const IdentifierMap::Entry &e : map.entries())
        if (e.identifier != e.name)
            out.line("//     " + e.name + " " + e.identifier);
}

} // namespace

std::string quoted(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '?' && out.back() == '?') {
            // "??" would start a trigraph in a compiler that still reads them ("??/" is a backslash).
            out += "\\?";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Three octal digits always: a following digit can never join the escape.
            out += '\\';
            out += static_cast<char>('0' + (c >> 6));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

void elementTable(OutputFile &out, const IdentifierMap &map) {
    if (!map.changed())
        return;
    out.line("");
    out.line(kSlashLine);
    out.line("// NOTE!  Some element names could not be used as identifiers");
    out.line("// and have been remapped according to the following table:");
    out.line("//");
    tableLines(out, map);
    out.line("//");
    out.line(kSlashLine);
}

void attributeTable(OutputFile &out, const IdentifierMap &map) {
    if (!map.changed())
        return;
    out.line("//");
    out.line("// NOTE!  Some attribute names could not be used as identifiers");
    out.line("// and have been remapped according to the following table:");
    out.line("//");
    tableLines(out, map);
    out.line("//");
}

} // namespace quillgen
