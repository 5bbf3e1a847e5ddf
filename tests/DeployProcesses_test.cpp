// Deployments by several programs at once, and deployments killed at random moments: programs that
// share the store never race for an entry or a file, and a killed deployment is finished by the
// next run, with every copy whole and nothing left in the store that no record names.
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/cache/FileMappingList.h"
#include "store/deploy/DeployList.h"
#include "store/deploy/DocumentStream.h"
#include "store/net/NetworkStatus.h"
#include "store/xmlio/SecureXml.h"
#include "tests/support/MidTier.h"
#include "tests/support/Process.h"
#include "tests/support/RegListCount.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::runProgram;
using testsupport::toolPath;

const std::string FORM_TYPE = "application/vnd.tarvex.xhtml+xforms";

// Each test serves pages from the fixture's own server, runs the plfget program against them as
// separate processes, and then inspects the resulting store from this process through the store's
// classes.
class DeployProcessesTest : public ::testing::Test {
protected:
    // The store's own start-up call is used, so the library stays up until the process exits
    // rather than being ended with the suite.
    static void SetUpTestSuite() { store::initializeXml(); }

    // Application NAME at VERSION: two forms linking a shared and an own image, and an instance;
    // every document says which version it is.
    void serveApplication(const std::string &name, int version) {
        const std::string v = std::to_string(version);
        // Relative links resolve below this base: for "crm", the form main.xhtml and its image
        // main.png are served as /crm/main.xhtml and /crm/main.png.
        const std::string base = "/" + name + "/";
        mid.page(base + "app.xad",
                 "<xad><application name='" + name + "' version='" + v +
                     "'/><form id='main' href='main.xhtml'/><form id='edit' href='edit.xhtml'/>"
                     "<instance id='data' href='data.xml'/></xad>",
                 "application/vnd.tarvex.xad");
        for (const std::string form : {"main", "edit"})
            mid.page(base + form + ".xhtml",
                     "<html xmlns='http://www.w3.org/1999/xhtml'><head><title>" + form + " " + v +
                         "</title></head><body><img src='/shared.png'/><img src='" + form +
                         ".png'/></body></html>",
                     FORM_TYPE);
        // The version is part of the bytes, so a copy shows which deployment it came from: version
        // 2 serves "MAIN2" where version 1 served "MAIN1".
        mid.page(base + "main.png", "MAIN" + v, "image/png");
        mid.page(base + "edit.png", "EDIT" + v, "image/png");
        mid.page(base + "data.xml", "<data>" + v + "</data>", "text/xml");
        // Carries no version: it is the same for each application and each version, and serving it
        // again changes nothing.
        mid.page("/shared.png", "SHARED", "image/png");
    }

    std::string descriptor(const std::string &name) { return mid.plfUrl("/" + name + "/app.xad"); }

    // Gives the caller its own record, which outlives the list it was looked up in, or null when
    // no application of that name is registered.
    std::unique_ptr<store::AppInfo> app(const std::string &name) {
        store::AppList apps;
        store::RegObj *found = nullptr;
        if (!apps.find(platform::toUtf16(name), found))
            return nullptr;
        return std::unique_ptr<store::AppInfo>(dynamic_cast<store::AppInfo *>(found));
    }

    // A missing record, an unfinished download and a record that cannot be read all count as not
    // complete, so a test sees a failed check rather than an exception.
    bool complete(const std::string &name) {
        auto record = app(name);
        try {
            return record && record->isDownloadComplete();
        } catch (const store::Exception &) {
            return false;
        }
    }

    // Store files that no cache record names, and records whose retrieved copy is missing.
    void expectConsistentStore(const testsupport::TempInstall &install) {
        // Gathered in full first, because the second half has to look up each file of the
        // directory among the names of all records.
        std::set<std::string> named;
        store::FileMappingList list;
        for (list.reset(); list.hasNext();) {
            std::unique_ptr<store::RegObj> record(list.next());
            // The cast is unchecked and relies on this list yielding nothing but file mappings.
            auto &mapping = static_cast<store::FileMapping &>(*record);
            const std::string file = platform::toUtf8(mapping.getSource());
            // Noted before the retrieved check: a record that is still waiting for its copy may
            // already have a file, and that file is not a leftover.
            named.insert(file);
            // Only a retrieved record promises a file, so the others are not held to one.
            if (mapping.isRetrieved()) {
                EXPECT_TRUE(std::filesystem::exists(file)) << platform::toUtf8(mapping.getName());
            }
        }
        // Looks at the top level of the store directory only. Paths are compared as text, so a
        // record must spell its file the way the directory listing does.
        for (const auto &entry : std::filesystem::directory_iterator(install.storeDir()))
            EXPECT_TRUE(named.count(entry.path().string()))
                << "left in the store: " << entry.path().filename();
    }

    // The copy served offline, or "failed".
    std::string offline(const std::string &path) {
        // Offline mode keeps the server, which is still running, from answering in place of the
        // store. It is switched back below so that later steps start from the normal state.
        store::NetworkStatus::forceOfflineInProcess(true);
        std::string bytes = "failed";
        try {
            store::DocumentStream document(platform::toUtf16(mid.plfUrl(path)));
            document.open();
            // Sized before the read because readFully fills a buffer the caller provides.
            bytes.assign(document.size(), '\0');
            uint32_t count = static_cast<uint32_t>(bytes.size());
            document.readFully(bytes.data(), count);
        } catch (const store::Exception &) {
            // No copy could be served: the result reads "failed".
        }
        store::NetworkStatus::forceOfflineInProcess(false);
        return bytes;
    }

    // The entries left in the deploy list, each as its source, application and status.
    static std::string leftInDeployList() {
        // Returned as text rather than as a count, so that a failed comparison with "" prints
        // which entries stayed behind.
        std::string left;
        store::DeployList list;
        list.reset();
        while (std::unique_ptr<store::DeployInfo> entry = list.nextEntry()) {
            // Caught for each entry separately, so that one unreadable entry does not hide those
            // after it.
            try {
                left += platform::toUtf8(entry->getSource()) + " (" + platform::toUtf8(entry->getAppName()) +
                        ", status " + std::to_string(entry->getStatus()) + ") ";
            } catch (const store::Exception &e) {
                left += "(unreadable: " + platform::toUtf8(e.getMessage()) + ") ";
            }
        }
        return left;
    }

    // Declared ahead of the server, so it is in place before the server is constructed and goes
    // only after the server has gone.
    testsupport::NoProxyEnvironment noProxy;
    testsupport::MidTier mid;
};

// Six programs deploy six different applications into one store. The applications have only the
// image /shared.png in common, so the contention is over the store's lists and that single file.
TEST_F(DeployProcessesTest, ProgramsDeployingAtOnceLeaveEveryApplicationComplete) {
    testsupport::TempInstall install;
    const int programs = 6;
    std::vector<int> pids;
    // An application's pages are served before its program starts, while the programs started
    // earlier are already running.
    for (int i = 0; i < programs; ++i) {
        serveApplication("app" + std::to_string(i), 1);
        pids.push_back(
            testsupport::startProgram(toolPath("plfget"), {descriptor("app" + std::to_string(i))}));
    }
    // Waiting begins only once all programs have been started; waiting inside the loop above would
    // run them one after another and test nothing.
    for (int pid : pids)
        EXPECT_EQ(testsupport::waitProgram(pid), 0);
    for (int i = 0; i < programs; ++i)
        EXPECT_TRUE(complete("app" + std::to_string(i))) << i;
    EXPECT_EQ(testsupport::countEntries(new store::DeployList), 0u) << "every entry deployed and purged";
    // One image of its own, one rewritten page and the shared image stand as samples for the
    // contents; completeness was checked for each application above.
    EXPECT_EQ(offline("/app0/main.png"), "MAIN1");
    EXPECT_NE(offline("/app3/edit.xhtml").find("plf://"), std::string::npos) << "rewritten";
    EXPECT_EQ(offline("/shared.png"), "SHARED");
    expectConsistentStore(install);
}

TEST_F(DeployProcessesTest, ProgramsDeployingApplicationsThatShareDocumentsLeaveBothWhole) {
    // Two applications whose descriptors name the same forms and instance (and so the same images):
    // each program fetches, rewrites and records the shared documents for its own application while
    // the other does the same.
    const int shared = 6;
    // Builds a descriptor with one form of the application's own, the six common forms and the
    // common instance. Both applications therefore name the same documents by the same URLs.
    auto serveSharing = [&](const std::string &name) {
        std::string xad =
            "<xad><application name='" + name + "' version='1'/><form id='own' href='own.xhtml'/>";
        for (int i = 0; i < shared; ++i)
            xad += "<form id='c" + std::to_string(i) + "' href='/common/c" + std::to_string(i) + ".xhtml'/>";
        mid.page("/" + name + "/app.xad", xad + "<instance id='data' href='/common/data.xml'/></xad>",
                 "application/vnd.tarvex.xad");
        // Links the logo by an absolute path, while the common forms use the relative 'logo.png';
        // both lead to /common/logo.png.
        mid.page(
            "/" + name + "/own.xhtml",
            "<html xmlns='http://www.w3.org/1999/xhtml'><body><img src='/common/logo.png'/></body></html>",
            FORM_TYPE);
    };
    // The number is in the title and in the image's bytes, so a copy stored under a neighbour's
    // URL would be noticed.
    for (int i = 0; i < shared; ++i)
        mid.page("/common/c" + std::to_string(i) + ".xhtml",
                 "<html xmlns='http://www.w3.org/1999/xhtml'><head><title>common " + std::to_string(i) +
                     "</title></head><body><img src='logo.png'/><img src='c" + std::to_string(i) +
                     ".png'/></body></html>",
                 FORM_TYPE);
    for (int i = 0; i < shared; ++i)
        mid.page("/common/c" + std::to_string(i) + ".png", "C" + std::to_string(i), "image/png");
    mid.page("/common/logo.png", "LOGO", "image/png");
    mid.page("/common/data.xml", "<data/>", "text/xml");
    serveSharing("one");
    serveSharing("two");
    // How the two programs interleave differs from run to run, so the race is repeated.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A fresh store for each round makes both programs fetch everything again; the served
        // pages stay the same throughout.
        testsupport::TempInstall install;
        const int one = testsupport::startProgram(toolPath("plfget"), {descriptor("one")});
        const int two = testsupport::startProgram(toolPath("plfget"), {descriptor("two")});
        // Both are running before the first wait, so their deployments can overlap.
        EXPECT_EQ(testsupport::waitProgram(one), 0);
        EXPECT_EQ(testsupport::waitProgram(two), 0);
        EXPECT_TRUE(complete("one"));
        EXPECT_TRUE(complete("two"));
        EXPECT_EQ(leftInDeployList(), "") << "every entry deployed and purged";
        for (int i = 0; i < shared; ++i) {
            const std::string page = offline("/common/c" + std::to_string(i) + ".xhtml");
            // Title and rewritten link are checked separately: the first shows that the right
            // document was stored, the second that its links were rewritten.
            EXPECT_NE(page.find("common " + std::to_string(i)), std::string::npos) << page;
            EXPECT_NE(page.find("plf://"), std::string::npos) << "rewritten: " << page;
            EXPECT_EQ(offline("/common/c" + std::to_string(i) + ".png"), "C" + std::to_string(i));
        }
        EXPECT_EQ(offline("/common/logo.png"), "LOGO");
        expectConsistentStore(install);
        // The EXPECT checks do not end the test by themselves. Stopping here keeps the output to
        // the first round that failed.
        if (HasFailure())
            return;
    }
}

// Each round installs version 1, starts the deployment of version 2, kills it, and checks the
// store twice: straight after the kill, where old and new copies may stand side by side, and after
// another run, where only version 2 will do.
TEST_F(DeployProcessesTest, AKilledDeploymentIsFinishedByTheNextRun) {
    // The seed is fixed, but the delays also depend on the measured time, so the kill moments are
    // not identical between runs.
    std::mt19937 random(29);
    std::chrono::microseconds took{0};
    // Six rounds make five kills, since round 0 only measures.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testsupport::TempInstall install;
        serveApplication("crm", 1);
        // Version 1 has to be in place, or there would be no old copies for the checks after the
        // kill to accept; hence ASSERT.
        ASSERT_EQ(runProgram(toolPath("plfget"), {descriptor("crm")}).exitCode, 0);
        // A new version, killed at a moment spread over one deployment's length.
        serveApplication("crm", 2);
        // Taken before the program starts, so the measured time includes process start-up, just as
        // the delays in later rounds do.
        const auto start = std::chrono::steady_clock::now();
        const int pid = testsupport::startProgram(toolPath("plfget"), {descriptor("crm")});
        if (round == 0) {
            // The first round measures how long an unkilled deployment takes.
            ASSERT_EQ(testsupport::waitProgram(pid), 0);
            took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                         start);
            // Skips the kill and all checks below; the deployment has run to its end.
            continue;
        }
        // If round 0 took 200000 microseconds, the delay lies between 0 and 200000. Near 0 the
        // program may not have touched the store yet, near the top it may be finished.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<long>(0, took.count())(random)));
        // SIGKILL cannot be caught, so the program gets no chance to tidy up. If it has already
        // ended, its pid stays reserved until it is waited for, and the signal does no harm.
        kill(pid, SIGKILL);
        // The exit status is ignored because a killed program and one that finished in time are
        // equally acceptable here.
        testsupport::waitProgram(pid);

        // Whatever the kill interrupted: each copy is the old one or the new one, whole.
        for (const std::string path : {"/crm/main.png", "/crm/edit.png"}) {
            // "failed" matches neither version, so a copy that has disappeared is caught as well
            // as a damaged one.
            const std::string copy = offline(path);
            // The comparison is with the whole text: "MAIN1" and "MAIN2" pass, while a truncated
            // "MAIN" would not.
            EXPECT_TRUE(copy == (path == "/crm/main.png" ? "MAIN1" : "EDIT1") ||
                        copy == (path == "/crm/main.png" ? "MAIN2" : "EDIT2"))
                << path << ": " << copy;
        }
        // Either version's instance is acceptable at this point, so only the element is looked for
        // and not the number in it.
        EXPECT_NE(offline("/crm/data.xml").find("<data>"), std::string::npos);
        // The next run finishes it (registered already by the killed one, or anew).
        const auto rerun = runProgram(toolPath("plfget"), {descriptor("crm")});
        // The program's output is attached, since the exit code alone would not say why finishing
        // failed.
        EXPECT_EQ(rerun.exitCode, 0) << rerun.output;
        EXPECT_TRUE(complete("crm"));
        // Completeness alone could be met by the version 1 record, so the version is checked too.
        EXPECT_EQ(app("crm")->getVersion(), u"2");
        // From here the old contents no longer pass: the rerun must have replaced each sampled
        // copy.
        EXPECT_EQ(offline("/crm/main.png"), "MAIN2");
        EXPECT_NE(offline("/crm/edit.xhtml").find("edit 2"), std::string::npos);
        EXPECT_EQ(testsupport::countEntries(new store::DeployList), 0u);
        // Files the killed run left without a record would show up here, as would records whose
        // copy was lost.
        expectConsistentStore(install);
        if (HasFailure())
            return;
    }
}

} // namespace
