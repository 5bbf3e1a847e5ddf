// The client's URL string: tells which space a URL belongs to (plf, plfs, http, https, the pseudo-hosts
// of pages the client makes itself) and rewrites it between those spaces and into the mid-tier form.
#pragma once

#include <string>

namespace store {

class xurl : public std::u16string {
public:
    // Rewrite kinds passed to replaceScheme.
    enum Kind { HTTP = 0, CACHE = 1, POST = 2, POSTQUEUE = 3, APPLIST = 4 };
    // The space of a URL, as getType reports it; 4 and 5 are not used.
    enum Type {
        PLF = 0,
        PLFS = 1,
        HTTP_URL = 2,
        HTTPS_URL = 3,
        POSTDATA = 6,
        POSTDATA_SECURE = 7,
        POSTQUEUE_PAGE = 8,
        APPLIST_PAGE = 9,
        SAVEDATA = 10,
        FILELIST_PAGE = 11,
        XPAGE = 12,
        NONE = 13
    };

    xurl() = default;
    xurl(const std::u16string &url) : std::u16string(url) {}
    xurl(const char16_t *url) : std::u16string(url ? url : u"") {}

    // Position of the first table row whose prefix starts the URL, -1 when none does.
    int findPrefix() const;
    // The matching row's type, NONE (13) when no row matches.
    int getType() const;
    // Replaces the matched prefix by the row's replacement for the kind; nothing changes when no row
    // matches, the row has no such replacement, or the kind is unknown.
    void replaceScheme(int kind);
    std::u16string toString() const { return *this; }
    // Turns the URL into a path below the mid-tier server uri ("plf://h:81/p" -> uri + "/http/h/81/p")
    // and appends the parameters as a query.
    void mapToMidtier(const std::u16string &uri, const std::u16string &parameters);
};

} // namespace store
