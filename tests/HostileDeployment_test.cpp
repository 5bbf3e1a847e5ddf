// Deployments against a careless or hostile mid-tier on 127.0.0.1: descriptors and pages that are
// refused, too long, too deep or odd in their addresses. What is refused registers nothing, what
// fails fails alone, and what is kept offline stays as it was.
#include "browser/frontdoor/XADDeployment.h"
#include "browser/pages/ConnectorPageServices.h"
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/FormList.h"
#include "store/apps/InstanceList.h"
#include "store/deploy/DeployList.h"
#include "store/deploy/DocumentStream.h"
#include "store/net/NetworkStatus.h"
#include "store/xmlio/SecureXml.h"
#include "tests/support/MidTier.h"
#include "tests/support/RegListCount.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace store;
using testsupport::MidTier;

namespace {

const std::string FORM_TYPE = "application/vnd.tarvex.xhtml+xforms";
const std::string XAD_TYPE = "application/vnd.tarvex.xad";

std::string formPage(const std::string &body) {
    return "<?xml version='1.0' encoding='UTF-8'?>\n<html xmlns='http://www.w3.org/1999/xhtml'><head>" +
           body + "</head><body/></html>";
}

class HostileDeploymentTest : public ::testing::Test {
protected:
    void SetUp() override {
        initializeXml();
        mid.page("/main.xhtml", formPage("<img src='logo.png'/>"), FORM_TYPE);
        mid.page("/logo.png", "PNG", "image/png");
        mid.page("/data.xml", "<data/>", "text/xml");
    }

    std::u16string plf(const std::string &path) { return platform::toUtf16(mid.plfUrl(path)); }

    // Deploys the descriptor served at /app.xad; the failure's code, or 0.
    int32_t deploy(const std::string &descriptor) {
        mid.page("/app.xad", descriptor, XAD_TYPE);
        try {
            outcome = browser::deployDescriptor(plf("/app.xad"), services);
            return 0;
        } catch (const Exception &e) {
            failure = platform::toUtf8(e.getMessage());
            return e.getCode();
        }
    }

    std::unique_ptr<AppInfo> app(const std::u16string &name) {
        AppList apps;
        RegObj *found = nullptr;
        if (!apps.find(name, found))
            return nullptr;
        return std::unique_ptr<AppInfo>(dynamic_cast<AppInfo *>(found));
    }

    // The document the client serves for url, or "failed CODE".
    std::string serve(const std::u16string &url) {
        try {
            DocumentStream stream(url);
            stream.open();
            std::string bytes(stream.size(), '\0');
            uint32_t count = static_cast<uint32_t>(bytes.size());
            stream.readFully(bytes.data(), count);
            return bytes;
        } catch (const Exception &e) {
            return "failed " + std::to_string(e.getCode());
        }
    }

    size_t deployEntries() { return testsupport::countEntries(new DeployList); }

    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    MidTier mid;
    browser::ConnectorPageServices services;
    browser::DeployOutcome outcome;
    std::string failure;
};

TEST_F(HostileDeploymentTest, ARefusedDescriptorRegistersNothing) {
    const std::string tooLong = "f" + std::string(1100, 'x') + ".xhtml";
    const std::string refused =
        "<xad><application name='crm' version='1'/><form id='main' href='main.xhtml'/>"
        "<instance id='data' href='data.xml'/><form id='long' href='" +
        tooLong + "'/></xad>";
    EXPECT_NE(deploy(refused), 0);
    EXPECT_FALSE(app(u"crm")) << "no application, form or instance is left of it";
    EXPECT_EQ(deployEntries(), 0u);
    EXPECT_EQ(serve(u"plf://.applist/").find("failed"), std::string::npos);

    // The same version, corrected, deploys.
    ASSERT_EQ(deploy("<xad><application name='crm' version='1'/><form id='main' href='main.xhtml'/>"
                     "<instance id='data' href='data.xml'/></xad>"),
              0)
        << failure;
    auto crm = app(u"crm");
    ASSERT_TRUE(crm);
    EXPECT_TRUE(crm->isDownloadComplete());
    EXPECT_EQ(testsupport::countEntries(crm->getFormList()), 1u);
    EXPECT_NE(serve(u"plf://.applist/").find("main"), std::string::npos);
}

} // namespace

namespace {

// Form and instance addresses lead only into the web or the client's own space: any other scheme
// (also one hidden in the application's mid-tier) refuses the whole descriptor.
TEST_F(HostileDeploymentTest, AddressesOfOtherSchemesRefuseTheDescriptor) {
    struct Case {
        std::string form, instance, midTier;
        int32_t code;
    };
    const std::string absolute = mid.plfUrl("/main.xhtml");
    const Case cases[] = {
        {"file:///etc/passwd", "data.xml", "", 1204},
        {"FILE:///etc/passwd", "data.xml", "", 1204},
        {"javascript:alert(1)", "data.xml", "", 1204},
        {"main.xhtml", "ftp://127.0.0.1/data.xml", "", 1204},
        {"main.xhtml", "data:text/xml,x", "", 1204},
        {"main.xhtml", "data.xml", "file:///etc", 1204},
        {"main.xhtml", "data.xml", "", 0},
        {"./main.xhtml", "/data.xml", "", 0},
        {absolute, mid.url("/data.xml"), "", 0},
    };
    int version = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form + " " + c.instance + " " + c.midTier);
        const std::string midTier =
            c.midTier.empty() ? "" : " midTierURI='" + c.midTier + "' midTierQP='k=1'";
        const int32_t code = deploy("<xad><application name='crm' version='" + std::to_string(++version) +
                                    "'" + midTier + "/><form id='main' href='" + c.form +
                                    "'/><instance id='data' href='" + c.instance + "'/></xad>");
        EXPECT_EQ(code, c.code) << failure;
        if (c.code != 0) {
            EXPECT_FALSE(app(u"crm"));
            EXPECT_EQ(deployEntries(), 0u);
            continue;
        }
        EXPECT_EQ(outcome.firstForm, platform::toUtf16(absolute));
        EXPECT_EQ(app(u"crm")->getUrl(), platform::toUtf16(absolute));
        app(u"crm")->remove();
    }
}

} // namespace

namespace {

TEST_F(HostileDeploymentTest, AnApplicationWithoutFormsCompletes) {
    ASSERT_EQ(deploy("<xad><application name='crm' version='1'/><instance id='data' href='data.xml'/></xad>"),
              0)
        << failure;
    EXPECT_EQ(outcome.appName, u"crm");
    EXPECT_EQ(outcome.firstForm, u"");
    auto crm = app(u"crm");
    ASSERT_TRUE(crm);
    EXPECT_TRUE(crm->isDownloadComplete());
    EXPECT_EQ(crm->getSize(), 7);
    EXPECT_EQ(deployEntries(), 0u);
}

} // namespace

namespace {

// A page nested far deeper than any form fails alone, with its error; the rest of the application
// and every later deployment go on.
TEST_F(HostileDeploymentTest, ADeepPageFailsAloneAndLaterDeploymentsGoOn) {
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<div>";
    deep += "<img src='deep.png'/>";
    for (int i = 0; i < 10000; ++i)
        deep += "</div>";
    mid.page("/deep.xhtml", formPage(deep), FORM_TYPE);
    EXPECT_EQ(deploy("<xad><application name='crm' version='1'/><form id='deep' href='deep.xhtml'/>"
                     "<form id='main' href='main.xhtml'/><instance id='data' href='data.xml'/></xad>"),
              0)
        << failure;
    EXPECT_FALSE(app(u"crm")->isDownloadComplete());
    EXPECT_EQ(deployEntries(), 1u) << "only the deep page is left, failed";
    {
        DeployList list;
        DeployInfo *entry = nullptr;
        ASSERT_TRUE(list.findBySource(plf("/deep.xhtml"), entry));
        std::unique_ptr<DeployInfo> owned(entry);
        EXPECT_EQ(entry->getStatus(), DeployInfo::PROCESS_FAILED);
    }
    EXPECT_EQ(mid.hits("/deep.png"), 0u);

    // Another application deploys, and the deep page's next attempt fails again without harm.
    mid.page("/other.xad",
             "<xad><application name='other' version='1'/><form id='main' href='main.xhtml'/></xad>",
             XAD_TYPE);
    ASSERT_NO_THROW(browser::deployDescriptor(plf("/other.xad"), services));
    EXPECT_TRUE(app(u"other")->isDownloadComplete());
    EXPECT_FALSE(app(u"crm")->isDownloadComplete());
}

} // namespace

namespace {

// A link whose address the store cannot hold is left as it is (and logged); the page's other links
// are rewritten and their resources deployed, and the application completes.
TEST_F(HostileDeploymentTest, AnOverLongLinkIsSkippedAndTheRestRewritten) {
    const std::string longLink = mid.url("/" + std::string(1100, 'x') + ".png");
    mid.page("/main.xhtml",
             formPage("<img src='logo.png'/><img src='" + longLink + "'/><img src='" +
                      mid.url("/second.png") + "'/>"),
             FORM_TYPE);
    mid.page("/second.png", "PNG2", "image/png");
    ASSERT_EQ(deploy("<xad><application name='crm' version='1'/><form id='main' href='main.xhtml'/></xad>"),
              0)
        << failure;
    EXPECT_TRUE(app(u"crm")->isDownloadComplete());
    NetworkStatus::forceOfflineInProcess(true);
    const std::string page = serve(plf("/main.xhtml"));
    EXPECT_NE(page.find("src=\"" + mid.plfUrl("/logo.png") + "\""), std::string::npos) << page;
    EXPECT_NE(page.find("src=\"" + mid.plfUrl("/second.png") + "\""), std::string::npos) << page;
    EXPECT_NE(page.find("src=\"" + longLink + "\""), std::string::npos) << "left as it was";
    EXPECT_EQ(serve(plf("/second.png")), "PNG2");
    NetworkStatus::forceOfflineInProcess(false);
}

} // namespace

namespace {

// A descriptor refused for what it is (not well-formed, incomplete, not newer) leaves the cached
// descriptor as it was, so offline the client still has the good one.
TEST_F(HostileDeploymentTest, ARefusedDescriptorKeepsTheCachedOne) {
    const std::string good =
        "<xad><application name='crm' version='1'/><form id='main' href='main.xhtml'/></xad>";
    ASSERT_EQ(deploy(good), 0) << failure;
    struct Case {
        std::string descriptor;
        int32_t code;
    };
    const Case cases[] = {
        {"<xad><application name='crm' version='2'/><form id='main'", 1201},
        {"<xad><application name='crm' version='2'/><form href='main.xhtml'/></xad>", 1204},
        {"<xad><application name='crm' version='1'/><form id='other' href='main.xhtml'/></xad>", 1202},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.descriptor);
        EXPECT_EQ(deploy(c.descriptor), c.code) << failure;
        NetworkStatus::forceOfflineInProcess(true);
        EXPECT_EQ(serve(plf("/app.xad")), good);
        NetworkStatus::forceOfflineInProcess(false);
    }
}

} // namespace

namespace {

// Many form ids sharing one address: the page is queued and downloaded once, every form record
// names it, and the application completes.
TEST_F(HostileDeploymentTest, FormsSharingAnAddressAreDownloadedOnce) {
    std::string descriptor = "<xad><application name='crm' version='1'/>";
    const int forms = 2000;
    for (int i = 0; i < forms; ++i)
        descriptor += "<form id='f" + std::to_string(i) + "' href='main.xhtml'/>";
    descriptor += "<instance id='data' href='data.xml'/><instance id='copy' href='data.xml'/></xad>";
    ASSERT_EQ(deploy(descriptor), 0) << failure;
    EXPECT_EQ(mid.hits("/main.xhtml"), 1u);
    EXPECT_EQ(mid.hits("/data.xml"), 1u);
    EXPECT_EQ(mid.hits("/logo.png"), 1u);
    auto crm = app(u"crm");
    ASSERT_TRUE(crm);
    EXPECT_TRUE(crm->isDownloadComplete());
    EXPECT_EQ(testsupport::countEntries(crm->getFormList()), size_t(forms));
    EXPECT_EQ(deployEntries(), 0u);
}

} // namespace
