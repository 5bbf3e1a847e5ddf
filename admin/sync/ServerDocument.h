// Documents that servers send the admin program (synchronisation answers, push documents): fetched
// into a temporary store file and parsed by a parser that loads no DTD and bounds entity expansion.
// A document that refers to an external entity is refused whole: its content would be incomplete.
// Elements are found by name without regard to case, as both kinds of document are read.
#pragma once

#include "admin/sync/ServerDocumentWalk.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace store {
class Stream;
}

namespace admin {

class RefusingResolver;

// The Xerces-C nodes as the element search steps through them: every node with children is looked
// inside, entity references included.
struct XercesNodes {
    using Node = xercesc::DOMNode;
    using Element = xercesc::DOMElement;
    static Node *firstChild(Node *node) { return node->getFirstChild(); }
    static Node *nextSibling(Node *node) { return node->getNextSibling(); }
    static Node *parent(Node *node) { return node->getParentNode(); }
    static bool isElement(Node *node) { return node->getNodeType() == Node::ELEMENT_NODE; }
    static bool isText(Node *node) {
        return node->getNodeType() == Node::TEXT_NODE || node->getNodeType() == Node::CDATA_SECTION_NODE;
    }
    static bool entered(Node *) { return true; }
    static std::u16string_view name(Node *node) { return node->getNodeName(); }
    static std::u16string_view text(Node *node) { return node->getNodeValue(); }
};

class ServerDocumentParser : public ServerDocumentWalk<XercesNodes> {
public:
    ServerDocumentParser();
    ~ServerDocumentParser();
    ServerDocumentParser(const ServerDocumentParser &) = delete;
    ServerDocumentParser &operator=(const ServerDocumentParser &) = delete;

    // GETs url into a temporary store file and parses it; nullptr when offline, on a transport
    // failure, a status other than 200 or a document that does not parse. Never throws. The
    // document belongs to the parser until the next load, parse or release.
    xercesc::DOMDocument *load(const std::u16string &url);
    // Parses a stream (kept by the caller); nullptr when it does not parse whole. Never throws.
    // The document parsed before is freed.
    xercesc::DOMDocument *parse(store::Stream &stream);
    // Frees every document parsed so far.
    void release();
    // Why the last load or parse gave nullptr; empty after one that succeeded.
    const std::u16string &failure() const { return failure_; }

    // A copy of node (deep) made for document, with every entity reference below it replaced by
    // copies of what it stands for; nullptr when a reference stands for nothing the document
    // declared (an external or undeclared entity), whose content is unknown.
    static xercesc::DOMNode *importExpanded(xercesc::DOMDocument *document, xercesc::DOMNode *node);

private:
    std::unique_ptr<xercesc::XercesDOMParser> parser_;
    std::unique_ptr<RefusingResolver> resolver_;
    std::u16string failure_;
};

} // namespace admin
