// Queued posts: the property view, the stored instance data and removal with the post's documents.
#include "store/posts/PostInfo.h"

#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/NamedStream.h"
#include "store/posts/PostInfoList.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <filesystem>
#include <memory>

namespace {

using store::PostInfo;

// Checks a queued post against a temporary install: how its stored values read back through the
// property view, and what removing it takes along. Each test gets its post from the queue list,
// changes it through its setters and then looks at the registry list, the file cache and the disk.
// The helper here reads a stream whole, cutting the result to the count left after the read, and
// leaves the stream open.
std::string readAll(store::Stream &stream) {
    stream.open();
    std::string bytes(stream.size(), '\0');
    uint32_t count = static_cast<uint32_t>(bytes.size());
    stream.readFully(bytes.data(), count);
    return bytes.substr(0, count);
}

// The install is declared before the list, so it is set up first and torn down last. Posts are
// handed out as owned pointers local to each test and therefore go before both.
class PostInfoTest : public ::testing::Test {
protected:
    // Xerces must be initialized before the first parser is constructed.
    static void SetUpTestSuite() { xercesc::XMLPlatformUtils::Initialize(); }
    std::unique_ptr<PostInfo> addPost() {
        // The cast holds because the list's createItem makes PostInfo objects.
        return std::unique_ptr<PostInfo>(
            static_cast<PostInfo *>(list_.add(store::PostInfoList::ENTRY_PREFIX)));
    }
    // A successful find hands over an object the caller must delete; after a miss the pointer is
    // still null and the delete does nothing.
    bool cached(const std::u16string &name) {
        store::FileMappingList cache;
        store::RegObj *found = nullptr;
        const bool has = cache.find(name, found);
        delete found;
        return has;
    }

    testsupport::TempInstall install_;
    store::PostInfoList list_;
};

TEST_F(PostInfoTest, PropertyViewListsEveryValueUnreadableOnesEmpty) {
    auto post = addPost();
    // Only the prefix is fixed, since the list appends a different unique part for each post.
    EXPECT_EQ(post->getName().substr(0, 1), u"p");
    EXPECT_EQ(post->getTypeName(), u"postdata");
    post->setSource(u"plf://mid/data");
    post->setAppName(u"expenses");
    post->setPostUrl(u"http://mid/submit");
    post->setStatusCode(PostInfo::KEPT_OFFLINE);
    post->setLongValue(u"isReturnDoc", 2);
    EXPECT_FALSE(post->isReturnDoc()); // only 1 means yes
    std::vector<std::pair<std::u16string, std::u16string>> properties;
    for (int i = 0; i < post->getPropertyCount(); ++i) {
        std::u16string name;
        const std::u16string value = post->getProperty(i, name);
        properties.emplace_back(name, value);
    }
    // The vectors compare by position, so this pins the order and the number of properties as well
    // as their values. Values not set appear as empty strings.
    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"name", post->getName()},
        {u"source", u"plf://mid/data"},
        {u"appName", u"expenses"},
        {u"displayName", u""},
        {u"docUrl", u""},
        {u"postTime", u""},
        {u"postUrl", u"http://mid/submit"},
        {u"statusCode", u"3"},
        {u"docName", u""},
        {u"isReturnDoc", u"false"},
        {u"loadUrl", u"plf://.postdata/" + post->getName()},
        {u"statusMsg", u""}};
    EXPECT_EQ(properties, expected);
    // The time is set only after the comparison above, which expects postTime to be empty.
    post->setPostTime();
    EXPECT_GT(post->getPostTime(), 0u);
    // The getter throws for the missing value that the property view showed as empty.
    EXPECT_THROW(post->getStatusMsg(), store::RegistryException);
    EXPECT_EQ(PostInfo::statusText(PostInfo::SAVED), u"Post is saved until edited or submitted by user.");
}

TEST_F(PostInfoTest, SavedInstanceDataAndRemoval) {
    const std::string xml = "<data><item a=\"1\">x</item></data>";
    // Declared before the post, which keeps a pointer to it, so the parser is destroyed after the
    // post.
    xercesc::XercesDOMParser parser;
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "i");
    parser.parse(source);
    auto post = addPost();
    post->saveInstanceData(&parser);
    EXPECT_EQ(post->getSource(), post->getName()); // no source yet: stored under the post's own name
    EXPECT_EQ(post->getParser(), &parser);
    std::unique_ptr<store::Stream> stored(post->getStream());
    ASSERT_TRUE(stored);
    const std::string text = readAll(*stored);
    EXPECT_NE(text.find("<item a=\"1\">x</item>"), std::string::npos) << text;
    EXPECT_NE(text.find('\n'), std::string::npos) << text; // pretty-printed
    // The helper left this stream open; it is released before the post and its file are removed.
    stored.reset();

    // The instance document fetched for the post goes with it.
    store::NamedStream instance(u"plf://mid/instance.xml");
    instance.open();
    instance.writeString(u"i");
    instance.close();
    post->setInstanceId(u"plf://mid/instance.xml");
    // File path and post name are taken now because the checks after the removal still need them.
    const std::string instanceFile = platform::toUtf8(instance.getName());
    const std::u16string name = post->getName();
    post->remove();
    EXPECT_FALSE(cached(name));
    EXPECT_FALSE(cached(u"plf://mid/instance.xml"));
    EXPECT_FALSE(std::filesystem::exists(instanceFile));
    store::RegObj *found = nullptr;
    EXPECT_FALSE(list_.find(name, found));

    // Without an instance document the post still goes.
    auto plain = addPost();
    // This source names a document that was never written.
    plain->setSource(u"plf://mid/nothing-stored");
    const std::u16string plainName = plain->getName();
    plain->remove();
    EXPECT_FALSE(list_.find(plainName, found));
}

} // namespace
