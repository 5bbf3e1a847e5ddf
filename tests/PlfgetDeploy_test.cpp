// plfget with a descriptor URL deploys the application, reports a redeployment of the same
// version as the browser would, and tells which documents could not be deployed and why (and
// whether this run or an earlier one met that); a store that cannot take a document spends none of
// the retries; a deployed descriptor fetched again keeps its cached copy unless the new one parses.
#include "browser/frontdoor/XADDeployment.h"
#include "browser/pages/ConnectorPageServices.h"
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/base/Exception.h"
#include "store/deploy/DeployList.h"
#include "store/deploy/DocumentStream.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"
#include "tests/support/MidTier.h"
#include "tests/support/Process.h"
#include "tests/support/RegListCount.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string FORM = "application/vnd.tarvex.xhtml+xforms";
const std::string PAGE = "<html xmlns='http://www.w3.org/1999/xhtml'><body/></html>";

// Version 3 of crm, with a main and an edit form; the edit page is left to the test.
void serveCrm(testsupport::MidTier &mid) {
    mid.page("/app/crm.xad",
             "<xad><application name='crm' version='3'/><form id='main' href='main.xhtml'/>"
             "<form id='edit' href='edit.xhtml'/></xad>",
             "application/vnd.tarvex.xad");
    mid.page("/app/main.xhtml", PAGE, FORM);
}

// Whether the application is registered and marked downloadComplete.
bool downloadComplete(const std::u16string &name) {
    store::AppList apps;
    store::RegObj *found = nullptr;
    if (!apps.find(name, found))
        return false;
    std::unique_ptr<store::AppInfo> app(static_cast<store::AppInfo *>(found));
    return app->isDownloadComplete();
}

bool crmComplete() {
    return downloadComplete(u"crm");
}

TEST(PlfgetDeployTest, DeploysADescriptorAndTakesTheSameVersionAgainWithoutFetchingIt) {
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    mid.page("/app/crm.xad",
             "<xad><application name='crm' version='3'/><form id='main' href='main.xhtml'/></xad>",
             "application/vnd.tarvex.xad");
    mid.page("/app/main.xhtml", "<html xmlns='http://www.w3.org/1999/xhtml'><img src='logo.png'/></html>",
             "application/vnd.tarvex.xhtml+xforms");
    mid.page("/app/logo.png", "PNG", "image/png");

    const auto first = testsupport::runProgram(testsupport::toolPath("plfget"), {mid.plfUrl("/app/crm.xad")});
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.output, "deployed crm; first form " + mid.plfUrl("/app/main.xhtml") + "\n");
    {
        store::AppList apps;
        store::RegObj *found = nullptr;
        ASSERT_TRUE(apps.find(u"crm", found));
        std::unique_ptr<store::AppInfo> app(static_cast<store::AppInfo *>(found));
        EXPECT_TRUE(app->isDownloadComplete());
    }
    EXPECT_EQ(mid.hits("/app/logo.png"), 1u);

    // The application is whole: the refusal of the version is no failure, as it is none in the browser.
    const auto again = testsupport::runProgram(testsupport::toolPath("plfget"), {mid.plfUrl("/app/crm.xad")});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.output, "deployed crm; first form " + mid.plfUrl("/app/main.xhtml") +
                                " (this version was registered already)\n");
    EXPECT_EQ(mid.hits("/app/main.xhtml"), 1u) << "nothing downloaded again";

    // An application of instances only names itself and says it has no form.
    mid.page("/app/data.xad",
             "<xad><application name='data' version='1'/><instance id='d' href='d.xml'/></xad>",
             "application/vnd.tarvex.xad");
    mid.page("/app/d.xml", "<d/>", "text/xml");
    const auto formless =
        testsupport::runProgram(testsupport::toolPath("plfget"), {mid.plfUrl("/app/data.xad")});
    EXPECT_EQ(formless.exitCode, 0);
    EXPECT_EQ(formless.output, "deployed data; no form\n");
}

TEST(PlfgetDeployTest, ARunKilledMidDeploymentIsFinishedByTheNextRunWhichSucceeds) {
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    serveCrm(mid);
    // The edit page is on its way when the program is killed.
    mid.answer("/app/edit.xhtml", {.body = PAGE, .contentType = FORM, .hold = true});
    const int pid = testsupport::startProgram(testsupport::toolPath("plfget"), {mid.plfUrl("/app/crm.xad")});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(mid.waitForHits("/app/edit.xhtml", 1, std::chrono::seconds(120)));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(testsupport::waitProgram(pid), -1);
    mid.page("/app/edit.xhtml", PAGE, FORM);
    mid.release();
    ASSERT_FALSE(crmComplete()) << "registered, its edit page missing";

    const auto rerun = testsupport::runProgram(testsupport::toolPath("plfget"), {mid.plfUrl("/app/crm.xad")});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.output;
    EXPECT_EQ(rerun.output, "deployed crm; first form " + mid.plfUrl("/app/main.xhtml") +
                                " (this version was registered already)\n");
    EXPECT_TRUE(crmComplete());
    EXPECT_EQ(mid.hits("/app/edit.xhtml"), 2u);
}

// A second run of the same version while the first still downloads one of its documents: how the first
// run ends, and what the second is told.
struct SecondRunCase {
    const char *name;
    std::vector<std::string> options; // the second run's
    bool killFirst;                   // the first run is killed while the second waits
    bool secondWaits;                 // the second says it waits (else it ends before the first)
    int secondExit;
    const char *secondSays; // on its standard error, before the document's address
    size_t editFetches;     // how often the document was fetched in all
};

void PrintTo(const SecondRunCase &c, std::ostream *out) {
    *out << c.name;
}

class PlfgetSecondRunTest : public ::testing::TestWithParam<SecondRunCase> {};

TEST_P(PlfgetSecondRunTest, ASecondRunWhileTheFirstDownloadsWaitsForItOrSaysItIsInProgress) {
    const SecondRunCase &c = GetParam();
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    serveCrm(mid);
    // The first run's edit page is on its way while the second run deploys the same version.
    mid.answer("/app/edit.xhtml", {.body = PAGE, .contentType = FORM, .hold = true});
    const std::string plfget = testsupport::toolPath("plfget");
    const std::string edit = mid.plfUrl("/app/edit.xhtml");
    const auto bound = std::chrono::seconds(120);
    testsupport::WatchedProgram first(plfget, {mid.plfUrl("/app/crm.xad")});
    ASSERT_GT(first.pid(), 0);
    ASSERT_TRUE(mid.waitForHits("/app/edit.xhtml", 1, bound));

    std::vector<std::string> args = c.options;
    args.push_back(mid.plfUrl("/app/crm.xad"));
    testsupport::WatchedProgram second(plfget, args);
    ASSERT_GT(second.pid(), 0);
    if (c.secondWaits) {
        ASSERT_TRUE(
            second.waitForOutput("plfget: waiting for another program's download: " + edit + "\n", bound))
            << second.output();
    } else {
        EXPECT_EQ(second.finish(bound), c.secondExit) << second.output();
        EXPECT_FALSE(crmComplete());
        EXPECT_EQ(testsupport::countEntries(new store::DeployList), 1u) << "the edit page, queued once";
    }
    if (c.killFirst) {
        ::kill(first.pid(), SIGKILL);
        EXPECT_EQ(first.finish(bound), -1);
        mid.page("/app/edit.xhtml", PAGE, FORM);
    }
    mid.release();
    if (!c.killFirst) {
        EXPECT_EQ(first.finish(bound), 0) << first.output();
    }
    if (c.secondWaits) {
        EXPECT_EQ(second.finish(bound), c.secondExit) << second.output();
    }
    EXPECT_NE(second.output().find(c.secondSays + edit + "\n"), std::string::npos) << second.output();
    // Deployed only when it ended whole; a run that gave up waiting says it is registered.
    EXPECT_NE(second.output().find(std::string(c.secondExit == 0 ? "deployed" : "registered") +
                                   " crm; first form " + mid.plfUrl("/app/main.xhtml") +
                                   " (this version was registered already)\n"),
              std::string::npos)
        << second.output();
    if (c.secondExit != 0) {
        EXPECT_EQ(second.output().find("deployed"), std::string::npos) << second.output();
    }
    EXPECT_TRUE(crmComplete());
    EXPECT_EQ(testsupport::countEntries(new store::DeployList), 0u) << "every entry deployed and purged";
    EXPECT_EQ(mid.hits("/app/edit.xhtml"), c.editFetches);
}

const SecondRunCase SECOND_RUNS[] = {
    {"WaitsForTheFirst", {}, false, true, 0, "plfget: waiting for another program's download: ", 1},
    {"TakesOverFromAKilledFirst", {}, true, true, 0, "plfget: waiting for another program's download: ", 2},
    {"SaysTheDownloadIsInProgress",
     {"--wait", "0"},
     false,
     false,
     3,
     "plfget: still being downloaded by another program: ",
     1},
};

INSTANTIATE_TEST_SUITE_P(SecondRuns, PlfgetSecondRunTest, ::testing::ValuesIn(SECOND_RUNS),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PlfgetDeployTest, APageThatCannotBeRewrittenIsReportedWithAFailingExit) {
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    mid.page("/app/deep.xad",
             "<xad><application name='deep' version='1'/><form id='main' href='main.xhtml'/></xad>",
             "application/vnd.tarvex.xad");
    std::string page = "<html xmlns='http://www.w3.org/1999/xhtml'>";
    for (int i = 0; i < 600; ++i)
        page += "<div>";
    for (int i = 0; i < 600; ++i)
        page += "</div>";
    page += "</html>";
    mid.page("/app/main.xhtml", page, "application/vnd.tarvex.xhtml+xforms");
    const std::string main = mid.plfUrl("/app/main.xhtml");
    const auto deployed =
        testsupport::runProgramApart(testsupport::toolPath("plfget"), {mid.plfUrl("/app/deep.xad")});
    EXPECT_EQ(deployed.exitCode, 1);
    EXPECT_EQ(deployed.output, "registered deep; first form " + main + "\n");
    const std::string notDeployed = "plfget: not deployed: " + main + ": ";
    ASSERT_EQ(deployed.errors.rfind(notDeployed, 0), 0u) << deployed.errors;
    const std::string why = deployed.errors.substr(notDeployed.size());
    EXPECT_EQ(mid.hits("/app/main.xhtml"), 1u);
    store::AppList apps;
    store::RegObj *found = nullptr;
    ASSERT_TRUE(apps.find(u"deep", found));
    std::unique_ptr<store::AppInfo> app(static_cast<store::AppInfo *>(found));
    EXPECT_FALSE(app->isDownloadComplete());

    // The next run tries nothing for the page, and says its failure is an earlier run's.
    const auto again =
        testsupport::runProgramApart(testsupport::toolPath("plfget"), {mid.plfUrl("/app/deep.xad")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(mid.hits("/app/main.xhtml"), 1u);
    EXPECT_EQ(again.errors,
              notDeployed + "given up after 10 failed attempts, the last in an earlier run: " + why);
}

// Runs plfget on a store that takes no file larger than limit bytes, as a full disk would: a write
// past it fails (EFBIG, with SIGXFSZ ignored) where it would fail for want of space.
testsupport::ProgramResult plfgetOnAFullStore(const std::string &url, size_t limit) {
    return testsupport::runProgramApart(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f " + std::to_string(limit / 512) + "; exec \"$0\" \"$@\"",
                    testsupport::toolPath("plfget"), url});
}

// A store that cannot take the documents (a full disk) fails the deployment, naming each document
// with the write that failed, at every run, without spending the retries kept for the network: once
// the store takes them, the next run deploys the application whole. A page fetched whole and then
// too large to rewrite fails the same way, not as a page that can never be rewritten.
TEST(PlfgetDeployTest, AStoreThatCannotTakeTheDocumentsSpendsNoRetryAndTheNextRunCompletes) {
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    constexpr size_t LIMIT = 2 << 20;
    mid.page("/app/full.xad",
             "<xad><application name='full' version='1'/><form id='main' href='main.xhtml'/>"
             "<form id='big' href='big.xhtml'/></xad>",
             "application/vnd.tarvex.xad");
    // Arrives at a third of the limit; rewritten, each ">" of its text is written as "&gt;".
    mid.page("/app/main.xhtml",
             "<html xmlns='http://www.w3.org/1999/xhtml'><body><img src='logo.png'/><p>" +
                 std::string(LIMIT / 3, '>') + "</p></body></html>",
             FORM);
    mid.page("/app/big.xhtml",
             "<html xmlns='http://www.w3.org/1999/xhtml'><body><p>" + std::string(LIMIT + LIMIT / 4, 'x') +
                 "</p></body></html>",
             FORM);
    mid.page("/app/logo.png", "PNG", "image/png");
    const std::string url = mid.plfUrl("/app/full.xad");
    const std::string mainFailed =
        "plfget: not deployed: " + mid.plfUrl("/app/main.xhtml") + ": Failed to write\n";
    const std::string bigFailed =
        "plfget: not deployed: " + mid.plfUrl("/app/big.xhtml") + ": Failed to write\n";

    // Each run tries both documents again, and none of them spends a retry.
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto full = plfgetOnAFullStore(url, LIMIT);
        EXPECT_EQ(full.exitCode, 1) << full.errors;
        EXPECT_EQ(full.output.rfind("registered full; first form ", 0), 0u) << full.output;
        EXPECT_NE(full.errors.find(mainFailed), std::string::npos) << full.errors;
        EXPECT_NE(full.errors.find(bigFailed), std::string::npos) << full.errors;
        EXPECT_EQ(mid.hits("/app/main.xhtml"), static_cast<size_t>(run));
        EXPECT_EQ(mid.hits("/app/big.xhtml"), static_cast<size_t>(run));
        EXPECT_FALSE(downloadComplete(u"full"));
        for (const store::DeployList::Entry &entry : store::DeployList().snapshot()) {
            store::RegObj *found = nullptr;
            ASSERT_TRUE(store::DeployList().find(entry.name, found));
            std::unique_ptr<store::RegObj> record(found);
            EXPECT_EQ(record->findLongValue(u"retryCount"), 0) << platform::toUtf8(entry.source);
        }
        if (HasFailure())
            return;
    }

    // The store takes the documents again: the next run deploys the application whole.
    const auto freed = testsupport::runProgramApart(testsupport::toolPath("plfget"), {url});
    EXPECT_EQ(freed.exitCode, 0) << freed.errors;
    EXPECT_EQ(freed.output, "deployed full; first form " + mid.plfUrl("/app/main.xhtml") +
                                " (this version was registered already)\n");
    EXPECT_EQ(freed.errors, "");
    EXPECT_TRUE(downloadComplete(u"full"));
    EXPECT_EQ(testsupport::countEntries(new store::DeployList), 0u) << "every entry deployed and purged";
}

TEST(PlfgetDeployTest, DocumentsStillQueuedWhenARunStopsAreReportedAndTheNextRunGoesOn) {
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    // Each form page links the next one: a page's links are queued when it is rewritten and fetched
    // by the next walk over the list, and a run walks it a bounded number of times.
    constexpr int PAGES = 12;
    mid.page("/app/chain.xad",
             "<xad><application name='chain' version='1'/><form id='main' href='p0.xhtml'/></xad>",
             "application/vnd.tarvex.xad");
    for (int i = 0; i < PAGES; ++i) {
        const std::string link =
            i + 1 < PAGES ? "<img src='p" + std::to_string(i + 1) + ".xhtml'/>" : std::string();
        mid.page("/app/p" + std::to_string(i) + ".xhtml",
                 "<html xmlns='http://www.w3.org/1999/xhtml'><body>" + link + "</body></html>", FORM);
    }
    auto complete = [] { return downloadComplete(u"chain"); };

    const auto first =
        testsupport::runProgramApart(testsupport::toolPath("plfget"), {mid.plfUrl("/app/chain.xad")});
    ASSERT_FALSE(complete()) << "the first run stops before the end of the chain";
    EXPECT_EQ(first.exitCode, 1) << first.errors;
    EXPECT_NE(first.errors.find("plfget: not deployed: "), std::string::npos) << first.errors;
    EXPECT_NE(first.errors.find(": queued, not downloaded by this run\n"), std::string::npos) << first.errors;
    // Only the documents left queued are named: those fetched are not.
    EXPECT_EQ(first.errors.find("/p0.xhtml"), std::string::npos) << first.errors;

    // Each later run goes on where the last stopped, until the application is whole.
    testsupport::ProgramResult again;
    for (int run = 0; run < PAGES && !complete(); ++run)
        again = testsupport::runProgramApart(testsupport::toolPath("plfget"), {mid.plfUrl("/app/chain.xad")});
    EXPECT_TRUE(complete());
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_EQ(again.errors, "");
    for (int i = 0; i < PAGES; ++i)
        EXPECT_EQ(mid.hits("/app/p" + std::to_string(i) + ".xhtml"), 1u) << "page " << i;
}

TEST(PlfgetDeployTest, ADescriptorFetchedAgainThatDoesNotParseLeavesTheDeployedOne) {
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
    network.setLongValue(u"online", 1);
    network.setLongValue(u"forceOffline", 0);
    // Served without ".xad" in its address: plfget prints it rather than deploying it.
    const std::string v2 = "<xad><application name='keep' version='2'/></xad>";
    mid.page("/app/keep", v2, "application/vnd.tarvex.xad");
    const std::u16string url = platform::toUtf16(mid.plfUrl("/app/keep"));
    browser::ConnectorPageServices services;
    EXPECT_EQ(browser::deployDescriptor(url, services).appName, u"keep");

    mid.page("/app/keep", "<xad><application name=\"keep\" version=\"3\"/>", "application/vnd.tarvex.xad");
    const auto refetched =
        testsupport::runProgram(testsupport::toolPath("plfget"), {mid.plfUrl("/app/keep")});
    EXPECT_EQ(refetched.exitCode, 1);
    EXPECT_EQ(refetched.output, "");
    EXPECT_EQ(mid.hits("/app/keep"), 2u) << "fetched once, by plfget-xml";
    // Fetched again in this process through the document stream: refused the same way.
    int32_t code = 0;
    try {
        store::DocumentStream(url).open();
    } catch (const store::Exception &e) {
        code = e.getCode();
    }
    EXPECT_EQ(code, 1201);

    const auto offline =
        testsupport::runProgram(testsupport::toolPath("plfget"), {"--offline", mid.plfUrl("/app/keep")});
    EXPECT_EQ(offline.exitCode, 0);
    EXPECT_EQ(offline.output, v2);
}

} // namespace
