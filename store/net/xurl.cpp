// The plf URL table and the rewrites between the client's URL spaces.
#include "store/net/xurl.h"

#include "store/log/Log.h"
#include "store/net/UrlSyntax.h"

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

const char16_t *const kKindNames[] = {u"HTTP", u"CACHE", u"POST", u"POSTQUEUE", u"APPLIST"};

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

// Turns the port separator of the authority starting at begin into "/". A ':' in the path or the
// query is data and stays.
void replacePortSeparator(std::u16string &url, size_t begin) {
    const size_t end = authorityEnd(url, begin);
    const size_t colon = portSeparator(std::u16string_view(url).substr(begin, end - begin));
    if (colon != std::u16string_view::npos)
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
    Log::instance().write(LogLevel::DEBUG4, std::u16string(u"xurl:  replace scheme ") + kKindNames[kind]);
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
