// The plf URL table and the rewrites between the client's URL spaces.
#include "store/xurl.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace store {

namespace {

struct Row {
    const char16_t *prefix;
    int type;
    // One replacement per kind, in the order of xurl::Kind; nullptr when the kind does not apply.
    std::array<const char16_t *, 5> replacement;
};

// Tried in order, first match wins: the pseudo-hosts therefore come before the plain plf row.
const Row kTable[] = {
    {u"plf://.savedata/", 10, {u"http://", nullptr, nullptr, nullptr, nullptr}},
    {u"plf://.filelist/", 11, {u"http://", nullptr, nullptr, nullptr, nullptr}},
    {u"plf://.postqueue/", 8, {u"http://", nullptr, nullptr, nullptr, nullptr}},
    {u"plf://.applist/", 9, {u"http://", nullptr, nullptr, nullptr, nullptr}},
    {u"plf://.xpage/", 12, {nullptr, nullptr, nullptr, nullptr, nullptr}},
    {u"plf://.postdata/", 6, {u"http://", nullptr, nullptr, nullptr, nullptr}},
    {u"plfs://.postdata/", 7, {u"https://", nullptr, nullptr, nullptr, nullptr}},
    {u"http://", 2, {nullptr, u"plf://", u"plf://.postdata/", u"plf://.postqueue/", u"plf://.applist/"}},
    {u"https://", 3, {nullptr, u"plfs://", u"plfs://.postdata/", nullptr, nullptr}},
    {u"plf://", 0, {u"http://", u"plf://", u"plf://.postdata/", u"plf://.postqueue/", u"plf://.applist/"}},
    {u"plfs://", 1, {u"https://", u"plfs://", u"plfs://.postdata/", nullptr, nullptr}},
};

bool isSchemeChar(char16_t c, bool first) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
        return true;
    return !first && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.');
}

// Length of a leading "scheme://", 0 when the URL does not start with one.
size_t schemeLength(const std::u16string &url) {
    size_t i = 0;
    while (i < url.size() && isSchemeChar(url[i], i == 0))
        ++i;
    if (i == 0 || url.compare(i, 3, u"://") != 0)
        return 0;
    return i;
}

// Turns the port separator of the authority starting at begin into "/": the last ':' after any user
// information and outside an IPv6 literal. A ':' in the path or query is data and stays.
void replacePortSeparator(std::u16string &url, size_t begin) {
    size_t end = url.find_first_of(u"/?#", begin);
    if (end == std::u16string::npos)
        end = url.size();
    const std::u16string_view authority(url.data() + begin, end - begin);
    size_t host = authority.rfind(u'@');
    host = host == authority.npos ? 0 : host + 1;
    const size_t closing = authority.rfind(u']');
    if (closing != authority.npos && closing >= host)
        host = closing + 1;
    const size_t colon = authority.rfind(u':');
    if (colon != authority.npos && colon >= host)
        url[begin + colon] = u'/';
}

} // namespace

int xurl::findPrefix() const {
    for (size_t i = 0; i < std::size(kTable); ++i) {
        if (compare(0, std::char_traits<char16_t>::length(kTable[i].prefix), kTable[i].prefix) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int xurl::getType() const {
    const int row = findPrefix();
    return row < 0 ? NONE : kTable[row].type;
}

void xurl::replaceScheme(int kind) {
    const int row = findPrefix();
    if (row < 0 || kind < HTTP || kind > APPLIST)
        return;
    const char16_t *replacement = kTable[row].replacement[kind];
    if (!replacement)
        return;
    replace(0, std::char_traits<char16_t>::length(kTable[row].prefix), replacement);
}

void xurl::mapToMidtier(const std::u16string &uri, const std::u16string &parameters) {
    std::u16string copy = *this;
    // Only the URL's own scheme is rewritten: "plf://" becomes "http/", any other "scheme://" becomes
    // "scheme/". A URL quoted in the query ("?u=http://x:1") is data and is left alone.
    if (const size_t scheme = schemeLength(copy)) {
        if (copy.compare(0, scheme, u"plf") == 0)
            copy.replace(0, scheme + 3, u"http/");
        else
            copy.erase(scheme, 2);
        replacePortSeparator(copy, copy.find(u'/') + 1);
    }
    assign(uri + u"/" + copy);
    if (!parameters.empty()) {
        push_back(find(u'?') == npos ? u'?' : u'&');
        append(parameters);
    }
}

} // namespace store
