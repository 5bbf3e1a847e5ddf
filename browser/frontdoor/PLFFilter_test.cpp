// The protocol handler's own rules (which addresses are descriptors, which local files an address
// may name) and its answers when the form renderer fails, served by this process.
#include "browser/frontdoor/CsarnetModule.h"
#include "browser/frontdoor/PLFFilter.h"
#include "browser/testing/RenderSeamTesting.h"
#include "platform/Text.h"
#include "platform/urlmon/BindHost.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/NamedStream.h"
#include "tests/support/InProcessClass.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace browser;
using namespace platform::urlmon;
using testsupport::InProcessClass;

namespace {

// A descriptor is told by ".xad" anywhere in the address before its query and fragment: "a.xad.v2"
// counts and so does a host such as "mid.xad", while "?file=a.xad" and "#see.xad" do not.
TEST(PLFFilterRules, DescriptorsAreNamedByTheirPath) {
    struct Case {
        const char16_t *url;
        bool descriptor;
    } cases[] = {
        {u"plf://mid/app/crm.xad", true},      {u"plfs://mid/a.xad.v2/x", true},
        {u"plf://mid/page?file=a.xad", false}, {u"plf://mid/page#see.xad", false},
        {u"plf://mid/app.xhtml", false},       {u"plf://mid.xad/x", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CPLFFilter::isDeploymentURL(c.url), c.descriptor) << platform::toUtf8(c.url);
}

// A name passes only as a path below html/, and it is checked after decoding: "%2e%2e" becomes
// ".." and is refused, while "%252e" becomes the literal text "%2e" and passes. A drive-like
// "c:x", a cut-off escape such as "%4" and another host all give no name.
TEST(PLFFilterRules, LocalPageNamesStayInsideHtml) {
    struct Case {
        const char16_t *url;
        std::optional<std::u16string> name;
    } cases[] = {
        {u"plf://.xpage/html/errorIcon.jpg", u"html/errorIcon.jpg"},
        {u"plf://.xpage/html/generalError.html#XAD%20Error;msg", u"html/generalError.html"},
        {u"plf://.xpage/html/a%20b.html?x=1", u"html/a b.html"},
        {u"plf://.xpage/html/sub/page.html", u"html/sub/page.html"},
        {u"plf://.xpage/html/../secret", std::nullopt},
        {u"plf://.xpage/html/%2e%2e/secret", std::nullopt},
        {u"plf://.xpage/html/%252e%252e/x", u"html/%2e%2e/x"}, // decoded once only
        {u"plf://.xpage/html\\..\\secret", std::nullopt},
        {u"plf://.xpage/html/%5csecret", std::nullopt},
        {u"plf://.xpage//etc/passwd", std::nullopt},
        {u"plf://.xpage/html//x", std::nullopt},
        {u"plf://.xpage/html/./x", std::nullopt},
        {u"plf://.xpage/store/t1.tmp", std::nullopt},
        {u"plf://.xpage/html/%00.html", std::nullopt},
        {u"plf://.xpage/html/%4", std::nullopt},
        {u"plf://.xpage/html/c:x", std::nullopt},
        {u"plf://.xpage/", std::nullopt},
        {u"plf://other/html/x", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CPLFFilter::localPageName(c.url), c.name) << platform::toUtf8(c.url);
}

// The creator builds a new handler at each call and holds the renderer by reference. A test must
// therefore declare its renderer before the InProcessClass, so that it is destroyed after it.
template <class Renderer> platform::com::Creator handlerWith(Renderer &renderer, bool javaEngine = false) {
    return [&renderer, javaEngine](com::IUnknown *, const com::Guid &iid, void **object) {
        return com::makeObject<CPLFFilter>(renderer, javaEngine)->QueryInterface(iid, object);
    };
}

// Each test gets its own temporary install and host. The install is declared first, so it outlives
// the host.
class PLFFilterTest : public ::testing::Test {
protected:
    // A form page in the cache, never expiring.
    void cacheForm(const std::u16string &url) {
        store::NamedStream cached(url);
        cached.open();
        cached.writeString(u"<html/>");
        cached.close();
        // The tests below expect a page cached under this type to go through the renderer instead
        // of being shown as it is stored.
        cached.setContentType(u"application/vnd.tarvex.xhtml+xforms");
        cached.setRetrieved(true);
        cached.setTtl(UINT32_MAX);
    }

    testsupport::TempInstall install;
    BindHost host;
};

TEST_F(PLFFilterTest, TheJavaEngineBuildKeepsItsApplicationListUnderItsOwnName) {
    CountingRenderer renderer;
    // Both passes share the fixture's install, so the plain build runs first. After the Java pass
    // the list would already be kept under the name whose absence the plain pass checks.
    for (const bool javaEngine : {false, true}) {
        InProcessClass handler(CLSID_PLFFilter, handlerWith(renderer, javaEngine),
                               InProcessClass::Kind::Handler, u"plf");
        const Binding binding = host.navigate(u"plf:///");
        EXPECT_TRUE(binding.ok()) << binding.text();
        EXPECT_NE(binding.body.find("<applications/>"), std::string::npos) << binding.body;
        // A found entry belongs to the caller, who deletes it. When nothing is found the pointer
        // is still null and the delete does nothing.
        store::RegObj *found = nullptr;
        const bool kept = store::FileMappingList().find(u"plf://.applist/temp", found);
        delete found;
        EXPECT_EQ(kept, javaEngine);
    }
}

TEST_F(PLFFilterTest, AFailedRenderingShowsTheErrorPageWithItsMessageAsText) {
    FailingRenderer renderer(true, u"bad <b>page</b> & more");
    InProcessClass handler(CLSID_PLFFilter, handlerWith(renderer), InProcessClass::Kind::Handler, u"plf");
    cacheForm(u"plf://mid/form.xhtml");
    const Binding binding = host.navigate(u"plf://mid/form.xhtml");
    // The binding succeeds although the rendering failed, because Start turns failures into pages.
    EXPECT_TRUE(binding.ok()) << binding.text();
    EXPECT_EQ(binding.mimeType, u"text/html");
    EXPECT_NE(binding.body.find("<p id=\"message\">bad &lt;b&gt;page&lt;/b&gt; &amp; more</p>"),
              std::string::npos)
        << binding.body;
    // Output the renderer wrote before it failed must not be mixed into the error page.
    EXPECT_EQ(binding.body.find("half a page"), std::string::npos);
}

TEST_F(PLFFilterTest, FormsAreRenderedUnderTheirAddressAndLocalFormsUnderTheirFile) {
    CountingRenderer renderer;
    InProcessClass handler(CLSID_PLFFilter, handlerWith(renderer), InProcessClass::Kind::Handler, u"plf");
    cacheForm(u"plf://mid/form.xhtml");
    const Binding form = host.navigate(u"plf://mid/form.xhtml");
    EXPECT_TRUE(form.ok()) << form.text();
    EXPECT_EQ(form.body, "<p>rendered</p>");
    EXPECT_EQ(form.mimeType, u"text/html");

    // This form is a file of the install folder and not a cache entry. The navigation adds
    // "#today" to show that the fragment is dropped before the address reaches the renderer, both
    // as the form's URL and as its application name.
    std::ofstream(install.htmlDir() + "calendar.xforms") << "<html/>";
    const Binding local = host.navigate(u"plf://.xpage/html/calendar.xforms#today");
    EXPECT_TRUE(local.ok()) << local.text();
    EXPECT_EQ(local.body, "<p>rendered</p>");
    // A fatal check, because the next lines index both calls and would read past the end if a
    // rendering had been skipped.
    ASSERT_EQ(renderer.calls.size(), 2u);
    EXPECT_EQ(renderer.calls[0].url, u"plf://mid/form.xhtml");
    EXPECT_EQ(renderer.calls[1].url, u"plf://.xpage/html/calendar.xforms");
    EXPECT_EQ(renderer.calls[1].appName, u"plf://.xpage/html/calendar.xforms");
}

} // namespace
