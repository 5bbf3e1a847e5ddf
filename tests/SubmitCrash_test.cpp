// Crash safety of the submit queue: a child process is killed (SIGKILL) just before each registry
// write of submitNewPost and of the batch send, in turn, or while it waits for the server's answer;
// afterwards every post is either gone or complete with its document, sending the queue again
// finishes every post, and a post the server received already comes again only under its first key.
#include "browser/pages/ConnectorPageServices.h"
#include "platform/Text.h"
#include "store/net/NetworkStatus.h"
#include "store/posts/PostInfoList.h"
#include "store/submit/InstanceSubmitManager.h"
#include "store/xmlio/SecureXml.h"
#include "tests/support/MidTier.h"
#include "tests/support/Process.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>

using namespace store;

namespace {

constexpr int POSTS = 2;

int commitsLeft = 0;

int killAtCommit(void *) {
    if (--commitsLeft == 0)
        std::raise(SIGKILL);
    return 0;
}

int installCommitHook(sqlite3 *db, char **, const sqlite3_api_routines *) {
    sqlite3_commit_hook(db, killAtCommit, nullptr);
    return SQLITE_OK;
}

std::unique_ptr<xercesc::XercesDOMParser> instance(const std::string &xml) {
    auto parser = std::make_unique<xercesc::XercesDOMParser>();
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "instance");
    parser->parse(source);
    return parser;
}

std::string postData(const std::string &tag, int i) {
    return "<data>" + tag + " post " + std::to_string(i) + "</data>";
}

void submitPosts(const std::string &tag, const std::string &postUrl) {
    browser::ConnectorPageServices services;
    InstanceSubmitManager manager(services);
    for (int i = 0; i < POSTS; ++i) {
        auto parser = instance(postData(tag, i));
        PostResult result;
        manager.submitNewPost(u"crm", u"plf://127.0.0.1/form.xhtml", platform::toUtf16(postUrl), false,
                              parser.get(), result);
    }
}

void sendQueue() {
    browser::ConnectorPageServices services;
    InstanceSubmitManager manager(services);
    std::vector<std::unique_ptr<PostResult>> results;
    manager.submitAllQueuedPosts(results);
}

// The child's side: runs one operation and is killed before its Nth registry write.
TEST(SubmitCrashChild, Run) {
    const char *mode = std::getenv("TVX_CRASH_MODE");
    if (!mode)
        GTEST_SKIP() << "runs only as the crash test's child";
    initializeXml();
    commitsLeft = std::atoi(std::getenv("TVX_CRASH_AT"));
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(installCommitHook));
    if (std::string(mode) == "submit")
        submitPosts(std::getenv("TVX_CRASH_TAG"), std::getenv("TVX_CRASH_URL"));
    else
        sendQueue();
}

class SubmitCrashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initializeXml(); }

    void SetUp() override { mid.page("/submit", "ok", "text/plain"); }

    // Runs the child until it is killed before its at-th registry write; true when it ran to the end.
    bool runChild(const std::string &mode, int at, const std::string &tag) {
        testsupport::ScopedEnv m("TVX_CRASH_MODE", mode.c_str()),
            n("TVX_CRASH_AT", std::to_string(at).c_str()), t("TVX_CRASH_TAG", tag.c_str()),
            u("TVX_CRASH_URL", mid.url("/submit").c_str());
        const auto result =
            testsupport::runProgram("/proc/self/exe", {"--gtest_filter=SubmitCrashChild.Run"});
        return result.exitCode == 0;
    }

    // How often the server received each body.
    std::map<std::string, int> received() {
        std::map<std::string, int> bodies;
        for (const auto &seen : mid.seen())
            if (seen.path == "/submit") {
                ++bodies[seen.body];
            }
        return bodies;
    }

    // Every post left is complete: a state, and a document that is its data or the server's answer.
    void checkQueue(const std::string &tag) {
        browser::ConnectorPageServices services;
        InstanceSubmitManager queue(services);
        queue.removeIncompletePosts(0);
        for (queue.reset(); queue.hasNext();) {
            std::unique_ptr<PostInfo> post(static_cast<PostInfo *>(queue.next()));
            int32_t state = 0;
            ASSERT_NO_THROW(state = post->getStatusCode())
                << "incomplete post " << platform::toUtf8(post->keyName());
            std::unique_ptr<Stream> document(post->getStream());
            ASSERT_TRUE(document) << "post without its document, state " << state;
            document->open();
            std::string bytes(document->size(), '\0');
            uint32_t count = static_cast<uint32_t>(bytes.size());
            document->readFully(bytes.data(), count);
            EXPECT_TRUE(bytes == "ok" || bytes.find(tag + " post ") != std::string::npos) << bytes;
        }
    }

    // Sends what is waiting, then checks that every post is now sent (with the server's answer as its
    // document), and that a post the server received more than once came every time under one key:
    // a repeat is the check of a post the killed child left in flight, which the server can tell.
    void sendAndCheckDelivery(const std::string &tag) {
        sendQueue();
        std::map<std::string, std::set<std::string>> keys;
        for (const auto &seen : mid.seen())
            if (seen.path == "/submit" && seen.body.find(tag + " post ") != std::string::npos) {
                auto key = seen.headers.find("idempotency-key");
                keys[seen.body].insert(key == seen.headers.end() ? "" : key->second);
            }
        for (const auto &[body, used] : keys) {
            EXPECT_EQ(used.size(), 1u) << body;
            EXPECT_FALSE(used.begin()->empty()) << body;
        }
        PostInfoList queue;
        for (queue.reset(); queue.hasNext();) {
            std::unique_ptr<PostInfo> post(static_cast<PostInfo *>(queue.next()));
            const int32_t state = post->getStatusCode();
            EXPECT_TRUE(state == PostInfo::SENT_ONLINE || state == PostInfo::SENT_LATER) << "state " << state;
            std::unique_ptr<Stream> answer(post->getStream());
            ASSERT_TRUE(answer);
        }
        // Sending again sends nothing more.
        const size_t before = mid.hits("/submit");
        sendQueue();
        EXPECT_EQ(mid.hits("/submit"), before);
    }

    // Runs the child in mode, each time in a fresh install prepared by prepare(tag), killed before
    // its first, second, ... registry write until a run finishes; after every run the queue must be
    // whole and every post delivered once.
    void killBeforeEachWrite(const std::string &mode,
                             const std::function<void(const std::string &)> &prepare) {
        bool finished = false;
        int kills = 0;
        for (int at = 1; !finished && at < 400; ++at) {
            SCOPED_TRACE("killed before registry write " + std::to_string(at));
            testsupport::TempInstall install;
            const std::string tag = mode + " " + std::to_string(at);
            prepare(tag);
            finished = runChild(mode, at, tag);
            checkQueue(tag);
            sendAndCheckDelivery(tag);
            if (HasFailure())
                return;
            kills += !finished;
        }
        EXPECT_TRUE(finished);
        // Each post takes several registry writes, so the child was killed at many points.
        EXPECT_GT(kills, 10 * POSTS);
    }

    testsupport::NoProxyEnvironment noProxy;
    testsupport::MidTier mid;
};

TEST_F(SubmitCrashTest, KilledInsideSubmitNewPost) {
    killBeforeEachWrite("submit", [](const std::string &) {});
}

TEST_F(SubmitCrashTest, KilledInsideTheBatchSend) {
    killBeforeEachWrite("batch", [this](const std::string &tag) {
        NetworkStatus().setForceOffline(true);
        submitPosts(tag, mid.url("/submit"));
        NetworkStatus().setForceOffline(false);
    });
}

// The gateway's case: the child sends and is killed while it waits for the answer. The post was
// received, but its outcome never written; the next batch sends it again under the same key (the
// server's answer decides), and it ends sent with that answer.
TEST_F(SubmitCrashTest, KilledWhileWaitingForTheAnswer) {
    testsupport::TempInstall install;
    testsupport::MidTier::Answer held;
    held.body = "ok";
    held.contentType = "text/plain";
    held.hold = true;
    mid.answer("/submit", held);
    testsupport::ScopedEnv m("TVX_CRASH_MODE", "submit"), n("TVX_CRASH_AT", "0"), t("TVX_CRASH_TAG", "held"),
        u("TVX_CRASH_URL", mid.url("/submit").c_str());
    const int child = testsupport::startProgram("/proc/self/exe", {"--gtest_filter=SubmitCrashChild.Run"});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(mid.waitForHits("/submit", 1, std::chrono::seconds(60)));
    ::kill(child, SIGKILL);
    EXPECT_EQ(testsupport::waitProgram(child), -1);
    mid.page("/submit", "ok", "text/plain");
    mid.release();
    {
        PostInfoList queue;
        queue.reset();
        ASSERT_TRUE(queue.hasNext());
        std::unique_ptr<PostInfo> post(static_cast<PostInfo *>(queue.next()));
        EXPECT_EQ(post->getStatusCode(), PostInfo::IN_PROGRESS);
        EXPECT_TRUE(InstanceSubmitManager::isAbandoned(*post));
    }
    checkQueue("held");
    sendAndCheckDelivery("held");
    EXPECT_EQ(mid.hits("/submit"), 2u) << "the first send and its check";
}

} // namespace
