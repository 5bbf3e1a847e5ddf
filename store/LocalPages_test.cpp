/*
 * Runs the shared page helpers against a temporary install folder and checks the text or file they
 * produce. A test first prepares the input a helper depends on, either the registry's path value
 * or a template in the html folder, and then calls the helper. The fixture gives each test its own
 * install, so one test can delete or rewrite templates without spoiling the next. Page results are
 * mostly compared as UTF-8 fragments, which leaves the rest of the templates free to change.
 */
#include "store/Exception.h"
#include "store/LocalPages.h"
#include "store/Registry.h"

#include "platform/Text.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace store;
using platform::toUtf8;

void writeFile(const std::string &path, const std::string &text) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a helper opens it. Binary mode keeps them exactly as given, and existing content is
    // replaced.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string &path) {
    // A file that cannot be opened yields an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void setInstallPath(const std::u16string &path) {
    Registry root(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT), true);
    root.setStringValue(u"path", path);
}

class LocalPagesTest : public ::testing::Test {
protected:
    testsupport::TempInstall install;
};

TEST_F(LocalPagesTest, InstallPathEndsInASeparator) {
    struct Case {
        const char16_t *stored, *plain, *forward;
    } cases[] = {{u"/opt/tvx", u"/opt/tvx/", u"/opt/tvx/"},
                 {u"/opt/tvx/", u"/opt/tvx/", u"/opt/tvx/"},
                 {u"C:\\Prog", u"C:\\Prog/", u"C:/Prog/"},
                 {u"C:\\Prog\\", u"C:\\Prog\\", u"C:/Prog/"}};
    for (const auto &c : cases) {
        setInstallPath(c.stored);
        EXPECT_EQ(getInstallPath(false), c.plain);
        EXPECT_EQ(getInstallPath(true), c.forward);
    }
    // An empty value and a deleted one are separate cases that must fail alike; the deletion comes
    // last because it needs the value to be there.
    setInstallPath(u"");
    EXPECT_THROW(getInstallPath(true), RegistryException);
    Registry root(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT), true);
    root.deleteValue(u"path");
    EXPECT_THROW(getInstallPath(true), RegistryException);
}

TEST_F(LocalPagesTest, FormMimeType) {
    EXPECT_TRUE(isFormMimeType(u"application/vnd.tarvex.xhtml+xforms"));
    EXPECT_TRUE(isFormMimeType(u"application/vnd.tarvex.xhtml+xforms; charset=utf-8"));
    EXPECT_FALSE(isFormMimeType(u"text/html"));
    // A mere beginning of the type must not match, although a full type followed by parameters
    // does.
    EXPECT_FALSE(isFormMimeType(u"application/vnd.tarvex"));
}

TEST_F(LocalPagesTest, ErrorPageShowsMarkupInTheMessageAsText) {
    // The message holds all five characters that need escaping: & < > " and '.
    std::u16string page =
        createErrorPage(u"<script>alert(\"x\")</script> & <b onmouseover='y'>bold</b> \"quoted\"", 404);
    std::string html = toUtf8(page);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    // The space in "<b " keeps this from matching a template's own <body> tag.
    EXPECT_EQ(html.find("<b "), std::string::npos);
    EXPECT_NE(
        html.find(
            "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &lt;b onmouseover=&#39;y&#39;&gt;"),
        std::string::npos)
        << html;
    EXPECT_NE(html.find("(error 404)"), std::string::npos);
    EXPECT_NE(html.find("src=\"file://" + install.htmlDir() + "errorIcon.jpg\""), std::string::npos) << html;
    // A literal percent sign in the template has to survive the placeholder replacement.
    EXPECT_NE(html.find("width=\"100%\""), std::string::npos);
    EXPECT_EQ(html.find("ERROR."), std::string::npos);
}

TEST_F(LocalPagesTest, ErrorPagePlaceholdersAndPercentSigns) {
    // Covers each use of the percent sign: "%%" gives one, a percent before a quote stays, known
    // names are replaced, and around an unknown name or before "x" the sign is dropped while the
    // text remains. The lone byte 0xE9 must come out as U+00E9.
    writeFile(install.htmlDir() + "generalError.html",
              "a%%b %\"q\" %ERROR.SUBJECT%|%ERROR.MESSAGE%|%x %ERROR.UNKNOWN% \xe9");
    std::u16string page = createErrorPage(u"m", -3);
    EXPECT_EQ(page, u"a%b %\"q\" -3|m|x ERROR.UNKNOWN \u00e9");
}

TEST_F(LocalPagesTest, MissingTemplatesGiveEmptyPages) {
    // Without its template a helper returns an empty string and does not throw, so callers have to
    // expect an empty page.
    std::filesystem::remove(install.htmlDir() + "generalError.html");
    std::filesystem::remove(install.htmlDir() + "navURLTemplate.html");
    EXPECT_EQ(createErrorPage(u"m", 1), u"");
    EXPECT_EQ(createNavigationPage(u"http://h/"), u"");
}

TEST_F(LocalPagesTest, NavigationPageSendsTheBrowserOnlyToWebAddresses) {
    // The scheme is recognised whatever its case, and neither a leading space nor a tab inside it
    // may hide javascript:. Accepted URLs keep their spelling, apart from escaping: "x=1&y=2"
    // becomes "x=1&amp;y=2".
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
        // Including the closing quote proves that the target ends there, so a quote inside the URL
        // has not cut the attribute short or added to it.
        EXPECT_NE(html.find(std::string("url=") + c.target + "\""), std::string::npos) << html;
        EXPECT_EQ(html.find("placeholder"), std::string::npos);
        EXPECT_EQ(html.find("<script>"), std::string::npos);
    }
}

TEST_F(LocalPagesTest, NavigationTemplateWithoutPlaceholderIsReturnedAsItIs) {
    // With nowhere to put the URL, the template comes back unchanged and the URL is dropped.
    writeFile(install.htmlDir() + "navURLTemplate.html", "<html>no target</html>");
    EXPECT_EQ(createNavigationPage(u"http://h/"), u"<html>no target</html>");
}

TEST_F(LocalPagesTest, TheShippedIconIsASmallJpeg) {
    std::string icon = readFile(testsupport::sourcePath("html/errorIcon.jpg"));
    // Stops the test on a missing or tiny file, before the signature is compared.
    ASSERT_GE(icon.size(), 4u);
    EXPECT_LT(icon.size(), 4096u);
    EXPECT_EQ(icon.substr(0, 3), "\xff\xd8\xff");
}

TEST_F(LocalPagesTest, WriteNodeToFileReplacesTheFileWithTheNode) {
    using namespace xercesc;
    // The inner block makes both parsers and their documents go away before Terminate(), after
    // which Xerces objects must not be used.
    XMLPlatformUtils::Initialize();
    {
        const char xml[] = "<root a=\"1\"><child>text</child><other/></root>";
        XercesDOMParser parser;
        // The length leaves out the literal's terminating null, which is not valid XML content.
        MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml), sizeof xml - 1, "mem");
        parser.parse(source);
        DOMDocument *document = parser.getDocument();
        std::string path = install.dir() + "out.xml";
        // The old content is far longer than the new document, so a write that did not truncate
        // would leave some z behind.
        writeFile(path, std::string(10000, 'z'));
        writeNodeToFile(document, platform::toUtf16(path));
        std::string written = readFile(path);
        EXPECT_EQ(written.find('z'), std::string::npos);
        // A second parser is needed because document belongs to the first and is written from
        // again below.
        XercesDOMParser again;
        LocalFileInputSource file(platform::toUtf16(path).c_str());
        again.parse(file);
        DOMElement *root = again.getDocument()->getDocumentElement();
        ASSERT_TRUE(root);
        EXPECT_EQ(std::u16string(root->getAttribute(u"a")), u"1");
        // The first child is the element itself only if the writer added no white space in front
        // of it; indentation would appear here as a text node.
        EXPECT_EQ(std::u16string(root->getFirstChild()->getTextContent()), u"text");
        // A single element, through a writer of the caller's.
        DOMLSSerializer *writer = document->getImplementation()->createLSSerializer();
        writeNodeToFile(document->getDocumentElement()->getFirstChild(), platform::toUtf16(path), writer);
        // A writer passed in stays the caller's, so it is released here and not by the helper.
        writer->release();
        EXPECT_NE(readFile(path).find("<child>text</child>"), std::string::npos);
        EXPECT_EQ(readFile(path).find("root"), std::string::npos);
    }
    XMLPlatformUtils::Terminate();
}

} // namespace
