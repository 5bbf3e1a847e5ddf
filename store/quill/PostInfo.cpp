// Storing and parsing a post's instance document with quillxml.
#include "store/quill/PostInfo.h"

#include "platform/Text.h"
#include "store/io/Stream.h"

#include <string>
#include <vector>

namespace store::quill {

namespace {

// Keeps a post's instance document as a file of printed markup and turns it back into a quillxml
// tree when asked. Storing prints the node, replaces the file and remembers the node, so a later
// parse call on the same object answers without reading. Otherwise the file is read and parsed by
// a parser the post creates once and keeps until it is destroyed. The level and step go to both
// printSize and print, so that the measured size fits the printed text.
constexpr int PRINT_LEVEL = 0;
constexpr int PRINT_STEP = 4;
constexpr uint32_t DROP_SPACE = 2;

} // namespace

PostInfo::~PostInfo() {
    endParser();
}

// The context must be ended before the parser object is deleted. Safe to run for a post that never
// parsed, as parser_ is then null.
void PostInfo::endParser() {
    if (parser_ && parser_->ctx)
        parser_->xmlterm();
    parser_.reset();
}

std::string printedNode(Node *node) {
    if (!node)
        return {};
    // One byte more than the printed size for the printer's terminating zero.
    const uint32_t size = node->printSize(PRINT_LEVEL, PRINT_STEP);
    std::vector<uint8_t> markup(size + 1u, 0);
    node->print(markup.data(), markup.size(), PRINT_LEVEL, PRINT_STEP);
    // The buffer was filled with zeros, so if fewer bytes than measured were printed the rest are
    // zeros: with size 10 and 8 bytes printed, length drops to 8.
    uint32_t length = size;
    while (length > 0 && markup[length - 1] == 0)
        --length;
    return std::string(reinterpret_cast<const char *>(markup.data()), length);
}

std::string printedMarkup(Node *node) {
    std::string markup = printedNode(node);
    if (!markup.empty() && markup.back() == '\n')
        markup.pop_back();
    return markup;
}

void PostInfo::storeInstanceData(Node *node) {
    if (!node)
        return;
    const std::string markup = printedMarkup(node);
    const uint32_t length = static_cast<uint32_t>(markup.size());
    std::unique_ptr<Stream> stream = createInstanceStream();
    stream->open();
    // Without this, the tail of a longer old document would follow shorter new markup.
    stream->truncate();
    uint32_t written = length;
    stream->writeFully(markup.data(), written);
    stream->close();
    if (written != length)
        throw FileStreamException(FileStreamException::NO_NAME,
                                  u"The instance data of " + getName() + u" was not written whole");
    // New data is a new post to the server: its sends get a key of their own.
    setStringValue(u"sendKey", u"");
    // Set last, so a failed write does not make the new node the remembered one. The cast is
    // unchecked: the node must be an element, and it must live as long as this post may hand it
    // out.
    instanceRoot_ = static_cast<Element *>(node);
}

Element *PostInfo::parseInstanceData() {
    if (instanceRoot_)
        return instanceRoot_;
    std::unique_ptr<Stream> stream(getStream());
    if (!stream)
        return nullptr;
    stream->open();
    // An empty file counts as no document and never reaches the parser.
    uint32_t length = stream->size();
    if (length == 0) {
        stream->close();
        return nullptr;
    }
    std::vector<uint8_t> data(length);
    stream->rewind();
    stream->readFully(data.data(), length);
    stream->close();

    if (!parser_) {
        auto parser = std::make_unique<XMLParser>();
        parser->ctx = nullptr;
        if (uint32_t error = parser->xmlinit()) {
            // A parser that could not be set up is dropped: the next call tries again.
            throw PostInfoException(
                PostInfoException::PARSER_FAILED,
                u"Error occurs during initializing XML parser within PostInfo constuction: " +
                    platform::toUtf16(std::to_string(error)));
        }
        parser_ = std::move(parser);
    }
    // On failure the root stays null and parser_ is kept, so the next call reads the file again
    // and parses with the same context.
    if (uint32_t error = parser_->xmlparseBuffer(data.data(), length, "UTF8", DROP_SPACE))
        throw PostInfoException(
            PostInfoException::PARSE_FAILED,
            u"Error occurs during parsing current instance data loaded from persistent area: " +
                platform::toUtf16(std::to_string(error)));
    instanceRoot_ = parser_->getDocumentElement();
    return instanceRoot_;
}

} // namespace store::quill
