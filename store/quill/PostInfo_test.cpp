// A post's instance document through quillxml: stored as printed markup without its last line
// break, parsed back on first use by a fresh post, kept without a file read after a store, and
// damaged or empty data reported as such.
#include "store/quill/PostInfo.h"

#include "store/io/Stream.h"
#include "store/posts/PostInfoList.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using store::quill::PostInfo;
using store::quill::PostInfoException;

// Runs instance documents through the quillxml post record and back. A fixture parser supplies the
// trees to store, and other posts or copies then read the stored file with parsers of their own.
// Comparing node pointers tells a remembered root from a newly parsed one. The damaged and empty
// cases write the post's file directly, going around storeInstanceData.
std::string text(const lpxtext *value) {
    return value ? reinterpret_cast<const char *>(value) : "";
}

std::string readAll(store::Stream &stream) {
    stream.open();
    std::string bytes(stream.size(), '\0');
    uint32_t count = static_cast<uint32_t>(bytes.size());
    stream.readFully(bytes.data(), count);
    stream.close();
    return bytes.substr(0, count);
}

// The trees made by parse belong to source_, which is ended in TearDown. Posts are locals of the
// test body and are gone by then, so no post outlives a root it remembers.
class QuillPostInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This also clears ctx, which the post's own code sets to null before calling xmlinit.
        std::memset(&source_, 0, sizeof source_);
        ASSERT_EQ(0u, source_.xmlinit());
    }
    void TearDown() override { source_.xmlterm(); }

    // A new post in the queue, opened through the quillxml record.
    std::unique_ptr<PostInfo> addPost() {
        std::unique_ptr<store::RegObj> added(list_.add(store::PostInfoList::ENTRY_PREFIX));
        const std::u16string path = added->getPath(), name = added->getName();
        // The list creates a plain store::PostInfo, so its key is opened again as the quillxml
        // type with create false. The parent path is the path without the name and the separator:
        // 20 characters with a name of 5 give the first 14.
        return std::make_unique<PostInfo>(path.substr(0, path.size() - name.size() - 1), name, false);
    }
    // Parsed with flags 0, while the post's own parse passes DROP_SPACE.
    Element *parse(const std::string &markup) {
        EXPECT_EQ(0u, source_.xmlparseBuffer(reinterpret_cast<const uint8_t *>(markup.data()), markup.size(),
                                             "UTF8", 0));
        return source_.getDocumentElement();
    }

    testsupport::TempInstall install_;
    store::PostInfoList list_;
    XMLParser source_;
};

TEST_F(QuillPostInfoTest, StoredDataIsPrintedMarkupThatAFreshPostParses) {
    auto post = addPost();
    Element *root = parse("<order xmlns='urn:o'><item n='1'>caf\xc3\xa9</item><note/></order>");
    ASSERT_NE(nullptr, root);
    post->storeInstanceData(root);
    EXPECT_EQ(post->getSource(), post->getName()) << "a post without a source stores under its own name";
    EXPECT_EQ(root, post->parseInstanceData()) << "the stored node, without a file read";

    std::unique_ptr<store::Stream> stream(post->getStream());
    ASSERT_TRUE(stream);
    const std::string stored = readAll(*stream);
    // The whole printed element, as a file gets it.
    FILE *file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    root->print(file, 0, 4);
    // After printing, the file position is the number of bytes written, which gives the buffer its
    // size.
    std::string printed(static_cast<size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    ASSERT_EQ(printed.size(), std::fread(printed.data(), 1, printed.size(), file));
    std::fclose(file);
    // The measured size leaves out a terminating zero, which is why printedNode allocates one byte
    // more.
    EXPECT_EQ(root->printSize(0, 4), printed.size());
    ASSERT_FALSE(printed.empty());
    ASSERT_EQ('\n', printed.back());
    EXPECT_EQ(printed.substr(0, printed.size() - 1), stored);

    // Two ways to reach the document without a remembered root: a copy, which takes over the
    // source but not the tree, and a different post pointed at the same source.
    std::vector<std::unique_ptr<PostInfo>> readers;
    readers.push_back(std::make_unique<PostInfo>(*post)); // a copy parses again
    readers.push_back(addPost());
    for (auto &fresh : readers) {
        if (fresh->getName() != post->getName())
            fresh->setSource(post->getSource()); // another post of the same document
        Element *again = fresh->parseInstanceData();
        ASSERT_NE(nullptr, again);
        // A different pointer shows that the tree came from the file and not from the stored node.
        EXPECT_NE(root, again);
        EXPECT_EQ("order", text(again->getTagName()));
        EXPECT_EQ("urn:o", text(again->getNamespace()));
        // The stored markup is indented, yet the first child is the item and not white space,
        // because the post parses with DROP_SPACE.
        Node *item = again->getFirstChild();
        ASSERT_NE(nullptr, item);
        EXPECT_EQ("1",
                  text(static_cast<Element *>(item)->getAttribute(reinterpret_cast<const lpxtext *>("n"))));
        EXPECT_EQ("caf\xc3\xa9", text(item->getFirstChild()->getValue()));
        // The same pointer on the second call shows that the root was remembered.
        EXPECT_EQ(again, fresh->parseInstanceData()) << "parsed once";
    }
}

TEST_F(QuillPostInfoTest, NoDataEmptyDataAndDamagedData) {
    auto post = addPost();
    EXPECT_EQ(nullptr, post->parseInstanceData()) << "no source";
    post->storeInstanceData(nullptr);
    EXPECT_EQ(nullptr, post->parseInstanceData()) << "a null node stores nothing";

    post->setSource(post->getName());
    std::unique_ptr<store::Stream> stream(post->createStream());
    ASSERT_TRUE(stream);
    // Closed without a write, so the file exists with length 0.
    stream->close();
    EXPECT_EQ(nullptr, PostInfo(*post).parseInstanceData()) << "an empty file";

    stream.reset(post->createStream());
    // Both elements are left open, so this is not well-formed.
    const std::string damaged = "<order><item>";
    uint32_t count = static_cast<uint32_t>(damaged.size());
    stream->writeFully(damaged.data(), count);
    stream->close();
    PostInfo reader(*post);
    // The second round checks that a failed parse leaves nothing behind: the same object must
    // report the error again instead of returning a root.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            reader.parseInstanceData();
            ADD_FAILURE() << "damaged data parsed";
        } catch (const PostInfoException &e) {
            EXPECT_EQ(1, e.getCode());
            const std::u16string message = e.getMessage();
            const std::u16string start =
                u"Error occurs during parsing current instance data loaded from persistent area: ";
            ASSERT_EQ(0u, message.rfind(start, 0));
            // What follows the fixed text is the parser's error number, which must be decimal
            // digits and not 0.
            const std::u16string number = message.substr(start.size());
            ASSERT_FALSE(number.empty());
            EXPECT_NE(u"0", number);
            EXPECT_EQ(std::u16string::npos, number.find_first_not_of(u"0123456789"));
        }
    }
}

} // namespace
