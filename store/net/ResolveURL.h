// Turns a link found in a page into the absolute URL under which the client fetches and caches it.
#pragma once

#include <string>

namespace store {

// Resolves url against a page at scheme://host:port + basePath. Absolute URLs get the scheme's
// default port written out when they name none (the cache keys documents by these exact texts);
// relative ones are joined to the base with "." and ".." removed, never climbing above the host.
std::u16string resolveURL(const std::u16string &scheme, const std::u16string &host,
                          const std::u16string &port, const std::u16string &basePath,
                          const std::u16string &url);

// The default port of a scheme as text: "80" for http and plf, "443" for https and plfs, else empty.
std::u16string defaultPort(const std::u16string &scheme);

} // namespace store
