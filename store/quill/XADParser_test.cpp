// The Java-engine build's descriptor reader: only elements of the XAD namespace count, an
// application already registered is refused whatever its version, and what it registers is what the
// reader of the C++ build registers for the same descriptor.
#include "store/quill/XADParser.h"

#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/FormInfo.h"
#include "store/apps/FormList.h"
#include "store/apps/InstanceInfo.h"
#include "store/apps/InstanceList.h"
#include "store/deploy/DeployList.h"
#include "store/registry/Registry.h"
#include "store/xmlio/SecureXml.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>

using namespace store;

namespace {

// Feeds descriptors to the Java-engine reader and compares what the registry holds afterwards. The
// fixture turns each run into an exception code plus the first form, name and message, and turns
// the registered application and deploy queue into a map of text. Tests then compare maps: with
// the C++ reader's result, or with the state before a refused deployment. This address is the base
// for the relative links in the descriptors.
const std::u16string BASE = u"http://mid.example:8080/apps/app.xad";
const std::string XAD = "urn:tarvex:hlbw-internal:xad.1.0";

// A descriptor in the XAD namespace; extra goes inside it.
std::string descriptor(const std::string &version, const std::string &extra = "") {
    // Gives one application, one form and one instance, all with relative addresses. The extra
    // markup comes after them, so main stays the first form.
    return "<?xml version='1.0'?><xad xmlns='" + XAD + "'><application name='crm' version='" + version +
           "'/><form id='main' href='main.xhtml'/><instance id='data' href='data.xml' syncRef='sync.xml' "
           "syncTTL='30'/>" +
           extra + "</xad>";
}

// Holds no install of its own: each test creates one, and some need several. One must exist before
// deploy or registered is called.
class QuillXADParserTest : public ::testing::Test {
protected:
    // Reads text with the Java-engine build's reader: the exception's code, or 0.
    int deploy(const std::string &text) {
        // Cleared so that values from an earlier call cannot satisfy a check. The message is not
        // cleared and stays that of the last refusal.
        firstForm.clear();
        appName.clear();
        try {
            quill::readDescriptor(text.data(), text.size(), BASE, firstForm, appName);
        } catch (const Exception &e) {
            message = e.getMessage();
            return e.getCode();
        }
        return 0;
    }

    // The caller owns the result, which is null when no such application is registered.
    static std::unique_ptr<AppInfo> app(const std::u16string &name) {
        AppList apps;
        RegObj *found = nullptr;
        if (!apps.find(name, found))
            return nullptr;
        return std::unique_ptr<AppInfo>(static_cast<AppInfo *>(found));
    }

    // What the registry holds of the application and the deploy list, as text.
    static std::map<std::string, std::string> registered() {
        // Keys carry a kind and a name, such as "form main" or "instance data". An instance's
        // value joins source, syncRef and syncTTL with blanks, so a difference in any of them
        // shows in the comparison.
        std::map<std::string, std::string> out;
        auto crm = app(u"crm");
        // Without the application the map stays empty, which the tests for refused descriptors
        // look for.
        if (!crm)
            return out;
        out["version"] = platform::toUtf8(crm->getVersion());
        out["url"] = platform::toUtf8(crm->getUrl());
        std::unique_ptr<FormList> forms(crm->getFormList());
        for (forms->reset(); forms->hasNext();) {
            // Each object from next belongs to the caller, so it is held in a unique_ptr for one
            // round.
            std::unique_ptr<RegObj> form(forms->next());
            out["form " + platform::toUtf8(form->getName())] =
                platform::toUtf8(static_cast<FormInfo &>(*form).getSource());
        }
        std::unique_ptr<InstanceList> instances(crm->getInstanceList());
        for (instances->reset(); instances->hasNext();) {
            std::unique_ptr<RegObj> record(instances->next());
            auto &instance = static_cast<InstanceInfo &>(*record);
            out["instance " + platform::toUtf8(instance.getName())] =
                platform::toUtf8(instance.getSource() + u" " + instance.getSyncRef()) + " " +
                std::to_string(instance.getSyncTTL());
        }
        DeployList deploy;
        for (deploy.reset(); deploy.hasNext();) {
            std::unique_ptr<RegObj> entry(deploy.next());
            out["queued " + platform::toUtf8(static_cast<DeployInfo &>(*entry).getSource())] =
                platform::toUtf8(static_cast<DeployInfo &>(*entry).getAppName());
        }
        return out;
    }

    std::u16string firstForm, appName, message;
};

// Both readers get the same bytes, each in an install of its own. The first install is closed by
// its block before the second is made, so the two registrations cannot mix.
TEST_F(QuillXADParserTest, RegistersWhatTheReaderOfTheCppBuildRegisters) {
    const std::string text = descriptor("1.0", "<form id='edit' href='/other/edit.xhtml'/>");
    std::map<std::string, std::string> cpp;
    {
        testsupport::TempInstall install;
        initializeXml();
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size(), "xad");
        // With the using directive above, this name is the C++ build's reader; the other one is
        // reached through deploy.
        XADParser parser(source);
        parser.setDescriptorUrl(BASE);
        parser.parseXAD();
        cpp = registered();
    }
    testsupport::TempInstall install;
    ASSERT_EQ(deploy(text), 0) << platform::toUtf8(message);
    EXPECT_EQ(registered(), cpp);
    // Eight entries in all. The fixed number keeps two equally empty maps from passing as a match.
    EXPECT_EQ(cpp.size(), 2u + 2u + 1u + 3u) << "version, url, two forms, one instance, three queued";
    // The last part of the base address, app.xad, is replaced by the form's relative address.
    EXPECT_EQ(firstForm, u"http://mid.example:8080/apps/main.xhtml");
    EXPECT_EQ(appName, u"crm");
}

// Covers a foreign prefix, a default namespace switched off with xmlns='', and a foreign element
// nested inside a XAD form. The enclosing form must still count.
TEST_F(QuillXADParserTest, OnlyElementsOfTheXadNamespaceCount) {
    testsupport::TempInstall install;
    ASSERT_EQ(deploy(descriptor("1", "<o:form xmlns:o='urn:other' id='foreign' href='foreign.xhtml'/>"
                                     "<instance xmlns='' id='plain' href='plain.xml'/>"
                                     "<form id='inside' href='inside.xhtml'><o:instance xmlns:o='urn:other' "
                                     "id='nested' href='nested.xml'/></form>")),
              0)
        << platform::toUtf8(message);
    const auto held = registered();
    EXPECT_TRUE(held.count("form main"));
    EXPECT_TRUE(held.count("form inside"));
    EXPECT_TRUE(held.count("instance data"));
    for (const char *ignored : {"form foreign", "instance plain", "instance nested"})
        EXPECT_FALSE(held.count(ignored)) << ignored;

    // A descriptor written without the namespace has no application for this reader.
    testsupport::TempInstall other;
    // The markup is well-formed, so the parse succeeds; the refusal comes from finding no
    // application, hence 1204 and not 1201.
    EXPECT_EQ(deploy("<xad><application name='crm' version='1'/><form id='main' href='main.xhtml'/></xad>"),
              1204);
    EXPECT_EQ(message, u"plfxad:  no application in the descriptor");
    EXPECT_TRUE(registered().empty());
}

// After version 2 is installed, the same, a newer and an older version are tried in turn.
TEST_F(QuillXADParserTest, AnApplicationAlreadyInstalledIsRefusedWhateverItsVersion) {
    testsupport::TempInstall install;
    ASSERT_EQ(deploy(descriptor("2")), 0);
    const auto first = registered();
    for (const char *version : {"2", "3", "1"}) {
        // The extra form would show up in the map if any part of the refused descriptor were
        // registered.
        EXPECT_EQ(deploy(descriptor(version, "<form id='extra' href='extra.xhtml'/>")), 1202) << version;
        EXPECT_EQ(message, u"Application already installed");
        // Deploy cleared this before the call, so the value was given along with the refusal.
        EXPECT_EQ(firstForm, u"http://mid.example:8080/apps/main.xhtml") << "the installed start page";
        EXPECT_EQ(appName, u"crm");
        EXPECT_EQ(registered(), first) << version << ": nothing changed, nothing queued";
    }
    // The switch that makes every deployment register anew holds here too.
    Registry(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT))
        .setLongValue(u"xadIgnoreVersion", 1);
    EXPECT_EQ(deploy(descriptor("1")), 0);
    // Version 1 has replaced the installed 2, so with the switch on an older version is taken too.
    EXPECT_EQ(app(u"crm")->getVersion(), u"1");
}

// Code 1201 marks input that the parser rejects, an empty buffer included. Code 1204 marks
// well-formed descriptors whose content is incomplete or in the wrong order, such as a form ahead
// of its application.
TEST_F(QuillXADParserTest, BrokenOrIncompleteDescriptorsRegisterNothing) {
    const std::string ns = " xmlns='" + XAD + "'";
    struct Case {
        std::string what, text;
        int code;
    } cases[] = {
        {"not well-formed", "<xad" + ns + "><application name='crm' version='1'/><form id='f'", 1201},
        {"empty", "", 1201},
        {"external entity",
         "<!DOCTYPE xad [<!ENTITY s SYSTEM 'file:///etc/passwd'>]><xad" + ns +
             "><application name='crm' version='1'/><form id='f' href='&s;'/></xad>",
         1201},
        {"form without href", "<xad" + ns + "><application name='crm' version='1'/><form id='f'/></xad>",
         1204},
        {"form before application",
         "<xad" + ns + "><form id='f' href='f.xhtml'/><application name='crm' version='1'/></xad>", 1204},
    };
    for (const Case &c : cases) {
        // A new install for each case keeps one descriptor's outcome from affecting the next.
        testsupport::TempInstall install;
        EXPECT_EQ(deploy(c.text), c.code) << c.what << ": " << platform::toUtf8(message);
        EXPECT_TRUE(registered().empty()) << c.what;
    }
}

} // namespace
