// The pieces of URL syntax that the URL helpers share: a leading scheme, the authority, its port.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace store {

// Length of the scheme when url starts with "scheme://" (a letter, then letters, digits, "+", "-",
// "."), else 0. Only a scheme at the very start counts: "/r?u=http://x" has none.
size_t schemeLength(const std::u16string &url);

// Length of the scheme a reference starts with, "//" or not ("javascript:", "mailto:", "file://"),
// the ':' not counted; 0 for a relative reference.
size_t referenceSchemeLength(const std::u16string &reference);

// Whether a link or address leads into the web or the client's own space: a relative reference, or
// an absolute one in http, https, plf or plfs (in any case).
bool isWebOrClientReference(const std::u16string &reference);

// End of the authority that starts at begin: the first "/", "?" or "#" after it, or the end of url.
size_t authorityEnd(const std::u16string &url, size_t begin);

// Position of the ':' before the port in an authority ("user:pw@host:port", "[v6]:port"), npos when
// it names no port.
size_t portSeparator(std::u16string_view authority);

} // namespace store
