#include "store/net/ResolveURL.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(ResolveURLTest, Table) {
    struct Case {
        const char16_t *scheme, *host, *port, *base, *url, *expected;
    } cases[] = {
        // Absolute URLs get the default port of their own scheme.
        {u"http", u"h", u"", u"/", u"http://h/x", u"http://h:80/x"},
        {u"http", u"h", u"", u"/", u"http://h", u"http://h:80"},
        {u"http", u"h", u"", u"/", u"http://h?q=1", u"http://h:80?q=1"},
        {u"http", u"h", u"", u"/", u"https://h/x", u"https://h:443/x"},
        {u"http", u"h", u"", u"/", u"plf://h/x", u"plf://h:80/x"},
        {u"http", u"h", u"", u"/", u"plfs://h/x", u"plfs://h:443/x"},
        {u"http", u"h", u"", u"/", u"http://h:81/x", u"http://h:81/x"},
        {u"http", u"h", u"", u"/", u"plf://.applist/", u"plf://.applist/"},
        {u"http", u"h", u"", u"/", u"ftp://h/x", u"ftp://h/x"},
        // A colon after the authority is not a port; one in user information is not either.
        {u"http", u"h", u"", u"/", u"http://h/a:b", u"http://h:80/a:b"},
        {u"http", u"h", u"", u"/", u"http://u:p@h/x", u"http://u:p@h:80/x"},
        {u"http", u"h", u"", u"/", u"http://[::1]/x", u"http://[::1]:80/x"},
        {u"http", u"h", u"", u"/", u"http://[::1]:8080/x", u"http://[::1]:8080/x"},
        // "://" inside a query does not make a relative URL absolute.
        {u"http", u"h", u"", u"/a/b", u"/r?u=http://x", u"http://h:80/r?u=http://x"},
        {u"http", u"h", u"", u"/a/b", u"r?u=http://x/../y", u"http://h:80/a/r?u=http://x/../y"},
        // A network-path reference names another host with the page's scheme.
        {u"https", u"h", u"", u"/a/b", u"//other/p", u"https://other:443/p"},
        // Relative paths.
        {u"http", u"h", u"", u"/", u"/a/b", u"http://h:80/a/b"},
        {u"http", u"h", u"8080", u"/a/b", u"/c", u"http://h:8080/c"},
        {u"plfs", u"h", u"", u"/a/b", u"c", u"plfs://h:443/a/c"},
        {u"http", u"h", u"", u"/a/b/d.html", u"c.png", u"http://h:80/a/b/c.png"},
        {u"http", u"h", u"", u"/a/b/d.html", u"../c", u"http://h:80/a/c"},
        {u"http", u"h", u"", u"/a/b/d.html", u"./c", u"http://h:80/a/b/c"},
        {u"http", u"h", u"", u"/a/b/d.html", u"./c/../e/", u"http://h:80/a/b/e/"},
        {u"http", u"h", u"", u"/a/b/d.html", u"x/../../y", u"http://h:80/a/y"},
        {u"http", u"h", u"", u"/a/b/d.html", u"..", u"http://h:80/a/"},
        // ".." never climbs above the host.
        {u"http", u"h", u"", u"/a/b/d.html", u"../../../../etc/passwd", u"http://h:80/etc/passwd"},
        {u"http", u"h", u"", u"/a", u"/../../x", u"http://h:80/x"},
        // The base's query is not part of its folder; the reference's query keeps its slashes.
        {u"http", u"h", u"", u"/a/b?x=/y/z", u"c", u"http://h:80/a/c"},
        {u"http", u"h", u"", u"/a/b", u"c?p=../q#f", u"http://h:80/a/c?p=../q#f"},
        {u"http", u"h", u"", u"/a/b", u"?q", u"http://h:80/a/b?q"},
        {u"http", u"h", u"", u"", u"c", u"http://h:80/c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::toUtf8(store::resolveURL(c.scheme, c.host, c.port, c.base, c.url)),
                  platform::toUtf8(c.expected))
            << platform::toUtf8(c.url) << " against " << platform::toUtf8(c.base);
}

} // namespace
