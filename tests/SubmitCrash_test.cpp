// Crash safety of the submit queue: a child process is killed (SIGKILL) just before each registry
// write of submitNewPost and of the batch send, in turn; afterwards every post is either gone or
// complete with its document, and sending the queue again never delivers a post twice.
#include "browser/pages/ConnectorPageServices.h"
#include "platform/Text.h"
#include "store/InstanceSubmitManager.h"
#include "store/NetworkStatus.h"
#include "store/PostInfoList.h"
#include "store/SecureXml.h"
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

std::string postData(const std::string &tag, int i) { return "<data>" + tag + " post " + std::to_string(i) + "</data>"; }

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
        testsupport::ScopedEnv m("TVX_CRASH_MODE", mode.c_str()), n("TVX_CRASH_AT", std::to_string(at).c_str()),
            t("TVX_CRASH_TAG", tag.c_str()), u("TVX_CRASH_URL", mid.url("/submit").c_str());
        const auto result = testsupport::runProgram("/proc/self/exe", {"--gtest_filter=SubmitCrashChild.Run"});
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
            ASSERT_NO_THROW(state = post->getStatusCode()) << "incomplete post " << platform::toUtf8(post->keyName());
            std::unique_ptr<Stream> document(post->getStream());
            ASSERT_TRUE(document) << "post without its document, state " << state;
            document->open();
            std::string bytes(document->size(), '\0');
            uint32_t count = static_cast<uint32_t>(bytes.size());
            document->readFully(bytes.data(), count);
            EXPECT_TRUE(bytes == "ok" || bytes.find(tag + " post ") != std::string::npos) << bytes;
        }
    }

    // Sends what is waiting, then checks that no post reached the server twice and that every post is
    // now sent (with the server's answer as its document) or marked in flight by the killed child.
    void sendAndCheckDelivery(const std::string &tag) {
        sendQueue();
        const auto bodies = received();
        for (const auto &[body, times] : bodies) {
            if (body.find(tag + " post ") != std::string::npos) {
                EXPECT_LE(times, 1) << body;
            }
        }
        PostInfoList queue;
        for (queue.reset(); queue.hasNext();) {
            std::unique_ptr<PostInfo> post(static_cast<PostInfo *>(queue.next()));
            const int32_t state = post->getStatusCode();
            if (state == PostInfo::SENT_ONLINE || state == PostInfo::SENT_LATER) {
                std::unique_ptr<Stream> answer(post->getStream());
                ASSERT_TRUE(answer);
            }
            EXPECT_TRUE(state == PostInfo::SENT_ONLINE || state == PostInfo::SENT_LATER ||
                        state == PostInfo::IN_PROGRESS)
                << "state " << state;
        }
    }

    // Runs the child in mode, each time in a fresh install prepared by prepare(tag), killed before
    // its first, second, ... registry write until a run finishes; after every run the queue must be
    // whole and every post delivered once.
    void killBeforeEachWrite(const std::string &mode, const std::function<void(const std::string &)> &prepare) {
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

} // namespace
