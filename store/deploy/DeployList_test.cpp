// The deploy list: downloads into the store, failed entries retried with a bounded count that
// offline runs do not use up, redirected resources kept under the address pages link, exact lookup.
#include "store/deploy/DeployList.h"

#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/deploy/DocumentStream.h"
#include "store/deploy/PageServices.h"
#include "store/net/NetworkStatus.h"
#include "tests/support/MidTier.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>

using namespace store;

namespace {

// Page services for downloads of documents that are not form pages: nothing is rewritten, and a
// form page fails as one nested too deep does.
class NoPages : public PageServices {
    // Two methods do something here: resolveRemoteURL hands the link back unchanged, and
    // rewriteDocumentAs throws. The setters and rewriteLinks drop what they are given.
    struct Rewriter : PageLinkRewriter {
        void setName(const std::u16string &) override {}
        void resetMode() override {}
        void setBaseURL(const std::u16string &) override {}
        void rewriteLinks(xercesc::DOMNode *) override {}
        void resolveRemoteURL(const std::u16string &link, std::u16string &url) override { url = link; }
        void rewriteDocumentAs(const std::u16string &, const std::u16string &, xercesc::XercesDOMParser &,
                               xercesc::DefaultHandler &) override {
            // APageThatCannotBeRewrittenIsGivenUpAtOnceWithItsReason compares this text word for
            // word with what the entry recorded, so the two strings must change together.
            throw Exception(1, u"the page nests its elements too deeply");
        }
    };

public:
    std::unique_ptr<PageLinkRewriter> makeLinkRewriter() override { return std::make_unique<Rewriter>(); }
    std::unique_ptr<xercesc::DefaultHandler> makeEntityHandler(PageLinkRewriter &) override {
        return std::make_unique<xercesc::DefaultHandler>();
    }
    // Null instead of a scanner: the downloads queued in these tests have to get by without one.
    std::unique_ptr<PageScanner> makePageScanner() override { return nullptr; }
    bool findRegisteredForm(const std::u16string &, const std::u16string &, const std::u16string &,
                            bool) override {
        return false;
    }
    void serializeDocument(Stream &, xercesc::DOMDocument *) override {}
};

// GoogleTest builds a new fixture for each test, so entries, cached copies and hit counts do not
// carry over. The members go in reverse order, which takes the server down before the install
// folder it was used with.
class DeployListTest : public ::testing::Test {
protected:
    // Widens the URL one byte at a time, which is right for ASCII only; a path with other
    // characters would come out garbled.
    std::u16string plf(const std::string &path) {
        const std::string url = mid.plfUrl(path);
        return std::u16string(url.begin(), url.end());
    }

    // The object addSource returns belongs to the caller and is freed here. The entry itself stays
    // in the store, where processDownloads on another DeployList finds it.
    void queue(const std::string &path) {
        DeployList list;
        std::unique_ptr<DeployInfo> entry(list.addSource(plf(path), u"crm"));
    }

    // Looks the entry up through a new list at every call, so a check sees what is recorded now
    // and not an object held since before a run. The caller owns the result; null means that no
    // entry has this source, which the tests read as deployed and purged.
    std::unique_ptr<DeployInfo> entry(const std::string &path) {
        DeployList list;
        DeployInfo *found = nullptr;
        if (!list.findBySource(plf(path), found))
            return nullptr;
        return std::unique_ptr<DeployInfo>(found);
    }

    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    NoPages services;
};

// The count is followed through three stages: the first attempt fails and leaves it at 0, an
// offline run leaves it at 0, and the online runs after that raise it to RETRY_LIMIT and no
// further.
TEST_F(DeployListTest, FailedEntriesAreRetriedABoundedNumberOfTimes) {
    {
        AppList apps;
        std::unique_ptr<AppInfo> app(static_cast<AppInfo *>(apps.add(u"crm")));
        // Set to false by hand so that the last check has a known start: giving up on an entry
        // must not turn the application into a completely downloaded one.
        app->setDownloadComplete(false);
    }
    testsupport::MidTier::Answer gone;
    gone.status = 404;
    gone.body = "no";
    mid.answer("/gone.png", gone);
    queue("/gone.png");
    DeployList list;
    list.processDownloads(u"crm", services);
    ASSERT_TRUE(entry("/gone.png"));
    EXPECT_EQ(entry("/gone.png")->getStatus(), DeployInfo::FETCH_FAILED);
    // The first attempt is not a retry, so a failure alone leaves the count at 0.
    EXPECT_EQ(entry("/gone.png")->getRetryCount(), 0);

    // Offline runs cannot reach the server and use up nothing.
    NetworkStatus().setForceOffline(true);
    list.processDownloads(u"crm", services);
    EXPECT_EQ(entry("/gone.png")->getRetryCount(), 0);
    NetworkStatus().setForceOffline(false);

    // Three runs more than the limit allows: those last three must neither raise the count nor ask
    // the server.
    for (int run = 1; run <= DeployInfo::RETRY_LIMIT + 3; ++run)
        list.processDownloads(u"crm", services);
    EXPECT_EQ(entry("/gone.png")->getRetryCount(), DeployInfo::RETRY_LIMIT);
    // One first attempt plus RETRY_LIMIT retries. The offline run would show up here as one hit
    // too many if it had reached the server.
    EXPECT_EQ(mid.hits("/gone.png"), size_t(1 + DeployInfo::RETRY_LIMIT));
    AppList apps;
    RegObj *found = nullptr;
    ASSERT_TRUE(apps.find(u"crm", found));
    std::unique_ptr<AppInfo> app(static_cast<AppInfo *>(found));
    EXPECT_FALSE(app->isDownloadComplete());
}

TEST_F(DeployListTest, APageThatCannotBeRewrittenIsGivenUpAtOnceWithItsReason) {
    // Served with the form page type, the document is sent to rewriteDocumentAs of NoPages, which
    // throws.
    mid.page("/deep.xhtml", "<html/>", "application/vnd.tarvex.xhtml+xforms");
    queue("/deep.xhtml");
    DeployList list;
    list.processDownloads(u"crm", services);
    ASSERT_TRUE(entry("/deep.xhtml"));
    EXPECT_EQ(entry("/deep.xhtml")->getStatus(), DeployInfo::PROCESS_FAILED);
    EXPECT_EQ(entry("/deep.xhtml")->getFailure(), u"the page nests its elements too deeply");
    // Unlike FETCH_FAILED, PROCESS_FAILED is not tried again: two more runs leave the hit count at
    // 1.
    list.processDownloads(u"crm", services);
    list.processDownloads(u"crm", services);
    EXPECT_EQ(mid.hits("/deep.xhtml"), 1u) << "the same page would fail the same way";
    EXPECT_EQ(entry("/deep.xhtml")->getStatus(), DeployInfo::PROCESS_FAILED);
}

TEST_F(DeployListTest, RedirectedResourceIsKeptUnderTheLinkedAddress) {
    mid.redirect("/old.png", "/new.png");
    mid.page("/new.png", "NEW", "image/png");
    queue("/old.png");
    DeployList().processDownloads(u"crm", services);
    EXPECT_FALSE(entry("/old.png")) << "deployed and purged";
    // With the network off, the bytes read below can only come from the copy stored under the old
    // address.
    NetworkStatus().setForceOffline(true);
    DocumentStream old(plf("/old.png"));
    old.open();
    char bytes[8] = {};
    // Goes in as the room in the buffer, 8, and comes back as the number of bytes read, 3 for
    // "NEW".
    uint32_t count = sizeof bytes;
    old.read(bytes, count);
    EXPECT_EQ(std::string(bytes, count), "NEW");
    // The answer had no Expires header, so an ordinary copy would count as expired and be refused
    // offline. Being permanent is what lets the open above succeed.
    EXPECT_EQ(old.getDocType(), FileMapping::PERMANENT);
}

TEST_F(DeployListTest, FindBySourceComparesExactly) {
    queue("/A.png");
    EXPECT_TRUE(entry("/A.png"));
    // The two addresses differ in case alone, so a lookup that folds case would find the entry and
    // fail here.
    EXPECT_FALSE(entry("/a.png"));
}

// The child's side of the claim test: claims the entry for its source and dies holding it.
TEST(DeployClaimChild, ClaimAndDie) {
    // In an ordinary run of the test program the variable is unset and the test skips itself.
    // Without that guard the SIGKILL at the end would take the whole run down.
    const char *source = std::getenv("TVX_CLAIM_SOURCE");
    if (!source)
        GTEST_SKIP() << "runs only as the claim test's child";
    DeployList list;
    DeployInfo *found = nullptr;
    ASSERT_TRUE(list.findBySource(std::u16string(source, source + std::strlen(source)), found));
    ASSERT_TRUE(found->claim());
    // Held by a running program until the test lets it end.
    if (std::getenv("TVX_CLAIM_STOP"))
        std::raise(SIGSTOP);
    // SIGKILL cannot be caught and runs no destructors, so nothing gets the chance to release the
    // claim: it stays recorded as a killed program leaves it.
    std::raise(SIGKILL);
}

// An entry another program (or thread) holds is left to it; one whose holder died is taken over,
// and the attempt that died counts as a failed one.
TEST_F(DeployListTest, ClaimedEntriesAreLeftToTheirHolderUntilItDies) {
    mid.page("/held.png", "HELD", "image/png");
    queue("/held.png");
    // The object that made the claim is gone at the end of this statement, yet the next claim is
    // refused. A claim therefore lasts beyond its DeployInfo and has to be given back with
    // releaseClaim.
    ASSERT_TRUE(entry("/held.png")->claim());
    EXPECT_FALSE(entry("/held.png")->claim()) << "held by this program already";
    // The run passes over the held entry: no request is sent and the status stays PENDING.
    DeployList().processDownloads(u"crm", services);
    EXPECT_EQ(mid.hits("/held.png"), 0u);
    EXPECT_EQ(entry("/held.png")->getStatus(), DeployInfo::PENDING);
    entry("/held.png")->releaseClaim();

    const std::string source = mid.plfUrl("/held.png");
    // The child inherits the environment and finds the address of the entry to claim there.
    testsupport::ScopedEnv claim("TVX_CLAIM_SOURCE", source.c_str());
    // Starts this same test program again, filtered down to the child test. The expected -1 stands
    // for the death by signal; a child that skipped or failed an assertion would exit normally
    // with another code.
    EXPECT_EQ(testsupport::runProgram("/proc/self/exe", {"--gtest_filter=DeployClaimChild.*"}).exitCode, -1);
    // The holder is dead now, so this run takes the entry over and downloads it, giving the single
    // hit.
    DeployList().processDownloads(u"crm", services);
    EXPECT_EQ(mid.hits("/held.png"), 1u);
    EXPECT_FALSE(entry("/held.png")) << "deployed and purged";
}

// Another program's claim holds the entry while that program runs (stopped, here) and no longer once
// it has ended, also before its parent has waited for it; this program's own claim is not another's.
TEST_F(DeployListTest, AnEntryIsHeldElsewhereWhileItsHolderRuns) {
    mid.page("/held.png", "HELD", "image/png");
    queue("/held.png");
    ASSERT_TRUE(entry("/held.png")->claim());
    EXPECT_FALSE(entry("/held.png")->isHeldElsewhere());
    EXPECT_TRUE(DeployList().heldElsewhere(u"crm").empty());
    entry("/held.png")->releaseClaim();

    const std::string source = mid.plfUrl("/held.png");
    testsupport::ScopedEnv claim("TVX_CLAIM_SOURCE", source.c_str());
    // Makes the child stop itself right after claiming, so that it is alive and holding the entry
    // while the checks run.
    testsupport::ScopedEnv stop("TVX_CLAIM_STOP", "1");
    const int pid = testsupport::startProgram("/proc/self/exe", {"--gtest_filter=DeployClaimChild.*"});
    ASSERT_GT(pid, 0);
    siginfo_t info{};
    // Waits until the child has stopped, by which time it has made its claim. WNOWAIT leaves the
    // child's state to be collected later, so this wait does not use it up.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOWAIT), 0);
    ASSERT_EQ(info.si_code, CLD_STOPPED) << "the child ended before it stopped holding the entry";
    EXPECT_TRUE(entry("/held.png")->isHeldElsewhere());
    const auto held = DeployList().heldElsewhere(u"crm");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].source, plf("/held.png"));
    EXPECT_TRUE(DeployList().heldElsewhere(u"other").empty()) << "only the application's own entries";

    ::kill(pid, SIGKILL);
    // WEXITED with WNOWAIT returns once the child is dead but leaves it a zombie. Its process id
    // still exists at this point, so a holder check that only asked whether the id is in use would
    // wrongly call the entry held.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(entry("/held.png")->isHeldElsewhere()) << "ended, not yet waited for";
    EXPECT_TRUE(entry("/held.png")->claim()) << "taken over";
    // The attempt that died with its holder is counted when the claim is taken over, hence 1 and
    // not 0.
    EXPECT_EQ(entry("/held.png")->getRetryCount(), 1);
    // Collects the zombie at last; -1 again stands for an end by signal.
    EXPECT_EQ(testsupport::waitProgram(pid), -1);
}

} // namespace
