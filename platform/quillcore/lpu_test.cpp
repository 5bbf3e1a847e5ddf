// URL parsing, resolution against a base (the examples of RFC 3986), composition, escaping, paths.
#include "quillcore.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string resolve(const char *base, const char *rel) {
    char b[LPU_BUFSIZE], r[LPU_BUFSIZE], t[LPU_BUFSIZE], out[LPU_BUFSIZE];
    lpuparts bp, rp, tp;
    if (!lpuparse(base, b, &bp) || !lpuparse(rel, r, &rp))
        return "<no parse>";
    if (!lpuresolve(&bp, &rp, &tp, t))
        return "<no resolve>";
    return lpucompose(&tp, out) ? out : "<no compose>";
}

TEST(LpuTest, ResolvesTheReferenceExamples) {
    const char *base = "http://a/b/c/d;p?q";
    struct Case {
        const char *rel, *want;
    } cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        // abnormal examples
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolve(base, c.rel), c.want) << c.rel;
}

TEST(LpuTest, ResolvesPlainPathsAgainstPlainPaths) {
    EXPECT_EQ(resolve("/tmp/doc/main.xml", "dtd/a.dtd"), "/tmp/doc/dtd/a.dtd");
    EXPECT_EQ(resolve("doc/main.xml", "../a.dtd"), "a.dtd");
    EXPECT_EQ(resolve("main.xml", "a.dtd"), "a.dtd");
    EXPECT_EQ(resolve("file:///tmp/x.xml", "y.xml"), "file:///tmp/y.xml");
}

TEST(LpuTest, ParsesTheParts) {
    char buf[LPU_BUFSIZE];
    lpuparts p;
    ASSERT_TRUE(lpuparse("ftp://joe:secret@Host.example:2121/pub/x.xml?a=1#frag", buf, &p));
    EXPECT_EQ(p.code, LPU_FTP);
    EXPECT_STREQ(p.scheme, "ftp");
    EXPECT_STREQ(p.user, "joe");
    EXPECT_STREQ(p.password, "secret");
    EXPECT_STREQ(p.host, "Host.example");
    EXPECT_EQ(p.port, 2121);
    EXPECT_STREQ(p.path, "/pub/x.xml");
    EXPECT_STREQ(p.query, "a=1");
    EXPECT_STREQ(p.fragment, "frag");

    struct Case {
        const char *text;
        int code;
        const char *host;
    } cases[] = {
        {"/tmp/a.xml", LPU_NONE, nullptr},          {"a/b.xml", LPU_NONE, nullptr},
        {"file:///tmp/a.xml", LPU_FILE, ""},        {"HTTP://h/", LPU_HTTP, "h"},
        {"https://h:443/", LPU_HTTPS, "h"},         {"urn:isbn:1", LPU_OTHER, nullptr},
        {"http://[::1]:8080/x", LPU_HTTP, "[::1]"}, {"http://h:/x", LPU_HTTP, "h"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(lpuparse(c.text, buf, &p)) << c.text;
        EXPECT_EQ(p.code, c.code) << c.text;
        if (c.host)
            EXPECT_STREQ(p.host, c.host) << c.text;
        else
            EXPECT_EQ(p.host, nullptr) << c.text;
    }
}

TEST(LpuTest, RefusesWhatIsNoUrl) {
    char buf[LPU_BUFSIZE];
    lpuparts p;
    std::string tooLong = "http://h/" + std::string(LPU_BUFSIZE, 'a');
    const char *cases[] = {
        "http://h:99999/",       "http://h:8o/",  "http://[::1/x", "http://[::1]x/",
        "ftp://u@h/x\r\nDELE y", "http://h/a\nb", "http://h/a\tb", tooLong.c_str(),
    };
    for (const char *c : cases)
        EXPECT_EQ(lpuparse(c, buf, &p), nullptr) << c;
}

TEST(LpuTest, EscapesAndPaths) {
    char buf[LPU_BUFSIZE];
    EXPECT_STREQ(lpuencode("/a b/\xc3\xa9%41<x>", buf, sizeof buf), "/a%20b/%C3%A9%41%3Cx%3E");
    char small[8];
    EXPECT_EQ(lpuencode("a b c d", small, sizeof small), nullptr);

    struct Case {
        const char *url, *path;
    } cases[] = {
        {"file:///tmp/a%20b.xml", "/tmp/a b.xml"},
        {"file://localhost/x", "/x"},
        {"dir/f%41.xml", "dir/fA.xml"},
        {"ftp://h/pub/x.xml", "/pub/x.xml"},
        {"file://other/x", nullptr},
        {"http://h/x", nullptr},
        {"/tmp/bad%00name", nullptr},
        {"/tmp/100%", "/tmp/100%"},
    };
    for (const Case &c : cases) {
        char pb[LPU_BUFSIZE];
        lpuparts p;
        ASSERT_TRUE(lpuparse(c.url, buf, &p)) << c.url;
        const char *got = slpupath(&p, pb, 0);
        if (c.path)
            EXPECT_STREQ(got, c.path) << c.url;
        else
            EXPECT_EQ(got, nullptr) << c.url;
    }
}

} // namespace
