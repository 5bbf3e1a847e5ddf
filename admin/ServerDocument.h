// Documents that servers send the admin program (synchronisation answers, push documents): fetched
// into a temporary store file and parsed by a parser that loads no DTD and bounds entity expansion.
// A document that refers to an external entity is refused whole: its content would be incomplete.
// Elements are found by name without regard to case, as both kinds of document are read.
#pragma once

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

class ServerDocumentParser {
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

    // The first element below node in document order (depth first, children before later siblings)
    // whose tag name equals name without regard to case; nullptr when there is none.
    static xercesc::DOMElement *findElement(xercesc::DOMNode *node, std::u16string_view name);
    // The same, without looking inside the elements named skip (nor at them).
    static xercesc::DOMElement *findElement(xercesc::DOMNode *node, std::u16string_view name,
                                            std::u16string_view skip);
    // A copy of node (deep) made for document, with every entity reference below it replaced by
    // copies of what it stands for; nullptr when a reference stands for nothing the document
    // declared (an external or undeclared entity), whose content is unknown.
    static xercesc::DOMNode *importExpanded(xercesc::DOMDocument *document, xercesc::DOMNode *node);
    // The value of the node's first text child; nothing when it has none.
    static std::optional<std::u16string> getFirstText(xercesc::DOMNode *node);
    // The node's first child element; nullptr when it has none.
    static xercesc::DOMElement *getFirstElement(xercesc::DOMNode *node);
    // Whether the element's tag name is name without regard to case.
    static bool isNamed(const xercesc::DOMNode *node, std::u16string_view name);

private:
    std::unique_ptr<xercesc::XercesDOMParser> parser_;
    std::unique_ptr<RefusingResolver> resolver_;
    std::u16string failure_;
};

} // namespace admin
