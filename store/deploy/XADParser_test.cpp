// Descriptor reading: the version rule, registration of forms and instances, and refusal of
// malformed and hostile descriptors.
#include "store/deploy/XADParser.h"

#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/FormInfo.h"
#include "store/apps/FormList.h"
#include "store/apps/InstanceInfo.h"
#include "store/apps/InstanceList.h"
#include "store/deploy/DeployList.h"
#include "store/xmlio/SecureXml.h"
#include "tests/support/RegListCount.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/framework/MemBufInputSource.hpp>

using namespace store;

namespace {

// Checks version ordering through the static compareVersions, then runs whole descriptors through
// XADParser and looks at what they leave behind. The fixture's deploy parses a text as if it had
// been fetched from BASE and keeps the parser's first form, while app, appCount and deployCount
// open new list objects to read back the registered state. Tests about an installed application
// deploy one descriptor and then another over it, so the order of their deploy calls matters. The
// refusal tests check both the exception's code and that the application and deploy lists stay as
// they were.
TEST(XADVersionTest, ComparesDotSeparatedNumbers) {
    // sign is the expected order of a against b. "007" and "7" are equal because both read as the
    // number 7, whereas "1.0b" against "1.0a" is decided by comparing "0b" and "0a" as texts.
    struct Case {
        const char16_t *a, *b;
        int sign;
    } cases[] = {
        {u"10", u"9", 1},    {u"9", u"10", -1},     {u"1.10", u"1.9", 1}, {u"1.0", u"1", 0},
        {u"2.0", u"1.0", 1}, {u"1.0", u"2.0", -1},  {u"1.2", u"1.2", 0},  {u"1.2.1", u"1.2", 1},
        {u"007", u"7", 0},   {u"1.0b", u"1.0a", 1}, {u"", u"", 0},        {u"1", u"", 1},
    };
    for (const auto &c : cases) {
        // Only the sign of the result is promised, so it is reduced to -1, 0 or 1 before
        // comparing: a result of 5 gives 1 - 0 = 1.
        const int r = XADParser::compareVersions(c.a, c.b);
        // The texts are narrowed character by character for the failure message, which works
        // because the table holds ASCII only.
        EXPECT_EQ((r > 0) - (r < 0), c.sign)
            << std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a)) << " vs "
            << std::string(c.b, c.b + std::char_traits<char16_t>::length(c.b));
    }
}

// GoogleTest builds a new fixture object for each test, so the install and the remembered first
// form are not shared between tests; within one test they last across several deploy calls.
class XADParserTest : public ::testing::Test {
protected:
    static constexpr const char16_t *BASE = u"http://mid.example:8080/apps/app.xad";

    // Xerces must be initialised before its classes are used, and deploy creates an input source
    // straight away; once for the whole suite is enough.
    static void SetUpTestSuite() { initializeXml(); }

    // Parses text as a descriptor fetched from BASE.
    void deploy(const std::string &text) {
        // The input source refers to the bytes of text without copying them, and the parser refers
        // to the source. Both outlive the parser here because it is declared last and destroyed
        // first.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size(), "xad");
        XADParser parser(source);
        parser.setDescriptorUrl(BASE);
        try {
            parser.parseXAD();
        } catch (...) {
            // The first form is fetched on a refusal too. Otherwise a test that deploys twice
            // would see the values left from its first deploy and take them for the result of the
            // second.
            parser.getFirstForm(firstForm, firstApp);
            throw;
        }
        parser.getFirstForm(firstForm, firstApp);
    }

    // Returns null when no application has that name. The found record is owned by the returned
    // pointer; the cast relies on AppList handing out AppInfo records.
    std::unique_ptr<AppInfo> app(const std::u16string &name) {
        AppList apps;
        RegObj *found = nullptr;
        if (!apps.find(name, found))
            return nullptr;
        return std::unique_ptr<AppInfo>(static_cast<AppInfo *>(found));
    }

    size_t appCount() { return testsupport::countEntries(new AppList); }
    size_t deployCount() { return testsupport::countEntries(new DeployList); }

    // Builds a descriptor with two forms and one instance, so three documents to download; extra
    // goes in after them, still inside the root. The hrefs cover a path relative to the descriptor
    // and one from the host's root, and syncTTL has a leading space, a plus sign and a unit around
    // its 30.
    static std::string descriptor(const std::string &version, const std::string &extra = "") {
        return "<?xml version='1.0'?><xad xmlns='urn:example:xad'><application name='crm' version='" +
               version +
               "'/><form id='main' href='main.xhtml'/><form id='edit' href='/other/edit.xhtml'/>"
               "<instance id='data' href='data.xml' syncRef='sync.xml' syncTTL=' +30s'/>" +
               extra + "</xad>";
    }

    testsupport::TempInstall install;
    std::u16string firstForm, firstApp;
};

TEST_F(XADParserTest, FirstDeploymentRegistersEverythingAndQueuesIt) {
    deploy(descriptor("1.0"));
    auto crm = app(u"crm");
    ASSERT_TRUE(crm);
    EXPECT_EQ(crm->getVersion(), u"1.0");
    EXPECT_FALSE(crm->isDownloadComplete());
    // The relative href replaces the last part of BASE's path: /apps/app.xad with main.xhtml gives
    // /apps/main.xhtml. The application's URL is that of its first form.
    EXPECT_EQ(crm->getUrl(), u"http://mid.example:8080/apps/main.xhtml");
    EXPECT_EQ(firstForm, u"http://mid.example:8080/apps/main.xhtml");
    EXPECT_EQ(firstApp, u"crm");

    std::unique_ptr<FormList> forms(crm->getFormList());
    RegObj *found = nullptr;
    ASSERT_TRUE(forms->find(u"edit", found));
    std::unique_ptr<FormInfo> edit(static_cast<FormInfo *>(found));
    // An href starting with "/" drops the /apps/ directory but keeps host and port. The registered
    // source carries the plf scheme where the first form's URL keeps http.
    EXPECT_EQ(edit->getSource(), u"plf://mid.example:8080/other/edit.xhtml");

    std::unique_ptr<InstanceList> instances(crm->getInstanceList());
    ASSERT_TRUE(instances->find(u"data", found));
    std::unique_ptr<InstanceInfo> data(static_cast<InstanceInfo *>(found));
    EXPECT_EQ(data->getSource(), u"plf://mid.example:8080/apps/data.xml");
    // Without a midTierURI the syncRef is stored as written, not resolved against BASE.
    EXPECT_EQ(data->getSyncRef(), u"sync.xml");
    EXPECT_EQ(data->getSyncTTL(), 30);
    EXPECT_EQ(deployCount(), 3u);
}

TEST_F(XADParserTest, SameOrOlderVersionKeepsTheRegistration) {
    deploy(descriptor("1.10"));
    // "1.10" is the equal version. "1.9" and "1.2" would sort after "1.10" as plain text, so they
    // are refused only if the second parts compare as the numbers 9 and 2 against 10.
    for (const char *version : {"1.10", "1.9", "1.2", "0.9"}) {
        try {
            // The extra form makes a partial registration visible: had it been added before the
            // version check, the form count below would be 3 instead of 2.
            deploy(descriptor(version, "<form id='extra' href='extra.xhtml'/>"));
            FAIL() << "version " << version << " was accepted";
        } catch (const Exception &e) {
            EXPECT_EQ(e.getCode(), 1202);
            EXPECT_EQ(e.getMessage(), u"Old XAD Version");
        }
        EXPECT_EQ(app(u"crm")->getVersion(), u"1.10");
        // The first form is reported even though the version was refused, so a caller can still
        // open the application already installed.
        EXPECT_EQ(firstForm, u"http://mid.example:8080/apps/main.xhtml");
        EXPECT_EQ(testsupport::countEntries(app(u"crm")->getFormList()), 2u);
        EXPECT_EQ(deployCount(), 3u) << "nothing is queued again";
    }
}

// "9" to "10" is an upgrade only when compared as numbers; as text "10" would sort first and be
// refused.
TEST_F(XADParserTest, NewerVersionReplacesAndQueuesItsDocumentsAgain) {
    deploy(descriptor("9"));
    deploy(descriptor("10", "<form id='extra' href='extra.xhtml'/>"));
    auto crm = app(u"crm");
    EXPECT_EQ(crm->getVersion(), u"10");
    EXPECT_EQ(testsupport::countEntries(crm->getFormList()), 3u);
    // The documents still queued from version 9 are fetched once, as version 10's; only the new
    // form adds an entry.
    EXPECT_EQ(deployCount(), 3u + 1u);
}

TEST_F(XADParserTest, NothingCarriesOverFromTheElementBefore) {
    deploy(
        "<xad><application name='crm' version='1' midTierURI='http://mt/svc' midTierQP='k=1'/>"
        "<instance id='a' href='a.xml' syncRef='s.xml' syncTTL='5'/><instance id='b' href='b.xml'/></xad>");
    std::unique_ptr<InstanceList> instances(app(u"crm")->getInstanceList());
    RegObj *found = nullptr;
    ASSERT_TRUE(instances->find(u"a", found));
    std::unique_ptr<InstanceInfo> a(static_cast<InstanceInfo *>(found));
    // With a midTierURI the source goes through it: the descriptor URL's scheme, host, port and
    // directory become path segments after mt/svc, then come a.xml and midTierQP as the query.
    EXPECT_EQ(a->getSource(), u"plf://mt/svc/http/mid.example/8080/apps/a.xml?k=1");
    // The syncRef is resolved directly against the midTierURI, without the descriptor's host in
    // the path, and keeps the http scheme.
    EXPECT_EQ(a->getSyncRef(), u"http://mt/svc/s.xml?k=1");
    ASSERT_TRUE(instances->find(u"b", found));
    std::unique_ptr<InstanceInfo> b(static_cast<InstanceInfo *>(found));
    // Instance b names neither attribute, so it must get the defaults and not the s.xml and 5 of
    // instance a.
    EXPECT_EQ(b->getSyncRef(), u"");
    EXPECT_EQ(b->getSyncTTL(), 0);
}

TEST_F(XADParserTest, IgnoreVersionSwitchRegistersAgain) {
    deploy(descriptor("2"));
    // The switch has to be set before the second deploy, because the handler reads it once, on
    // construction. Without it version 1 over version 2 would be refused with 1202.
    Registry(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT))
        .setLongValue(u"xadIgnoreVersion", 1);
    deploy(descriptor("1"));
    EXPECT_EQ(app(u"crm")->getVersion(), u"1");
}

TEST_F(XADParserTest, MalformedOrHostileDescriptorsRegisterNothing) {
    testsupport::TempDir dir;
    const std::string secret = dir.dir() + "secret.txt";
    // The file really exists, so the refusal below cannot come from a missing file. The temporary
    // stream closes at the end of this statement, which puts the text on disk before any parse.
    std::ofstream(secret) << "top secret";
    // Each entity repeats the one before ten times: a is 10 characters, b 100, c 1,000, and f
    // reaches 1,000,000 from a few hundred bytes of text.
    const std::string bomb =
        "<!DOCTYPE xad [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
        "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
        "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'><!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'>]>";
    // Code 1201 marks texts the XML reader itself refuses; 1204 marks well-formed ones that miss
    // or misname something, or put a form before its application.
    struct Case {
        std::string what, text;
        int code;
    } cases[] = {
        {"not well-formed", "<xad><application name='crm' version='1'/><form id='f' href='f.xhtml'>", 1201},
        {"external entity to a local file",
         "<!DOCTYPE xad [<!ENTITY s SYSTEM 'file://" + secret +
             "'>]><xad><application name='crm' version='1'/><form id='f' href='&s;'/></xad>",
         1201},
        {"entity expansion", bomb + "<xad><application name='crm' version='&f;'/></xad>", 1201},
        {"wrong root, no application", "<html><form id='f' href='f.xhtml'/></html>", 1204},
        {"application without name", "<xad><application version='1'/></xad>", 1204},
        {"form without id", "<xad><application name='crm' version='1'/><form href='f.xhtml'/></xad>", 1204},
        {"form without href", "<xad><application name='crm' version='1'/><form id='f'/></xad>", 1204},
        {"instance without id", "<xad><application name='crm' version='1'/><instance href='i.xml'/></xad>",
         1204},
        {"backslash in application name", "<xad><application name='crm\\..\\other' version='1'/></xad>",
         1204},
        {"dots in application name", "<xad><application name='..' version='1'/></xad>", 1204},
        {"backslash in form id",
         "<xad><application name='crm' version='1'/><form id='a\\b' href='f.xhtml'/></xad>", 1204},
        {"dots in instance id",
         "<xad><application name='crm' version='1'/><instance id='../x' href='i.xml'/></xad>", 1204},
        {"form before application",
         "<xad><form id='f' href='f.xhtml'/><application name='crm' version='1'/></xad>", 1204},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            deploy(c.text);
            // A non-fatal failure, so that the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const XADException &e) {
            EXPECT_EQ(e.getCode(), c.code);
            EXPECT_FALSE(e.getMessage().empty());
        }
        // Many cases start with a valid application, so zero entries show that nothing is
        // registered until the whole descriptor has been accepted. The cases share one install, so
        // a leftover from one would also fail those after it.
        EXPECT_EQ(appCount(), 0u);
        EXPECT_EQ(deployCount(), 0u);
    }
}

} // namespace
