// Escaping of text written into markup (change lists, traces): the five XML special characters
// become entity references, and characters XML cannot carry at all are replaced, so the result is
// always well-formed.
#pragma once

#include <string>
#include <string_view>

namespace xforms {

// maxDirect: characters above it are written as numeric character references (0xFF for a text
// declared iso-8859-1, 0xFFFF to keep every character as it is). Characters that XML 1.0 does not
// allow (controls other than tab, line feed and carriage return, unpaired surrogates, U+FFFE,
// U+FFFF) become U+FFFD.
std::u16string escapeXml(std::u16string_view text, char32_t maxDirect = 0xFFFF);

} // namespace xforms
