// The post-queue processor against a loopback mid-tier: which posts it sends, how it counts tries,
// and the exact report sequence its listener receives.
#include "admin/jobs/PostQueueProcessor.h"

#include "admin/testing/AdminTestBed.h"
#include "admin/testing/RecordingListener.h"
#include "admin/testing/RecordingSleeper.h"
#include "store/net/Transport.h"
#include "tests/support/TricklingServer.h"

#include <gtest/gtest.h>

#include <future>

using namespace admin;
using namespace std::chrono_literals;
using admin::testing::RecordingListener;
using store::PostInfo;

namespace {

std::string utf8(const std::u16string &s) {
    return platform::toUtf8(s);
}

// The members are declared in the order they depend on each other. The processor keeps references
// to the manager and the slot and pointers to the sleeper and the indicator, so it is built last
// and destroyed first.
class PostQueueProcessorTest : public ::testing::Test {
protected:
    PostQueueProcessorTest() { listeners.set(listener); }

    // Clears what earlier runs recorded, so the returned list holds the calls of this one run and
    // can be compared whole or by index.
    std::vector<std::string> run(const std::u16string &name = u"") {
        listener->clear();
        processor.processQueue(name);
        return listener->calls();
    }
    // Builds the full expected call list: six opening calls, the middle, then six closing ones. So
    // when one post is sent, calls[6] is its "Posting" line, calls[7] its reportPost, and
    // calls[size - 2] the summary line just before onRunFinished.
    std::vector<std::string> frame(std::vector<std::string> middle, const std::string &summary,
                                   bool scanned) {
        std::vector<std::string> calls{"onRunStarted",     "setPhase Starting up",
                                       "clearCurrentPost", "setProgress 0 100",
                                       "setRunning true",  "setStatusLine Starting up"};
        calls.insert(calls.end(), middle.begin(), middle.end());
        for (std::string end :
             {"setPhase Posting completed", "setProgress 100 100", "clearCurrentPost", "setRunning false"})
            calls.push_back(end);
        calls.push_back("setStatusLine " + summary);
        // The flag must agree with the summary: process() passes scanned > 0, so "No pending
        // posts." goes with false.
        calls.push_back(std::string("onRunFinished ") + (scanned ? "true" : "false"));
        return calls;
    }
    int32_t tries(const std::u16string &name) { return bed.post(name)->getLongValue(u"tryCount"); }

    admin::testing::AdminTestBed bed;
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    PostProgressListenerSlot listeners;
    admin::testing::RecordingSleeper sleeper;
    ActivityIndicator indicator;
    // The empty middle argument is a stop token with no source behind it, so no stop request can
    // cut these runs short.
    PostQueueProcessor processor{bed.manager, listeners, JobContext{&sleeper, {}, &indicator}};
};

TEST_F(PostQueueProcessorTest, SendsAWaitingPostAndReportsEachStep) {
    bed.mid.page("/orders", "thanks", "text/plain");
    const std::u16string target = bed.url("/orders");
    const std::u16string name = bed.addPost(PostInfo::KEPT_OFFLINE, 0, target, "<order id=\"7\"/>");
    // The callback copies the state at each change, because by the end of the run the indicator
    // itself shows just the last one.
    std::vector<ActivityIndicator::State> animation;
    indicator.setChangeCallback([&] { animation.push_back(indicator.state()); });

    const auto calls = run();
    const std::string n = utf8(name), t = utf8(target);
    // The status is the one after the send (2), while the try count is the one read before it. The
    // report therefore says 0 although the stored count is already 1.
    EXPECT_EQ(calls,
              frame({"setStatusLine Posting: " + n,
                     "reportPost " + n + " 2 crm 1 0 " + t + " Last submit is finished during offline mode."},
                    "Completed: Posts Scanned=1 (Succ=1 Failed=0).", true));
    EXPECT_EQ(tries(name), 1);
    EXPECT_EQ(bed.post(name)->getStatusCode(), PostInfo::SENT_LATER);
    const auto seen = bed.mid.seen();
    // An assertion rather than an expectation, since the lines below index seen[0].
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestLine.substr(0, 12), "POST /orders");
    EXPECT_NE(seen[0].body.find("<order id=\"7\"/>"), std::string::npos);
    EXPECT_EQ(seen[0].headers.count("content-type"), 0u);
    // The run pauses two seconds before it starts, and shows the posting animation while it runs.
    EXPECT_EQ(sleeper.pauses(), std::vector<std::chrono::milliseconds>{2000ms});
    // Two changes are expected: startAnimation before the opening pause and stopAnimation after
    // the closing report, which leaves no frames.
    ASSERT_EQ(animation.size(), 2u);
    EXPECT_EQ(animation[0].currentImages, ActivityIndicator::POSTING);
    EXPECT_EQ(animation[0].frameCount, 4);
    EXPECT_EQ(animation[1].frameCount, 0);
}

// One post goes through two runs. Offline, it moves from state 4 to 3 with its count going from 1
// to 2. Online, it is still waiting, reaches the server and falls back to 4. Neither 3 nor 4 is a
// sent state, so each run counts it as failed.
TEST_F(PostQueueProcessorTest, OfflineAndFailedSendsCountAsFailed) {
    testsupport::MidTier::Answer failure;
    failure.status = 500; // with an empty body: still a failure
    bed.mid.answer("/fail", failure);
    const std::u16string offline = bed.addPost(PostInfo::SEND_FAILED, 1, bed.url("/fail"));
    bed.setForceOffline(true);
    auto calls = run();
    const std::string n = utf8(offline), t = utf8(bed.url("/fail"));
    EXPECT_EQ(calls, frame({"setStatusLine Posting: " + n,
                            "reportPost " + n + " 3 crm 1 1 " + t +
                                " Current Post is not submitted due to offline mode."},
                           "Completed: Posts Scanned=1 (Succ=0 Failed=1).", true));
    // The offline attempt uses up a try although nothing reached the server, because the count is
    // raised before the post is handed to the submit queue.
    EXPECT_TRUE(bed.mid.seen().empty());
    EXPECT_EQ(tries(offline), 2);

    bed.setForceOffline(false);
    calls = run();
    EXPECT_EQ(calls[7], "reportPost " + n + " 4 crm 1 2 " + t +
                            " Last submit fails due to error occurs in the middle of submission.");
    EXPECT_EQ(calls[calls.size() - 2], "setStatusLine Completed: Posts Scanned=1 (Succ=0 Failed=1).");
    // One hit over both runs: the online one.
    EXPECT_EQ(bed.mid.hits("/fail"), 1u);
}

// The limit is tested as tries > MAX_TRIES before the count is raised. With 3 stored, 3 > 3 is
// false, so the post is sent and the count becomes 4. The next run finds 4 > 3 and refuses it.
TEST_F(PostQueueProcessorTest, TheFourthTryIsTheLast) {
    bed.mid.page("/ok", "thanks", "text/plain");
    testsupport::MidTier::Answer failure;
    failure.status = 503;
    bed.mid.answer("/fail", failure);
    const std::u16string name = bed.addPost(PostInfo::SEND_FAILED, 3, bed.url("/fail"));
    run();
    EXPECT_EQ(tries(name), 4);
    EXPECT_EQ(bed.mid.hits("/fail"), 1u);

    const auto calls = run();
    const std::string n = utf8(name);
    // A refused post gets a report but no "Posting" line, and the report carries the fixed refusal
    // text instead of the post's own message. It is not added to scanned, hence the summary
    // without pending posts and the false flag.
    EXPECT_EQ(calls, frame({"reportPost " + n + " 4 crm 1 4 " + utf8(bed.url("/fail")) +
                            " Not processed - too many retries"},
                           "Completed: No pending posts.", false));
    EXPECT_EQ(bed.mid.hits("/fail"), 1u) << "not sent again";
    EXPECT_EQ(tries(name), 4);
}

// Posts in other states are passed over in silence, unlike those with too many tries, because
// isWaiting is tested before the try limit. The one in progress counts as waiting only if
// isAbandoned says so, which it does not here.
TEST_F(PostQueueProcessorTest, OnlyWaitingPostsOfTheExactNameAreSent) {
    bed.mid.page("/ok", "thanks", "text/plain");
    for (int32_t status : {PostInfo::SENT_LATER, PostInfo::READ_FAILED, PostInfo::IN_PROGRESS,
                           PostInfo::CANCELLED, PostInfo::SAVED})
        bed.addPost(status, 0, bed.url("/ok"));
    EXPECT_EQ(run(), frame({}, "Completed: No pending posts.", false)) << "none of these is reported";
    EXPECT_TRUE(bed.mid.seen().empty());

    const std::u16string first = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/ok"));
    const std::u16string second = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/ok"));
    // Changes just the case of the first letter. The processor compares names with !=, so this one
    // matches no post and the run sends nothing.
    std::u16string upper = second;
    upper[0] = u'P';
    run(upper);
    EXPECT_TRUE(bed.mid.seen().empty()) << "names compare case-sensitively";
    run(second);
    EXPECT_EQ(bed.post(second)->getStatusCode(), PostInfo::SENT_LATER);
    EXPECT_EQ(bed.post(first)->getStatusCode(), PostInfo::KEPT_OFFLINE);
    // The name is tested before the count is raised, so a run for another post costs this one no
    // try.
    EXPECT_EQ(tries(first), 0);
    EXPECT_EQ(bed.mid.hits("/ok"), 1u);
}

TEST_F(PostQueueProcessorTest, UnreadableValuesAreReportedByTheirFallbacks) {
    const std::u16string name = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/ok"));
    auto post = bed.post(name);
    // Deletes the values under the post's own key, so the processor finds the record with gaps.
    // appName then falls back to the document address, postUrl to "no/bad target" and tryCount to
    // 0.
    store::Registry key(platform::HKEY_LOCAL_MACHINE, post->getPath());
    key.deleteValue(u"appName");
    key.deleteValue(u"postUrl");
    key.deleteValue(u"tryCount");
    const auto calls = run();
    // Without an address the submit queue cannot read the post: state 5.
    EXPECT_EQ(calls[7],
              "reportPost " + utf8(name) +
                  " 5 plf://127.0.0.1/crm/form.xhtml 1 0 no/bad target Last submit fails due to error "
                  "occurs in retrieving post data from persistent area.");
    EXPECT_EQ(tries(name), 1) << "a missing try count counts as 0";
}

TEST_F(PostQueueProcessorTest, WithoutAListenerPostsAreStillSent) {
    bed.mid.page("/ok", "thanks", "text/plain");
    const std::u16string name = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/ok"));
    // Empties the slot that the constructor filled. The processor asks the slot anew for each
    // report and skips the call when it gets nothing, so the send itself must not depend on a
    // listener.
    listeners.set(nullptr);
    processor.processQueue(u"");
    EXPECT_TRUE(listener->calls().empty());
    EXPECT_EQ(bed.post(name)->getStatusCode(), PostInfo::SENT_LATER);
    EXPECT_EQ(tries(name), 1);
}

// A post whose mid-tier answers a byte at a time, never stalling, holds the queue only as long as the
// transport's time limit: it stays queued with its try counted and the failure as its state, and the
// post queued after it goes out in the same run.
TEST_F(PostQueueProcessorTest, ATricklingAnswerHoldsTheQueueOnlyUntilTheTimeLimit) {
    // Sets the limit as low as 1, so that the slow answer is cut off well within the 60 seconds
    // waited below.
    CKovaApp::setRegistryDword(u"Software\\Tarvex\\Xforms\\Network", store::Transport::TIME_LIMIT_VALUE, 1);
    testsupport::TricklingServer slow(testsupport::TricklingServer::headOf("text/plain", "thanks"), ".");
    bed.mid.page("/fast", "thanks", "text/plain");
    const std::u16string first = bed.addPost(PostInfo::KEPT_OFFLINE, 0, platform::toUtf16(slow.url("/slow")));
    const std::u16string second = bed.addPost(PostInfo::KEPT_OFFLINE, 0, bed.url("/fast"));
    ASSERT_LT(first, second) << "the queue is walked in name order: the trickling post must come first";

    // Runs on another thread so that the test can watch the second server meanwhile, and can end
    // the slow answer itself if the processor does not get past it.
    auto running = std::async(std::launch::async, [&] { processor.processQueue(u""); });
    const bool sentOn = bed.mid.waitForHits("/fast", 1, std::chrono::seconds(60));
    if (!sentOn)
        slow.stop(); // ends the answer, so that a run without a bound returns too
    // Must come before the checks below: the hit on /fast is seen when the request arrives, before
    // the processor has stored that post's new state and reported the end of the run.
    running.get();
    EXPECT_TRUE(sentOn) << "the post after the trickling one was not sent within 60 s";
    // Exactly one request: a transfer ended by the time limit is not repeated within the run.
    EXPECT_EQ(slow.requestLines(), std::vector<std::string>{"POST /slow HTTP/1.1"});
    EXPECT_EQ(bed.post(first)->getStatusCode(), PostInfo::SEND_FAILED);
    EXPECT_EQ(tries(first), 1);
    EXPECT_EQ(bed.post(second)->getStatusCode(), PostInfo::SENT_LATER);
    EXPECT_EQ(tries(second), 1);
    const auto calls = listener->calls();
    EXPECT_EQ(calls[calls.size() - 2], "setStatusLine Completed: Posts Scanned=2 (Succ=1 Failed=1).");
}

} // namespace
