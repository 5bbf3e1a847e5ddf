// Link rewriting of pages for offline use, and the document writer.
#include "browser/pages/LinkRewriter.h"

#include "browser/common/ConnectorException.h"
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/AppMidtier.h"
#include "store/apps/ResourceInfo.h"
#include "store/apps/ResourceList.h"
#include "store/deploy/DeployList.h"
#include "store/deploy/DocumentStream.h"
#include "store/log/Log.h"
#include "store/net/ResolveURL.h"
#include "store/net/UrlSyntax.h"
#include "store/net/xurl.h"
#include "store/xmlio/SecureXml.h"
#include "store/xmlio/StreamFormatTarget.h"
#include "xforms/common/RunawayBounds.h"
#include "xforms/common/XFormsNamespaces.h"

#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationLS.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <memory>

using namespace xercesc;

namespace browser {

namespace {

constexpr size_t npos = std::u16string::npos;

// Passes the parser's reports on to the caller's handler and keeps the first error, so that a page
// that did not parse is reported with where it broke.
class FirstErrorKeeper : public ErrorHandler {
public:
    // Only a reference is held, so the next handler must outlive this object.
    explicit FirstErrorKeeper(ErrorHandler &next) : next_(next) {}

    void warning(const SAXParseException &e) override { next_.warning(e); }
    void error(const SAXParseException &e) override {
        // Kept before it is passed on, so the place is recorded even if the next handler throws.
        keep(e);
        next_.error(e);
    }
    void fatalError(const SAXParseException &e) override {
        keep(e);
        next_.fatalError(e);
    }
    void resetErrors() override { next_.resetErrors(); }

    // ": WHAT (at line L, column C)" of the first error; empty when there was none.
    const std::u16string &place() const { return place_; }

private:
    // Later errors are often consequences of the first, so only the first is stored. The text
    // starts with ": " and is therefore never empty once set, even for a null message, which lets
    // emptiness mean "none yet".
    void keep(const SAXParseException &e) {
        if (!place_.empty())
            return;
        place_ = u": " + std::u16string(e.getMessage() ? e.getMessage() : u"") + u" (at line " +
                 platform::widenLatin1(std::to_string(e.getLineNumber())) + u", column " +
                 platform::widenLatin1(std::to_string(e.getColumnNumber())) + u")";
    }

    ErrorHandler &next_;
    std::u16string place_;
};

std::u16string text(const XMLCh *value) {
    return value ? std::u16string(value) : std::u16string();
}

std::u16string lower(std::u16string s) {
    for (auto &c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

bool equalsIgnoreCase(const XMLCh *a, const std::u16string &b) {
    return a && lower(text(a)) == lower(b);
}

// Only links into the web or the client's own space are rewritten and queued; data:, javascript:,
// mailto: links and in-page anchors stay as the author wrote them.
bool isDownloadable(const std::u16string &link, const std::u16string &resolved) {
    // Tests the link as written, because resolving hides what it was: "#top" on an http page
    // becomes an http address and would pass the type test below.
    if (link.empty() || link[0] == u'#')
        return false;
    // A scheme of its own ("data:", "javascript:", "mailto:") makes a link absolute even without "//".
    if (!store::isWebOrClientReference(link))
        return false;
    const int type = store::xurl(resolved).getType();
    return type == store::xurl::PLF || type == store::xurl::PLFS || type == store::xurl::HTTP_URL ||
           type == store::xurl::HTTPS_URL;
}

} // namespace

bool isXhtmlNamespace(const XMLCh *namespaceURI) {
    if (!namespaceURI)
        return false;
    const std::u16string ns(namespaceURI);
    return ns == u"http://www.w3.org/1999/xhtml" || ns == u"http://www.w3.org/2002/06/xhtml2";
}

void LinkRewriter::setBaseURL(const std::u16string &url) {
    const size_t slashes = url.find(u"//");
    if (slashes == npos) {
        hasBase = false;
        return;
    }
    schemePart = url.substr(0, slashes + 2);
    std::u16string rest = url.substr(slashes + 2);
    hasBase = true;
    const size_t slash = rest.find(u'/');
    if (slash == npos) {
        path.clear();
    } else {
        path = rest.substr(slash);
        // The path has to be cut off before the colon is looked for, or a colon inside the path
        // would be taken for the start of a port.
        rest.erase(slash);
    }
    const size_t colon = rest.find(u':');
    if (colon != npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    } else {
        host = rest;
        // The scheme's own default, so that an https page's links stay on 443.
        const size_t end = schemePart.find(u"://");
        const std::u16string byScheme =
            store::defaultPort(end == npos ? schemePart : schemePart.substr(0, end));
        // Port 80 is used for a scheme that has no default of its own.
        port = byScheme.empty() ? u"80" : byScheme;
    }
}

void LinkRewriter::resolveURL(const std::u16string &link, bool plf, std::u16string &url) {
    if (!hasBase) {
        url = link;
        return;
    }
    std::u16string scheme;
    if (plf) {
        scheme = u"plf";
    } else {
        const size_t end = schemePart.find(u"://");
        scheme = end == npos ? schemePart : schemePart.substr(0, end);
    }
    url = store::resolveURL(scheme, host, port, path, link);
}

void LinkRewriter::readMidTier(DOMDocument *document) {
    // Cleared first, so that a page without the attributes does not inherit the mapping of the
    // page rewritten before it.
    midTierMode = false;
    midTierURI.clear();
    midTierQP.clear();
    DOMElement *root = document ? document->getDocumentElement() : nullptr;
    if (!root)
        return;
    const std::u16string uri = text(root->getAttribute(u"midTierURI"));
    const std::u16string qp = text(root->getAttribute(u"midTierQP"));
    // The two attributes work only as a pair. With one of them missing or empty the page counts as
    // having no mapping, and registerResource uses the application's.
    if (!uri.empty() && !qp.empty()) {
        midTierMode = true;
        midTierURI = uri;
        midTierQP = qp;
    }
}

// Turns a resolved link into its cache address, records it with the application if there is one,
// and queues it for deployment. The address in out is what the page will contain, so the records
// and the page must use the same text.
void LinkRewriter::registerResource(const std::u16string &url, std::u16string &out) {
    store::xurl address(url);
    address.replaceScheme(store::xurl::CACHE);
    // A mapping that the page declares itself takes precedence over the application's.
    if (midTierMode)
        address.mapToMidtier(midTierURI, midTierQP);
    else
        store::mapToApplicationMidtier(address, name);
    out = address.toString();
    // An address the store cannot keep a record under is refused before anything is recorded.
    if (!store::RegObj::isValidName(out))
        throw store::RegistryException(store::RegistryException::PATH_FAILED,
                                       u"Address refused by the store: " + out.substr(0, 200));

    store::AppList apps;
    store::RegObj *found = nullptr;
    // Without a name, or with one that is not deployed, no resource is recorded, but the address
    // is still queued below.
    if (!name.empty() && apps.find(name, found)) {
        std::unique_ptr<store::RegObj> record(found);
        if (auto *app = dynamic_cast<store::AppInfo *>(record.get())) {
            std::unique_ptr<store::ResourceList> resources(app->getResourceList());
            std::unique_ptr<store::RegObj> added(resources->add(u"r"));
            if (auto *resource = dynamic_cast<store::ResourceInfo *>(added.get()))
                resource->setSource(out);
        }
    }
    store::DeployList deploy;
    store::DeployInfo *queued = nullptr;
    // An address already in the queue is not added again, so an image used on ten pages is queued
    // once. The entry found belongs to this method and is freed here.
    if (deploy.findBySource(out, queued)) {
        delete queued;
        return;
    }
    // addSource does the queueing; the pointer only frees the object it returns.
    std::unique_ptr<store::DeployInfo> entry(deploy.addSource(out, name));
}

void LinkRewriter::rewriteAttribute(DOMElement *element, const std::u16string &attributeName) {
    DOMNamedNodeMap *attributes = element->getAttributes();
    if (!attributes)
        return;
    // Goes through all the attributes rather than asking for one by name, because names are
    // compared without case and by local part: SRC matches "src".
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        DOMNode *attribute = attributes->item(i);
        // The local name is null for attributes made without namespace support, and the full name
        // stands in for it.
        const XMLCh *attrName =
            attribute->getLocalName() ? attribute->getLocalName() : attribute->getNodeName();
        if (!equalsIgnoreCase(attrName, attributeName))
            continue;
        const std::u16string value = text(attribute->getNodeValue());
        if (value.empty())
            continue;
        std::u16string resolved;
        resolveURL(value, false, resolved);
        // Takes both forms of the link: the written one shows anchors and schemes of its own, the
        // resolved one shows where it leads.
        if (!isDownloadable(value, resolved))
            continue;
        std::u16string local;
        try {
            registerResource(resolved, local);
        } catch (const store::Exception &e) {
            // One link the store cannot hold leaves that link as written; the page's other links
            // are still rewritten and their resources deployed.
            store::Log::instance().write(store::LogLevel::DEBUG1,
                                         u"rewriter:  link left as it is: " + e.getMessage());
            continue;
        }
        // Reached only after registerResource succeeded, so a page never points at a cache address
        // that was not queued.
        attribute->setNodeValue(local.c_str());
    }
}

// The result tells rewriteLinks whether to go into the node's children. Text, comments and
// elements without a namespace are not changed, but what lies below them is still visited.
bool LinkRewriter::rewriteNode(DOMNode *node) {
    if (node->getNodeType() != DOMNode::ELEMENT_NODE || !node->getNamespaceURI())
        return true;
    auto *element = static_cast<DOMElement *>(node);
    const XMLCh *local = node->getLocalName();
    if (isXhtmlNamespace(node->getNamespaceURI())) {
        if (equalsIgnoreCase(local, u"img") || equalsIgnoreCase(local, u"frame") ||
            equalsIgnoreCase(local, u"script"))
            rewriteAttribute(element, u"src");
        else if (equalsIgnoreCase(local, u"link"))
            rewriteAttribute(element, u"href");
        else if (equalsIgnoreCase(local, u"object")) {
            // An object element may name its resource in either attribute, so both are tried; one
            // that is absent changes nothing.
            rewriteAttribute(element, u"src");
            rewriteAttribute(element, u"data");
        }
    } else if (equalsIgnoreCase(node->getNamespaceURI(), xforms::XFORMS_NAMESPACE)) {
        if (equalsIgnoreCase(local, u"model")) {
            rewriteAttribute(element, u"schema");
            // The content of a model is skipped whole: an img element inside its instance data is
            // data, not a link of the page.
            return false;
        }
        if (equalsIgnoreCase(local, u"submit") || equalsIgnoreCase(local, u"trigger"))
            rewriteAttribute(element, u"src");
    }
    return true;
}

void LinkRewriter::rewriteLinks(DOMNode *root) {
    // In document order without recursion: a page's nesting, however deep, costs no stack.
    for (DOMNode *node = root; node;) {
        // Goes down first, then to the next sibling, then up until a parent has one. For a root R
        // with children A and C, and B inside A, the order is R, A, B, C. From C the climb ends at
        // R with no next node, which ends the loop without leaving the subtree.
        DOMNode *next = rewriteNode(node) ? node->getFirstChild() : nullptr;
        while (!next && node != root) {
            next = node->getNextSibling();
            if (!next)
                node = node->getParentNode();
        }
        node = next;
    }
}

void LinkRewriter::rewriteDocument(const std::u16string &url, XercesDOMParser &parser,
                                   DefaultHandler &handler) {
    // Has to come before resolveEntity below, since the handler may resolve addresses against this
    // very rewriter.
    setBaseURL(url);
    FirstErrorKeeper errors(handler);
    parser.setEntityResolver(&handler);
    parser.setErrorHandler(&errors);
    // The parser keeps no handler of this call's once it returns, however it returns.
    struct Restore {
        XercesDOMParser &p;
        ErrorHandler *h;
        // errors is local to this call, so the parser must not keep its address. This object is
        // declared after errors and destroyed before it, and therefore the pointer is replaced
        // while it is still valid.
        ~Restore() { p.setErrorHandler(h); }
    } restore{parser, &handler};
    parser.setValidationScheme(XercesDOMParser::Val_Auto);
    parser.setDoNamespaces(true);
    parser.setDoSchema(true);
    parser.setIncludeIgnorableWhitespace(false);
    // Parsing ends at the first fatal error, since nothing after it could be used anyway.
    parser.setExitOnFirstFatalError(true);
    store::secureParser(parser);

    // The page is opened in the same way as its entities, so it goes through the handler's address
    // check and its failures are thrown from there.
    std::unique_ptr<InputSource> source(handler.resolveEntity(nullptr, url.c_str()));
    if (!source)
        throw ConnectorException(ConnectorException::OPEN_FAILED, u"Failed to open uri: " + url);
    parser.parse(*source);
    // Lets go of the input before the page is written back under the same address.
    source.reset();
    // What a page that failed to parse leaves is a fragment: writing it back would destroy the page.
    if (parser.getErrorCount() > 0) {
        // Drops the partial tree that the parser still owns; adoptDocument is not reached on this
        // path.
        parser.resetDocumentPool();
        throw ConnectorException(ConnectorException::PAGE_NOT_PARSED,
                                 u"The page did not parse and was left as it came: " + url + errors.place());
    }
    struct Release {
        // After adoptDocument the tree belongs to this call. It is released on every way out,
        // including a throw from the steps below, and null is allowed.
        DOMDocument *d;
        ~Release() {
            if (d)
                d->release();
        }
    } document{parser.adoptDocument()};
    if (!document.d)
        throw ConnectorException(ConnectorException::PAGE_NOT_PARSED,
                                 u"The page did not parse and was left as it came: " + url);
    // Done before any link is registered, so a page refused for its depth leaves nothing in the
    // queue. serializeDocument checks again, but its message could not name the page.
    checkNesting(document.d, url);
    // Has to precede rewriteLinks, which maps every address by what is read here.
    readMidTier(document.d);
    rewriteLinks(document.d);
    // The rewritten page replaces the fetched one whole: a reader, or a program killed meanwhile,
    // never finds half a page.
    store::DocumentStream stream(url);
    stream.replaceDocument([&](store::FileStream &copy) { serializeDocument(copy, document.d); }, {});
}

void LinkRewriter::rewriteDocumentAs(const std::u16string &url, const std::u16string &applicationName,
                                     XercesDOMParser &parser, DefaultHandler &handler) {
    // The name goes in first, because the links found during the rewriting are recorded and queued
    // under it.
    setName(applicationName);
    rewriteDocument(url, parser, handler);
}

// Walks the tree without recursion, so that checking a deep page cannot itself exhaust the stack.
// depth is the number of elements open at the current node: in html, body, p it is 3 at p and
// falls back as each one is left.
void checkNesting(DOMDocument *document, const std::u16string &url) {
    // Counted as the engine's parser counts: the elements open around each element, itself included.
    size_t depth = 0;
    auto enter = [&](DOMNode *node) {
        // The order of the two conditions matters: depth is raised only for elements, so text and
        // comments do not count. leave has to use the same test to keep the count balanced.
        if (node->getNodeType() == DOMNode::ELEMENT_NODE && ++depth > xforms::MAX_MARKUP_DEPTH)
            throw ConnectorException(ConnectorException::PAGE_NOT_PARSED,
                                     u"The page is nested deeper than " +
                                         platform::widenLatin1(std::to_string(xforms::MAX_MARKUP_DEPTH)) +
                                         u" elements: " + url);
    };
    auto leave = [&](DOMNode *node) {
        if (node->getNodeType() == DOMNode::ELEMENT_NODE)
            --depth;
    };
    // Starts below the document node, which is never entered or counted. A null document passes.
    for (DOMNode *node = document ? document->getFirstChild() : nullptr; node;) {
        enter(node);
        if (DOMNode *child = node->getFirstChild()) {
            node = child;
            continue;
        }
        // Climbs out of every node that has no sibling left and closes each on the way. For b
        // inside a, both without siblings, depth goes from 2 to 1 to 0 and the climb ends at the
        // document.
        while (node != document && !node->getNextSibling()) {
            leave(node);
            node = node->getParentNode();
        }
        if (node == document)
            return;
        // A node with a sibling is closed before the sibling is entered, or a row of siblings
        // would count as nesting.
        leave(node);
        node = node->getNextSibling();
    }
}

void serializeDocument(store::Stream &stream, DOMDocument *document) {
    // The writer walks the document recursively: a document nested deeper than pages are is refused
    // before it could use up the stack.
    checkNesting(document, u"");
    stream.open();
    // Without this, a new page shorter than the old content would leave the old tail behind it.
    stream.truncate();
    store::StreamFormatTarget target(&stream);
    // The stream stays the caller's; the target only writes through it.
    target.releaseStream();
    auto *implementation = static_cast<DOMImplementationLS *>(document->getImplementation());
    struct Owned {
        DOMLSSerializer *writer;
        DOMLSOutput *output;
        // The writer and the output are freed by release, not delete, and this also happens when
        // writing throws.
        ~Owned() {
            output->release();
            writer->release();
        }
    } owned{implementation->createLSSerializer(), implementation->createLSOutput()};
    // Asked first, because setting a parameter that the writer does not support throws.
    if (owned.writer->getDomConfig()->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
        owned.writer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    // Keeps the page in its own encoding: the declared one first, then the one the parser read it
    // in, and UTF-8 if neither is known. A page declared as ISO-8859-1 is written back as
    // ISO-8859-1.
    const XMLCh *encoding = document->getXmlEncoding();
    if (!encoding || !*encoding)
        encoding = document->getInputEncoding();
    owned.output->setEncoding(encoding && *encoding ? encoding : u"UTF-8");
    owned.output->setByteStream(&target);
    owned.writer->write(document, owned.output);
}

} // namespace browser
