// The quillxml reading of server documents and local copies.
#include "admin/quill/ServerDocument.h"
#include "admin/sync/ServerFetch.h"

#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/cache/TempStream.h"
#include "store/io/FileStream.h"

#include "quillxml/lpxparse.h"

namespace admin::quill {

namespace {

// White space between elements is dropped (the first child of a Data element is its content), and
// no external entity or DTD is read whatever the document asks.
constexpr uint32_t PARSE_FLAGS = LPX_PARSE_DROP_SPACE | LPX_PARSE_NO_EXTERNAL;

// A null text becomes an empty string, so callers cannot tell a missing name or value from an
// empty one.
std::u16string fromUtf8(const lpxtext *text) {
    return text ? platform::toUtf16(reinterpret_cast<const char *>(text)) : std::u16string();
}

} // namespace

ServerDocument::~ServerDocument() {
    release();
}

// The document belongs to the parser, so node pointers taken from it must not be used after this.
// Calling it again does nothing, as parser_ is then null.
void ServerDocument::release() {
    document_ = nullptr;
    if (parser_ && parser_->ctx) {
        parser_->xmlclean();
        parser_->xmlterm();
    }
    parser_.reset();
}

// The parser calls this with the object given to xmlinit as self. Only the first non-empty message
// is kept; later ones do not replace it.
int ServerDocument::collectMessage(void *self, const char *text, int) {
    auto &message = static_cast<ServerDocument *>(self)->message_;
    if (message.empty() && text)
        message = platform::toUtf16(text);
    return 0;
}

// Returns a document owned by this object, valid until the next parse, load or release. On nullptr
// failure_ holds the reason; success clears it.
Document *ServerDocument::parse(store::FileStream &file) {
    release();
    try {
        // Whatever the stream holds is written out before the parser reads the file.
        if (file.isOpen())
            file.close();
        const std::string path = platform::toUtf8(file.getName());

        // Held locally until xmlinit succeeds, so release never runs its clean-up calls on a
        // parser that was not set up.
        auto parser = std::make_unique<XMLParser>();
        parser->ctx = nullptr;
        // Cleared before each parse, or collectMessage would keep the previous document's message.
        message_.clear();
        if (uint32_t error = parser->xmlinit(nullptr, collectMessage, this)) {
            failure_ = u"the parser could not be set up: " + platform::toUtf16(std::to_string(error));
            return nullptr;
        }
        parser_ = std::move(parser);
        if (uint32_t error = parser_->xmlparseFile(path.c_str(), 0, nullptr, PARSE_FLAGS)) {
            failure_ = u"the document is not well-formed (" + platform::toUtf16(std::to_string(error)) + u")";
            if (!message_.empty())
                failure_ += u": " + message_;
            release();
            return nullptr;
        }
        document_ = parser_->getDocument();
        if (!document_) {
            failure_ = u"the document is empty";
            release();
            return nullptr;
        }
        failure_.clear();
        return document_;
    } catch (const store::Exception &e) {
        failure_ = u"the document could not be read: " + e.getMessage();
    }
    release();
    return nullptr;
}

// The answer stream ends with this call, while the parsed document stays in parser_. Since parse
// catches store::Exception itself, the catch here serves the stream and the fetch.
Document *ServerDocument::load(const std::u16string &url) {
    release();
    try {
        store::TempStream answer;
        fetchServerDocument(url, answer);
        return parse(answer);
    } catch (const store::Exception &e) {
        failure_ = u"the document could not be fetched: " + e.getMessage();
    }
    return nullptr;
}

std::u16string QuillNodes::name(Node *node) {
    return fromUtf8(node->getName());
}

std::u16string QuillNodes::text(Node *node) {
    return fromUtf8(node->getValue());
}

} // namespace admin::quill
