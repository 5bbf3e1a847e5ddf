// The page parser: builds each model's inline instance data straight into the model's own data
// document while the page is read, so the data is never built twice (once in the page, once as
// the copy the model works on).
#pragma once

#include "xforms/document/PageLines.h"
#include "xforms/host/SecureParser.h"

#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMDocumentFragment.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/sax/InputSource.hpp>

namespace xforms {

class HostPlatformInterface;

// A model's data document made by the parser, until the model takes it.
struct InlineMaster {
    xercesc::DOMDocument *document = nullptr;
};

// An inline instance whose data the parser built into its model's document. The root waits in a
// fragment of that document until the instance first loads; what the instance needs to build the
// data again at a reset is kept from then on as text.
struct InlineInstance {
    xercesc::DOMDocumentFragment *holder = nullptr;
    xercesc::DOMElement *root = nullptr;
    bool taken = false;
    std::u16string resetText;
    // Declarations the reset text's root carries only so it parses alone; taken off after parsing.
    std::vector<std::u16string> contextDeclarations;
};

// What the page parser left on a model element and on an instance element; null when it built
// nothing for them (another parser, an instance with src, data it left in the page).
InlineMaster *inlineMasterOf(const xercesc::DOMElement *model);
InlineInstance *inlineInstanceOf(const xercesc::DOMElement *instance);

// A secure parser (createSecureParser's settings) that, for each instance element directly in a
// model element, outside repeats and without src, builds its first element child and everything
// in it into the model's data document instead of the page. Entity references inside that data
// are expanded in place. Owns the data documents no model has taken.
class PageParser : public DepthBoundParser {
public:
    explicit PageParser(HostPlatformInterface *host);
    ~PageParser() override;
    PageParser(const PageParser &) = delete;
    PageParser &operator=(const PageParser &) = delete;

    // parse(), leaving the parser's state whole if the page fails part-way into an instance.
    void parsePage(const xercesc::InputSource &source);
    // The lines the page's XForms elements, and its elements with XForms attributes, begin on.
    PageLines takeLines() { return std::move(lines_); }

    void startDocument() override;
    void startElement(const xercesc::XMLElementDecl &decl, const unsigned int urlId,
                      const XMLCh *const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr> &attributes,
                      const XMLSize_t count, const bool isEmpty, const bool isRoot) override;
    void endElement(const xercesc::XMLElementDecl &decl, const unsigned int urlId, const bool isRoot,
                    const XMLCh *const prefix) override;
    void startEntityReference(const xercesc::XMLEntityDecl &entity) override;
    void endEntityReference(const xercesc::XMLEntityDecl &entity) override;

private:
    bool divertible(const xercesc::DOMElement *instance) const;
    // Whether the scanner's namespace of that id is the XForms namespace.
    bool isXFormsUri(unsigned int uriId);
    xercesc::DOMDocument *masterFor(xercesc::DOMElement *model);
    void endDiversion();

    std::vector<std::unique_ptr<InlineMaster>> masters_;
    std::vector<std::unique_ptr<InlineInstance>> instances_;
    // The page's own document while data is built elsewhere.
    xercesc::DOMDocumentImpl *page_ = nullptr;
    // The open instance element whose first element child goes to the model's document.
    xercesc::DOMElement *instance_ = nullptr;
    InlineInstance *current_ = nullptr;
    bool diverting_ = false;
    PageLines lines_;
    // Per namespace id of the scanner: 0 not asked yet, 1 the XForms namespace, 2 another.
    std::vector<uint8_t> xformsUris_;
};

// The root as text that parses alone into the same tree: the declarations in scope at context
// that the root does not make itself are added to it and named in added.
std::u16string inlineText(const xercesc::DOMElement *root, const xercesc::DOMElement *context,
                          std::vector<std::u16string> &added);

// The text parsed into a document of its own (the caller releases it), the added declarations
// taken off its root again; null when it does not parse.
xercesc::DOMDocument *parseInlineText(const std::u16string &text, const std::vector<std::u16string> &added);

} // namespace xforms
