/*
 * Checks the form type test and the error and navigation pages that are filled from templates in a
 * temporary install folder. Some tests use the templates found there, others overwrite or delete
 * them first to reach the edge cases, and the resulting page text is then searched or compared as
 * a whole. The last test looks at the icon in the source tree instead.
 */
#include "store/pages/LocalPages.h"

#include "platform/Text.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace store;
using platform::toUtf8;

// Replaces an existing file. The temporary stream closes at the end of the statement, so the text
// is on disk before a page is made from it.
void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, not an error, so callers have to check the
// size.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LocalPagesTest : public ::testing::Test {
protected:
    // Tests change the files in here, so each one needs an install folder of its own.
    testsupport::TempInstall install;
};

TEST_F(LocalPagesTest, FormMimeType) {
    EXPECT_TRUE(isFormMimeType(u"application/vnd.tarvex.xhtml+xforms"));
    EXPECT_TRUE(isFormMimeType(u"application/vnd.tarvex.xhtml+xforms; charset=utf-8"));
    EXPECT_FALSE(isFormMimeType(u"text/html"));
    // A mere beginning of the type is not enough; the whole constant must lead the text.
    EXPECT_FALSE(isFormMimeType(u"application/vnd.tarvex"));
}

TEST_F(LocalPagesTest, ErrorPageShowsMarkupInTheMessageAsText) {
    std::u16string page =
        createErrorPage(u"<script>alert(\"x\")</script> & <b onmouseover='y'>bold</b> \"quoted\"", 404);
    std::string html = toUtf8(page);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("<b "), std::string::npos);
    EXPECT_NE(
        html.find(
            "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &lt;b onmouseover=&#39;y&#39;&gt;"),
        std::string::npos)
        << html;
    EXPECT_NE(html.find("(error 404)"), std::string::npos);
    EXPECT_NE(html.find("src=\"file://" + install.htmlDir() + "errorIcon.jpg\""), std::string::npos) << html;
    // A '%' directly before a quote is kept, so widths in the template survive the placeholder
    // pass.
    EXPECT_NE(html.find("width=\"100%\""), std::string::npos);
    EXPECT_EQ(html.find("ERROR."), std::string::npos);
}

TEST_F(LocalPagesTest, ErrorPagePlaceholdersAndPercentSigns) {
    writeFile(install.htmlDir() + "generalError.html",
              "a%%b %\"q\" %ERROR.SUBJECT%|%ERROR.MESSAGE%|%x %ERROR.UNKNOWN% \xe9");
    std::u16string page = createErrorPage(u"m", -3);
    // "%%" shrinks to one '%', and the '%' before the quote stays. The '%' before x and both
    // around ERROR.UNKNOWN are dropped, as they start no known placeholder. Byte E9 becomes the
    // character U+00E9.
    EXPECT_EQ(page, u"a%b %\"q\" -3|m|x ERROR.UNKNOWN \u00e9");
}

TEST_F(LocalPagesTest, MissingTemplatesGiveEmptyPages) {
    std::filesystem::remove(install.htmlDir() + "generalError.html");
    std::filesystem::remove(install.htmlDir() + "navURLTemplate.html");
    EXPECT_EQ(createErrorPage(u"m", 1), u"");
    // An empty template has no placeholder, so it is returned before the URL is looked at.
    EXPECT_EQ(createNavigationPage(u"http://h/"), u"");
}

TEST_F(LocalPagesTest, NavigationPageSendsTheBrowserOnlyToWebAddresses) {
    struct Case {
        const char16_t *url;
        const char *target;
    } cases[] = {
        {u"plf://h:80/a.xhtml?x=1&y=2", "plf://h:80/a.xhtml?x=1&amp;y=2"},
        {u"https://h/\"><script>alert(1)</script>",
         "https://h/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
        {u"/relative/page.html", "/relative/page.html"},
        {u"HTTP://H/", "HTTP://H/"},
        {u"javascript:alert(1)", "about:blank"},
        {u"JavaScript:alert(1)", "about:blank"},
        {u" javascript:alert(1)", "about:blank"},
        {u"java\tscript:alert(1)", "about:blank"},
        {u"data:text/html,<script>x</script>", "about:blank"},
        {u"file:///etc/passwd", "about:blank"},
    };
    for (const auto &c : cases) {
        std::string html = toUtf8(createNavigationPage(c.url));
        EXPECT_NE(html.find(std::string("url=") + c.target + "\""), std::string::npos) << html;
        EXPECT_EQ(html.find("placeholder"), std::string::npos);
        EXPECT_EQ(html.find("<script>"), std::string::npos);
    }
}

TEST_F(LocalPagesTest, NavigationTemplateWithoutPlaceholderIsReturnedAsItIs) {
    writeFile(install.htmlDir() + "navURLTemplate.html", "<html>no target</html>");
    EXPECT_EQ(createNavigationPage(u"http://h/"), u"<html>no target</html>");
}

TEST_F(LocalPagesTest, TheShippedIconIsASmallJpeg) {
    std::string icon = readFile(testsupport::sourcePath("html/errorIcon.jpg"));
    // Stops here when the file is missing or too short, before the first bytes are compared.
    ASSERT_GE(icon.size(), 4u);
    EXPECT_LT(icon.size(), 4096u);
    EXPECT_EQ(icon.substr(0, 3), "\xff\xd8\xff");
}

} // namespace
