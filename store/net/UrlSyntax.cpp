// Shared URL syntax: scheme, authority and port separator.
#include "store/net/UrlSyntax.h"

namespace store {

namespace {

bool isAlpha(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

size_t referenceSchemeLength(const std::u16string &reference) {
    // Gives 0 at once for an empty string or one that does not begin with an ASCII letter, as "/a"
    // or "1a:".
    if (reference.empty() || !isAlpha(reference[0]))
        return 0;
    size_t i = 1;
    while (i < reference.size() && (isAlpha(reference[i]) || (reference[i] >= u'0' && reference[i] <= u'9') ||
                                    reference[i] == u'+' || reference[i] == u'-' || reference[i] == u'.'))
        ++i;
    // The run counts only when a ':' ends it: "mailto:x" gives 6, while "a/b:c" stops at the '/'
    // and gives 0.
    return i < reference.size() && reference[i] == u':' ? i : 0;
}

size_t schemeLength(const std::u16string &url) {
    const size_t length = referenceSchemeLength(url);
    // A length above 0 means url[length] is the ':', so compare starts inside the string and
    // cannot throw. "http:/x" has length 4 but lacks the second '/', so it gives 0.
    return length > 0 && url.compare(length, 3, u"://") == 0 ? length : 0;
}

bool isWebOrClientReference(const std::u16string &reference) {
    const size_t length = referenceSchemeLength(reference);
    if (length == 0)
        return true;
    std::u16string scheme = reference.substr(0, length);
    for (auto &c : scheme)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return scheme == u"http" || scheme == u"https" || scheme == u"plf" || scheme == u"plfs";
}

size_t authorityEnd(const std::u16string &url, size_t begin) {
    const size_t end = url.find_first_of(u"/?#", begin);
    return end == std::u16string::npos ? url.size() : end;
}

size_t portSeparator(std::u16string_view authority) {
    const size_t at = authority.rfind(u'@');
    const size_t host = at == authority.npos ? 0 : at + 1;
    const size_t bracket = authority.rfind(u']');
    const size_t colon = authority.rfind(u':');
    // A colon before the host or inside the brackets is no port separator: "user:pw@host" has its
    // host at 8 and its colon at 4, giving npos; "[::1]" gives npos too, "[::1]:8080" gives 5.
    if (colon == authority.npos || colon < host ||
        (bracket != authority.npos && bracket >= host && colon < bracket))
        return std::u16string_view::npos;
    return colon;
}

} // namespace store
