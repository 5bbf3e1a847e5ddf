// Registries, model assignment, notifications, the change list, page saves and prefix resolution.
#include "xforms/document/XFormsDocument.h"

#include "xforms/common/DOMWalk.h"
#include "xforms/common/RunawayBounds.h"
#include "xforms/common/WideStringStream.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFEInstanceBindable.h"
#include "xforms/document/XFormsDocumentFilters.h"
#include "xforms/events/XFormsEventHelper.h"
#include "xforms/host/HostPlatformInterface.h"

#include <algorithm>
#include <utility>

#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

using namespace xercesc;

namespace xforms {

// Holds the element objects of one page and answers the engine's lookups on them. Construction
// creates and registers the objects and then initialises them; finishConstruction has to follow,
// because only it sets the default model and assigns the elements to their models. One table,
// byIdAttribute_, owns the objects, while those by number and by type only point at them. Changes
// queue up in changes_ until clearChangeList, with lastValues_ and structureSettled_ holding
// positions in that list. prefixContext_ and evaluation_ carry the element and expression at hand
// to the prefix lookup and to the functions that word messages.
XFormsDocument::XFormsDocument(DOMDocument *document, HostPlatformInterface *host, bool ownsDocument,
                               const ElementCatalog &elements, PageLines lines)
    : document_(document), documentElement_(document->getDocumentElement()), ownsDocument_(ownsDocument),
      host_(host), lines_(std::move(lines)), elements_(elements) {
    // The helper has to exist before the build, because finalInitialize calls elementsChanged on
    // it.
    helper_ = std::make_unique<XFormsEventHelper>(document_, documentElement_, host_);
    if (documentElement_) {
        std::u16string qname = std::u16string(u"xmlns:") + ANNOTATION_PREFIX;
        // Written into the tree as an ordinary declaration, so it also shows in saved copies;
        // writtenByEngine recognises it by its value and keeps it out of messages.
        documentElement_->setAttributeNS(XMLNS_NAMESPACE, qname.c_str(), ANNOTATION_NAMESPACE);
    }
    try {
        // The order matters: buildElements attaches each object to its node as user data, and
        // finalInitialize finds the objects through that data. Nothing is initialised until the
        // whole page has its objects.
        buildElements(documentElement_);
        finalInitialize();
    } catch (...) {
        // The destructor will not run for a half-built document: release what was built.
        destroyElements();
        helper_.reset();
        throw;
    }
    if (host_ && host_->isLogLevel(LogLevel::TRACE))
        host_->logString(u"XFormsDocument", u"Saved preprocessed XML document to file " + saveSource(true),
                         LogLevel::PROGRESS);
}

// The DOM document goes last, because the element objects and the helper were built on its nodes.
// The host is not owned and has to outlive this object, since it is still logged to here.
XFormsDocument::~XFormsDocument() {
    if (host_)
        host_->log(u"XFormsDocument", u"~XFormsDocument called", LogLevel::DETAIL);
    helper_.reset();
    destroyElements();
    clearChangeList();
    if (ownsDocument_ && document_)
        document_->release();
}

void XFormsDocument::destroyElements() {
    // The tables are emptied before the first delete, so a lookup made while objects are being
    // destroyed finds nothing instead of an object already gone.
    auto owned = std::move(byIdAttribute_);
    // A moved-from container is valid but its content is unspecified; clearing makes it certainly
    // empty.
    byIdAttribute_.clear();
    repeatedIds_.clear();
    byId_.clear();
    byType_.clear();
    // The models first: each deletes its instances' wrappers and then releases its data's document,
    // which none of its instances has to take the wrappers off node by node before.
    for (auto &entry : owned)
        if (entry.second->getType() == TYPE_MODEL)
            delete std::exchange(entry.second, nullptr);
    // The slots of the models were set to null above, and deleting null does nothing, so no model
    // is deleted twice.
    for (auto &entry : owned)
        delete entry.second;
}

// Files the object in all three tables and thereby hands it over to the document. The two getId
// calls differ: the first gives the numeric id, the second the id attribute. Numeric ids replace
// an earlier entry, while the multimaps keep duplicates, so objects that share an id attribute are
// all still owned. buildElements passes notify as false, and finalInitialize then reports the
// whole batch once.
void XFormsDocument::registerElement(XFE *element, bool notify) {
    byId_[element->getId()] = element;
    byType_.emplace(element->getType(), element);
    byIdAttribute_.emplace(element->AttrCollectionCommon::getId(), element);
    if (notify)
        helper_->elementsChanged();
}

// Makes the object reachable by number only. It enters neither the type table nor the owning one,
// so destroyElements will not delete it and its owner must call unregisterId before destroying it.
void XFormsDocument::registerId(XFE *element) {
    byId_[element->getId()] = element;
}

void XFormsDocument::unregisterId(XFE *element) {
    auto it = byId_.find(element->getId());
    // The entry goes only if it still points at this object: a later object registered under the
    // same number has replaced it and must stay reachable.
    if (it != byId_.end() && it->second == element)
        byId_.erase(it);
    // An object leaving the tables is about to be destroyed: prefixes are no longer looked up at it.
    if (prefixContext_ == element)
        prefixContext_ = nullptr;
}

// An unknown number is logged but does not stop the removal: the object still leaves the other
// tables and is deleted. The caller must not use the pointer afterwards.
void XFormsDocument::unregisterElement(XFE *element) {
    auto it = byId_.find(element->getId());
    if (it == byId_.end()) {
        if (host_) {
            WideStringStream &s = host_->beginLog(u"XFormsDocument", 0, LogLevel::ERROR);
            s << u"Attempting to remove object with serial number " << element->getId()
              << u" but object not found in map";
        }
    } else if (it->second == element) {
        byId_.erase(it);
    }
    // Searched by pointer rather than by key, since many objects share a type; the same goes for
    // the id attribute below. The loop must end right after the erase, which invalidates the
    // iterator.
    for (auto t = byType_.begin(); t != byType_.end(); ++t)
        if (t->second == element) {
            byType_.erase(t);
            break;
        }
    for (auto a = byIdAttribute_.begin(); a != byIdAttribute_.end(); ++a)
        if (a->second == element) {
            byIdAttribute_.erase(a);
            break;
        }
    if (prefixContext_ == element)
        prefixContext_ = nullptr;
    delete element;
}

// The model has to forget the element first, while the object still exists; afterwards it would be
// left with a pointer to a deleted object. Elements that are not bindable, or have no model, go
// straight to unregisterElement.
void XFormsDocument::unregisterFromModel(XFE *element) {
    if (auto *b = dynamic_cast<XFEInstanceBindable *>(element))
        if (DocumentModel *model = b->getDocumentModel())
            model->forgetElement(element);
    unregisterElement(element);
}

XFE *XFormsDocument::getElementById(int32_t id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

XFE *XFormsDocument::getElementByIdAttribute(const std::u16string &id) const {
    auto it = byIdAttribute_.find(id);
    return it == byIdAttribute_.end() ? nullptr : it->second;
}

std::vector<XFE *> XFormsDocument::getElementsByType(int32_t code) const {
    std::vector<XFE *> out;
    // A multimap keeps equal keys in insertion order, which is what lets finishConstruction take
    // the front of the list as the first model registered.
    auto range = byType_.equal_range(code);
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(it->second);
    return out;
}

void XFormsDocument::finishConstruction() {
    // modelCount_ is raised by createElementObject for each model object it makes, so this check
    // needs a finished build.
    if (modelCount_ == 0) {
        if (host_)
            host_->log(u"XFormsDocument", u"Processing a document with 0 models.  Cannot continue.",
                       LogLevel::ERROR);
        throw XFormsException(u"XFormsDocument requires at least one model in namespace " +
                                  std::u16string(XFORMS_NAMESPACE),
                              XFormsException::PROCESSING);
    }
    auto models = getElementsByType(TYPE_MODEL);
    // Set before the walk, because assignModel falls back on the default model and also hands it
    // to raiseBindingFault.
    defaultModel_ = models.empty() ? nullptr : static_cast<DocumentModel *>(models.front());
    // The walk meets a parent before its children, so a child that takes over its parent's model
    // finds it already assigned.
    SubtreeWalk<DOMNode> walk(documentElement_, false);
    for (DOMNode *n = documentElement_; n; n = walk.next())
        if (XFE *object = XFE::fromNode(n, CATEGORY_INSTANCE_BINDABLE))
            assignModel(object, true);
}

// The first source that applies decides: the model attribute, the bind attribute, the model a bind
// already has, the nearest bindable parent, and last the default model. For example, with model m2
// and a bind that belongs to m1, the element gets m2 and the bind is not even looked up. Returns
// false for an element that is not bindable, or when not even a default model is set.
bool XFormsDocument::assignModel(XFE *element, bool registerWithModel) {
    auto *bindable = dynamic_cast<XFEInstanceBindable *>(element);
    if (!bindable)
        return false;
    std::u16string modelRef, bindRef;
    if (auto *single = dynamic_cast<AttrCollectionSingleNodeBind *>(element)) {
        modelRef = single->getModel();
        bindRef = single->getBind();
    } else if (auto *nodeset = dynamic_cast<AttrCollectionNodesetBind *>(element)) {
        modelRef = nodeset->getModel();
        bindRef = nodeset->getBind();
    }
    // The log gets the bare message, while the fault carries the start tag and line as well. The
    // code after each call uses found without a further check, so it relies on raiseBindingFault
    // not returning.
    auto fail = [&](const char16_t *attribute, const std::u16string &message) {
        if (host_)
            host_->logString(u"XFormsDocument", message, LogLevel::ERROR);
        element->raiseBindingFault(attributeFault(element, attribute, message), defaultModel_);
    };
    DocumentModel *model = nullptr;
    if (!modelRef.empty()) {
        XFE *found = getElementByIdAttribute(modelRef);
        if (!found)
            fail(u"model", u"Model referenced by ID " + modelRef + u" could not be found");
        if (found->getType() != TYPE_MODEL)
            fail(u"model",
                 u"Model referenced by ID " + modelRef + u" was not a model but another XForms element");
        model = static_cast<DocumentModel *>(found);
    } else if (!bindRef.empty()) {
        XFE *found = getElementByIdAttribute(bindRef);
        if (!found)
            fail(u"bind", u"Bind referenced by ID " + bindRef + u" could not be found");
        if (found->getType() != TYPE_BIND)
            fail(u"bind",
                 u"bind referenced by ID " + bindRef + u" was not a bind but another XForms element");
        // A bind that has no model yet leaves the element on the default model.
        if (auto *b = dynamic_cast<XFEInstanceBindable *>(found))
            model = b->getDocumentModel();
    } else if (element->getType() == TYPE_BIND && bindable->getDocumentModel()) {
        // A bind belongs to the model it is written in, which gave it its model at initialisation.
        model = bindable->getDocumentModel();
    } else if (XFEInstanceBindable *parent = bindable->getBindableParent()) {
        model = parent->getDocumentModel();
    }
    // Also catches a bind or a parent that was found but has no model itself.
    if (!model)
        model = defaultModel_;
    bindable->setModel(model);
    // Registration is a separate choice, so a caller can set an element's model without adding it
    // to the model's bound elements.
    if (registerWithModel && model)
        model->registerBoundElement(element);
    return model != nullptr;
}

bool XFormsDocument::dispatchNotification(XFE *target, const std::u16string &name) {
    if (!DOMEventHelper::isRegisteredEvent(name)) {
        if (host_)
            host_->logString(u"XFormsProcessor", u"Event " + name + u" is not supported", LogLevel::ERROR);
        return false;
    }
    // Only failures of this dispatch count: an earlier one must not fail every later notification.
    size_t before = helper_->exceptionCount();
    helper_->dispatchEvent(helper_->createEvent(name, target));
    if (host_ && host_->isLogLevel(LogLevel::TRACE))
        saveMasterDocuments();
    if (helper_->exceptionCount() > before) {
        if (host_)
            host_->logString(u"XFormsProcessor", u"Notification event dispatch for " + name + u" failed",
                             LogLevel::ERROR);
        return false;
    }
    return true;
}

void XFormsDocument::addChange(ChangeInstruction *change) {
    // Ownership is taken at once, so a set-value dropped by the early return below is deleted too.
    std::unique_ptr<ChangeInstruction> owned(change);
    const int32_t type = change->getType();
    if (type == ChangeInstruction::SET_VALUE) {
        // changes_.size() is the place this change will take when it is pushed below, so the map
        // holds an index into changes_.
        auto [last, added] = lastValues_.try_emplace(change->getTarget(), changes_.size());
        if (!added) {
            // Say target 7 is set to 5 at index 0: a second 5 is dropped. If a node is then added
            // at index 1, structureSettled_ becomes 2, and the next 5 is kept at index 2 because 0
            // lies before 2. Only the last value counts, so 5, 6, 5 keeps all three.
            if (last->second >= structureSettled_ && changes_[last->second]->getValue() == change->getValue())
                return;
            last->second = changes_.size();
        }
    }
    changes_.push_back(owned.release());
    // Taken after the push, so it names the first place behind the node change.
    if (type == ChangeInstruction::ADDNODE || type == ChangeInstruction::REMOVENODE)
        structureSettled_ = changes_.size();
    if (type == ChangeInstruction::REMOVENODE)
        pendingRemovals_ = true;
}

// The indexes in lastValues_ and structureSettled_ refer to changes_ and must be reset with it.
// pendingRemovals_ is left as it is; clearPendingRemovals resets that.
void XFormsDocument::clearChangeList() {
    for (ChangeInstruction *c : changes_)
        delete c;
    changes_.clear();
    lastValues_.clear();
    structureSettled_ = 0;
}

bool XFormsDocument::admitInsertion(size_t nodes) {
    // Compares with the room left instead of adding, so a huge count cannot overflow the sum, and
    // the min keeps the subtraction from wrapping. Were the bound 100 with 90 counted, 10 more
    // would pass and bring it to 100, after which even 1 would be refused.
    if (nodes > MAX_INSERTED_NODES - std::min(inserted_, MAX_INSERTED_NODES))
        return false;
    inserted_ += nodes;
    return true;
}

namespace {

// Pretty printing indents each line by its depth, so a copy of deep markup would grow with the
// square of the depth; a page nested deeper than this is written without indentation.
constexpr size_t PRETTY_PRINT_DEPTH = 64;

// Whether some element of the document lies deeper than the given depth.
bool deeperThan(const DOMDocument *document, size_t limit) {
    SubtreeWalk<const DOMNode> walk(document->getDocumentElement());
    for (const DOMNode *n = walk.current(); n; n = walk.next())
        if (walk.depth() > limit)
            return true;
    return false;
}

} // namespace

std::u16string XFormsDocument::saveSource(bool useSaveFilter) {
    // A host that does not keep the texts is spared the serialisation, but is still asked, with an
    // empty text, for the name to return.
    if (host_ && !host_->keepsSavedTexts())
        return host_->saveToFile(std::u16string());
    auto *impl = static_cast<DOMImplementationLS *>(document_->getImplementation());
    // Xerces objects of this kind are given back through release, not delete, hence the custom
    // deleter.
    std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer *)> writer(
        impl->createLSSerializer(), [](DOMLSSerializer *w) { w->release(); });
    DOMConfiguration *config = writer->getDomConfig();
    if (!deeperThan(document_, PRETTY_PRINT_DEPTH) &&
        config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
        config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    XFormsDocumentSaveFilter filter;
    if (useSaveFilter)
        writer->setFilter(&filter);
    // The caller owns the returned buffer, so it is copied and then released. A failed write gives
    // null, and the host then receives an empty text.
    XMLCh *text = writer->writeToString(document_);
    std::u16string source = text ? text : u"";
    XMLString::release(&text);
    return host_ ? host_->saveToFile(source) : std::u16string();
}

void XFormsDocument::saveMasterDocuments() {
    for (XFE *m : getElementsByType(TYPE_MODEL))
        static_cast<DocumentModel *>(m)->saveLoadedMasterDocument();
}

// Looks the prefix up at the element set by setPrefixContext, or at the document element without
// one. The result lives in a member that the next successful call overwrites, so a caller has to
// use or copy it before then. Null means the prefix is not bound.
const xalanc::XalanDOMString *
XFormsDocument::getNamespaceForPrefix(const xalanc::XalanDOMString &prefix) const {
    const XMLCh *p = prefix.c_str();
    const DOMElement *context =
        prefixContext_ && prefixContext_->getElement() ? prefixContext_->getElement() : documentElement_;
    // DOM takes a null prefix as a question for the default namespace, so an empty prefix is
    // turned into null.
    const XMLCh *uri = context ? context->lookupNamespaceURI(p && *p ? p : nullptr) : nullptr;
    // A second try for a context whose own ancestors do not declare the prefix, such as an element
    // not attached below the document element.
    if (!uri && documentElement_ && context != documentElement_)
        uri = documentElement_->lookupNamespaceURI(p && *p ? p : nullptr);
    if (!uri)
        return nullptr;
    namespaceResult_ = uri;
    return &namespaceResult_;
}

// Gives the namespace of the document element, or an empty string. It has its own buffer, so a
// result of getNamespaceForPrefix stays intact.
const xalanc::XalanDOMString &XFormsDocument::getURI() const {
    const XMLCh *uri = documentElement_ ? documentElement_->getNamespaceURI() : nullptr;
    uriResult_ = uri ? uri : u"";
    return uriResult_;
}

std::u16string XFormsDocument::describeEvaluation() const {
    return evaluation_ ? expressionPlace(evaluation_->expression_, evaluation_->element_) : std::u16string();
}

std::u16string XFormsDocument::evaluationLineNote() const {
    // The qualification is needed: inside the class the member lineNote hides the function of the
    // same name that takes an element object.
    return evaluation_ ? xforms::lineNote(evaluation_->element_) : std::u16string();
}

namespace {

// Text of the page as a message quotes it: whole unless it is long, else its start and "...".
std::u16string quoted(const std::u16string &text) {
    constexpr size_t longest = 200;
    // A text of 200 characters stays as it is; one of 201 becomes its first 200 and three dots,
    // 203 in all.
    return text.size() <= longest ? text : text.substr(0, longest) + u"...";
}

} // namespace

namespace {

// Whether the attribute is one the engine wrote into the page: the numeric id of every element it
// made an object of (and its namespace's declaration), and a repeat's grid marks (with the
// declaration of the style prefix the engine adds for them).
bool writtenByEngine(const DOMElement *element, const DOMNode *attribute) {
    const XMLCh *ns = attribute->getNamespaceURI();
    const XMLCh *local = attribute->getLocalName();
    if (local && XMLString::equals(local, VELTO_ID_ATTRIBUTE))
        return true;
    if (XMLString::equals(ns, ANNOTATION_NAMESPACE))
        return true;
    // A display attribute counts only with the value grid-cell, so any other display value the
    // page carries still appears in messages.
    if (XMLString::equals(ns, STYLE_NAMESPACE))
        return XMLString::equals(local, u"_tarv-grid-cells") ||
               (XMLString::equals(local, u"display") &&
                XMLString::equals(attribute->getNodeValue(), u"grid-cell"));
    if (XMLString::equals(ns, XMLNS_NAMESPACE)) {
        const XMLCh *value = attribute->getNodeValue();
        // The declaration of the style namespace is hidden only on an element that also carries
        // the grid mark; elsewhere it is shown as part of the page.
        return XMLString::equals(value, ANNOTATION_NAMESPACE) ||
               (XMLString::equals(value, STYLE_NAMESPACE) &&
                element->hasAttributeNS(STYLE_NAMESPACE, u"_tarv-grid-cells"));
    }
    return false;
}

} // namespace

// Values are inserted unescaped and long ones are cut, so the result is meant for messages, not
// for parsing. Attributes come in the order of the DOM map, which need not be that of the source.
std::u16string startTagOf(const DOMElement *element) {
    if (!element)
        return u"an element of the page";
    // Appended piece by piece: whole-string sums here make GCC 12 warn of overlapping copies.
    std::u16string tag(u"<");
    tag += element->getTagName();
    const DOMNamedNodeMap *attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
        const DOMNode *a = attributes->item(i);
        // The page's own attributes only, as its author wrote them.
        if (writtenByEngine(element, a))
            continue;
        tag += u' ';
        tag += a->getNodeName();
        tag += u"=\"";
        tag += quoted(a->getNodeValue());
        tag += u'"';
    }
    tag += u'>';
    return tag;
}

std::u16string expressionPlace(const std::u16string &expression, const XFE *element) {
    return u"the expression '" + quoted(expression) + u"' of " +
           startTagOf(element ? element->getElement() : nullptr);
}

std::u16string XFormsDocument::lineNote(const DOMElement *element) const {
    const uint32_t line = element ? lines_.lineOf(element) : 0;
    return line ? u" (at line " + widenAscii(std::to_string(line)) + u")" : std::u16string();
}

std::u16string lineNote(const XFE *element) {
    const XFormsDocument *page = element ? element->getXFormsDocument() : nullptr;
    return page ? page->lineNote(element->getElement()) : std::u16string();
}

// A null element still gives a whole sentence: with attribute model and reason R it reads "the
// model attribute of an element of the page: R", without a line note.
std::u16string attributeFault(const XFE *element, const std::u16string &attribute,
                              const std::u16string &reason) {
    std::u16string text = attribute.empty() ? std::u16string() : u"the " + attribute + u" attribute of ";
    text += startTagOf(element ? element->getElement() : nullptr);
    text += u": ";
    text += reason;
    text += lineNote(element);
    return text;
}

const XMLCh *XFormsDocument::getXFormsPrefix() const {
    if (!documentElement_)
        return nullptr;
    // The lookup starts at the document element, so a prefix declared only further down is not
    // found, and callers have to handle null. The returned string belongs to the DOM and must not
    // be released.
    const XMLCh *prefix = documentElement_->lookupPrefix(XFORMS_NAMESPACE);
    return prefix && *prefix ? prefix : nullptr;
}

} // namespace xforms
