// plfget as a user runs it: a page fetched from a loopback mid-tier and printed byte for byte, the
// same page printed offline from the store (to a pipe, a file, a file appended to), HTTPS with a test
// authority and why each refused server is refused, a generated list page; reading the store loads
// neither the XML libraries nor libcurl; a registry that cannot serve the run is named with why.
#include "platform/Text.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"
#include "tests/support/MidTier.h"
#include "tests/support/Process.h"
#include "tests/support/RefusedTlsServers.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempInstall.h"
#include "tests/support/TempMachine.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::MidTier;
using testsupport::runProgram;
using testsupport::toolPath;

class PlfgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
        network.setLongValue(u"online", 1);
        network.setLongValue(u"forceOffline", 0);
    }
    testsupport::ProgramResult plfget(std::vector<std::string> args) {
        return runProgram(toolPath("plfget"), args);
    }

    testsupport::NoProxyEnvironment noProxy_;
    testsupport::TempInstall install_;
};

TEST_F(PlfgetTest, PrintsThePageThenServesItOffline) {
    MidTier midTier;
    const std::string body("<html>\0binary\xff\r\n</html>", 23);
    midTier.page("/app/page.html", body, "text/html", {{"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"}});
    const std::string url = midTier.plfUrl("/app/page.html");

    // A page larger than one buffer.
    std::string large(300 * 1024, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 % 251);
    midTier.page("/app/large.bin", large, "application/octet-stream",
                 {{"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"}});

    auto online = plfget({url});
    EXPECT_EQ(online.exitCode, 0);
    EXPECT_EQ(online.output, body);
    EXPECT_EQ(plfget({midTier.plfUrl("/app/large.bin")}).output, large);
    midTier.stop();
    auto offline = plfget({"--offline", url});
    EXPECT_EQ(offline.exitCode, 0);
    EXPECT_EQ(offline.output, body);

    // --offline is this run's alone: the shared switch is untouched.
    store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
    EXPECT_EQ(network.readLong(u"forceOffline"), 0);

    // Into a pipe, a file and appended to a file, a page larger than one buffer arrives whole.
    testsupport::TempDir dir;
    const std::string written = (dir / "written").string(), appended = (dir / "appended").string();
    const std::string command =
        "'" + toolPath("plfget") + "' --offline '" + midTier.plfUrl("/app/large.bin") + "'";
    ASSERT_EQ(runProgram("/bin/sh", {"-c", command + " > '" + written + "' && printf head > '" + appended +
                                               "' && " + command + " >> '" + appended + "'"})
                  .exitCode,
              0);
    EXPECT_EQ(plfget({"--offline", midTier.plfUrl("/app/large.bin")}).output, large);
    EXPECT_EQ(testsupport::readFile(written), large);
    EXPECT_EQ(testsupport::readFile(appended), "head" + large);

    auto missing = plfget({"--offline", midTier.plfUrl("/never")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output, "");
}

TEST_F(PlfgetTest, SecurePagesNeedATrustedServer) {
    testsupport::TempDir dir;
    testsupport::TestCa ca("plfget authority");
    const std::string caFile = (dir / "ca.pem").string();
    ca.writePem(caFile);
    testsupport::ScopedEnv trust("SSL_CERT_FILE", caFile);
    const auto certificate = ca.issue({"IP:127.0.0.1"});
    MidTier secure(std::make_unique<httplib::SSLServer>(certificate.cert.get(), certificate.key.get()));
    secure.page("/s", "secret page");
    EXPECT_EQ(secure.plfUrl("/s").rfind("plfs://", 0), 0u);
    auto served = plfget({secure.plfUrl("/s")});
    EXPECT_EQ(served.exitCode, 0);
    EXPECT_EQ(served.output, "secret page");

    testsupport::TestCa other("another authority");
    const auto foreign = other.issue({"IP:127.0.0.1"});
    MidTier untrusted(std::make_unique<httplib::SSLServer>(foreign.cert.get(), foreign.key.get()));
    untrusted.page("/s", "must not be read");
    auto refused = plfget({untrusted.plfUrl("/s")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output, "");
}

// Each refused TLS server is named with its reason after the text of 12157, on standard error.
TEST_F(PlfgetTest, SaysWhyEachSecureServerIsRefused) {
    testsupport::RefusedTlsServers refused("/s", "must not be read");
    testsupport::ScopedEnv trust("SSL_CERT_FILE", refused.caFile());
    for (const testsupport::RefusedTlsServer &server : refused.servers()) {
        SCOPED_TRACE(server.what);
        auto run = testsupport::runProgramApart(toolPath("plfget"), {server.plfUrl("/s")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "plfget: error 12157: " + server.message() + "\n");
    }
}

TEST_F(PlfgetTest, ListPagesAndBadCommandLines) {
    auto page = plfget({"plf://.postqueue/"});
    EXPECT_EQ(page.exitCode, 0);
    EXPECT_NE(page.output.find("<postlist/>"), std::string::npos) << page.output;
    EXPECT_EQ(plfget({}).exitCode, 2);
    EXPECT_EQ(plfget({"--bogus", "plf://h/"}).exitCode, 2);
    EXPECT_EQ(plfget({"plf://a/", "plf://b/"}).exitCode, 2);
    for (const std::vector<std::string> &bad :
         std::vector<std::vector<std::string>>{{"plf://h/", "--wait"},
                                               {"--wait", "-1", "plf://h/"},
                                               {"--wait", "1s", "plf://h/"},
                                               {"--wait", "", "plf://h/"},
                                               {"--wait", "9999999999", "plf://h/"}})
        EXPECT_EQ(plfget(bad).exitCode, 2) << bad[1];
    EXPECT_EQ(plfget({"--wait", "5", "plf://.postqueue/"}).exitCode, 0) << "a bound taken by any URL";
}

// The shared libraries a program's file names, which the loader maps before main runs.
std::string neededLibraries(const std::string &program) {
    return runProgram("/bin/sh", {"-c", "readelf -d '" + program + "' | grep NEEDED"}).output;
}

TEST_F(PlfgetTest, ReadsTheStoreWithoutTheXmlLibrariesOrLibcurl) {
    for (const char *tool : {"plfget", "tvx-reg", "tvx-store"}) {
        const std::string needed = neededLibraries(toolPath(tool));
        EXPECT_NE(needed.find("libc.so"), std::string::npos) << tool << ": " << needed;
        for (const char *library : {"libxerces", "libxalan", "libcurl", "libicu"})
            EXPECT_EQ(needed.find(library), std::string::npos) << tool << " needs " << library << ":\n"
                                                               << needed;
    }

    MidTier midTier;
    midTier.page("/p.html", "cached", "text/html", {{"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"}});
    const std::string url = midTier.plfUrl("/p.html");
    // plfget alone, without plfget-xml beside it: it fetches (libcurl loaded on demand) and reads
    // the store, and says what is missing for what needs the XML half.
    testsupport::TempDir dir;
    const std::string alone = (dir / "plfget").string();
    std::filesystem::copy_file(toolPath("plfget"), alone);
    EXPECT_EQ(runProgram(alone, {url}).output, "cached");
    midTier.stop();
    EXPECT_EQ(runProgram(alone, {"--offline", url}).output, "cached");
    const auto listPage = runProgram("/bin/sh", {"-c", "'" + alone + "' plf://.postqueue/ 2>&1"});
    EXPECT_EQ(listPage.exitCode, 1);
    EXPECT_EQ(listPage.output,
              "plfget: cannot run " + (dir / "plfget-xml").string() + ": No such file or directory\n");
    EXPECT_EQ(runProgram(alone, {"plf://mid/app.xad"}).exitCode, 1);
}

// A registry plfget cannot run on says why after its documented text, naming the file: an empty
// file (which becomes a registry holding no settings), a registry without the install folder, one
// whose install folder is empty.
TEST_F(PlfgetTest, ARegistryWithoutTheInstallFolderSaysWhyAndNamesTheFile) {
    const std::string where = " (value path of HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms)\n";
    struct Case {
        const char *name;
        std::function<void()> make; // writes the registry's settings, if any
        const char *says;           // before the file's path
        std::string afterPath;
    } cases[] = {
        {"an empty file", [] {}, "the registry file ",
         " is empty (it holds no settings): no install folder is set" + where},
        {"settings without the install folder",
         [] {
             store::Registry(platform::HKEY_LOCAL_MACHINE, std::u16string(store::REGISTRY_ROOT) + u"\\Log")
                 .setLongValue(u"level", 2);
         },
         "no install folder is set in the registry file ", where},
        {"an empty install folder",
         [] {
             store::Registry(platform::HKEY_LOCAL_MACHINE, std::u16string(store::REGISTRY_ROOT))
                 .setStringValue(u"path", u"");
         },
         "the install folder is empty in the registry file ", where},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string file = (dir / "registry.db").string();
        std::ofstream{file};
        testsupport::ScopedEnv registry("TVX_REGISTRY", file);
        c.make();
        const auto run = testsupport::runProgramApart(toolPath("plfget"), {"plf://127.0.0.1:9/page.html"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, "plfget: error 102: Error getting string value: " + std::string(c.says) + file +
                                  c.afterPath);
    }
}

// A registry another program holds in a transaction: plfget's documented text is followed by the
// file and the program that holds it.
TEST_F(PlfgetTest, ARegistryAnotherProgramHoldsIsNamedWithItsHolder) {
    MidTier midTier;
    // Expired at once: every run fetches it again and records the new copy.
    midTier.page("/p.html", "fetched", "text/html");
    const std::string url = midTier.plfUrl("/p.html");
    ASSERT_EQ(plfget({url}).output, "fetched");

    std::ifstream commFile("/proc/self/comm");
    std::string comm;
    std::getline(commFile, comm);
    const std::string holder = "process " + std::to_string(getpid()) + ", " + comm;
    // This program holds the registry's write lock while plfget runs.
    store::RegistryTransaction held;
    const auto run = testsupport::runProgramApart(toolPath("plfget"), {url});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "plfget: error 101: Error starting a registry transaction: the registry file " +
                              platform::registryPath() + " is locked by another program (" + holder + ")\n");
    const auto reg = testsupport::runProgramApart(toolPath("tvx-reg"),
                                                  {"set", "HKLM\\Software\\Tarvex\\Xforms", "probe", "1"});
    EXPECT_EQ(reg.exitCode, 1);
    EXPECT_NE(reg.errors.find("(error 1016): the registry file " + platform::registryPath() +
                              " is locked by another program (" + holder + ")\n"),
              std::string::npos)
        << reg.errors;
}

} // namespace
