// Link rewriting: splitting the base address, resolving links, which elements and links are
// rewritten, resources recorded and queued once, and entities refused outside the plf and http(s)
// space.
#include "browser/pages/LinkRewriter.h"

#include "browser/common/ConnectorException.h"
#include "browser/pages/EntityErrorHandler.h"
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/ResourceList.h"
#include "store/cache/NamedStream.h"
#include "store/deploy/DeployList.h"
#include "store/io/FileStream.h"
#include "store/xmlio/SecureXml.h"
#include "tests/support/RegListCount.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"
#include "xforms/common/RunawayBounds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

using namespace browser;

namespace {

// The port is filled in from the scheme when the address gives none, 80 for http and 443 for
// https, so code that reads it need not know the defaults. An address that ends after the port has
// an empty path, not "/".
TEST(LinkRewriterTest, SplitsTheBaseAddress) {
    struct Case {
        std::u16string url, scheme, host, port, path;
        bool base;
    } cases[] = {
        {u"http://h/a/b.xhtml?x=1", u"http://", u"h", u"80", u"/a/b.xhtml?x=1", true},
        {u"https://h/a", u"https://", u"h", u"443", u"/a", true},
        {u"plf://h:8080", u"plf://", u"h", u"8080", u"", true},
    };
    for (const auto &c : cases) {
        LinkRewriter rewriter;
        rewriter.setBaseURL(c.url);
        EXPECT_EQ(rewriter.hasBaseURL(), c.base);
        EXPECT_EQ(rewriter.getSchemePart(), c.scheme);
        EXPECT_EQ(rewriter.getHost(), c.host);
        EXPECT_EQ(rewriter.getPort(), c.port);
        EXPECT_EQ(rewriter.getPath(), c.path);
    }
    LinkRewriter none;
    none.setBaseURL(u"no-slashes");
    EXPECT_FALSE(none.hasBaseURL());
    std::u16string out;
    none.resolveRemoteURL(u"x.png", out);
    EXPECT_EQ(out, u"x.png");
}

TEST(LinkRewriterTest, ResolvesLinksInTheOriginOrThePlfScheme) {
    LinkRewriter rewriter;
    rewriter.setBaseURL(u"http://h:81/app/page.xhtml");
    std::u16string out;
    rewriter.resolveRemoteURL(u"img/a.png", out);
    EXPECT_EQ(out, u"http://h:81/app/img/a.png");
    rewriter.resolveURL(u"../b.css", true, out);
    EXPECT_EQ(out, u"plf://h:81/b.css");
    // An absolute link takes nothing from the base: host h and port 81 are gone, and the default
    // port of its own scheme is written out as 443.
    rewriter.resolveRemoteURL(u"https://other/x", out);
    EXPECT_EQ(out, u"https://other:443/x");
}

class PageRewriteTest : public ::testing::Test {
protected:
    // Runs once before the first fixture object is built. The order matters because the parser is
    // a member, and Xerces must be initialized before one is constructed.
    static void SetUpTestSuite() { store::initializeXml(); }

    // The returned document belongs to the parser member, so a test must not release it or use it
    // after the fixture is gone.
    xercesc::DOMDocument *parse(const std::string &text) {
        // Rewriting depends on the namespace of an element, and without this setting the parsed
        // nodes would carry none.
        parser.setDoNamespaces(true);
        // The source reads the bytes of text in place and does not copy them, so text has to
        // outlive the parse.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size(),
                                          "page");
        parser.parse(source);
        return parser.getDocument();
    }

    // getElementById finds only attributes declared as type ID, which is why the test page carries
    // an ATTLIST for each element it looks up. The "(missing)" result keeps an element that was
    // not found apart from one whose attribute is empty.
    std::u16string attribute(xercesc::DOMDocument *doc, const char16_t *id, const char16_t *name) {
        return doc->getElementById(id) ? doc->getElementById(id)->getAttribute(name) : u"(missing)";
    }

    testsupport::TempInstall install;
    xercesc::XercesDOMParser parser;
};

TEST_F(PageRewriteTest, RewritesResourceLinksAndQueuesEachOnce) {
    {
        store::AppList apps;
        delete apps.add(u"crm");
    }
    auto *doc = parse(
        "<!DOCTYPE html [<!ATTLIST img id ID #IMPLIED><!ATTLIST a id ID #IMPLIED><!ATTLIST xf:submit id ID "
        "#IMPLIED>"
        "<!ATTLIST xf:model id ID #IMPLIED><!ATTLIST xf:instance id ID #IMPLIED>]>"
        "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'>"
        "<img id='i1' src='logo.png'/><img id='i2' src='logo.png'/><img id='i3' src='javascript:alert(1)'/>"
        "<img id='i4' src='mailto:a@b'/><a id='a1' href='next.xhtml'/>"
        "<xf:model id='m' schema='s.xsd'><xf:instance id='in' src='d.xml'/></xf:model>"
        "<xf:submit id='sb' src='go.png'/>"
        "<img xmlns='' id='plain' src='plain.png'/></html>");
    ASSERT_TRUE(doc);
    LinkRewriter rewriter;
    rewriter.setName(u"crm");
    rewriter.setBaseURL(u"http://h:81/app/page.xhtml");
    rewriter.rewriteLinks(doc);
    EXPECT_EQ(attribute(doc, u"i1", u"src"), u"plf://h:81/app/logo.png");
    EXPECT_EQ(attribute(doc, u"i2", u"src"), u"plf://h:81/app/logo.png");
    EXPECT_EQ(attribute(doc, u"i3", u"src"), u"javascript:alert(1)");
    EXPECT_EQ(attribute(doc, u"i4", u"src"), u"mailto:a@b");
    EXPECT_EQ(attribute(doc, u"a1", u"href"), u"next.xhtml") << "anchors are not resources";
    // The model's own schema link is rewritten although its children are skipped: rewriteNode
    // handles the element first and then returns false to stop the descent.
    EXPECT_EQ(attribute(doc, u"m", u"schema"), u"plf://h:81/app/s.xsd");
    EXPECT_EQ(attribute(doc, u"in", u"src"), u"d.xml") << "inside a model nothing is rewritten";
    EXPECT_EQ(attribute(doc, u"sb", u"src"), u"plf://h:81/app/go.png");
    EXPECT_EQ(attribute(doc, u"plain", u"src"), u"plain.png") << "no namespace, no rewrite";

    // logo.png is recorded twice in the application but queued once.
    EXPECT_EQ(testsupport::countEntries(new store::DeployList), 3u);
    store::AppList apps;
    store::RegObj *found = nullptr;
    ASSERT_TRUE(apps.find(u"crm", found));
    // The object that find hands out is owned here, as is the one returned by add above.
    std::unique_ptr<store::AppInfo> app(static_cast<store::AppInfo *>(found));
    // The four entries are logo.png twice, s.xsd and go.png. The deploy list holds three because
    // the second logo.png adds nothing there.
    EXPECT_EQ(testsupport::countEntries(app->getResourceList()), 4u);
}

TEST_F(PageRewriteTest, EntitiesOutsideThePlfAndHttpSpaceAreRefused) {
    testsupport::TempDir dir;
    const std::string secret = dir.dir() + "secret.txt";
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before anything could try to read it.
    std::ofstream(secret) << "top secret";
    EntityErrorHandler handler;
    LinkRewriter rewriter;
    rewriter.setBaseURL(u"http://h/app/page.xhtml");
    handler.setLinkRewriter(&rewriter);
    // The last address has the plf scheme and is refused all the same, so the scheme alone does
    // not let an entity through.
    for (const std::string &id :
         {"file://" + secret, std::string("ftp://h/x"), std::string("plf://.postqueue/")}) {
        SCOPED_TRACE(id);
        const std::u16string wide(id.begin(), id.end());
        try {
            delete handler.resolveEntity(nullptr, wide.c_str());
            ADD_FAILURE() << "resolved";
        } catch (const ConnectorException &e) {
            EXPECT_EQ(e.getCode(), 2);
            // rfind with position 0 tests for a prefix, so the message may go on after the
            // address.
            EXPECT_EQ(e.getMessage().rfind(u"Failed to open uri: " + wide, 0), 0u);
        }
    }

    // A cached page whose entity names a local file is not rewritten, and the file is never read.
    const std::u16string url = u"plf://h:80/app/page.xhtml";
    {
        store::NamedStream cached(url);
        cached.open();
        const std::string page = "<!DOCTYPE html [<!ENTITY s SYSTEM 'file://" + secret +
                                 "'>]><html xmlns='http://www.w3.org/1999/xhtml'><p>&s;</p></html>";
        uint32_t count = static_cast<uint32_t>(page.size());
        cached.writeFully(page.data(), count);
        cached.setRetrieved(true);
        cached.setTtl(0xffffffffu);
        // The entry is closed before rewriteDocumentAs opens the same address.
        cached.close();
    }
    store::secureParser(parser);
    EXPECT_THROW(rewriter.rewriteDocumentAs(url, u"crm", parser, handler), store::Exception);
    store::NamedStream cached(url);
    cached.open();
    std::string bytes(cached.size(), '\0');
    uint32_t count = static_cast<uint32_t>(bytes.size());
    cached.readFully(bytes.data(), count);
    EXPECT_EQ(bytes.find("top secret"), std::string::npos);
    EXPECT_NE(bytes.find("<!ENTITY s SYSTEM"), std::string::npos) << "the page stays as it came";
}

// Nesting up to the bound is walked, rewritten and written whole; one level deeper is refused
// before the writer could run out of stack, and the stream is left alone.
TEST_F(PageRewriteTest, NestingIsBoundedForTheWriter) {
    // Counting html as level 1, the divs fill levels 2 to depth and the img sits at depth + 1. For
    // example, nested(4) has three divs, at levels 2 to 4, and the img at level 5.
    const auto nested = [](size_t depth) {
        std::string text = "<html xmlns='http://www.w3.org/1999/xhtml'>";
        for (size_t i = 1; i < depth; ++i)
            text += "<div>";
        text += "<img src='deep.png'/>";
        for (size_t i = 1; i < depth; ++i)
            text += "</div>";
        return text + "</html>";
    };
    store::FileStream out;
    out.setName(platform::toUtf16(install.dir() + "out.xml"));
    auto *doc = parse(nested(xforms::MAX_MARKUP_DEPTH - 1)); // the img is at the bound's depth
    ASSERT_TRUE(doc);
    LinkRewriter rewriter;
    rewriter.setBaseURL(u"http://h:81/app/page.xhtml");
    rewriter.rewriteLinks(doc);
    serializeDocument(out, doc);
    std::string bytes(out.size(), '\0');
    uint32_t count = static_cast<uint32_t>(bytes.size());
    out.open();
    out.readFully(bytes.data(), count);
    EXPECT_NE(bytes.find("plf://h:81/app/deep.png"), std::string::npos);

    // Parsing itself succeeds at this depth, so the refusal below comes from serializeDocument.
    // The innermost div is already one level past the bound.
    doc = parse(nested(xforms::MAX_MARKUP_DEPTH + 1));
    ASSERT_TRUE(doc);
    try {
        serializeDocument(out, doc);
        ADD_FAILURE() << "written";
    } catch (const ConnectorException &e) {
        EXPECT_EQ(e.getCode(), 1);
    }
    // The size still equals that of the first, successful write. Had the depth been checked only
    // after the stream was emptied, it would differ.
    EXPECT_EQ(out.size(), bytes.size());
}

} // namespace
