// The page scan of the html element's names, and the registered-form check.
#include "browser/pages/ConnectorSAXHandler.h"

#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/FormInfo.h"
#include "store/apps/FormList.h"
#include "store/io/BufferedStream.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace browser;

namespace {

// Leaves the stream open and positioned behind the text, so a scan finds the page only because
// scanPage rewinds first.
void fill(store::BufferedStream &stream, const std::string &text) {
    stream.open();
    uint32_t count = static_cast<uint32_t>(text.size());
    stream.writeFully(text.data(), count);
}

// Each case gives a page, the expected result and the two names expected afterwards. An html
// element without matching attributes empties both names, while a page without an html element
// leaves them alone.
TEST(ConnectorSAXHandlerTest, ScansTheNamesOfTheHtmlElement) {
    const std::string ns = "urn:tarvex:hlbw-internal:client.1.0";
    struct Case {
        std::string what, page;
        bool result;
        std::u16string app, doc;
    } cases[] = {
        {"both names", "<html xmlns:c='" + ns + "' c:appname='crm' c:docname='main'><body/></html>", true,
         u"crm", u"main"},
        {"names in capitals", "<HTML xmlns:c='" + ns + "' c:APPNAME='crm' c:DocName='main'/>", true, u"crm",
         u"main"},
        {"empty value counts", "<html xmlns:c='" + ns + "' c:appname='' c:docname='main'/>", true, u"",
         u"main"},
        {"only appname", "<html xmlns:c='" + ns + "' c:appname='crm'/>", false, u"crm", u""},
        {"other namespace", "<html xmlns:c='urn:other' c:appname='crm' c:docname='main'/>", false, u"", u""},
        {"no namespace", "<html appname='crm' docname='main'/>", false, u"", u""},
        {"no html element", "<xf:model xmlns:xf='http://www.w3.org/2002/xforms'/>", false, u"unchanged",
         u"unchanged"},
        {"not xml", "this is not a page", false, u"unchanged", u"unchanged"},
    };
    // Shared by all the cases on purpose: names or flags carried over from one page would show up
    // in the next, for instance "crm" in the case of the other namespace.
    ConnectorSAXHandler scanner;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store::BufferedStream page;
        fill(page, c.page);
        // A start value that no page declares tells a string that was left alone from one that was
        // set to empty.
        std::u16string app = u"unchanged", doc = u"unchanged";
        EXPECT_EQ(scanner.scanPage(page, app, doc), c.result);
        EXPECT_EQ(app, c.app);
        EXPECT_EQ(doc, c.doc);
        EXPECT_TRUE(page.isOpen());
    }
}

TEST(ConnectorSAXHandlerTest, StopsRightAfterTheHtmlStartTag) {
    // The rest of the page is never read, so a large or broken remainder costs nothing.
    ConnectorSAXHandler scanner;
    // After the start tag come 200000 spaces and a tag that never closes. A scan that read on to
    // the end would meet the broken tag and return false.
    store::BufferedStream page;
    fill(page, "<html xmlns:c='urn:tarvex:hlbw-internal:client.1.0' c:appname='a' c:docname='d'>" +
                   std::string(200000, ' ') + "<broken");
    std::u16string app, doc;
    EXPECT_TRUE(scanner.scanPage(page, app, doc));
    // The position shows that reading stopped early; the result alone would not prove it. The
    // padding has to be larger than what the parser reads ahead in one go.
    EXPECT_LT(page.position(), page.size());
}

TEST(FindRegisteredFormTest, ChecksApplicationFormAndSource) {
    // Declared first so that it outlives the registry objects made below.
    testsupport::TempInstall install;
    {
        store::AppList apps;
        // Every object that add and getFormList return is owned by the test. The inner block frees
        // them all before the checks open the registry again.
        std::unique_ptr<store::AppInfo> app(static_cast<store::AppInfo *>(apps.add(u"crm")));
        std::unique_ptr<store::FormList> forms(app->getFormList());
        std::unique_ptr<store::FormInfo> form(static_cast<store::FormInfo *>(forms->add(u"main")));
        form->setSource(u"plf://h:80/main.xhtml");
    }
    // The source is empty here and does not matter, because compareSource is false.
    EXPECT_TRUE(findRegisteredForm(u"crm", u"main", u"", false));
    EXPECT_FALSE(findRegisteredForm(u"crm", u"Main", u"", false)) << "form names compare exactly";
    EXPECT_FALSE(findRegisteredForm(u"crm", u"other", u"", false));
    EXPECT_FALSE(findRegisteredForm(u"hr", u"main", u"", false));
    // With the comparison on, the same source gives false and a different one gives true, so true
    // means that the form exists under another source.
    EXPECT_FALSE(findRegisteredForm(u"crm", u"main", u"plf://h:80/main.xhtml", true));
    EXPECT_TRUE(findRegisteredForm(u"crm", u"main", u"plf://h:80/new.xhtml", true));
}

} // namespace
