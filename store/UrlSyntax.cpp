// Shared URL syntax: scheme, authority and port separator.
#include "store/UrlSyntax.h"

namespace store {

namespace {

bool isAlpha(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

size_t schemeLength(const std::u16string &url) {
    if (url.empty() || !isAlpha(url[0]))
        return 0;
    size_t i = 1;
    while (i < url.size() && (isAlpha(url[i]) || (url[i] >= u'0' && url[i] <= u'9') || url[i] == u'+' ||
                              url[i] == u'-' || url[i] == u'.'))
        ++i;
    if (url.compare(i, 3, u"://") != 0)
        return 0;
    return i;
}

size_t authorityEnd(const std::u16string &url, size_t begin) {
    const size_t end = url.find_first_of(u"/?#", begin);
    return end == std::u16string::npos ? url.size() : end;
}

size_t portSeparator(std::u16string_view authority) {
    const size_t at = authority.rfind(u'@');
    const size_t host = at == authority.npos ? 0 : at + 1;
    // Colons in user information or inside an IPv6 literal don't separate a port: "u:p@mid" and
    // "[::1]" give npos, "[::1]:80" gives 5.
    const size_t bracket = authority.rfind(u']');
    const size_t colon = authority.rfind(u':');
    if (colon == authority.npos || colon < host ||
        (bracket != authority.npos && bracket >= host && colon < bracket))
        return std::u16string_view::npos;
    return colon;
}

} // namespace store
