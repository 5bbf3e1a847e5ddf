// URL resolution for links. Only a scheme at the very start makes a URL absolute, so a query such
// as "/r?u=http://x" stays relative; the port is found in the authority, not anywhere after "://".
#include "store/net/ResolveURL.h"

#include "store/base/StringTokenizer.h"
#include "store/net/UrlSyntax.h"

#include <vector>

namespace store {

namespace {

constexpr size_t npos = std::u16string::npos;

std::u16string lower(std::u16string text) {
    for (auto &c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

std::u16string absoluteWithPort(const std::u16string &url, size_t schemeLen) {
    if (url.compare(0, 7, u"plf://.") == 0)
        return url;
    size_t authorityStart = schemeLen + 3;
    size_t end = authorityEnd(url, authorityStart);
    std::u16string port = defaultPort(url.substr(0, schemeLen));
    if (port.empty() ||
        portSeparator(std::u16string_view(url).substr(authorityStart, end - authorityStart)) != npos)
        return url;
    return url.substr(0, end) + u":" + port + url.substr(end);
}

// Joins a relative path to the base's folder and removes dot segments; ".." at the root stays there.
std::u16string joinPath(const std::u16string &basePath, const std::u16string &relative) {
    std::u16string path;
    if (!relative.empty() && relative[0] == u'/') {
        path = relative;
    } else {
        std::u16string base = basePath.substr(0, basePath.find_first_of(u"?#"));
        size_t slash = base.rfind(u'/');
        path = (slash == npos ? u"/" : base.substr(0, slash + 1)) + relative;
        if (path[0] != u'/')
            path.insert(path.begin(), u'/');
    }
    bool trailingSlash = path.back() == u'/' || path.ends_with(u"/.") || path.ends_with(u"/..");
    std::vector<std::u16string> parts;
    StringTokenizer tokens(path, u"/");
    std::u16string part;
    while (tokens.nextToken(part)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::u16string result;
    for (const auto &p : parts)
        result += u"/" + p;
    if (result.empty() || trailingSlash)
        result += u"/";
    return result;
}

} // namespace

std::u16string defaultPort(const std::u16string &scheme) {
    std::u16string s = lower(scheme);
    if (s == u"http" || s == u"plf")
        return u"80";
    if (s == u"https" || s == u"plfs")
        return u"443";
    return u"";
}

std::u16string resolveURL(const std::u16string &scheme, const std::u16string &host,
                          const std::u16string &port, const std::u16string &basePath,
                          const std::u16string &url) {
    if (size_t schemeLen = schemeLength(url))
        return absoluteWithPort(url, schemeLen);
    if (url.compare(0, 2, u"//") == 0) {
        std::u16string absolute = scheme + u":" + url;
        return absoluteWithPort(absolute, scheme.size());
    }
    std::u16string origin = scheme + u"://" + host;
    std::u16string usedPort = port.empty() ? defaultPort(scheme) : port;
    if (!usedPort.empty())
        origin += u":" + usedPort;
    // The query and fragment are not path segments: dots and slashes inside them stay as written.
    size_t tail = url.find_first_of(u"?#");
    std::u16string relative = tail == npos ? url : url.substr(0, tail);
    std::u16string suffix = tail == npos ? u"" : url.substr(tail);
    // An empty reference ("", "?q", "#f") names the base document itself.
    if (relative.empty())
        relative = basePath.empty() ? u"/" : basePath.substr(0, basePath.find_first_of(u"?#"));
    return origin + joinPath(basePath, relative) + suffix;
}

} // namespace store
