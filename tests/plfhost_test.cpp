// plfhost as a user runs it: registering the client library, binding an address, opening a form
// page of a registered application over a loopback mid-tier, unregistering.
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/ResourceList.h"
#include "store/cache/NamedStream.h"
#include "store/deploy/DeployList.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"
#include "tests/support/MidTier.h"
#include "tests/support/Process.h"
#include "tests/support/RegListCount.h"
#include "tests/support/RegisteredApp.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using testsupport::runProgram;
using testsupport::toolPath;

// canonical() throws when the library is not there, so an unbuilt velto ends the test at once. The
// resolved path also matters because it is compared as text with the path plfhost prints after
// registering.
std::string velto() {
    const char *build = std::getenv("TVX_BUILD_DIR");
    return std::filesystem::canonical(std::string(build ? build : ".") + "/browser/velto/libvelto.so")
        .string();
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The steps share one install and build on each other: the address binds only while the
// registration made first is in place, and the last checks need it gone again.
TEST(PlfhostTest, RegistersBindsAndUnregisters) {
    testsupport::TempInstall install;
    const auto registered = runProgram(toolPath("plfhost"), {"register", velto()});
    EXPECT_EQ(registered.exitCode, 0);
    EXPECT_TRUE(contains(registered.output, "handler plf {6FBB0196-5328-4895-8F58-4B4427996B56} " + velto()))
        << registered.output;
    EXPECT_TRUE(contains(registered.output, "filter application/vnd.tarvex.xhtml+xf {E643C268"));
    // Without a path, register has to print exactly what it printed for the explicit library.
    EXPECT_EQ(runProgram(toolPath("plfhost"), {"register"}).output, registered.output);

    // The chunk size given here comes back in the transcript as "protocol read 7 x", which shows
    // that the option reached the reads.
    const auto list = runProgram(toolPath("plfhost"), {"plf:///", "--chunk", "7"});
    EXPECT_EQ(list.exitCode, 0);
    // The first empty line separates the transcript from the body. The check has to stop the test,
    // since npos + 2 wraps round to 1 and the later substr would quietly look at the wrong text.
    const size_t blank = list.output.find("\n\n");
    ASSERT_NE(blank, std::string::npos) << list.output;
    EXPECT_TRUE(
        contains(list.output.substr(0, blank), "protocol progress 22 VERIFIEDMIMETYPEAVAILABLE text/xml"));
    EXPECT_TRUE(contains(list.output.substr(0, blank), "protocol read 7 x"));
    EXPECT_EQ(list.output.substr(blank + 2, 5), "<?xml");

    const auto unregistered = runProgram(toolPath("plfhost"), {"unregister"});
    EXPECT_EQ(unregistered.exitCode, 0);
    EXPECT_FALSE(contains(unregistered.output, "handler plf ")) << unregistered.output;
    // The address that opened above now fails with 1, the code for a request that could not be
    // carried out; a command line that makes no sense gives 2, as the next test checks.
    const auto unknown = runProgram(toolPath("plfhost"), {"plf:///"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(contains(unknown.output, "no protocol registered for plf")) << unknown.output;
    EXPECT_EQ(runProgram(toolPath("plfhost"), {"unregister"}).exitCode, 1);
}

// Nothing is registered here, and an unregistered plf address alone would exit with 1. Getting 2
// therefore shows that the arguments were refused before any binding. The list covers no address,
// an option without its value, chunk sizes that are not positive numbers, --type without --post,
// an unreadable post file, an unknown option and a surplus argument.
TEST(PlfhostTest, RefusesBadCommandLines) {
    testsupport::TempInstall install;
    for (const std::vector<std::string> &args : {std::vector<std::string>{},
                                                 {"--chunk", "7"},
                                                 {"plf:///", "--chunk"},
                                                 {"plf:///", "--chunk", "0"},
                                                 {"plf:///", "--chunk", "-3"},
                                                 {"plf:///", "--chunk", "x"},
                                                 {"plf:///", "--type", "text/xml"},
                                                 {"plf:///", "--post", install.dir() + "missing"},
                                                 {"plf:///", "--bogus", "1"},
                                                 {"register", "a", "b"}})
        EXPECT_EQ(runProgram(toolPath("plfhost"), args).exitCode, 2);
}

// The body plfhost printed after its transcript.
std::string body(const testsupport::ProgramResult &result) {
    // Output without an empty line gives an empty body, so a contains() check on it fails instead
    // of substr throwing.
    const size_t blank = result.output.find("\n\n");
    return blank == std::string::npos ? std::string() : result.output.substr(blank + 2);
}

// Reads the file in which the store keeps this address. A file that cannot be opened reads as an
// empty string, which the link checks on the copy then report.
std::string cachedCopy(const std::string &url) {
    std::ifstream file(platform::toUtf8(store::NamedStream(platform::toUtf16(url)).getName()),
                       std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(PlfhostTest, OpensAFormPageOfARegisteredApplication) {
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    {
        // The network state goes into the install's registry before plfhost starts, because
        // plfhost is a separate process and shares only what is stored.
        store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
        network.setLongValue(u"online", 1);
        network.setLongValue(u"forceOffline", 0);
    }
    // The form below names this registration through t:appname='crm' and t:docname='main', which
    // ties its resources to the application.
    testsupport::registerApplication(u"crm", {{u"main", platform::toUtf16(mid.plfUrl("/app/main.xhtml"))}});
    const std::string form = "application/vnd.tarvex.xhtml+xforms";
    // The far Expires date lets the second opening be answered from the cache. One image exists
    // and the other answers 404, so a single page covers both a finished and a failed download.
    mid.page(
        "/app/form.xhtml",
        "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms' "
        "xmlns:t='urn:tarvex:hlbw-internal:client.1.0' t:appname='crm' t:docname='main'><head><title>Order"
        "</title><xf:model><xf:instance><data xmlns=''><n>1</n></data></xf:instance></xf:model></head><body>"
        "<img src='logo.png'/><img src='missing.png'/><xf:input ref='n'><xf:label>N</xf:label></xf:input>"
        "</body></html>",
        form, {{"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"}});
    mid.page("/app/logo.png", "png", "image/png");
    mid.answer("/app/missing.png", {404, "no", "text/plain"});
    // Served with the same form type but without any xf:model, so it gets as far as the engine and
    // fails there.
    mid.page("/app/broken.xhtml", "<html xmlns='http://www.w3.org/1999/xhtml'><head/><body/></html>", form);
    ASSERT_EQ(runProgram(toolPath("plfhost"), {"register", velto()}).exitCode, 0);

    const std::string url = mid.plfUrl("/app/form.xhtml");
    const auto first = runProgram(toolPath("plfhost"), {url});
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_TRUE(contains(body(first), "<title>Order</title>")) << first.output;
    // The served page holds no _xid attribute, so finding one means the engine has processed the
    // document.
    EXPECT_TRUE(contains(body(first), "_xid=\"")) << "the engine started";
    // The cached copy now links the plf addresses its resources are cached under.
    const std::string copy = cachedCopy(url);
    // The page said src='logo.png'; the copy holds the full plf address in double quotes. The link
    // is rewritten for the image that answers 404 as well.
    EXPECT_TRUE(contains(copy, "src=\"" + mid.plfUrl("/app/logo.png") + "\"")) << copy;
    EXPECT_TRUE(contains(copy, "src=\"" + mid.plfUrl("/app/missing.png") + "\"")) << copy;
    {
        store::AppList apps;
        store::RegObj *found = nullptr;
        ASSERT_TRUE(apps.find(u"crm", found));
        // find() returns the base type and leaves the object to the caller, hence the cast and the
        // owning pointer.
        std::unique_ptr<store::AppInfo> app(static_cast<store::AppInfo *>(found));
        EXPECT_EQ(testsupport::countEntries(app->getResourceList()), 2u);
    }
    // The downloads ran: the logo is cached for good, the missing image stays queued.
    EXPECT_EQ(mid.hits("/app/logo.png"), 1u);
    EXPECT_EQ(store::NamedStream(platform::toUtf16(mid.plfUrl("/app/logo.png"))).getTtl(), UINT32_MAX);
    store::DeployInfo *queued = nullptr;
    EXPECT_TRUE(store::DeployList().findBySource(platform::toUtf16(mid.plfUrl("/app/missing.png")), queued));
    // The entry belongs to the test; when none was found the pointer is still null and the delete
    // does nothing.
    delete queued;

    // Opened again, the page comes from the cache and is neither scanned nor rewritten again.
    const auto second = runProgram(toolPath("plfhost"), {url});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(contains(body(second), "_xid=\""));
    EXPECT_EQ(mid.hits("/app/form.xhtml"), 1u);
    EXPECT_EQ(cachedCopy(url), copy);

    // An engine failure reaches the browser as the error page, with the engine's errors as text.
    const auto failed = runProgram(toolPath("plfhost"), {mid.plfUrl("/app/broken.xhtml")});
    EXPECT_TRUE(contains(body(failed),
                         "XFormsDocument requires at least one model in namespace "
                         "http://www.w3.org/2002/xforms -- XFormsDocument:Processing a document "
                         "with 0 models.  Cannot continue."))
        << failed.output;
}

} // namespace
