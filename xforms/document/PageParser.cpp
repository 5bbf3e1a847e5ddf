// The page parser's diversion of inline instance data into the models' data documents, and the
// reset text that builds the data again.
#include "xforms/document/PageParser.h"

#include "xforms/common/AttrCollection.h"
#include "xforms/common/DOMWalk.h"
#include "xforms/common/DocumentArena.h"
#include "xforms/common/DomParts.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/common/XFormsRuntime.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/document/XFormsDocumentFilters.h"

#include <bit>
#include <map>
#include <vector>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMProcessingInstruction.hpp>
#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

using namespace xercesc;

namespace xforms {

namespace {

// The user-data keys the parser's records hang under, on model and instance elements.
const char16_t *MASTER_KEY = u"tvx-inline-master";
const char16_t *INSTANCE_KEY = u"tvx-inline-instance";

bool withinRepeat(const DOMNode *node) {
    for (; node; node = node->getParentNode())
        if (isRepeatElement(node))
            return true;
    return false;
}

} // namespace

InlineMaster *inlineMasterOf(const DOMElement *model) {
    return static_cast<InlineMaster *>(nodeUserData(model, MASTER_KEY));
}

InlineInstance *inlineInstanceOf(const DOMElement *instance) {
    return static_cast<InlineInstance *>(nodeUserData(instance, INSTANCE_KEY));
}

PageParser::PageParser(HostPlatformInterface *host) {
    initializeXFormsRuntime();
    configureSecureParser(*this, host);
}

PageParser::~PageParser() {
    for (auto &master : masters_)
        releaseUnheard(master->document);
}

void PageParser::parsePage(const InputSource &source) {
    try {
        parse(source);
    } catch (...) {
        endDiversion();
        throw;
    }
    // A parse stopped by a fatal error without an exception can leave the data half built.
    endDiversion();
}

void PageParser::startDocument() {
    DepthBoundParser::startDocument();
    page_ = fDocument;
    instance_ = nullptr;
    current_ = nullptr;
    diverting_ = false;
    xformsUris_.clear();
}

bool PageParser::divertible(const DOMElement *instance) const {
    if (XFormsDocument::typeOfElement(instance) != TYPE_INSTANCE)
        return false;
    const DOMNode *parent = instance->getParentNode();
    if (!parent || parent->getNodeType() != DOMNode::ELEMENT_NODE ||
        XFormsDocument::typeOfElement(static_cast<const DOMElement *>(parent)) != TYPE_MODEL)
        return false;
    // A repeat copies its template's markup: data taken out of the page would be missing from it.
    if (withinRepeat(parent))
        return false;
    return readXFormsAttribute(instance, u"src").empty();
}

DOMDocument *PageParser::masterFor(DOMElement *model) {
    if (InlineMaster *made = inlineMasterOf(model); made && made->document)
        return made->document;
    auto master = std::make_unique<InlineMaster>();
    master->document = createDataDocument(page_->getImplementation());
    setNodeUserData(model, MASTER_KEY, master.get());
    masters_.push_back(std::move(master));
    return masters_.back()->document;
}

void PageParser::startElement(const XMLElementDecl &decl, const unsigned int urlId, const XMLCh *const prefix,
                              const RefVectorOf<XMLAttr> &attributes, const XMLSize_t count,
                              const bool isEmpty, const bool isRoot) {
    if (!diverting_ && instance_ && fCurrentParent == instance_ && !current_) {
        // The instance's first element child: it and its content go to the model's document.
        auto record = std::make_unique<InlineInstance>();
        auto *model = static_cast<DOMElement *>(instance_->getParentNode());
        DOMDocument *master = masterFor(model);
        record->holder = master->createDocumentFragment();
        current_ = record.get();
        instances_.push_back(std::move(record));
        fDocument = static_cast<DOMDocumentImpl *>(master);
        // As for the page: the scanner has checked the names and the structure already.
        fDocument->setErrorChecking(false);
        fCurrentParent = current_->holder;
        fCurrentNode = current_->holder;
        diverting_ = true;
    }
    DepthBoundParser::startElement(decl, urlId, prefix, attributes, count, isEmpty, isRoot);
    if (diverting_)
        return;
    bool xforms = isXFormsUri(urlId);
    for (XMLSize_t i = 0; i < count && !xforms; ++i)
        xforms = isXFormsUri(attributes.elementAt(i)->getURIId());
    // Where the start tag ends, as the parser reports an element's place.
    if (xforms)
        if (const Locator *locator = getScanner()->getLocator())
            lines_.record(fCurrentNode, static_cast<uint32_t>(locator->getLineNumber()));
    if (isEmpty || instance_)
        return;
    auto *element = static_cast<DOMElement *>(fCurrentNode);
    if (divertible(element)) {
        instance_ = element;
        current_ = nullptr;
    }
}

bool PageParser::isXFormsUri(unsigned int uriId) {
    if (uriId >= xformsUris_.size())
        xformsUris_.resize(uriId + 1, 0);
    if (!xformsUris_[uriId])
        xformsUris_[uriId] = XMLString::equals(getScanner()->getURIText(uriId), XFORMS_NAMESPACE) ? 1 : 2;
    return xformsUris_[uriId] == 1;
}

void PageParser::endElement(const XMLElementDecl &decl, const unsigned int urlId, const bool isRoot,
                            const XMLCh *const prefix) {
    if (diverting_) {
        DOMNode *closing = fCurrentParent;
        DepthBoundParser::endElement(decl, urlId, isRoot, prefix);
        if (fCurrentParent == current_->holder) {
            current_->root = static_cast<DOMElement *>(closing);
            endDiversion();
        }
        return;
    }
    if (instance_ && fCurrentParent == instance_) {
        if (current_ && current_->root)
            setNodeUserData(instance_, INSTANCE_KEY, current_);
        instance_ = nullptr;
        current_ = nullptr;
    }
    DepthBoundParser::endElement(decl, urlId, isRoot, prefix);
}

void PageParser::endDiversion() {
    if (!diverting_)
        return;
    diverting_ = false;
    fDocument->setErrorChecking(true);
    fDocument = page_;
    fCurrentParent = instance_;
    fCurrentNode = instance_;
}

void PageParser::startEntityReference(const XMLEntityDecl &entity) {
    // Within diverted data the entity's content lands where the reference stands: the reference node
    // and the page's entity table belong to the page's document.
    if (diverting_)
        return;
    // An entity around the instance's first element would hide it from the diversion; that instance
    // keeps its data in the page.
    if (instance_ && fCurrentParent == instance_ && !current_)
        instance_ = nullptr;
    DepthBoundParser::startEntityReference(entity);
}

void PageParser::endEntityReference(const XMLEntityDecl &entity) {
    if (diverting_)
        return;
    DepthBoundParser::endEntityReference(entity);
}

namespace {

// The reference a character needs to come back unchanged from a parse; none when it can stand as
// itself. A parse turns a literal carriage return into a line feed, and white space in an attribute
// value into spaces.
const char16_t *reference(char16_t c, bool attribute) {
    switch (c) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'\r':
        return u"&#13;";
    case u'"':
        return attribute ? u"&quot;" : nullptr;
    case u'\t':
        return attribute ? u"&#9;" : nullptr;
    case u'\n':
        return attribute ? u"&#10;" : nullptr;
    default:
        return nullptr;
    }
}

void escapeInto(std::u16string &out, const XMLCh *text, bool attribute) {
    for (const XMLCh *c = text; c && *c; ++c) {
        if (const char16_t *escaped = reference(*c, attribute))
            out += escaped;
        else
            out += *c;
    }
}

bool isDeclaration(const DOMAttr *a) {
    const XMLCh *ns = a->getNamespaceURI();
    return ns && XMLString::equals(ns, XMLNS_NAMESPACE);
}

void writeAttributes(std::u16string &out, const DOMElement *element) {
    const DOMNamedNodeMap *attributes = element->getAttributes();
    for (XMLSize_t i = 0, n = attributes ? attributes->getLength() : 0; i < n; ++i) {
        const auto *a = static_cast<const DOMAttr *>(attributes->item(i));
        out += u' ';
        out += a->getName();
        out += u"=\"";
        escapeInto(out, a->getValue(), true);
        out += u'"';
    }
}

void open(std::u16string &out, const DOMNode *n) {
    switch (n->getNodeType()) {
    case DOMNode::ELEMENT_NODE:
        out += u'<';
        out += n->getNodeName();
        writeAttributes(out, static_cast<const DOMElement *>(n));
        out += n->getFirstChild() ? u">" : u"/>";
        break;
    case DOMNode::TEXT_NODE:
        escapeInto(out, n->getNodeValue(), false);
        break;
    case DOMNode::CDATA_SECTION_NODE: {
        out += u"<![CDATA[";
        // A section cannot hold its own end: split it between two sections.
        std::u16string value = n->getNodeValue();
        for (size_t at; (at = value.find(u"]]>")) != std::u16string::npos; value.erase(0, at + 2))
            out += value.substr(0, at + 2) + u"]]><![CDATA[";
        out += value + u"]]>";
        break;
    }
    case DOMNode::COMMENT_NODE:
        out += u"<!--";
        out += n->getNodeValue();
        out += u"-->";
        break;
    case DOMNode::PROCESSING_INSTRUCTION_NODE: {
        const auto *pi = static_cast<const DOMProcessingInstruction *>(n);
        out += u"<?";
        out += pi->getTarget();
        if (const XMLCh *data = pi->getData(); data && *data) {
            out += u' ';
            out += data;
        }
        out += u"?>";
        break;
    }
    default:
        // Entity references stand for their content, written in place.
        break;
    }
}

void close(std::u16string &out, const DOMNode *n) {
    if (n->getNodeType() != DOMNode::ELEMENT_NODE)
        return;
    out += u"</";
    out += n->getNodeName();
    out += u'>';
}

} // namespace

std::u16string inlineText(const DOMElement *root, const DOMElement *context,
                          std::vector<std::u16string> &added) {
    // The nearest declaration of each prefix in scope at context, the root's own left out.
    std::map<std::u16string, std::u16string> scope;
    for (const DOMNode *e = context; e && e->getNodeType() == DOMNode::ELEMENT_NODE; e = e->getParentNode()) {
        const DOMNamedNodeMap *attributes = e->getAttributes();
        for (XMLSize_t i = 0, n = attributes->getLength(); i < n; ++i) {
            const auto *a = static_cast<const DOMAttr *>(attributes->item(i));
            if (isDeclaration(a))
                scope.try_emplace(a->getName(), a->getValue());
        }
    }
    std::u16string declarations;
    added.clear();
    for (const auto &[name, uri] : scope) {
        // A prefix cannot be undeclared in XML 1.0; nothing in the data can use it.
        if (root->getAttributeNode(name.c_str()) || (uri.empty() && name != u"xmlns"))
            continue;
        declarations += u' ' + name + u"=\"";
        escapeInto(declarations, uri.c_str(), true);
        declarations += u'"';
        added.push_back(name);
    }
    std::u16string out;
    SubtreeWalk<const DOMNode> walk(root);
    const auto left = [&out](const DOMNode *n) { close(out, n); };
    for (const DOMNode *n = root; n; n = walk.next(left)) {
        open(out, n);
        if (n == root && !declarations.empty()) {
            // Inside the root's start tag, after its own attributes.
            const size_t end = out.size() - (root->getFirstChild() ? 1 : 2);
            out.insert(end, declarations);
        }
    }
    return out;
}

DOMDocument *parseInlineText(const std::u16string &text, const std::vector<std::u16string> &added) {
    std::unique_ptr<XercesDOMParser> parser = createSecureParser(nullptr);
    MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size() * sizeof(char16_t),
                             u"inline-instance");
    source.setEncoding(std::endian::native == std::endian::little ? XMLUni::fgUTF16LEncodingString
                                                                  : XMLUni::fgUTF16BEncodingString);
    try {
        parser->parse(source);
    } catch (...) {
        return nullptr; // a text that does not parse: null, as for one with errors below
    }
    if (parser->getErrorCount() > 0 || !parser->getDocument() || !parser->getDocument()->getDocumentElement())
        return nullptr;
    DOMDocument *document = parser->adoptDocument();
    DOMElement *root = document->getDocumentElement();
    for (const std::u16string &name : added)
        if (DOMAttr *declaration = root->getAttributeNode(name.c_str()))
            root->removeAttributeNode(declaration)->release();
    return document;
}

} // namespace xforms
