// Documents that servers send the admin program (synchronisation answers, push documents), and the
// local copies they change, read with quillxml. Each document has a parser context of its own, ended
// with the document. The parser reads no external entity or DTD (a document that refers to an
// external entity is refused whole) and bounds entity expansion. Elements are found by name without
// regard to case, as both kinds of document are read; texts come out as UTF-16 from UTF-8.
#pragma once

#include "admin/sync/ServerDocumentWalk.h"

#include "quillxml/lpxcpp.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace store {
class FileStream;
}

namespace admin::quill {

// The quillxml nodes as the element search steps through them: only elements are looked inside (a
// document type's declarations are not part of the tree); names and texts turn from UTF-8 into UTF-16.
struct QuillNodes {
    using Node = ::Node;
    using Element = ::Element;
    static Node *firstChild(Node *node) { return node->getFirstChild(); }
    static Node *nextSibling(Node *node) { return node->getNextSibling(); }
    static Node *parent(Node *node) { return node->getParentNode(); }
    static bool isElement(Node *node) { return node->getType() == LPX_ELEMENT_NODE; }
    static bool isText(Node *node) {
        return node->getType() == LPX_TEXT_NODE || node->getType() == LPX_CDATA_NODE;
    }
    static bool entered(Node *node) { return isElement(node); }
    static std::u16string name(Node *node);
    static std::u16string text(Node *node);
};

class ServerDocument : public ServerDocumentWalk<QuillNodes> {
public:
    ServerDocument() = default;
    ~ServerDocument();
    ServerDocument(const ServerDocument &) = delete;
    ServerDocument &operator=(const ServerDocument &) = delete;

    // GETs url into a temporary store file and parses it; nullptr when offline, on a transport
    // failure, a status other than 200 or a document that does not parse. Never throws.
    Document *load(const std::u16string &url);
    // Parses the file of a stream (kept by the caller, closed here); nullptr when it does not parse
    // whole. Never throws.
    Document *parse(store::FileStream &file);
    // Frees the document and ends its context.
    void release();
    // The parsed document, or nullptr.
    Document *document() const { return document_; }
    // Why the last load or parse gave nullptr; empty after one that succeeded.
    const std::u16string &failure() const { return failure_; }

private:
    static int collectMessage(void *self, const char *text, int number);

    std::unique_ptr<XMLParser> parser_;
    Document *document_ = nullptr;
    std::u16string failure_;
    std::u16string message_;
};

} // namespace admin::quill
