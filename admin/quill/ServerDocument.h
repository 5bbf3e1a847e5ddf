// Documents that servers send the admin program (synchronisation answers, push documents), and the
// local copies they change, read with quillxml. Each document has a parser context of its own, ended
// with the document. The parser reads no external entity or DTD (a document that refers to an
// external entity is refused whole) and bounds entity expansion. Elements are found by name without
// regard to case, as both kinds of document are read; texts come out as UTF-16 from UTF-8.
#pragma once

#include "quillxml/lpxcpp.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace store {
class FileStream;
}

namespace admin::quill {

class ServerDocument {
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

    // The document printed as markup (indentation step 4).
    std::string print() const;

    // The first element below node in document order (depth first, children before later siblings)
    // whose tag name equals name without regard to case; nullptr when there is none. Elements named
    // skip are not looked at nor inside.
    static Element *findElement(Node *node, std::u16string_view name, std::u16string_view skip = {});
    // The value of the node's first text child; nothing when it has none.
    static std::optional<std::u16string> getFirstText(Node *node);
    // The node's first child element; nullptr when it has none.
    static Element *getFirstElement(Node *node);
    // Whether the node is an element whose tag name is name without regard to case.
    static bool isNamed(Node *node, std::u16string_view name);
    // The node's name as UTF-16.
    static std::u16string nameOf(Node *node);

private:
    static int collectMessage(void *self, const char *text, int number);

    std::unique_ptr<XMLParser> parser_;
    Document *document_ = nullptr;
    std::u16string failure_;
    std::u16string message_;
};

} // namespace admin::quill
