/*
 * Exercises the adapters between store streams and Xerces: parsing through an input source,
 * reading through its byte stream and serialising through a format target. The central question is
 * who deletes the stream, which a counting stream answers by raising a counter in its destructor.
 * A stream with failing reads and one closed behind the target's back cover the error paths.
 * Xerces is started and ended once around the whole suite.
 */
#include "store/base/Exception.h"
#include "store/io/BufferedStream.h"
#include "store/io/FileStream.h"
#include "store/xmlio/StreamBinInputStream.h"
#include "store/xmlio/StreamFormatTarget.h"
#include "store/xmlio/StreamInputSource.h"

#include "platform/Text.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <fstream>
#include <memory>

namespace {

using namespace store;
using namespace xercesc;

// Counts its own destruction, so tests see who deleted the stream.
class TrackedStream : public BufferedStream {
public:
    // Holds a reference, so the counter must outlive the stream; the tests declare it first.
    explicit TrackedStream(int &deleted) : deleted_(deleted) {}
    ~TrackedStream() override { ++deleted_; }

private:
    int &deleted_;
};

// A stream whose reads fail.
class FailingStream : public BufferedStream {
public:
    uint32_t read(void *, uint32_t &count) override {
        count = 1000; // whatever it claims, nothing may reach the parser
        throw BufferedStreamException(1, u"error no buffer");
    }
};

// Writing leaves the position behind the last byte, so without the rewind a parse would start at
// the end of the data.
void fill(Stream &stream, const std::string &bytes) {
    uint32_t count = static_cast<uint32_t>(bytes.size());
    stream.write(bytes.data(), count);
    stream.rewind();
}

class XmlStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { XMLPlatformUtils::Initialize(); }
    static void TearDownTestSuite() { XMLPlatformUtils::Terminate(); }
    testsupport::TempDir dir;
};

TEST_F(XmlStreamTest, ParsingAClosedFileOpensItAndTheByteStreamDeletesIt) {
    std::string path = (dir / "doc.xml").string();
    std::ofstream(path) << "<doc><a>1</a></doc>";
    auto *file = new FileStream();
    file->setName(platform::toUtf16(path));
    XercesDOMParser parser;
    {
        // The source ends before the checks: the parser owns the document, which needs neither
        // source nor file any more.
        StreamInputSource source(file);
        parser.parse(source);
    }
    ASSERT_TRUE(parser.getDocument());
    EXPECT_EQ(std::u16string(parser.getDocument()->getDocumentElement()->getTagName()), u"doc");
    EXPECT_EQ(parser.getErrorCount(), 0u);
}

TEST_F(XmlStreamTest, OwnershipFollowsTheSource) {
    int deleted = 0;
    auto *stream = new TrackedStream(deleted);
    fill(*stream, "<doc/>");
    {
        XercesDOMParser parser;
        StreamInputSource source(stream);
        // Must come before the parse, because makeStream decides then whether the byte stream will
        // own the stream.
        source.releaseStream();
        parser.parse(source);
        EXPECT_EQ(source.getStream(), stream);
    }
    EXPECT_EQ(deleted, 0);
    // The first parse read to the end; the same stream is parsed again from its start.
    stream->rewind();
    {
        XercesDOMParser parser;
        StreamInputSource source(stream);
        parser.parse(source);
        // The count is already 1 inside the block: the byte stream was destroyed when the parse
        // finished, not when the source was.
        EXPECT_EQ(deleted, 1);
        // The stream went with the first byte stream; a second parse gets none, not a dangling one.
        EXPECT_EQ(source.makeStream(), nullptr);
    }
    EXPECT_EQ(deleted, 1);
    // A source never parsed still deletes what it owns.
    { StreamInputSource unused(new TrackedStream(deleted)); }
    EXPECT_EQ(deleted, 2);
}

TEST_F(XmlStreamTest, ReadBytesEndsAtTheEndOfTheDataAndAfterAFailure) {
    auto *stream = new BufferedStream();
    fill(*stream, "abc");
    StreamBinInputStream bytes(stream);
    XMLByte buffer[16];
    // Sixteen bytes are asked for and three exist, so the first read is short and the next one
    // reports the end with 0.
    EXPECT_EQ(bytes.readBytes(buffer, sizeof buffer), 3u);
    EXPECT_EQ(bytes.readBytes(buffer, sizeof buffer), 0u);
    EXPECT_EQ(bytes.curPos(), 0u);
    StreamBinInputStream failing(new FailingStream());
    // The stream leaves 1000 in the count before it throws; passing that on would make the parser
    // read past the 16-byte buffer.
    EXPECT_EQ(failing.readBytes(buffer, sizeof buffer), 0u);
}

TEST_F(XmlStreamTest, SerialisingIntoAMemoryStream) {
    XercesDOMParser parser;
    auto *input = new BufferedStream();
    fill(*input, "<doc><a x=\"1\">t</a></doc>");
    StreamInputSource source(input);
    parser.parse(source);
    DOMDocument *document = parser.getDocument();
    BufferedStream output;
    {
        StreamFormatTarget target(&output);
        // The output lives on the stack, so the target must give up ownership before its
        // destructor would delete it.
        target.releaseStream();
        DOMLSSerializer *writer = document->getImplementation()->createLSSerializer();
        DOMLSOutput *out = document->getImplementation()->createLSOutput();
        out->setByteStream(&target);
        EXPECT_TRUE(writer->write(document, out));
        // Serialiser and output are released while the target they point to still exists.
        out->release();
        writer->release();
    }
    // The target closed the stream it did not own; it is opened again to be read.
    EXPECT_FALSE(output.isOpen());
    output.open();
    output.rewind();
    // Sized from the stream, so a single read can take the whole text.
    std::string text(output.size(), '\0');
    uint32_t count = static_cast<uint32_t>(text.size());
    output.read(text.data(), count);
    EXPECT_NE(text.find("<a x=\"1\">t</a>"), std::string::npos) << text;
}

TEST_F(XmlStreamTest, AFormatTargetOpensItsStreamAndPassesWriteFailuresOn) {
    auto *file = new FileStream();
    file->setName(platform::toUtf16((dir / "out.bin").string()));
    {
        StreamFormatTarget target(file);
        EXPECT_TRUE(file->isOpen());
        // The target ignores its formatter argument, so null will do here.
        target.writeChars(reinterpret_cast<const XMLByte *>("xy"), 2, nullptr);
    }
    // The block above has ended, so the target has closed and deleted the file stream before the
    // file is read back.
    std::ifstream in((dir / "out.bin").string());
    std::string text;
    in >> text;
    EXPECT_EQ(text, "xy");
    auto *closed = new BufferedStream();
    StreamFormatTarget target(closed);
    // The target opened the stream in its constructor. Closing it afterwards makes the write fail,
    // and the stream's own exception type must arrive unchanged.
    closed->close();
    EXPECT_THROW(target.writeChars(reinterpret_cast<const XMLByte *>("z"), 1, nullptr),
                 BufferedStreamException);
}

} // namespace
