// The Java-engine build of the client library as the browser meets it: libvelto-java.so registered
// and bound by plfhost in a process of its own, beside libvelto.so. The Java build keeps only the
// HTML log, and reads descriptors with quillxml: elements outside the XAD namespace are ignored and
// an application already installed is refused.
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/FormList.h"
#include "store/net/KovaController.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"
#include "tests/support/FakeAdmin.h"
#include "tests/support/LogFile.h"
#include "tests/support/MidTier.h"
#include "tests/support/Process.h"
#include "tests/support/RegListCount.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using testsupport::runProgram;
using testsupport::toolPath;

// Builds the path as build root, "browser", folder, name, with the current directory as root when
// TVX_BUILD_DIR is unset. canonical() makes it absolute and throws if the file does not exist, so
// an unbuilt library fails the test here rather than inside plfhost.
std::string library(const std::string &folder, const std::string &name) {
    const char *build = std::getenv("TVX_BUILD_DIR");
    return std::filesystem::canonical(std::string(build ? build : ".") + "/browser/" + folder + "/" + name)
        .string();
}

// Folder and file name in one string: registerLibrary() splits it at the first slash, so a value
// here needs exactly that form.
const std::string JAVA_BUILD = "velto-java/libvelto-java.so";

class JavaEngineBuildTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the temporary install and logPath already exist
    // when the registry values are written. plfhost is started only later, by the tests, and so
    // finds the log and network settings in place.
    void SetUp() override {
        store::Registry settings(platform::HKEY_LOCAL_MACHINE,
                                 std::u16string(store::REGISTRY_ROOT) + u"\\Log");
        settings.setStringValue(u"filename", platform::toUtf16(logPath));
        settings.setLongValue(u"level", 8);
        store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
        network.setLongValue(u"online", 1);
        network.setLongValue(u"forceOffline", 0);
    }

    // For "velto/libvelto.so" the folder is "velto" and the name "libvelto.so". The ASSERT leaves
    // only this helper: after a failed registration the calling test still goes on.
    void registerLibrary(const std::string &path) {
        ASSERT_EQ(runProgram(toolPath("plfhost"), {"register", library(path.substr(0, path.find('/')),
                                                                       path.substr(path.find('/') + 1))})
                      .exitCode,
                  0);
    }

    testsupport::TempInstall install;
    // The loaded Java virtual machine's library handles its own signals.
    testsupport::ScopedEnv asan{"ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:allow_user_segv_handler=1"};
    // Must stay declared after install, since members are initialized in declaration order and
    // this one calls install.dir(). The name is appended directly, without adding a separator.
    const std::string logPath = install.dir() + "velto.log";
};

TEST_F(JavaEngineBuildTest, OnlyTheCppBuildKeepsTheLogsCompanionFile) {
    // The second value of each pair says whether a ".xml" file is expected beside the log.
    for (const auto &[build, companion] : {std::pair<std::string, bool>{"velto/libvelto.so", true},
                                           std::pair<std::string, bool>{JAVA_BUILD, false}}) {
        // Both files go before each build runs; otherwise the companion left by the first pass
        // would still exist when the Java build is checked. Removing a file that is not there is
        // no error.
        std::filesystem::remove(logPath);
        std::filesystem::remove(logPath + ".xml");
        registerLibrary(build);
        EXPECT_EQ(runProgram(toolPath("plfhost"), {"plf:///"}).exitCode, 0) << build;
        EXPECT_NE(testsupport::readLogText(logPath).find("<LI>"), std::string::npos)
            << build << ": the HTML log has lines";
        EXPECT_EQ(std::filesystem::exists(logPath + ".xml"), companion) << build;
    }
}

TEST_F(JavaEngineBuildTest, DescriptorsAreReadInTheXadNamespaceAndAnInstalledApplicationIsRefused) {
    testsupport::NoProxyEnvironment noProxy;
    testsupport::MidTier mid;
    testsupport::FakeAdmin admin;
    store::KovaController::storeWindowHandle(admin.handle());
    // The downloads are left to the admin program: the deployment is the descriptor's reading alone.
    store::Registry(platform::HKEY_LOCAL_MACHINE, std::u16string(store::REGISTRY_ROOT))
        .setLongValue(u"xadBackgroundDownload", 1);
    const std::string xad = "urn:tarvex:hlbw-internal:xad.1.0";
    // The two form elements differ in namespace: main inherits the default one, while the prefix o
    // puts foreign in urn:other. Only main may be counted below.
    mid.page("/crm/app.xad",
             "<xad xmlns='" + xad +
                 "'><application name='crm' version='1'/><form id='main' href='main.xhtml'/>"
                 "<o:form xmlns:o='urn:other' id='foreign' href='foreign.xhtml'/></xad>",
             "application/vnd.tarvex.xad");
    // Without an xmlns, even the root and application elements are in no namespace.
    mid.page("/plain/app.xad",
             "<xad><application name='plain' version='1'/><form id='main' href='main.xhtml'/></xad>",
             "application/vnd.tarvex.xad");
    registerLibrary(JAVA_BUILD);

    const auto first = runProgram(toolPath("plfhost"), {mid.plfUrl("/crm/app.xad")});
    EXPECT_EQ(first.exitCode, 0) << first.output;
    store::AppList apps;
    store::RegObj *found = nullptr;
    ASSERT_TRUE(apps.find(u"crm", found)) << first.output;
    // find() hands back a raw pointer; the unique_ptr takes over its deletion.
    std::unique_ptr<store::AppInfo> crm(static_cast<store::AppInfo *>(found));
    EXPECT_EQ(testsupport::countEntries(crm->getFormList()), 1u)
        << "the foreign form is not the application's";
    // The log texts here and below are matched literally, double spaces and spelling included.
    EXPECT_NE(testsupport::readLogText(logPath).find("Ignoring element:  not in XAD namespace"),
              std::string::npos);

    // The same descriptor a second time. The exit code is 0 again, so the refusal shows only in
    // the log, which is not cleared between the runs.
    const auto again = runProgram(toolPath("plfhost"), {mid.plfUrl("/crm/app.xad")});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_NE(testsupport::readLogText(logPath).find("sarnet:  caugh exception!"), std::string::npos);
    EXPECT_NE(testsupport::readLogText(logPath).find("Application already installed"), std::string::npos);

    // A descriptor outside the namespace names no application for this build: the error page.
    const auto plain = runProgram(toolPath("plfhost"), {mid.plfUrl("/plain/app.xad")});
    EXPECT_NE(plain.output.find("no application in the descriptor"), std::string::npos) << plain.output;
    // found still points to the object crm owns, so only the return value matters here.
    EXPECT_FALSE(apps.find(u"plain", found));
}

} // namespace
