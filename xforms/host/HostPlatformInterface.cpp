// The parts of the host contract the engine implements itself: parse error reporting and node
// serialisation.
#include "xforms/host/HostPlatformInterface.h"

#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"

#include <map>
#include <set>

#include <memory>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace xforms {

void HostPlatformInterface::reportParseProblem(const char16_t *opening, const SAXParseException &e,
                                               LogLevel level) {
    WideStringStream &s = beginLog(u"HPI_ErrorHandler", 0, level);
    s << opening << e.getMessage() << u"\" at line, column (" << static_cast<long long>(e.getLineNumber())
      << u", " << static_cast<long long>(e.getColumnNumber()) << u") on resource " << e.getSystemId();
}

void HostPlatformInterface::warning(const SAXParseException &e) {
    reportParseProblem(u"Received parse warning \"", e, LogLevel::WARNING);
}

void HostPlatformInterface::error(const SAXParseException &e) {
    reportParseProblem(u"Received parse error (non-fatal) \"", e, LogLevel::ERROR);
}

void HostPlatformInterface::fatalError(const SAXParseException &e) {
    reportParseProblem(u"Received parse fatal error \"", e, LogLevel::ERROR);
    throw XFormsException(e.getMessage() ? std::u16string(e.getMessage()) : std::u16string(),
                          XFormsException::PARSE);
}

XMLCh *HostPlatformInterface::serializeNode(const DOMNode *node) {
    if (!node)
        return nullptr;
    try {
        const DOMDocument *doc = node->getNodeType() == DOMNode::DOCUMENT_NODE
                                     ? static_cast<const DOMDocument *>(node)
                                     : node->getOwnerDocument();
        auto *impl = static_cast<DOMImplementationLS *>(doc->getImplementation());
        std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer *)> writer(
            impl->createLSSerializer(), [](DOMLSSerializer *w) { w->release(); });
        // The text comes back as UTF-16 and its declaration says so, so a reader of the returned
        // string gets the characters the document was read with, whatever its original encoding.
        XMLCh *result = writer->writeToString(node);
        if (!result)
            throw HostPlatformException(u"serialisation gave no text");
        return result;
    } catch (...) {
        log(u"InstanceValidator", u"Error serializing instance DOM to source", LogLevel::ERROR);
        return nullptr;
    }
}

namespace {

const XMLCh *orEmpty(const XMLCh *s) {
    return s ? s : u"";
}

bool isDeclaration(const DOMNode *attribute) {
    return XMLString::equals(attribute->getNamespaceURI(), XMLNS_NAMESPACE);
}

// The prefix a declaration binds: "" for the default namespace.
std::u16string declaredPrefix(const DOMNode *attribute) {
    return attribute->getPrefix() ? orEmpty(attribute->getLocalName()) : u"";
}

// The prefixes ("" for the default namespace) that the element and attribute names at and below e
// use, and those of xsi:type values: all of them in `used`, and in `undeclared`, with the namespace
// the original binds them to, those that no declaration inside the subtree (`scope`) binds.
void collectPrefixes(const DOMElement *e, std::set<std::u16string> scope, std::set<std::u16string> &used,
                     std::map<std::u16string, std::u16string> &undeclared) {
    const DOMNamedNodeMap *attributes = e->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i)
        if (isDeclaration(attributes->item(i)))
            scope.insert(declaredPrefix(attributes->item(i)));
    auto use = [&](const std::u16string &prefix, const XMLCh *uri) {
        used.insert(prefix);
        if (!scope.count(prefix))
            undeclared.emplace(prefix, orEmpty(uri));
    };
    use(orEmpty(e->getPrefix()), e->getNamespaceURI());
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
        const DOMNode *a = attributes->item(i);
        if (isDeclaration(a))
            continue;
        if (a->getPrefix())
            use(a->getPrefix(), a->getNamespaceURI());
        if (XMLString::equals(a->getNamespaceURI(), XSI_NAMESPACE) &&
            XMLString::equals(a->getLocalName(), u"type")) {
            const std::u16string value = orEmpty(a->getNodeValue());
            const auto colon = value.find(u':');
            const std::u16string prefix = colon == std::u16string::npos ? u"" : value.substr(0, colon);
            use(prefix, e->lookupNamespaceURI(prefix.empty() ? nullptr : prefix.c_str()));
        }
    }
    for (const DOMElement *c = e->getFirstElementChild(); c; c = c->getNextElementSibling())
        collectPrefixes(c, scope, used, undeclared);
}

void dropUnusedDeclarations(DOMElement *e, const std::set<std::u16string> &used) {
    DOMNamedNodeMap *attributes = e->getAttributes();
    for (XMLSize_t i = attributes ? attributes->getLength() : 0; i-- > 0;) {
        DOMNode *a = attributes->item(i);
        if (isDeclaration(a) && !used.count(declaredPrefix(a)))
            e->removeAttributeNode(static_cast<DOMAttr *>(a))->release();
    }
    for (DOMElement *c = e->getFirstElementChild(); c; c = c->getNextElementSibling())
        dropUnusedDeclarations(c, used);
}

} // namespace

XMLCh *HostPlatformInterface::serializeSubmission(const DOMNode *node) {
    if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
        return serializeNode(node);
    const auto *element = static_cast<const DOMElement *>(node);
    std::set<std::u16string> used;
    std::map<std::u16string, std::u16string> undeclared;
    collectPrefixes(element, {}, used, undeclared);
    std::unique_ptr<DOMDocument, void (*)(DOMDocument *)> copy(
        element->getOwnerDocument()->getImplementation()->createDocument(),
        [](DOMDocument *d) { d->release(); });
    auto *root = static_cast<DOMElement *>(copy->importNode(element, true));
    copy->appendChild(root);
    dropUnusedDeclarations(root, used);
    // A declaration the copy lost with the ancestors it was made without; undeclaring the default
    // namespace means nothing at the top of a document.
    root->removeAttributeNS(XMLNS_NAMESPACE, u"xmlns");
    for (const auto &[prefix, uri] : undeclared) {
        const XMLCh *local = prefix.empty() ? u"xmlns" : prefix.c_str();
        if (!uri.empty() && !root->getAttributeNodeNS(XMLNS_NAMESPACE, local))
            root->setAttributeNS(XMLNS_NAMESPACE, (prefix.empty() ? u"xmlns" : u"xmlns:" + prefix).c_str(),
                                 uri.c_str());
    }
    return serializeNode(root);
}

} // namespace xforms
