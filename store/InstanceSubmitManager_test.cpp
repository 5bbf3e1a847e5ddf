// The submit queue's outcomes: sent online, server failures (an empty 500 too), no data, a missing
// post, and the batch passing over posts that do not wait for the network.
#include "store/InstanceSubmitManager.h"

#include "store/FileMappingList.h"
#include "store/NamedStream.h"
#include "store/SecureXml.h"
#include "tests/support/MidTier.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>

using namespace store;

namespace {

// Page services that are never asked for anything: the posts here return no page.
class NoPages : public PageServices {
public:
    // Returning null, false or nothing is enough here, because the posts in these tests end before
    // a page has to be built.
    std::unique_ptr<PageLinkRewriter> makeLinkRewriter() override { return nullptr; }
    std::unique_ptr<xercesc::DefaultHandler> makeEntityHandler(PageLinkRewriter &) override { return nullptr; }
    std::unique_ptr<PageScanner> makePageScanner() override { return nullptr; }
    bool findRegisteredForm(const std::u16string &, const std::u16string &, const std::u16string &, bool) override {
        return false;
    }
    void serializeDocument(Stream &, xercesc::DOMDocument *) override {}
};

// Members are built in declaration order and destroyed in reverse. The proxy-free environment and
// the temporary install therefore exist before the server, and services must stay declared before
// manager, which is constructed from it.
class InstanceSubmitManagerTest : public ::testing::Test {
protected:
    // Runs before the first fixture object exists, so Xerces is initialised by the time the parser
    // member is constructed.
    static void SetUpTestSuite() { initializeXml(); }

    void SetUp() override {
        const std::string xml = "<data>x</data>";
        // The source reads xml's bytes in place; that works because parse() finishes before both
        // locals go. The resulting document stays with parser, which is what the tests submit.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "i");
        parser.parse(source);
    }

    std::u16string url(const std::string &path) {
        // Widens byte by byte, which is correct only while the address is plain ASCII.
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
    // The caller owns the returned post, hence the unique_ptr.
    std::unique_ptr<PostInfo> post(result.getPostInfo());
    EXPECT_EQ(post->getStatusCode(), PostInfo::SENT_ONLINE);
    EXPECT_EQ(post->getStatusMsg(), u"Last submit is finished through online.");
    NamedStream answer(post->getSource());
    EXPECT_EQ(answer.getTtl(), 0xffffffffu);
    FileMappingList cache;
    RegObj *found = nullptr;
    // The cache is searched under the post's own key, so this shows that the entry itself was
    // removed and not merely detached from the post.
    EXPECT_FALSE(cache.find(post->keyName(), found)) << "the instance data is gone";
}

TEST_F(InstanceSubmitManagerTest, ServerFailuresKeepThePostWithItsData) {
    // The empty body makes sure that failure is judged by the status 500 and not by whether any
    // answer text arrived. Both passes use the same path, so the second answer has to be set anew.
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
    // A null parser means there is nothing to submit: the result reports NO_POST, and no exception
    // is thrown.
    manager.submitNewPost(u"crm", u"plf://h/f.xhtml", url("/ok"), false, nullptr, result);
    EXPECT_EQ(result.getStatus(), PostResult::NO_POST);
    EXPECT_FALSE(result.isSuccess());
    try {
        // The delete frees a post should the call unexpectedly return one. The exception is thrown
        // as a pointer, so the handler has to free it as well.
        delete manager.getQueuedPostInfo(u"pmissing");
        ADD_FAILURE() << "found";
    } catch (InstanceSubmitManagerException *e) {
        EXPECT_EQ(e->getCode(), 0);
        EXPECT_EQ(e->getMessage(), u"Error in accessing a nonexisting PostInfo from queue.");
        delete e;
    }
    // A default-constructed result holds no post, and asking for it throws where a null return
    // might be expected.
    PostResult empty;
    try {
        delete empty.getPostInfo();
        ADD_FAILURE() << "a post without one";
    } catch (PostResultException *e) {
        EXPECT_EQ(e->getCode(), 0);
        delete e;
    }
}

} // namespace
