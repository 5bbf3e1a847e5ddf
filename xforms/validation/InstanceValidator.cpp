// Instance validation on the Xerces schema validator: schemas are loaded once per model and cached in
// the reader; errors are sorted by the validator's own error code (datatype errors only mark nodes),
// and the node behind each is found from the elements open when it was reported.
#include "xforms/validation/InstanceValidator.h"

#include "xforms/common/DOMWalk.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/common/XFormsRuntime.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/host/SecureParser.h"
#include "xforms/validation/SAXXPathBuilder.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLValidityCodes.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/datatype/DatatypeValidatorFactory.hpp>
#include <xercesc/validators/schema/SchemaGrammar.hpp>

#include <cstring>

using namespace xercesc;

namespace xforms {

namespace {

const char16_t *const SOURCE = u"InstanceValidator";
const std::u16string XML_SCHEMA_NS = u"http://www.w3.org/2001/XMLSchema";

// The types the engine defines in the XForms namespace. The target namespace must stay the one
// findDatatype asks the reader for, because the XML Schema types are looked up through this
// grammar as well. The patterns carry the rules: QNameButNotNCNAME takes "a:b" but not "b",
// listItem needs at least one character and no white space, dayTimeDuration takes "P1DT2H" but not
// "P1M", and yearMonthDuration takes "P1Y2M" or "P14M" but not "P1D".
const char16_t *const BUILTIN_SCHEMA =
    u"<?xml version='1.0'?>\n"
    u"<xsd:schema xmlns:xsd='http://www.w3.org/2001/XMLSchema' xmlns:xforms='http://www.w3.org/2002/xforms'"
    u" xmlns:ev='http://www.w3.org/2001/xml-events' targetNamespace='http://www.w3.org/2002/xforms'"
    u" elementFormDefault='qualified'>\n"
    u"<xsd:simpleType name='XPathExpression'><xsd:restriction base='xsd:string'/></xsd:simpleType>\n"
    u"<xsd:simpleType name='QNameList'><xsd:list itemType='xsd:QName'/></xsd:simpleType>\n"
    u"<xsd:simpleType name='anyURIList'><xsd:list itemType='xsd:anyURI'/></xsd:simpleType>\n"
    u"<xsd:simpleType name='QNameButNotNCNAME'><xsd:restriction base='xsd:QName'>"
    u"<xsd:pattern value='[^:]+:[^:]+'/></xsd:restriction></xsd:simpleType>\n"
    u"<xsd:simpleType name='listItem'><xsd:restriction base='xsd:string'>"
    u"<xsd:pattern value='\\S+'/></xsd:restriction></xsd:simpleType>\n"
    u"<xsd:simpleType name='listItems'><xsd:list itemType='xforms:listItem'/></xsd:simpleType>\n"
    u"<xsd:simpleType name='dayTimeDuration'><xsd:restriction base='xsd:duration'><xsd:pattern value='"
    u"[\\-]?P([0-9]+D(T([0-9]+(H([0-9]+(M([0-9]+(\\.[0-9]*)?S|\\.[0-9]+S)?|(\\.[0-9]*)?S)|(\\.[0-9]*)?S)?"
    u"|M([0-9]+(\\.[0-9]*)?S|\\.[0-9]+S)?|(\\.[0-9]*)?S)|\\.[0-9]+S))?|T([0-9]+(H([0-9]+(M([0-9]+"
    u"(\\.[0-9]*)?S|\\.[0-9]+S)?|(\\.[0-9]*)?S)|(\\.[0-9]*)?S)?|M([0-9]+(\\.[0-9]*)?S|\\.[0-9]+S)?"
    u"|(\\.[0-9]*)?S)|\\.[0-9]+S))'/></xsd:restriction></xsd:simpleType>\n"
    u"<xsd:simpleType name='yearMonthDuration'><xsd:restriction base='xsd:duration'>"
    u"<xsd:pattern value='[\\-]?P[0-9]+(Y([0-9]+M)?|M)'/></xsd:restriction></xsd:simpleType>\n"
    u"</xsd:schema>\n";

// Null becomes an empty string. Xerces returns null for an absent namespace, so a node without one
// compares equal to an element the SAX side reports with an empty URI.
std::u16string str(const XMLCh *s) {
    return s ? std::u16string(s) : std::u16string();
}

// An input source over a UTF-16 copy of text; the parser ignores any encoding the text declares.
InputSource *memorySource(const std::u16string &text, const char *bufferId) {
    // The copy includes the terminating null, but the length handed to the source leaves it out,
    // so the parser never reads a stray null character. For "ab" that is 6 bytes copied and 4
    // bytes parsed.
    const std::size_t bytes = (text.size() + 1) * sizeof(XMLCh);
    auto *copy = new XMLByte[bytes];
    std::memcpy(copy, text.c_str(), bytes);
    // The last argument makes the source adopt the buffer and free it with delete[], which is why
    // the buffer comes from new[] and is not released here.
    auto *source = new MemBufInputSource(copy, bytes - sizeof(XMLCh), bufferId, true);
    source->setEncoding(XMLUni::fgXMLChEncodingString);
    return source;
}

} // namespace

// The reader itself, so that each validity error arrives with its code and domain before it becomes a
// SAX exception that only carries text.
class ValidatingReader : public SAX2XMLReaderImpl {
public:
    void error(const unsigned int errCode, const XMLCh *const msgDomain,
               const XMLErrorReporter::ErrTypes errType, const XMLCh *const errorText,
               const XMLCh *const systemId, const XMLCh *const publicId, const XMLFileLoc lineNum,
               const XMLFileLoc colNum) override {
        // The schema validator passes a datatype failure on with the datatype's own exception code
        // (exception domain, not fatal); other validity errors carry validity codes.
        const bool validity = msgDomain && XMLString::equals(msgDomain, XMLUni::fgValidityDomain);
        const bool exception = msgDomain && XMLString::equals(msgDomain, XMLUni::fgExceptDomain);
        // Set before the base class call, since that call turns the error into a SAXParseException
        // and invokes the error handler at once. recordError reads the flag inside that callback,
        // so moving the assignment below the call would classify each error by stale state.
        lastIsDatatypeError = errType != XMLErrorReporter::ErrType_Fatal &&
                              (exception || (validity && (errCode == XMLValid::DatatypeError ||
                                                          errCode == XMLValid::DatatypeValidationFailure)));
        SAX2XMLReaderImpl::error(errCode, msgDomain, errType, errorText, systemId, publicId, lineNum, colNum);
        // Cleared once the handler has returned, so the flag means something only during the
        // callback.
        lastIsDatatypeError = false;
    }
    bool lastIsDatatypeError = false;
};

// The validator's content handler: the location path for the log, and the open elements as
// namespace-aware steps that lead back to the DOM whatever prefixes the serialised text uses.
class ValidationPathTracker : public SAXXPathBuilder {
public:
    explicit ValidationPathTracker(HostPlatformInterface *host) : SAXXPathBuilder(host) {}

    // The reader is used for many parses. One that ended early can leave frames open, and clearing
    // them here keeps their steps out of the next document's paths.
    void startDocument() override {
        SAXXPathBuilder::startDocument();
        frames_.clear();
    }
    void startElement(const XMLCh *const uri, const XMLCh *const localname, const XMLCh *const qname,
                      const Attributes &attrs) override {
        SAXXPathBuilder::startElement(uri, localname, qname, attrs);
        Frame frame;
        frame.step = {str(uri), str(localname), 0};
        if (!frames_.empty()) {
            auto &counts = frames_.back().counts;
            // n is the zero-based position among siblings with the same expanded name, counted in
            // the parent's frame. For children a, b, a the steps get n = 0, 0 and 1. childElement
            // counts the same way, so the two must change together.
            frame.step.n = counts[{frame.step.namespaceURI, frame.step.localName}]++;
        }
        frames_.push_back(std::move(frame));
    }
    // Popping the frame also discards the counts for that element's children, so numbering starts
    // afresh under the next element.
    void endElement(const XMLCh *const uri, const XMLCh *const localname, const XMLCh *const qname) override {
        SAXXPathBuilder::endElement(uri, localname, qname);
        if (!frames_.empty())
            frames_.pop_back();
    }

    // False before the document element is opened and after it is closed. It tells an error at the
    // root, whose step list is empty, from one that has no open element at all.
    bool inDocument() const { return !frames_.empty(); }
    // The open elements below the document element.
    std::vector<InstanceValidator::Step> steps() const {
        // Index 0 is the document element. It is left out because mapErrorsToNodes starts its
        // descent at the matching DOM root.
        std::vector<InstanceValidator::Step> result;
        for (std::size_t i = 1; i < frames_.size(); ++i)
            result.push_back(frames_[i].step);
        return result;
    }

private:
    struct Frame {
        InstanceValidator::Step step;
        // How many children of each expanded name, as namespace URI and local name, have been
        // opened so far under this element.
        std::map<std::pair<std::u16string, std::u16string>, unsigned> counts;
    };
    std::vector<Frame> frames_;
};

// Gives the text that a datatype is checked against. For an element this is its own text and CDATA
// children joined, without text of descendants: <a>1<b>2</b>3</a> gives "13". For an attribute or
// text node it is the node value, and a null node gives an empty string.
std::u16string nodeText(const DOMNode *node) {
    if (!node)
        return {};
    if (node->getNodeType() != DOMNode::ELEMENT_NODE)
        return str(node->getNodeValue());
    std::u16string text;
    for (const DOMNode *child = node->getFirstChild(); child; child = child->getNextSibling())
        if (child->getNodeType() == DOMNode::TEXT_NODE || child->getNodeType() == DOMNode::CDATA_SECTION_NODE)
            text += str(child->getNodeValue());
    return text;
}

InstanceValidator::InstanceValidator(HostPlatformInterface *host) : host_(host) {
    initializeXFormsRuntime();
    reader_ = std::make_unique<ValidatingReader>();
    pathBuilder_ = std::make_unique<ValidationPathTracker>(host);
    reader_->setFeature(XMLUni::fgSAX2CoreValidation, true);
    reader_->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader_->setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, true);
    reader_->setFeature(XMLUni::fgXercesSchema, true);
    // Together with the next feature this makes grammars outlive the parse that read them.
    // loadGrammar fills the cache, and both instance parses and findDatatype's getGrammar rely on
    // finding the schemas there.
    reader_->setFeature(XMLUni::fgXercesCacheGrammarFromParse, true);
    reader_->setFeature(XMLUni::fgXercesUseCachedGrammarInParse, true);
    // Schemas and entities come only through resolveEntity (memory, or the host), never from a
    // system id the reader opens itself; expansion is bounded as in every engine parser.
    reader_->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader_->setProperty(XMLUni::fgXercesSecurityManager, &parserSecurityManager());
    // The reader keeps plain pointers to the tracker and to this object as its error handler and
    // entity resolver. Neither may move or be destroyed while the reader can still parse.
    reader_->setContentHandler(pathBuilder_.get());
    reader_->setErrorHandler(this);
    reader_->setEntityResolver(this);
}

void InstanceValidator::loadBuiltinSchema() {
    if (builtinLoaded_)
        return;
    // Set before reading, so a failed attempt is not repeated. It also switches hasLoaded,
    // hasSchemaFor and getSchemaLocation from assuming the built-in schema to consulting
    // schemaLocations_.
    builtinLoaded_ = true;
    // Calls readSchema directly, because loadSchema would come back here first.
    readSchema(BUILTIN_XFORMS_SCHEMA_ID);
}

InstanceValidator::~InstanceValidator() = default;

void InstanceValidator::log(const std::u16string &message, LogLevel level) {
    if (host_)
        host_->logMessage(SOURCE, message, level);
}

// Returns the schema's target namespace. An empty result can mean either a schema without a target
// namespace or a load that failed; hasLoaded tells them apart, since only a completed load is
// entered in schemaLocations_.
std::u16string InstanceValidator::loadSchema(const std::u16string &systemId) {
    loadBuiltinSchema();
    return readSchema(systemId);
}

std::u16string InstanceValidator::readSchema(const std::u16string &systemId) {
    try {
        // Cached in the reader, so that parses use it and its datatypes stay available to checks. A
        // schema that the reader could not finish (a fatal error while it was read) loads nothing.
        loadFatalErrors_ = 0;
        // The reader obtains the text through resolveEntity, so an internal schema must already be
        // in internalSchemas_. Fatal errors during this call arrive in fatalError, which counts
        // them without throwing; the counter therefore has to be reset before the call and
        // examined after it.
        Grammar *grammar = reader_->loadGrammar(systemId.c_str(), Grammar::SchemaGrammarType, true);
        if (!grammar || loadFatalErrors_ != 0)
            return {};
        std::u16string ns = str(grammar->getTargetNamespace());
        // Assigned before the duplicate check, so it also names the namespace of a schema that is
        // then refused.
        lastNamespace_ = ns;
        if (schemaLocations_.count(ns))
            throw XFormsException(
                u"Attempt to load a schema with the same target namespace as a previously loaded schema",
                XFormsException::PROCESSING);
        schemaLocations_[ns] = systemId;
        // Builds the list of namespace and location pairs that validateWithSchemas passes to the
        // reader as the external schema location.
        schemaLocationList_ += ns + u"  " + systemId + u"  ";
        return ns;
    } catch (const SAXException &e) {
        log(u"loadSchema caught SAXException " + str(e.getMessage()), LogLevel::ERROR);
        return {};
    } catch (const XMLException &e) {
        log(u"loadSchema caught XMLException " + str(e.getMessage()), LogLevel::ERROR);
        throw XFormsException(u"Failed to load schema", XFormsException::LINK);
    } catch (const XFormsException &e) {
        log(u"loadSchema has XFormsException with message " + e.getMessage(), LogLevel::ERROR);
        throw;
    } catch (...) {
        log(u"loadSchema caught an unknown exception trying to load", LogLevel::ERROR);
        throw XFormsException(u"Failed to load schema", XFormsException::LINK);
    }
}

std::u16string InstanceValidator::internalSchemaId(const DOMElement *schema, const std::u16string &id) {
    const std::string digits = std::to_string(XMLString::hash(schema->getNodeName(), 12345678));
    return u"xsd://internal/" + std::u16string(digits.begin(), digits.end()) + u"/" + id;
}

// Gives a schema element a made-up system id, keeps its serialised text under that id, and then
// loads it like an external schema. Throws a LINK error when there is no host or the host
// serialises nothing.
std::u16string InstanceValidator::addInlineSchema(const DOMElement *schema, const std::u16string &id) {
    XMLCh *text = host_ ? host_->serializeNode(schema) : nullptr;
    if (!text)
        throw XFormsException(u"Failed to load schema", XFormsException::LINK);
    std::u16string body(text);
    // The host's string is released as soon as it has been copied, before anything below can
    // throw.
    XMLString::release(&text);
    // The serialiser's own declaration (which names UTF-16) is replaced by the plain one.
    if (body.rfind(u"<?xml", 0) == 0) {
        const auto end = body.find(u"?>");
        if (end != std::u16string::npos)
            body.erase(0, end + 2);
    }
    const std::u16string systemId = internalSchemaId(schema, id);
    // Must be stored before loadSchema, which makes the reader ask resolveEntity for this id. The
    // new declaration names no encoding, and memorySource sets the encoding itself.
    internalSchemas_[systemId] = u"<?xml version='1.0'?>\n" + body;
    return loadSchema(systemId);
}

InputSource *InstanceValidator::resolveEntity(const XMLCh *const publicId, const XMLCh *const systemId) {
    const std::u16string id = str(systemId);
    log(u"(_resolveEntity) InstanceValidator called to resolve publicId=" + str(publicId) +
            u" and systemId=" + id,
        LogLevel::DETAIL);
    if (id.rfind(u"xsd://", 0) == 0) {
        auto it = internalSchemas_.find(id);
        return it == internalSchemas_.end() ? nullptr : memorySource(it->second, "internalSchema");
    }
    if (id == BUILTIN_XFORMS_SCHEMA_ID)
        return memorySource(BUILTIN_SCHEMA, "internalSchema");
    return host_ ? host_->resolveEntity(publicId, systemId) : nullptr;
}

bool InstanceValidator::hasLoaded(const std::u16string &systemId) const {
    // The built-in schema is read on first need, so until then it is reported as loaded.
    // Afterwards the entry made by readSchema decides.
    if (!builtinLoaded_ && systemId == BUILTIN_XFORMS_SCHEMA_ID)
        return true;
    // The map is keyed by namespace, so finding a location takes a scan of its values.
    for (const auto &[ns, location] : schemaLocations_)
        if (location == systemId)
            return true;
    return false;
}

// Counts the built-in schema as present before it has been read. instanceIsValid and checkNSType
// ask this first and go on to methods that load it.
bool InstanceValidator::hasSchemaFor(const std::u16string &namespaceURI) const {
    return (!builtinLoaded_ && namespaceURI == XFORMS_NAMESPACE) || schemaLocations_.count(namespaceURI) != 0;
}

std::u16string InstanceValidator::getSchemaLocation(const std::u16string &namespaceURI) const {
    if (!builtinLoaded_ && namespaceURI == XFORMS_NAMESPACE)
        return BUILTIN_XFORMS_SCHEMA_ID;
    auto it = schemaLocations_.find(namespaceURI);
    return it == schemaLocations_.end() ? std::u16string() : it->second;
}

void InstanceValidator::warning(const SAXParseException &e) {
    log(u"XML warning while validating instance: " + str(e.getMessage()), LogLevel::ERROR);
    recordError(e);
}

void InstanceValidator::error(const SAXParseException &e) {
    if (e.getMessage())
        log(u"XML error while validating instance: " + str(e.getMessage()), LogLevel::EVENTS);
    recordError(e);
}

// Counts the error and returns without throwing. No node is recorded; readSchema uses the count to
// reject a schema that could not be read to its end.
void InstanceValidator::fatalError(const SAXParseException &e) {
    ++loadFatalErrors_;
    log(u"XML fatal error while validating instance: " + str(e.getMessage()), LogLevel::ERROR);
}

// Must run inside the reader's error callback, because both the datatype flag and the tracker's
// open elements describe the current error only at that moment. The path and steps are copied out
// since the tracker moves on with the parse.
void InstanceValidator::recordError(const SAXParseException &e) {
    // Only datatype errors point at a value; structural errors (an undeclared element, a missing
    // one) mark no node. The reader tells the kind by the validator's error code.
    if (!reader_->lastIsDatatypeError || !e.getMessage() || mode_ == NODESET_TYPE_CHECK)
        return;
    recordedErrors_.push_back({pathBuilder_->getCurrentPath(), pathBuilder_->steps(),
                               pathBuilder_->inDocument(), str(e.getMessage())});
}

// Despite the name, returns the invalid nodes, so an empty list means none were found. A null
// root, a failed serialisation or a parse that throws also gives an empty list. The reference is
// to a member that the next call overwrites. A schema for the root's namespace selects full
// validation; otherwise only xsi:type attributes are checked.
const std::vector<DOMNode *> &InstanceValidator::instanceIsValid(DOMElement *root, bool usesXsiType) {
    recordedErrors_.clear();
    invalidNodes_.clear();
    if (!root)
        return invalidNodes_;
    const std::u16string ns = str(root->getNamespaceURI());
    if (!ns.empty() && hasSchemaFor(ns)) {
        mode_ = SCHEMA_VALIDATION;
        validateWithSchemas(root);
    } else {
        mode_ = XSI_TYPE_CHECK;
        validateXsiTypes(root, usesXsiType);
    }
    return invalidNodes_;
}

void InstanceValidator::validateWithSchemas(DOMElement *root) {
    loadBuiltinSchema();
    XMLCh *serialized = host_ ? host_->serializeNode(root) : nullptr;
    if (!serialized)
        return;
    const std::u16string text(serialized);
    XMLString::release(&serialized);
    try {
        // The source reads directly from text without adopting it, so text must stay alive and
        // unchanged until parse returns.
        MemBufInputSource source(reinterpret_cast<const XMLByte *>(text.data()), text.size() * sizeof(XMLCh),
                                 "serialized", false);
        source.setEncoding(XMLUni::fgXMLChEncodingString);
        reader_->setErrorHandler(this);
        // Passed again for each parse, because schemas loaded since the last one have lengthened
        // the list.
        reader_->setProperty(XMLUni::fgXercesSchemaExternalSchemaLocation,
                             const_cast<XMLCh *>(schemaLocationList_.c_str()));
        reader_->parse(source);
        // Runs after the parse, when the recorded errors are complete. If parse throws, this is
        // skipped and no node is marked.
        mapErrorsToNodes(root);
    } catch (...) {
        logValidationFailure();
    }
}

// Rethrows the exception in flight to sort it by type, so it may be called only from within a
// catch block; elsewhere the bare throw would end the program. It lets nothing out, and callers go
// on with the nodes found so far.
void InstanceValidator::logValidationFailure() {
    try {
        throw;
    } catch (const SAXException &e) {
        log(u"instanceIsValid caught SAXException " + str(e.getMessage()), LogLevel::ERROR);
    } catch (const DOMException &e) {
        std::string code = std::to_string(e.code);
        log(u"instanceIsValid caught DOMException with code " + std::u16string(code.begin(), code.end()),
            LogLevel::ERROR);
    } catch (const XMLException &e) {
        log(u"instanceIsValid caught XMLException " + str(e.getMessage()), LogLevel::ERROR);
    } catch (...) {
        log(u"instanceIsValid caught an unknown exception trying to validate", LogLevel::ERROR);
    }
}

namespace {

// The n-th child element of parent with this expanded name, or none.
DOMElement *childElement(DOMElement *parent, const std::u16string &ns, const std::u16string &local,
                         unsigned n) {
    // n is decremented only when both names match, since && stops at the first false operand. With
    // n = 1 and children a, b, a, the first a lowers n to 0, b leaves it alone, and the second a
    // is returned.
    for (DOMElement *child = parent->getFirstElementChild(); child; child = child->getNextElementSibling())
        if (str(child->getNamespaceURI()) == ns && str(child->getLocalName()) == local && n-- == 0)
            return child;
    return nullptr;
}

void addAttributes(std::vector<DOMNode *> &out, DOMElement *element) {
    DOMNamedNodeMap *attrs = element->getAttributes();
    for (XMLSize_t i = 0; attrs && i < attrs->getLength(); ++i)
        out.push_back(attrs->item(i));
}

} // namespace

void InstanceValidator::mapErrorsToNodes(DOMElement *root) {
    for (const auto &error : recordedErrors_) {
        if (!error.inDocument)
            continue;
        // Follows the recorded steps down the original DOM, as the parse ran on a serialised copy.
        // An empty list stays at the root; item with n = 1 and then amount with n = 0 leads to the
        // first amount in the second item. If a step finds no child, element is null and the error
        // is logged without marking a node.
        DOMElement *element = root;
        for (const auto &step : error.steps) {
            element = childElement(element, step.namespaceURI, step.localName, step.n);
            if (!element)
                break;
        }
        std::vector<DOMNode *> candidates;
        if (element) {
            // The element's text, its attributes, and the attributes of its children: an attribute's
            // error is reported while its element's start tag is read, before the element is open.
            for (DOMNode *child = element->getFirstChild(); child; child = child->getNextSibling())
                if (child->getNodeType() == DOMNode::TEXT_NODE ||
                    child->getNodeType() == DOMNode::CDATA_SECTION_NODE)
                    candidates.push_back(child);
            addAttributes(candidates, element);
            for (DOMElement *child = element->getFirstElementChild(); child;
                 child = child->getNextElementSibling())
                addAttributes(candidates, child);
        }
        resolveErrorNode(candidates, error.message, element);
    }
}

// Picks the failing value by searching the message for each candidate's text, as the message is
// the only place the value appears. All candidates that match are marked, so one error can mark
// several nodes. reporting is the fallback and may be null.
void InstanceValidator::resolveErrorNode(const std::vector<DOMNode *> &candidates,
                                         const std::u16string &message, DOMElement *reporting) {
    // Several errors can lead to the same node, so it is added only once and the list keeps the
    // order of first discovery.
    auto mark = [this](DOMNode *node) {
        for (DOMNode *n : invalidNodes_)
            if (n == node)
                return;
        invalidNodes_.push_back(node);
    };
    int matches = 0;
    for (DOMNode *candidate : candidates) {
        const XMLCh *value = candidate->getNodeValue();
        // White space between elements says nothing about which value failed.
        const std::u16string text = str(value);
        if (text.find_first_not_of(u" \t\r\n") == std::u16string::npos ||
            message.find(text) == std::u16string::npos)
            continue;
        ++matches;
        // An attribute is marked itself, while a text or CDATA node stands for the element that
        // contains it.
        DOMNode *node =
            candidate->getNodeType() == DOMNode::ATTRIBUTE_NODE ? candidate : candidate->getParentNode();
        mark(node);
        if (host_ && host_->isLogLevel(LogLevel::RETRIEVAL))
            log(u"Found match for message " + message + u" in node name=" + str(node->getNodeName()) +
                    u" with value=" + str(value),
                LogLevel::RETRIEVAL);
    }
    if (matches > 1)
        log(u"Found more than one possible node that could have generated error " + message, LogLevel::ERROR);
    if (matches == 0) {
        // The value could not be found (an empty value, or a message that quotes it otherwise): the
        // element the error was reported in is marked, so the error is never lost.
        log(u"Could not resolve incorrect node for error, " + message + u" -- defaulting to ALL ",
            LogLevel::WARNING);
        if (reporting)
            mark(reporting);
    }
}

// Checks each element from root downwards that has an xsi:type attribute, using its own text and
// checkType. Elements without the attribute are passed over, and without the usesXsiType flag
// nothing is walked.
void InstanceValidator::validateXsiTypes(DOMElement *root, bool usesXsiType) {
    if (!usesXsiType) {
        // The usual case, not a fault: no line that an error page would list.
        log(u"Called to validate a document with no namespace schema attached and no XSI types.  Skipping.",
            LogLevel::PROGRESS);
        return;
    }
    log(u"Called to validate a document with no namespace schema attached.  Validating types.",
        LogLevel::PROGRESS);
    try {
        SubtreeWalk<DOMNode> walk(root);
        for (DOMNode *node = root; node; node = walk.next()) {
            if (node->getNodeType() != DOMNode::ELEMENT_NODE)
                continue;
            auto *element = static_cast<DOMElement *>(node);
            const std::u16string type = str(element->getAttributeNS(XSI_NAMESPACE, u"type"));
            // An absent attribute reads as an empty string and is skipped here, as is a value of a
            // single character.
            if (type.size() < 2)
                continue;
            // "xs:integer" splits into prefix "xs" and local name "integer". A name without a
            // colon keeps an empty prefix and is looked up in the empty namespace.
            const auto colon = type.find(u':');
            const std::u16string prefix = colon == std::u16string::npos ? u"" : type.substr(0, colon);
            const std::u16string local = colon == std::u16string::npos ? type : type.substr(colon + 1);
            std::u16string ns;
            // Looked up from the element itself, so prefixes declared inside the instance count too.
            if (!prefix.empty())
                ns = str(element->lookupNamespaceURI(prefix.c_str()));
            bool valid = false;
            try {
                valid = checkType(element, ns, local);
            } catch (const XFormsException &e) {
                // A type nobody defines cannot be met: the element is invalid, the walk goes on.
                log(e.getMessage(), LogLevel::ERROR);
            }
            if (!valid)
                invalidNodes_.push_back(element);
        }
    } catch (...) {
        logValidationFailure();
    }
}

// Returns the validator for a simple type, or null when no schema grammar is cached for the
// namespace or its registry lacks the name. The validator belongs to the grammar held by the
// reader and must not be deleted.
DatatypeValidator *InstanceValidator::findDatatype(const std::u16string &namespaceURI,
                                                   const std::u16string &localName) {
    // Built-in types live in every grammar's registry; the built-in XForms grammar is always there.
    loadBuiltinSchema();
    const bool builtIn = namespaceURI == XML_SCHEMA_NS;
    Grammar *grammar = reader_->getGrammar(builtIn ? XFORMS_NAMESPACE : namespaceURI.c_str());
    if (!grammar || grammar->getGrammarType() != Grammar::SchemaGrammarType)
        return nullptr;
    DatatypeValidatorFactory *registry = static_cast<SchemaGrammar *>(grammar)->getDatatypeRegistry();
    const std::u16string key = builtIn ? localName : namespaceURI + u"," + localName;
    return registry ? registry->getDatatypeValidator(key.c_str()) : nullptr;
}

// Separates two outcomes: false means the text does not fit the type, while an exception means the
// type itself could not be found. validateXsiTypes treats both as an invalid element.
bool InstanceValidator::checkType(const DOMNode *node, const std::u16string &namespaceURI,
                                  const std::u16string &localName) {
    DatatypeValidator *validator = findDatatype(namespaceURI, localName);
    if (!validator)
        throw XFormsException(u"Unable to validate type declaration " + localName + u" in namespace " +
                                  namespaceURI,
                              XFormsException::PROCESSING);
    try {
        // validate returns nothing and reports a refusal by throwing, so reaching the next line
        // means the text was accepted.
        validator->validate(nodeText(node).c_str(), nullptr);
        return true;
    } catch (...) {
        return false; // the validator refuses the text: it is not of the type
    }
}

void InstanceValidator::checkNSType(std::vector<DOMNode *> &out, const std::vector<DOMNode *> &nodes,
                                    const std::u16string &localName, const std::u16string &namespaceURI) {
    checkNSType(out, nodes, nodes.size(), localName, namespaceURI);
}

// Returns whether the type could be checked, not whether the nodes passed: true with a non-empty
// out means some were refused, false means out holds all of them. out must not be the same vector
// as nodes, since it is cleared before nodes is read. total is used only in the log line.
bool InstanceValidator::checkNSType(std::vector<DOMNode *> &out, const std::vector<DOMNode *> &nodes,
                                    size_t total, const std::u16string &localName,
                                    const std::u16string &namespaceURI) {
    const std::string count = std::to_string(total);
    log(u"checkNSType called to evaluate type " + localName + u" in namespace " + namespaceURI +
            u" on a nodeset of " + std::u16string(count.begin(), count.end()) + u" elements",
        LogLevel::EVENTS);
    mode_ = NODESET_TYPE_CHECK;
    out.clear();
    try {
        // XML Schema types need no loaded schema of their own, because findDatatype takes them
        // from the built-in grammar.
        if (namespaceURI != XML_SCHEMA_NS && !hasSchemaFor(namespaceURI))
            throw XFormsException(u"Cannot type validate against type " + localName + u" in namespace " +
                                      namespaceURI + u", no schema available",
                                  XFormsException::PROCESSING);
        DatatypeValidator *validator = findDatatype(namespaceURI, localName);
        if (!validator)
            throw XFormsException(u"Failed to load validator for type " + localName,
                                  XFormsException::PROCESSING);
        for (DOMNode *node : nodes) {
            // The inner try keeps one refused value from ending the loop, so the remaining nodes
            // are still checked.
            try {
                validator->validate(nodeText(node).c_str(), nullptr);
            } catch (...) {
                out.push_back(node); // refused by the validator: one of the invalid nodes returned
            }
        }
    } catch (const XFormsException &e) {
        // A type that cannot be checked is not met: reporting the nodes valid would hide the fault.
        log(e.getMessage(), LogLevel::ERROR);
        log(u"Caught an exception checking type constraint " + localName, LogLevel::ERROR);
        out = nodes;
        return false;
    }
    return true;
}

} // namespace xforms
