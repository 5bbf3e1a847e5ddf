// A queued or saved post whose instance document is kept as printed quillxml markup: the builds
// that read and write instance documents with quillxml (the Java engine bridge, the admin
// program's quillxml classes) store the document through it and parse it back on first use.
#pragma once

#include "store/base/Exception.h"
#include "store/posts/PostInfo.h"

#include "quillxml/lpxcpp.h"

#include <memory>
#include <string>

namespace store::quill {

// The node's printed markup (level 0, indent step 4) as the printer writes it, with the line break
// that ends it: the form of the admin program's local copies. Empty for a null node.
std::string printedNode(Node *node);

// The same without the final line break: the form in which instance documents and kept pages are
// stored.
std::string printedMarkup(Node *node);

// 0: the parser's context could not be set up; 1: the stored data does not parse.
class PostInfoException : public Exception {
public:
    static constexpr int32_t PARSER_FAILED = 0; // the XML parser could not be set up
    static constexpr int32_t PARSE_FAILED = 1;  // the stored instance data did not parse

    PostInfoException(int32_t code, std::u16string message) : Exception(code, std::move(message)) {}
};

class PostInfo : public store::PostInfo {
public:
    PostInfo() = default;
    PostInfo(const std::u16string &parentPath, const std::u16string &name, bool create = true)
        : store::PostInfo(parentPath, name, create) {}
    // A copy parses again on demand: the parser and root are not shared.
    PostInfo(const PostInfo &other) : store::PostInfo(other) {}
    explicit PostInfo(const store::PostInfo &other) : store::PostInfo(other) {}
    PostInfo &operator=(const PostInfo &) = delete;
    ~PostInfo() override;

    // Writes the node as the post's instance document (under the post's own name when it has no
    // `source` yet) and remembers it; nothing for a null node. The node stays the caller's.
    void storeInstanceData(Node *node);
    // The instance document's root element: the node last stored, else the stored file parsed on
    // first use; null when the post has no document or an empty one. Throws PostInfoException.
    Element *parseInstanceData();

private:
    void endParser();

    std::unique_ptr<XMLParser> parser_; // set up and owned by this post
    Element *instanceRoot_ = nullptr;   // not owned
};

} // namespace store::quill
