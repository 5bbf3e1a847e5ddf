// The submit queue's outcomes: sent online, server failures (an empty 500 too), no data, a missing
// post, the batch passing over posts that do not wait for the network, and the check of posts left
// in flight by a program that ended.
#include "store/submit/InstanceSubmitManager.h"

#include "platform/Text.h"
#include "store/base/ProcessOwner.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/NamedStream.h"
#include "store/posts/PostInfoList.h"
#include "store/xmlio/SecureXml.h"
#include "tests/support/MidTier.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>

using namespace store;

namespace {

// Page services that are never asked for anything: the posts here return no page.
class NoPages : public PageServices {
public:
    std::unique_ptr<PageLinkRewriter> makeLinkRewriter() override { return nullptr; }
    std::unique_ptr<xercesc::DefaultHandler> makeEntityHandler(PageLinkRewriter &) override {
        return nullptr;
    }
    std::unique_ptr<PageScanner> makePageScanner() override { return nullptr; }
    bool findRegisteredForm(const std::u16string &, const std::u16string &, const std::u16string &,
                            bool) override {
        return false;
    }
    void serializeDocument(Stream &, xercesc::DOMDocument *) override {}
};

// The members are built in declaration order and destroyed in reverse. The manager keeps a
// reference to services, so services has to stay declared above it.
class InstanceSubmitManagerTest : public ::testing::Test {
protected:
    // Runs before any fixture object is built. The parser member needs Xerces initialised already
    // when it is constructed, so this cannot move into SetUp.
    static void SetUpTestSuite() { initializeXml(); }

    void SetUp() override {
        const std::string xml = "<data>x</data>";
        // The source and its text last only for this call, while the parsed document stays with
        // the parser. Every test therefore submits the same small instance through &parser.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "i");
        parser.parse(source);
    }

    // Widens byte by byte, which is right only while the address is plain ASCII.
    std::u16string url(const std::string &path) {
        const std::string u = mid.url(path);
        return std::u16string(u.begin(), u.end());
    }

    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    xercesc::XercesDOMParser parser;
    NoPages services;
    InstanceSubmitManager manager{services};
};

TEST_F(InstanceSubmitManagerTest, SentOnlineTheAnswerReplacesTheData) {
    mid.page("/ok", "thanks", "text/plain");
    PostResult result;
    manager.submitNewPost(u"crm", u"plf://h/f.xhtml", url("/ok"), false, &parser, result);
    EXPECT_TRUE(result.isSuccess());
    EXPECT_EQ(result.getStatus(), PostResult::SENT);
    ASSERT_TRUE(result.getResponseStream());
    // The result hands out a fresh copy on each call and the caller must delete it, hence the
    // unique_ptr here and in the tests below.
    std::unique_ptr<PostInfo> post(result.getPostInfo());
    EXPECT_EQ(post->getStatusCode(), PostInfo::SENT_ONLINE);
    EXPECT_EQ(post->getStatusMsg(), u"Last submit is finished through online.");
    // After the send the post's source names the stored answer, no longer the instance data. The
    // lookup by keyName below covers the entry that held the data.
    NamedStream answer(post->getSource());
    EXPECT_EQ(answer.getTtl(), 0xffffffffu);
    FileMappingList cache;
    RegObj *found = nullptr;
    EXPECT_FALSE(cache.find(post->keyName(), found)) << "the instance data is gone";
}

// Both bodies must end alike: an empty answer with status 500 is still a failure and must not
// replace the instance data. The result's status says which stage failed (5), while its code
// carries the server's own 500.
TEST_F(InstanceSubmitManagerTest, ServerFailuresKeepThePostWithItsData) {
    for (const std::string body : {"broken", ""}) {
        SCOPED_TRACE("body '" + body + "'");
        testsupport::MidTier::Answer failure;
        failure.status = 500;
        failure.body = body;
        mid.answer("/fail", failure);
        PostResult result;
        manager.submitNewPost(u"crm", u"plf://h/f.xhtml", url("/fail"), false, &parser, result);
        EXPECT_FALSE(result.isSuccess());
        EXPECT_EQ(result.getStatus(), PostResult::TRANSPORT_FAILED);
        EXPECT_EQ(result.getCode(), 500);
        EXPECT_EQ(result.getMessage(), u"Failure occurs when transporting a queued post info.");
        std::unique_ptr<PostInfo> post(result.getPostInfo());
        EXPECT_EQ(post->getStatusCode(), PostInfo::SEND_FAILED);
        std::unique_ptr<Stream> data(post->getStream());
        EXPECT_TRUE(data) << "the instance data stays for a later send";
    }
}

TEST_F(InstanceSubmitManagerTest, NoDataNoPostAndMissingPostsThrow) {
    PostResult result;
    // With six arguments the nullptr can only be the parser, since the overload taking a writer
    // also needs the spider flag. No instance means no post, so the result ends in status 4 and
    // not in an exception.
    manager.submitNewPost(u"crm", u"plf://h/f.xhtml", url("/ok"), false, nullptr, result);
    EXPECT_EQ(result.getStatus(), PostResult::NO_POST);
    EXPECT_FALSE(result.isSuccess());
    try {
        // The delete matters only if the call wrongly returns a post; normally the exception
        // leaves before it.
        delete manager.getQueuedPostInfo(u"pmissing");
        ADD_FAILURE() << "found";
    } catch (const InstanceSubmitManagerException &e) {
        EXPECT_EQ(e.getCode(), 0);
        EXPECT_EQ(e.getMessage(), u"Error in accessing a nonexisting PostInfo from queue.");
    }
    PostResult empty;
    try {
        delete empty.getPostInfo();
        ADD_FAILURE() << "a post without one";
    } catch (const PostResultException &e) {
        EXPECT_EQ(e.getCode(), 0);
    }
}

// Each row forges the state a dead or living sender would leave. createNewPost records a post
// without sending it, the fields are then overwritten by hand, and one batch run must either send
// it, only finish it, or leave it alone.
TEST_F(InstanceSubmitManagerTest, APostLeftInFlightIsFinishedOrSentAgainUnderItsKey) {
    mid.page("/ok", "thanks", "text/plain");
    const std::u16string gone = u"4000000:1"; // no such process id
    struct Case {
        const char *what;
        std::u16string owner; // empty: none recorded, nor the document sent
        bool recent;          // marked just now, not long ago
        bool answered;        // the answer was stored before the program ended
        bool sent;            // the batch sends it
        int32_t state;        // afterwards
    } cases[] = {
        {"owner ended, no answer", gone, true, false, true, PostInfo::SENT_LATER},
        {"owner ended, answered", gone, true, true, false, PostInfo::SENT_LATER},
        {"owner still running", currentProcessToken(), false, false, false, PostInfo::IN_PROGRESS},
        {"no owner, marked just now", u"", true, false, false, PostInfo::IN_PROGRESS},
        {"no owner, marked long ago", u"", false, false, true, PostInfo::SENT_LATER},
        {"no owner, marked long ago, answered", u"", false, true, false, PostInfo::SENT_LATER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PostResult made;
        manager.createNewPost(u"crm", u"plf://h/f.xhtml", url("/ok"), false, &parser, made);
        std::unique_ptr<PostInfo> post(made.getPostInfo());
        const std::u16string data = post->getSource();
        // A known key, different for each post, lets the request below be matched to a send that
        // supposedly happened earlier.
        post->setStringValue(u"sendKey", u"k-" + post->keyName());
        // A post marked by an earlier version records neither its process nor what it sent.
        if (!c.owner.empty()) {
            post->setStringValue(u"sendOwner", c.owner);
            post->setStringValue(u"sendSource", data);
        }
        if (c.answered) {
            // Stores an answer of 6 bytes under a name of its own and points the post at it. The
            // source then names the answer while sendSource, where recorded, still names the data.
            NamedStream answer(u"panswer-" + post->keyName());
            answer.open();
            uint32_t n = 6;
            answer.writeFully("thanks", n);
            answer.close();
            post->setSource(answer.getEntryName());
        }
        post->setStatusCode(PostInfo::IN_PROGRESS);
        // Without an owner the age decides against the 600 second limit: the current time is too
        // fresh to take over, while 1000 lies decades back. The row with a running owner uses the
        // old time too, showing that a living process outweighs age.
        post->setLongValue(u"postTime", c.recent ? static_cast<int32_t>(time(nullptr)) : 1000);
        // The hit count grows over all rows, so only the difference counts. After the first row
        // has sent once, the second starts with before at 1 and must still read 1 afterwards, a
        // difference of 0.
        const size_t before = mid.hits("/ok");

        std::vector<std::unique_ptr<PostResult>> results;
        manager.submitAllQueuedPosts(results);
        EXPECT_EQ(mid.hits("/ok") - before, c.sent ? 1u : 0u);
        if (c.sent) {
            // The last request belongs to this row only because the count above has just grown by
            // one. Header names are looked up in lower case.
            const auto request = mid.seen().back();
            EXPECT_EQ(request.headers.at("idempotency-key"), "k-" + platform::toUtf8(post->keyName()))
                << "the key of the first send";
        }
        // The batch is given only the results vector and finds the post through the queue, so its
        // outcome has to be visible through this object, which was obtained earlier.
        EXPECT_EQ(post->getStatusCode(), c.state);
        if (c.state == PostInfo::SENT_LATER) {
            // Holds for both ways of finishing: the stream is either the answer just received or
            // the one stored beforehand.
            std::unique_ptr<Stream> answer(post->getStream());
            ASSERT_TRUE(answer);
            FileMappingList cache;
            RegObj *found = nullptr;
            EXPECT_FALSE(cache.find(data, found)) << "the instance data is gone";
            // Frees the entry should the lookup succeed after all; otherwise the pointer is still
            // null and this does nothing.
            delete found;
        }
        // Finished or not, the next batch sends nothing of it.
        manager.submitAllQueuedPosts(results);
        EXPECT_EQ(mid.hits("/ok") - before, c.sent ? 1u : 0u);
        // Rows that stay in flight would otherwise remain in the queue and be met again by the
        // batches of later rows.
        manager.removeItem(post->keyName());
    }
}

// A 503 leaves the post in the queue, so the same post can be sent three times: twice with
// unchanged data, then once after saving.
TEST_F(InstanceSubmitManagerTest, EverySendOfTheSameDataHasOneKeyNewDataANewOne) {
    testsupport::MidTier::Answer failure;
    failure.status = 503;
    mid.answer("/busy", failure);
    PostResult result;
    manager.submitNewPost(u"crm", u"plf://h/f.xhtml", url("/busy"), false, &parser, result);
    std::unique_ptr<PostInfo> post(result.getPostInfo());
    manager.submitQueuedPost(*post, result, true);
    // Saves the very same document again. The key must change because the data was saved, even
    // though its content is identical.
    post->saveInstanceData(&parser);
    manager.submitQueuedPost(*post, result, true);
    const auto seen = mid.seen();
    // Stops here on a wrong count, as the lines below index all three requests.
    ASSERT_EQ(seen.size(), 3u);
    const std::string first = seen[0].headers.at("idempotency-key");
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(seen[1].headers.at("idempotency-key"), first);
    EXPECT_NE(seen[2].headers.at("idempotency-key"), first) << "the data was saved again";
}

} // namespace
