/*
 * Checks how xurl classifies URLs, rewrites their prefixes and maps them to mid-tier paths, mostly
 * by running tables of URLs against expected strings. One table goes through getType, findPrefix
 * and replaceScheme, with kinds inside and outside the valid range; another feeds mapToMidtier.
 * Separate tests pin the order of the prefix rows, the use of a rewritten URL as an ordinary
 * string, and the log lines that replacements write. Because replaceScheme and mapToMidtier change
 * the object in place, the table tests build a new xurl for each such call.
 */
#include "store/net/xurl.h"

#include "tests/support/LogFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

namespace {

using store::xurl;

// Rewrites write to the process's log, whose settings live in the registry: never the user's.
class XurlTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this member exists before the test body
    // runs and goes away after it.
    testsupport::TempRegistry registry_;
};

// Covers two situations: the row has no replacement for the kind, or the replacement equals the
// prefix, as for CACHE on a plf URL.
constexpr const char16_t *kSame = nullptr; // the rewrite leaves the URL unchanged

struct Case {
    const char16_t *url;
    // Written as a number, so that a changed value in xurl::Type shows up as a failure; 13 stands
    // for a URL that no row matches.
    int type;
    // Expected result of replaceScheme for HTTP, CACHE, POST, POSTQUEUE, APPLIST.
    const char16_t *rewritten[5];
};

// Holds at least one URL for each row of the prefix table, then near misses. Matching is exact and
// starts at the first character, so an upper-case scheme or a leading blank gives type 13.
const Case kCases[] = {
    {u"plf://host/app/f.xhtml",
     0,
     {u"http://host/app/f.xhtml", kSame, u"plf://.postdata/host/app/f.xhtml",
      u"plf://.postqueue/host/app/f.xhtml", u"plf://.applist/host/app/f.xhtml"}},
    {u"plf:///", 0, {u"http:///", kSame, u"plf://.postdata//", u"plf://.postqueue//", u"plf://.applist//"}},
    {u"plf://host/apps/app.xad",
     0,
     {u"http://host/apps/app.xad", kSame, u"plf://.postdata/host/apps/app.xad",
      u"plf://.postqueue/host/apps/app.xad", u"plf://.applist/host/apps/app.xad"}},
    {u"plf://h/p?u=plf://x/y&v=1",
     0,
     {u"http://h/p?u=plf://x/y&v=1", kSame, u"plf://.postdata/h/p?u=plf://x/y&v=1",
      u"plf://.postqueue/h/p?u=plf://x/y&v=1", u"plf://.applist/h/p?u=plf://x/y&v=1"}},
    {u"plfs://host:8443/x",
     1,
     {u"https://host:8443/x", kSame, u"plfs://.postdata/host:8443/x", kSame, kSame}},
    {u"http://h/p",
     2,
     {kSame, u"plf://h/p", u"plf://.postdata/h/p", u"plf://.postqueue/h/p", u"plf://.applist/h/p"}},
    {u"https://h/p", 3, {kSame, u"plfs://h/p", u"plfs://.postdata/h/p", kSame, kSame}},
    {u"plf://.postdata/p123_4_0001", 6, {u"http://p123_4_0001", kSame, kSame, kSame, kSame}},
    {u"plfs://.postdata/p1", 7, {u"https://p1", kSame, kSame, kSame, kSame}},
    {u"plf://.postqueue/", 8, {u"http://", kSame, kSame, kSame, kSame}},
    {u"plf://.applist/", 9, {u"http://", kSame, kSame, kSame, kSame}},
    {u"plf://.savedata/app/doc", 10, {u"http://app/doc", kSame, kSame, kSame, kSame}},
    {u"plf://.filelist/", 11, {u"http://", kSame, kSame, kSame, kSame}},
    {u"plf://.xpage/offline.html", 12, {kSame, kSame, kSame, kSame, kSame}},
    // A pseudo-host must be followed by "/" to be one; otherwise it is an ordinary host name.
    {u"plf://.applist",
     0,
     {u"http://.applist", kSame, u"plf://.postdata/.applist", u"plf://.postqueue/.applist",
      u"plf://.applist/.applist"}},
    {u"ftp://x/y", 13, {kSame, kSame, kSame, kSame, kSame}},
    {u"file:///etc/passwd", 13, {kSame, kSame, kSame, kSame, kSame}},
    {u"PLF://host/x", 13, {kSame, kSame, kSame, kSame, kSame}},
    {u"HTTP://host/x", 13, {kSame, kSame, kSame, kSame, kSame}},
    {u" plf://host/x", 13, {kSame, kSame, kSame, kSame, kSame}},
    {u"", 13, {kSame, kSame, kSame, kSame, kSame}},
};

TEST_F(XurlTest, ClassifiesAndRewritesEveryRow) {
    for (const Case &c : kCases) {
        // Names the URL in failure messages. Copying char16_t units into char is enough here
        // because the URLs in the table are ASCII.
        SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
        const xurl url(c.url);
        EXPECT_EQ(url.getType(), c.type);
        // Ties the two lookups together: findPrefix must be negative exactly when the type is 13.
        EXPECT_EQ(url.findPrefix() < 0, c.type == 13);
        for (int kind = xurl::HTTP; kind <= xurl::APPLIST; ++kind) {
            xurl rewritten(c.url);
            rewritten.replaceScheme(kind);
            // The kind is the index into rewritten, so its entries must stay in the order of
            // xurl::Kind; a kSame entry is compared with the original URL.
            EXPECT_EQ(rewritten.toString(), c.rewritten[kind] ? c.rewritten[kind] : c.url) << "kind " << kind;
        }
        // -1 and 5 lie just outside the range HTTP (0) to APPLIST (4). replaceScheme must refuse
        // them before it uses the kind as an index into the five replacements.
        for (int kind : {-1, 5, 99}) {
            xurl unchanged(c.url);
            unchanged.replaceScheme(kind);
            EXPECT_EQ(unchanged.toString(), c.url) << "kind " << kind;
        }
    }
}

TEST_F(XurlTest, RowsAreTriedInTableOrder) {
    EXPECT_EQ(xurl(u"plf://.savedata/x").findPrefix(), 0);
    EXPECT_EQ(xurl(u"plfs://.postdata/x").findPrefix(), 6);
    EXPECT_EQ(xurl(u"plf://host/").findPrefix(), 9);
    EXPECT_EQ(xurl(u"plfs://host/").findPrefix(), 10);
    EXPECT_EQ(xurl(u"gopher://host/").findPrefix(), -1);
}

TEST_F(XurlTest, StaysAStringAfterRewriting) {
    xurl url(u"plf://h/a");
    url.replaceScheme(xurl::HTTP);
    url += u"?b=1";
    EXPECT_EQ(url, u"http://h/a?b=1");
    // The type is worked out from the current text at each call, so it went from 0 to 2 with the
    // rewrite and the appended query does not disturb it.
    EXPECT_EQ(url.getType(), 2);
}

struct MidtierCase {
    const char16_t *url;
    // Empty means that neither a '?' nor a '&' may be added.
    const char16_t *parameters;
    const char16_t *expected;
};

TEST_F(XurlTest, MapsToMidtier) {
    const MidtierCase cases[] = {
        {u"plf://host:8080/app/f.xhtml", u"a=1", u"http://mid/svc/http/host/8080/app/f.xhtml?a=1"},
        {u"plf://host/app/f.xhtml", u"", u"http://mid/svc/http/host/app/f.xhtml"},
        {u"plf://host/f?x=1", u"a=1", u"http://mid/svc/http/host/f?x=1&a=1"},
        {u"http://host:81/f", u"", u"http://mid/svc/http/host/81/f"},
        {u"https://host:8443/f", u"", u"http://mid/svc/https/host/8443/f"},
        {u"https://host/f", u"a=1&b=2", u"http://mid/svc/https/host/f?a=1&b=2"},
        {u"plfs://host:8443/f", u"", u"http://mid/svc/plfs/host/8443/f"},
        {u"plf://host", u"", u"http://mid/svc/http/host"},
        {u"plf://host:8080", u"", u"http://mid/svc/http/host/8080"},
        // Only the URL's own scheme and port are rewritten; colons and schemes in the path or the
        // query are data.
        {u"plf://host/r?u=http://x:1/y", u"", u"http://mid/svc/http/host/r?u=http://x:1/y"},
        {u"http://host/r?u=plf://x:1/y", u"", u"http://mid/svc/http/host/r?u=plf://x:1/y"},
        {u"plf://host/a:b/c", u"", u"http://mid/svc/http/host/a:b/c"},
        {u"plf://user:pw@host/a", u"", u"http://mid/svc/http/user:pw@host/a"},
        {u"plf://user:pw@host:82/a", u"", u"http://mid/svc/http/user:pw@host/82/a"},
        {u"plf://[::1]:8080/a", u"", u"http://mid/svc/http/[::1]/8080/a"},
        {u"plf://[::1]/a", u"", u"http://mid/svc/http/[::1]/a"},
    };
    for (const MidtierCase &c : cases) {
        xurl url(c.url);
        url.mapToMidtier(u"http://mid/svc", c.parameters);
        EXPECT_EQ(url.toString(), c.expected);
    }
}

TEST_F(XurlTest, LogsEachReplacementAtLevelSeven) {
    testsupport::TempDir dir;
    const std::filesystem::path logPath = dir / "velto.log";
    // Has to come before the rewrites, whose log lines are read back from this file below.
    testsupport::logProcessTo(logPath, 7);

    xurl secure(u"https://h/p");
    secure.replaceScheme(xurl::CACHE);
    secure.replaceScheme(xurl::POSTQUEUE); // no such rewrite for the plfs row: nothing logged
    xurl plain(u"plf://h/x");
    plain.replaceScheme(xurl::HTTP);
    // 7 is past APPLIST, so the call returns before it logs.
    plain.replaceScheme(7);
    xurl none(u"ftp://h/x");
    none.replaceScheme(xurl::HTTP);
    // Five calls, two lines: the exact list shows that calls which replace nothing stay silent.
    EXPECT_EQ(testsupport::logLinesFrom(logPath, "xurl:"),
              (std::vector<std::string>{"xurl:  replace scheme CACHE", "xurl:  replace scheme HTTP"}));
}

} // namespace
