// Loading and placing instance data in the master document, namespace fixing, serialisation, and
// the evaluations over the master document with their failure mapping.
#include "xforms/model/InstanceManager.h"

#include "xforms/common/DOMWalk.h"
#include "xforms/common/DomParts.h"
#include "xforms/common/WideStringStream.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/PageParser.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/model/XFESingleNodeBindable.h"
#include "xforms/model/XXPathEvaluator.h"

#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xalanc/XalanDOM/XalanDOMException.hpp>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

using namespace xercesc;

namespace xforms {

namespace {

// Holds instance data trees in one DOM document and runs XPath over it through one evaluator, made
// when first needed. The mode decides the shape: below two, an instance root is itself the
// document element; from two up, a wrapper root holds an instance element around each root, so
// document and mode must be set before data is placed. The load methods end in placeRoot, which
// records the root and may make it the default context, used by evaluations that are given none.
// The evaluator refers to the document's nodes, so it is dropped before the document is released.
// Evaluations share the resolver's prefix context, set just before each run.
const char16_t *SOURCE = u"InstanceManager";

// The XPath parser's own words in a failure to compile an expression, without the prefix the
// evaluator puts before them.
std::u16string parserMessage(std::u16string text) {
    // Includes the colon and space, so "Caught exception creating XPath: bad token" becomes "bad
    // token". A text that does not start with exactly this comes back unchanged.
    const std::u16string prefix = u"Caught exception creating XPath: ";
    // A search limited to position 0 is a starts-with test; the same words further inside the text
    // do not count.
    if (text.rfind(prefix, 0) == 0)
        text.erase(0, prefix.size());
    return text;
}

// A failure to compile expression, as a page's author looks for it: the expression, the element
// that holds it and the parser's own words.
std::u16string unreadableExpression(const std::u16string &expression, XFE *element,
                                    const std::u16string &text) {
    // Built from the expression as it is passed in, so callers must pass the text the page holds
    // and not one the engine put together.
    return expressionPlace(expression, element) + u" cannot be read: " + parserMessage(text) +
           lineNote(element);
}

// A failure of the XPath parser in an element's expression, which names neither the element nor,
// clearly, the expression, is given both; any other failure stays as it is.
XFormsException placed(const XFormsException &e, XFE *element, const std::u16string &expression) {
    // Only the start of the message tells a parser failure from others. Without an element there
    // is no place to name, so the exception is returned as it came.
    if (!element || e.getMessage().rfind(u"Caught exception creating XPath", 0) != 0)
        return e;
    // The code of the first exception is kept; only the message changes, so callers that act on
    // the code see no difference.
    return XFormsException(unreadableExpression(expression, element, e.getMessage()), e.getCode());
}

std::u16string wide(const xalanc::XalanDOMString &s) {
    return std::u16string(s.c_str(), s.length());
}

// Only position() and last() read the context node list; building it costs a pass over the bind's
// whole node-set, so expressions that cannot see it are evaluated without it.
bool readsContextList(const std::u16string &expression) {
    // A plain text search may match too much but does not miss a call: "../lastName" contains
    // "last" and costs a needless pass over the node-set, with the same result.
    return expression.find(u"position") != std::u16string::npos ||
           expression.find(u"last") != std::u16string::npos;
}

} // namespace

// Both pointers are only stored here; the destructor releases neither. Either is tested for null
// in several methods, but the evaluations call host_ without a test.
InstanceManager::InstanceManager(XFormsDocument *prefixResolver, HostPlatformInterface *host)
    : resolver_(prefixResolver), host_(host) {}

InstanceManager::~InstanceManager() {
    // Logged before closeMaster, while the manager still has its document and evaluator.
    if (host_)
        host_->log(SOURCE, u"~InstanceManager called", LogLevel::DETAIL);
    closeMaster();
}

// The order matters: the evaluator goes first so that it is not left holding nodes of a released
// document. The roots and default context are not cleared here, so they must not be used
// afterwards.
void InstanceManager::closeMaster() {
    // The evaluator's wrapper refers to the document's nodes.
    evaluator_.reset();
    releaseMaster();
}

// Does not touch the evaluator, so callers drop that first. A second call finds master_ null and
// does nothing.
void InstanceManager::releaseMaster() {
    if (!master_)
        return;
    // The destructor comes through here, and an exception leaving a destructor would end the
    // program, so a failed release is logged and goes no further.
    try {
        releaseUnheard(master_);
    } catch (...) {
        if (host_)
            host_->log(SOURCE,
                       u"Caught an exception trying to release() instance document - probably harmless",
                       LogLevel::WARNING);
    }
    // Cleared after a failure too, so the same document is not released twice.
    master_ = nullptr;
}

// Takes over the document, which releaseMaster later releases. It stores the pointer and nothing
// more: no wrapper root is made and no old document is released. For several instances setMode
// must therefore come after it; replaceMasterDocument does the full exchange.
void InstanceManager::setMasterDocument(DOMDocument *document) {
    master_ = document;
}

void InstanceManager::replaceMasterDocument(DOMDocument *document) {
    // The evaluator's wrapper refers to the old document's nodes.
    evaluator_.reset();
    ++structureEpoch_;
    // The pointers cleared below refer to nodes of the document released here, so each must be
    // reset before anything reads it again.
    releaseMaster();
    master_ = document;
    masterRoot_ = nullptr;
    defaultContext_ = nullptr;
    // The new document starts without an empty instance, so bindings stop creating missing
    // elements until createEmptyInstance runs again.
    hasEmptyInstance_ = false;
    emptyInstance_ = nullptr;
    roots_.clear();
    // The mode outlives the document. With two or more instances the wrapper root must stand
    // before data is loaded, since the loads append to masterRoot_ at once.
    if (mode_ >= 2)
        createWrapperRoot();
}

// Makes the document element under which the instance elements go. A DOM document accepts one
// element child only, so two instance roots could not both stand directly below it. Needs master_
// to be set and without a document element.
void InstanceManager::createWrapperRoot() {
    std::u16string qname = std::u16string(TEMPVAR_PREFIX) + u":wrapper";
    DOMElement *wrapper = master_->createElementNS(TEMPVAR_NAMESPACE, qname.c_str());
    master_->appendChild(wrapper);
    // createElementNS gives the element its namespace but adds no attribute, so the declaration of
    // the prefix is written out here.
    wrapper->setAttributeNS(XMLNS_NAMESPACE, (std::u16string(u"xmlns:") + TEMPVAR_PREFIX).c_str(),
                            TEMPVAR_NAMESPACE);
    // Must be set before adoptPageNamespaces, which writes the page's declarations to masterRoot_
    // and copies none while it is null.
    masterRoot_ = wrapper;
    adoptPageNamespaces(wrapper);
}

// A count of 2 or more builds the wrapper root at once if the document is there. A call before
// setMasterDocument only records the number, and a second call with 2 or more would try to add a
// second document element.
void InstanceManager::setMode(unsigned count) {
    mode_ = count;
    if (mode_ >= 2 && master_)
        createWrapperRoot();
}

// The element comes back unattached; the caller appends it to masterRoot_. It belongs to master_,
// so it cannot be moved into another document without an import.
DOMElement *InstanceManager::createInstanceWrapper(XFEInstance *instance) {
    std::u16string qname = std::u16string(TEMPVAR_PREFIX) + u":instance";
    DOMElement *wrapper = master_->createElementNS(TEMPVAR_NAMESPACE, qname.c_str());
    // The qualified name calls exactly this class's getId, whatever XFEInstance itself declares
    // under that name.
    std::u16string id = instance->AttrCollectionCommon::getId();
    if (!id.empty())
        wrapper->setAttribute(u"id", id.c_str());
    else if (host_)
        host_->log(u"XFEInstance", u"Loading an instance with no id attribute", LogLevel::PROGRESS);
    return wrapper;
}

// The common end of the load methods. The root must already belong to master_, because appendChild
// refuses a node of another document. From mode 2 up the wrapper must be there and already
// attached; below that it is ignored and may be null.
void InstanceManager::placeRoot(XFEInstance *instance, DOMElement *wrapper, DOMElement *root) {
    if (mode_ >= 2) {
        wrapper->appendChild(root);
    } else {
        master_->appendChild(root);
        // Set before the next call, so that the page's declarations land on this root and not on
        // an earlier one.
        masterRoot_ = root;
        adoptPageNamespaces(root);
    }
    // Makes getInstanceRoot find the root, and makes it the default context if there is none yet.
    registerInstanceRoot(instance, root);
    copyInstanceNamespaces(instance, root);
}

// The bool is not read: placeInline tells a first load from a later one by the taken flag. Data
// already built by the page parser comes first; otherwise the first element the walk over the
// instance element yields is copied. Returns null when there is no such element.
DOMElement *InstanceManager::importInline(XFEInstance *instance, bool) {
    try {
        DOMElement *wrapper = nullptr;
        if (mode_ >= 2) {
            wrapper = createInstanceWrapper(instance);
            // Attached before the data is looked for, so the instance elements stand in the order
            // in which the loads were started.
            masterRoot_->appendChild(wrapper);
        }
        if (InlineInstance *built = inlineInstanceOf(instance->getElement()))
            return placeInline(instance, wrapper, *built);
        DOMElement *source = nullptr;
        SubtreeWalk<DOMNode> walk(instance->getElement());
        for (DOMNode *n = walk.next(); n && !source; n = walk.next())
            if (n->getNodeType() == DOMNode::ELEMENT_NODE)
                source = static_cast<DOMElement *>(n);
        if (!source)
            return nullptr;
        // A deep copy: the page keeps its own inline element, and later changes to the instance
        // data do not reach it.
        auto *root = static_cast<DOMElement *>(master_->importNode(source, true));
        placeRoot(instance, wrapper, root);
        return root;
    } catch (...) {
        const char16_t *text = u"Encountered an exception while processing inline instance document";
        if (host_)
            host_->log(SOURCE, text, LogLevel::ERROR);
        throw XFormsException(text, XFormsException::LINK);
    }
}

// The two branches differ only in where the root comes from. The taken flag, kept in the record
// itself, lets the parser's tree be used once; each later call parses the kept text into a fresh
// tree.
DOMElement *InstanceManager::placeInline(XFEInstance *instance, DOMElement *wrapper, InlineInstance &built) {
    DOMElement *root = nullptr;
    if (!built.taken) {
        // The first load takes the data the page parser built; a reset builds it again from the text
        // kept before anything could change it.
        built.taken = true;
        // Must run before the root is placed, since placeRoot adds namespace declarations to it
        // and they would end up in the text.
        built.resetText = inlineText(built.root, instance->getElement(), built.contextDeclarations);
        // A tree built inside master_ is used as it is, without a copy; one from another document
        // has to be imported first.
        root = built.root->getOwnerDocument() == master_
                   ? built.root
                   : static_cast<DOMElement *>(master_->importNode(built.root, true));
        // The tree now belongs to the instance data, so the record gives up its pointer to it.
        built.root = nullptr;
    } else {
        // A Xerces document is given back with release() and not with delete, hence the deleter.
        // It runs on return or exception, and is not called for a null result.
        std::unique_ptr<DOMDocument, void (*)(DOMDocument *)> parsed(
            parseInlineText(built.resetText, built.contextDeclarations),
            [](DOMDocument *d) { d->release(); });
        if (!parsed)
            throw XFormsException(u"The inline instance data could not be built again",
                                  XFormsException::LINK);
        // importNode copies, so the root stays valid after the parsed document is released at the
        // end of this block.
        root = static_cast<DOMElement *>(master_->importNode(parsed->getDocumentElement(), true));
    }
    placeRoot(instance, wrapper, root);
    return root;
}

// Fetches through the host, with a call of its own for a reset, and copies the document element
// into master_. A failure reaches the caller as an exception; a null root is not returned.
DOMElement *InstanceManager::loadFromURL(XFEInstance *instance, bool reset) {
    DOMElement *wrapper = nullptr;
    if (mode_ >= 2) {
        wrapper = createInstanceWrapper(instance);
        masterRoot_->appendChild(wrapper);
    }
    std::u16string src = instance->getSrc();
    if (host_)
        host_->logString(SOURCE, u"Attempting to load instance data from URL " + src, LogLevel::PROGRESS);
    DOMDocument *loaded = nullptr;
    try {
        loaded = reset ? host_->loadResetInstance(src, instance->getElement())
                       : host_->loadInstance(src, instance->getElement());
    } catch (const HostPlatformException &e) {
        // Adds the address to the host's message, which need not say which source was being read.
        raiseLinkException(u"Caught host platform exception with message " + e.getMessage() +
                           u" while loading document " + src);
    }
    try {
        // Covers both no document at all and one without a document element; the second still has
        // to be released.
        if (!loaded || !loaded->getDocumentElement()) {
            if (loaded)
                loaded->release();
            host_->logString(u"XFEInstance", u"Could not parse XML from URL " + src, LogLevel::ERROR);
            raiseLinkException(src);
        }
        auto *root = static_cast<DOMElement *>(master_->importNode(loaded->getDocumentElement(), true));
        placeRoot(instance, wrapper, root);
        // Its content was copied by importNode, so nothing placed in master_ refers to it.
        loaded->release();
        return root;
    } catch (...) {
        throw XFormsException(u"Unknown exception while loading instance", XFormsException::LINK);
    }
}

// Takes data from any document, since it is copied into master_; the caller keeps its tree. Apart
// from where the data comes from, the steps are those of a load.
DOMElement *InstanceManager::importSaved(XFEInstance *instance, const DOMElement *data) {
    DOMElement *wrapper = nullptr;
    if (mode_ >= 2) {
        wrapper = createInstanceWrapper(instance);
        masterRoot_->appendChild(wrapper);
    }
    auto *root = static_cast<DOMElement *>(master_->importNode(data, true));
    placeRoot(instance, wrapper, root);
    return root;
}

// Null until a root has been registered for this instance, and again after replaceMasterDocument.
DOMElement *InstanceManager::getInstanceRoot(XFEInstance *instance) const {
    auto it = roots_.find(instance);
    return it == roots_.end() ? nullptr : it->second;
}

// Gives an instance without data a root that can grow. The flag set here is what lets
// evaluateSingleNodeBinding create elements for names it does not find, and emptyInstance_ is the
// one told about them.
DOMElement *InstanceManager::createEmptyInstance(XFEInstance *instance) {
    hasEmptyInstance_ = true;
    emptyInstance_ = instance;
    DOMElement *root = master_->createElement(u"instanceData");
    // Declares that the element has no namespace, so a default namespace declared further up does
    // not apply to it in the written text.
    root->setAttributeNS(XMLNS_NAMESPACE, u"xmlns", u"");
    if (mode_ >= 2) {
        // The wrapper root stays the document element; the empty root gets its own instance
        // element like every loaded instance.
        DOMElement *wrapper = createInstanceWrapper(instance);
        masterRoot_->appendChild(wrapper);
        wrapper->appendChild(root);
    } else {
        master_->appendChild(root);
        masterRoot_ = root;
        adoptPageNamespaces(root);
    }
    // Set even if another root was the default already, unlike registerInstanceRoot, because
    // elements created for bindings are put below defaultContext_.
    defaultContext_ = root;
    roots_[instance] = root;
    return root;
}

// The first root wins as default context: with A registered and then B, an expression without a
// context node starts at A's root.
void InstanceManager::registerInstanceRoot(XFEInstance *instance, DOMElement *root) {
    roots_[instance] = root;
    if (!defaultContext_)
        defaultContext_ = root;
}

// Works on two targets: the page's prefix declarations go to masterRoot_, while the empty default
// declaration goes to the element passed in. In the callers here both are the same node.
void InstanceManager::adoptPageNamespaces(DOMElement *element) {
    DOMElement *page = resolver_ ? resolver_->getDocumentElement() : nullptr;
    if (page && masterRoot_) {
        DOMNamedNodeMap *attrs = page->getAttributes();
        for (XMLSize_t i = 0; i < attrs->getLength(); ++i) {
            auto *a = static_cast<DOMAttr *>(attrs->item(i));
            const XMLCh *prefix = a->getPrefix();
            // Matches xmlns:name declarations only. The plain xmlns attribute has no prefix, so
            // the page's default namespace is not carried over to the instance data.
            if (prefix && XMLString::equals(prefix, u"xmlns"))
                masterRoot_->setAttributeNS(XMLNS_NAMESPACE, a->getName(), a->getValue());
        }
    }
    const XMLCh *ns = element->getNamespaceURI();
    // An element in a namespace, or with a default declaration of its own, must not get an empty
    // one. The wrapper root leaves here; an un-namespaced instance root goes on.
    if (element->hasAttribute(u"xmlns") || (ns && *ns))
        return;
    element->setAttributeNS(XMLNS_NAMESPACE, u"xmlns", u"");
}

// Gives the root the declarations it needs when it is written without its parents: first the one
// for its own namespace, then those of the XForms namespace. Without a page nothing is copied.
void InstanceManager::copyInstanceNamespaces(XFEInstance *, DOMElement *root) {
    DOMElement *page = resolver_ ? resolver_->getDocumentElement() : nullptr;
    if (!page)
        return;
    const XMLCh *ns = root->getNamespaceURI();
    if (ns && *ns) {
        const XMLCh *prefix = page->lookupPrefix(ns);
        if (prefix && *prefix) {
            std::u16string name = std::u16string(u"xmlns:") + prefix;
            // The name is rebuilt from the prefix: for prefix "my" the attribute "xmlns:my" is
            // looked up on the page's root element and copied from there.
            if (DOMAttr *decl = page->getAttributeNode(name.c_str())) {
                root->setAttributeNS(XMLNS_NAMESPACE, name.c_str(), decl->getValue());
                if (masterRoot_)
                    masterRoot_->setAttributeNS(XMLNS_NAMESPACE, name.c_str(), decl->getValue());
            }
        } else {
            // The page has no prefix for this namespace, so the root declares it as its default.
            root->setAttributeNS(XMLNS_NAMESPACE, u"xmlns", ns);
        }
    }
    DOMNamedNodeMap *attrs = page->getAttributes();
    for (XMLSize_t i = 0; i < attrs->getLength(); ++i) {
        auto *a = static_cast<DOMAttr *>(attrs->item(i));
        // Compared by value and not by name, so the page may bind any prefix, or several, to the
        // XForms namespace.
        if (!XMLString::equals(a->getValue(), XFORMS_NAMESPACE))
            continue;
        // Declarations are namespaced attributes; anything else keeps its plain name.
        const XMLCh *attrNs = a->getNamespaceURI();
        root->setAttributeNS(attrNs, a->getName(), a->getValue());
        if (masterRoot_)
            masterRoot_->setAttributeNS(attrNs, a->getName(), a->getValue());
    }
}

// In mode 1 the node is ignored and the whole master document is written. Otherwise only the node
// is written, after a declaration put together by hand; a null node gives just that declaration.
std::u16string InstanceManager::serialize(DOMNode *node) {
    auto *impl = static_cast<DOMImplementationLS *>(master_->getImplementation());
    std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer *)> writer(
        impl->createLSSerializer(), [](DOMLSSerializer *w) { w->release(); });
    // The writer escapes the plain text values once, here.
    if (mode_ == 1) {
        XMLCh *text = writer->writeToString(master_);
        std::u16string out = text ? text : u"";
        // writeToString hands over a buffer that the caller must free, so it is copied into the
        // string first.
        XMLString::release(&text);
        return out;
    }
    // Turned off so that the declaration built below is the only one in the text.
    writer->getDomConfig()->setParameter(XMLUni::fgDOMXMLDeclaration, false);
    std::u16string out = u"<?xml version='1.0' ";
    if (const XMLCh *encoding = master_->getXmlEncoding(); encoding && *encoding)
        out += u"encoding='" + std::u16string(encoding) + u"'";
    out += u"?>";
    XMLCh *text = node ? writer->writeToString(node) : nullptr;
    out += text ? text : u"";
    XMLString::release(&text);
    return out;
}

// Changes the live document for a moment, so nothing else should read the instance data while it
// runs. Returns the name the host gave the saved file.
std::u16string InstanceManager::saveMasterDocument() {
    // What secret controls hold never reaches a saved text: their nodes show the mask while the
    // document is written, and get their values back at once.
    std::vector<std::pair<DOMNode *, std::u16string>> hidden;
    if (resolver_ && master_)
        for (XFE *e : resolver_->getElementsByType(TYPE_SECRET))
            if (auto *control = dynamic_cast<XFESingleNodeBindable *>(e))
                if (InstanceNode *n = control->getBoundNode();
                    n && n->getNode()->getOwnerDocument() == master_) {
                    // The value is kept before the mask goes in. The node must be in master_, as
                    // only that document is written and other nodes need no hiding.
                    hidden.emplace_back(n->getNode(), InstanceNode::readNodeText(n->getNode()));
                    InstanceNode::writeNodeText(n->getNode(), u"********");
                }
    XMLCh *text = host_->serializeNode(master_);
    // Backwards, because two controls may be bound to one node: the first entry then holds "1234"
    // and the second the mask. Undoing the second first puts back the mask and then "1234"; the
    // other way round the mask would stay.
    for (auto it = hidden.rbegin(); it != hidden.rend(); ++it)
        InstanceNode::writeNodeText(it->first, it->second);
    std::u16string name = host_->saveToFile(text ? text : u"");
    XMLString::release(&text);
    host_->logString(SOURCE, u"Saved master document to " + name, LogLevel::EVENTS);
    return name;
}

// Without a master document it logs and leaves the evaluator as it was, so a caller that goes on
// to evaluate needs the document in place first.
void InstanceManager::initXPath() {
    if (!master_) {
        host_->log(SOURCE, u"Cannot initialize XPath for empty instance (may be done during ui construction)",
                   LogLevel::OPERATIONS);
        return;
    }
    host_->log(SOURCE, u"Initializing XPath", LogLevel::OPERATIONS);
    // One evaluator for the model's life: rebinding to the same document costs nothing and keeps the
    // compiled expressions.
    if (!evaluator_)
        evaluator_ = std::make_unique<XXPathEvaluator>(resolver_, host_);
    evaluator_->resetEnvironment(master_);
}

// With no evaluator there is nothing that could still hold the nodes, so the call does nothing.
void InstanceManager::forgetNodes(DOMNode *node) {
    if (evaluator_)
        evaluator_->forgetNodes(node);
}

// Null as long as no evaluator exists; this call does not create one.
xalanc::XalanNode *InstanceManager::mapNode(DOMNode *node) const {
    return evaluator_ ? evaluator_->mapNode(node) : nullptr;
}

void InstanceManager::logEvaluation(const std::u16string &expression) {
    // Tested before the message is joined, so that the usual evaluation does not pay for a string
    // nobody reads.
    if (host_->isLogLevel(LogLevel::DETAIL))
        host_->logString(SOURCE, u"Evaluating XPath expression " + expression, LogLevel::DETAIL);
}

// Must run before each evaluation: it makes the evaluator if needed, and points the resolver at
// the element whose namespace prefixes apply. That setting is shared, so one left from an earlier
// element would resolve prefixes wrongly. Returns the context node to use.
DOMNode *InstanceManager::prepareEvaluation(XFE *element, const std::u16string &expression,
                                            DOMNode *context) {
    logEvaluation(expression);
    if (!evaluator_)
        initXPath();
    if (resolver_)
        resolver_->setPrefixContext(element);
    return context ? context : defaultContext_;
}

std::unique_ptr<XXPathResult> InstanceManager::evaluateXPath(XFE *element, const std::u16string &expression,
                                                             DOMNode *context) {
    // For expressions taken straight from the page, where the text evaluated and the text quoted
    // in messages are the same.
    return evaluateXPath(element, expression, context, expression);
}

// The result is not null; no answer becomes an empty result. A DOM exception or one of unknown
// kind is logged and gives an empty result too, while XSL, XForms and standard exceptions reach
// the caller as failures that name the written expression and its element.
std::unique_ptr<XXPathResult> InstanceManager::evaluateXPath(XFE *element, const std::u16string &expression,
                                                             DOMNode *context,
                                                             const std::u16string &written) {
    // An empty expression gives an empty result without needing a document or an evaluator.
    if (expression.empty()) {
        logEvaluation(expression);
        return std::make_unique<XXPathResult>();
    }
    context = prepareEvaluation(element, expression, context);
    // Declared outside the try block, so it still exists while the handlers below put their
    // messages together.
    XFormsDocument::Evaluation evaluation(resolver_, element, written);
    try {
        auto result = evaluator_->evaluate(expression, context);
        return result ? std::move(result) : std::make_unique<XXPathResult>();
    } catch (const xalanc::XalanDOMException &e) {
        host_->logString(SOURCE, u"Caught exception with message " + toWide(e.getExceptionCode()),
                         LogLevel::ERROR);
        return std::make_unique<XXPathResult>();
    } catch (const xalanc::XSLException &e) {
        std::u16string message = wide(e.getMessage());
        host_->logString(SOURCE, u"Caught exception with message " + message, LogLevel::ERROR);
        throw XFormsException(expressionPlace(written, element) + u" failed: " + message + lineNote(element),
                              XFormsException::PROCESSING);
    } catch (const XFormsException &e) {
        // Quoted as the page has it, not as the engine made it ("string(...)" around a value).
        const XFormsException failure = placed(e, element, written);
        host_->logString(SOURCE, u"Rethrowing exception " + failure.getMessage(), LogLevel::WARNING);
        // Thrown from inside a handler, so the handlers beside it do not catch it again.
        throw failure;
    } catch (const std::exception &e) {
        // A function that refuses its arguments (boolean-from-string of another text) fails the
        // evaluation: an empty result would pass for a node-set the expression never selected.
        raiseComputeException(expressionPlace(written, element) + u" failed: " + widenAscii(e.what()) +
                              lineNote(element));
    } catch (...) {
        host_->logString(SOURCE, u"Caught an exception of unknown kind evaluating " + expression,
                         LogLevel::ERROR);
    }
    return std::make_unique<XXPathResult>();
}

// Unlike evaluateXPath it lets no failure of the evaluation itself out: each handler logs and ends
// at the empty result below. Prefixes are resolved at element, while writtenIn, if given, names
// the element the expression is reported against.
std::unique_ptr<XXPathResult> InstanceManager::evaluateForBind(XFE *element, const std::u16string &expression,
                                                               DOMNode *context,
                                                               const std::vector<DOMNode *> &contextNodeset,
                                                               const XFE *writtenIn) {
    context = prepareEvaluation(element, expression, context);
    const XFE *owner = writtenIn ? writtenIn : element;
    XFormsDocument::Evaluation evaluation(resolver_, owner, expression);
    try {
        // The node-set is passed only if the text may read it; for "../price > 10" the evaluation
        // needs the context node alone.
        std::unique_ptr<XXPathResult> result = readsContextList(expression)
                                                   ? evaluator_->evaluate(expression, context, contextNodeset)
                                                   : evaluator_->evaluate(expression, context);
        return result ? std::move(result) : std::make_unique<XXPathResult>();
    } catch (const xalanc::XalanDOMException &e) {
        host_->logString(SOURCE, u"Caught exception with message " + toWide(e.getExceptionCode()),
                         LogLevel::ERROR);
    } catch (const XFormsException &e) {
        host_->logString(SOURCE,
                         u"Caught exception evaluating " + expression + u" for a bind: " + e.getMessage(),
                         LogLevel::ERROR);
    } catch (const std::exception &e) {
        // A bind's property that fails to evaluate leaves the property as if it gave nothing: a
        // condition that fails counts as false.
        host_->logString(SOURCE,
                         u"Caught exception evaluating " + expression + u" for " +
                             startTagOf(owner ? owner->getElement() : nullptr) + u": " + widenAscii(e.what()),
                         LogLevel::ERROR);
    } catch (...) {
        host_->logString(SOURCE, u"Caught an exception evaluating " + expression + u" for a bind",
                         LogLevel::ERROR);
    }
    return std::make_unique<XXPathResult>();
}

// False as long as there is no evaluator, so callers must not take false as a finding about the
// expression.
bool InstanceManager::selectsByStructure(const std::u16string &expression) const {
    return evaluator_ && evaluator_->selectsByStructure(expression);
}

// Fills the caller's vector and returns the same one. With an empty instance it can change the
// document: a name that selects nothing is created as an element, and the binding gets that new
// node.
std::vector<DOMNode *> &InstanceManager::evaluateSingleNodeBinding(std::vector<DOMNode *> &out, XFE *element,
                                                                   const std::u16string &expression,
                                                                   DOMNode *context) {
    if (host_->isLogLevel(LogLevel::DETAIL))
        host_->logString(SOURCE, u"Evaluating single node binding XPath expression " + expression,
                         LogLevel::DETAIL);
    if (resolver_)
        resolver_->setPrefixContext(element);
    if (!context)
        context = defaultContext_;
    if (!evaluator_)
        initXPath();
    XFormsDocument::Evaluation evaluation(resolver_, element, expression);
    try {
        auto result = evaluator_->evaluate(expression, context);
        out.clear();
        if (!result)
            return out;
        out = result->getNodes();
        // A string, number or boolean result has no nodes either, but only an empty node-set means
        // that the expression looked for a node and found none.
        if (result->getType() == XXPathResult::TYPE_NODESET && out.empty() && hasEmptyInstance_) {
            // The expression itself serves as the element name: "city" creates a city element,
            // while "person/city" is no QName and raises a binding exception.
            DOMElement *created = createDefaultElement(expression, element);
            // createDefaultElement has already attached the element to masterRoot_. Appending a
            // node that has a parent moves it, so it ends up once, below the default context.
            defaultContext_->appendChild(created);
            out.push_back(created);
            emptyInstance_->reportNewInstanceNode(static_cast<DOMNode *>(created));
            initXPath();
        }
    } catch (const xalanc::XalanDOMException &e) {
        host_->logString(SOURCE, u"Caught exception with message " + toWide(e.getExceptionCode()),
                         LogLevel::ERROR);
        out.clear();
    } catch (const XFormsException &e) {
        const XFormsException failure = placed(e, element, expression);
        host_->logString(u"XFEInstance", u"Rethrowing XForms exception with message " + failure.getMessage(),
                         LogLevel::ERROR);
        // out is not cleared on this path; after an exception its content must not be used.
        throw failure;
    } catch (const xalanc::XSLException &e) {
        raiseBindingException(expressionPlace(expression, element) + u" failed: " + wide(e.getMessage()) +
                              lineNote(element));
    } catch (...) {
        out.clear();
    }
    return out;
}

// Makes an element from the name a binding asked for and attaches it to masterRoot_; the caller
// may move it. A name that is no QName, or a prefix the page's root does not know, raises a
// binding exception before anything is created.
DOMElement *InstanceManager::createDefaultElement(const std::u16string &name, XFE *element) {
    // Which binding asked, where the page has it.
    const auto place = [&] {
        // A lambda, so the place is worked out only when a message needs it. Without an element it
        // adds nothing.
        return element ? u": " + expressionPlace(name, element) + lineNote(element) : std::u16string();
    };
    if (!XMLChar1_0::isValidQName(name.c_str(), name.size()))
        raiseBindingException(u"Requested default instance element " + name + u" is not a valid QName" +
                              place());
    DOMElement *created = nullptr;
    size_t colon = name.find(u':');
    if (colon == std::u16string::npos) {
        created = master_->createElement(name.c_str());
    } else {
        std::u16string prefix = name.substr(0, colon);
        DOMElement *page = resolver_ ? resolver_->getDocumentElement() : nullptr;
        // Looked up from the page's root element, so a prefix declared only further down in the
        // page is not found.
        const XMLCh *ns = page ? page->lookupNamespaceURI(prefix.c_str()) : nullptr;
        if (!ns || !*ns)
            raiseBindingException(u"Undefined namespace prefix in binding" + place());
        // The full name is passed, prefix included, so "my:city" keeps its prefix and gets the
        // namespace found for "my".
        created = master_->createElementNS(ns, name.c_str());
    }
    masterRoot_->appendChild(created);
    noteStructureChange();
    return created;
}

// Asks the evaluator which nodes an expression refers to, not for its value. An XForms exception
// is raised again as a compute exception with the bind named; other failures are logged and give
// an empty list, as if the expression read no nodes.
std::vector<DOMNode *> &InstanceManager::findXPathReferencedNodes(std::vector<DOMNode *> &out, XFE *bind,
                                                                  const std::u16string &expression,
                                                                  DOMNode *context) {
    if (host_->isLogLevel(LogLevel::EVENTS))
        host_->logString(u"XFEInstance",
                         u"findXPathReferencedNodes to resolve dependency list for " + expression +
                             u" from context node " + (context ? context->getNodeName() : u""),
                         LogLevel::EVENTS);
    if (!evaluator_)
        initXPath();
    try {
        if (resolver_)
            resolver_->setPrefixContext(bind);
        // The prefix context set just above must be the bind's, since names in the expression are
        // resolved while its node-sets are worked out.
        out = evaluator_->computeDependentNodeSets(expression, context ? context : defaultContext_);
    } catch (const XFormsException &e) {
        raiseComputeException(unreadableExpression(expression, bind, e.getMessage()));
    } catch (...) {
        host_->logString(u"XFEInstance",
                         u"Unable to evaluate subexpression dependencies for XPath " + expression,
                         LogLevel::ERROR);
        out.clear();
    }
    return out;
}

} // namespace xforms
