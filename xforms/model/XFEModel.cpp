// The model's initialisation, its answers to the model events, the steps of the processing cycle,
// the evaluation helpers, node insertion and deletion and the model's exceptions.
#include "xforms/model/XFEModel.h"

#include "xforms/common/DOMWalk.h"
#include "xforms/common/DocumentArena.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/RunawayBounds.h"
#include "xforms/common/WideStringStream.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/PageParser.h"
#include "xforms/document/XFEInstanceBindable.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/events/XFormsEventHelper.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEBind.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/xpath/InstanceRoot.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace xforms {

namespace {

const char16_t *SOURCE = u"XFEModel";

std::vector<std::u16string> splitWhiteSpace(const std::u16string &text) {
    std::vector<std::u16string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() &&
               (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
            ++i;
        size_t start = i;
        while (i < text.size() &&
               !(text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
            ++i;
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

// An index of 0 means the first node, one beyond the list the last.
uint32_t clampIndex(uint32_t index, size_t count) {
    if (index == 0)
        return 1;
    return index > count ? static_cast<uint32_t>(count) : index;
}

// The nodes of a subtree, its attributes included, in one walk without recursion.
size_t countNodes(const DOMNode *root) {
    size_t count = 0;
    SubtreeWalk<const DOMNode> walk(root);
    for (const DOMNode *n = root; n; n = walk.next()) {
        ++count;
        if (const DOMNamedNodeMap *attributes = n->getAttributes())
            count += attributes->getLength();
    }
    return count;
}

} // namespace

XFEModel::XFEModel(XFormsDocument *document, DOMDocument *domDocument, DOMElement *element,
                   HostPlatformInterface *host)
    : DocumentModel(document, domDocument, element, host), InstanceNodesetManager(host),
      InstanceManager(document, host), validator_(host) {
    // The document the page parser built this model's inline data into, if it did.
    InlineMaster *built = inlineMasterOf(element);
    if (built && built->document)
        setMasterDocument(std::exchange(built->document, nullptr));
    else
        setMasterDocument(newMasterDocument());
}

XFEModel::~XFEModel() {
    if (getHost())
        getHost()->log(SOURCE, u"~XFEModel called", LogLevel::DETAIL);
    // The wrappers go, and then the master document with the evaluator over it; the wrappers need
    // not be taken off the nodes first, as the document goes without telling their handlers.
    for (XFEInstance *instance : std::exchange(attached_, {})) {
        instance->discardDataAtClose();
        instance->setModel(nullptr);
    }
    clearNodesets();
    closeMaster();
}

DOMDocument *XFEModel::newMasterDocument() const {
    return createDataDocument(getDOMDocument()->getImplementation());
}

void XFEModel::forgetInstance(XFEInstance *instance) {
    for (auto it = instances_.begin(); it != instances_.end();)
        it = it->second == instance ? instances_.erase(it) : std::next(it);
    if (defaultInstance_ == instance)
        defaultInstance_ = nullptr;
    attached_.erase(std::remove(attached_.begin(), attached_.end(), instance), attached_.end());
}

void XFEModel::attachInstance(XFEInstance *instance) {
    instance->setModel(this);
    if (std::find(attached_.begin(), attached_.end(), instance) == attached_.end())
        attached_.push_back(instance);
}

XFEInstance *XFEModel::getInstance(const std::u16string &key) const {
    auto it = instances_.find(key);
    return it == instances_.end() ? nullptr : it->second;
}

void XFEModel::finishInitialize() {
    DOMElement *element = getElement();
    if (element->hasAttribute(u"schema"))
        schemaList_ = element->getAttribute(u"schema");
    if (element->hasAttribute(u"functions")) {
        std::u16string value = element->getAttribute(u"functions");
        std::vector<std::u16string> tokens = splitWhiteSpace(value);
        if (!tokens.empty())
            throw XFormsException(
                u"xforms-compute-exception: model requires unsupported extension function " + tokens.front(),
                XFormsException::COMPUTE);
        extensionFunctions_ = value;
    }
}

void XFEModel::initialize() {
    finishInitialize();
    HostPlatformInterface *host = getHost();
    std::vector<XFE *> children = getChildrenOfType(TYPE_INSTANCE);
    std::vector<const XFE *> anonymous;
    if (!children.empty()) {
        setMode(static_cast<unsigned>(children.size()));
        for (XFE *child : children) {
            auto *instance = static_cast<XFEInstance *>(child);
            attachInstance(instance);
            std::u16string id = instance->AttrCollectionCommon::getId();
            if (id.empty()) {
                id = u"default";
                anonymous.push_back(instance);
            }
            instances_[id] = instance;
            if (!defaultInstance_)
                defaultInstance_ = instance;
        }
    } else {
        const XMLCh *prefix = getXFormsDocument() ? getXFormsDocument()->getXFormsPrefix() : nullptr;
        std::u16string qname = prefix ? std::u16string(prefix) + u":instance" : u"instance";
        DOMElement *element = getDOMDocument()->createElementNS(XFORMS_NAMESPACE, qname.c_str());
        getElement()->appendChild(element);
        auto *instance = new XFEInstance(getXFormsDocument(), getDOMDocument(), element, host);
        element->setUserData(XFORMS_USER_DATA_KEY, static_cast<XFE *>(instance), nullptr);
        defaultInstance_ = instance;
        instances_[u"instanceData"] = instance;
        getXFormsDocument()->registerElement(instance, false);
        attachInstance(instance);
        instance->initialize();
    }
    if (anonymous.size() > 1) {
        host->log(SOURCE,
                  u"Warning, multiple instances declared without ID's - only the last one is accessible with "
                  u"ID default",
                  LogLevel::ERROR);
        // Each by its start tag and line, so that the author finds the ones to give an id.
        std::u16string named;
        for (size_t i = 0; i < anonymous.size(); ++i) {
            named += i == 0 ? u"" : i + 1 == anonymous.size() ? u" and " : u", ";
            named += startTagOf(anonymous[i]->getElement()) + lineNote(anonymous[i]);
        }
        throw XFormsException(u"Multiple instances are defined without attribute id: " + named + u", in " +
                                  startTagOf(getElement()) + lineNote(this),
                              XFormsException::BINDING);
    }
    for (XFE *b : getDescendantsOfType(TYPE_BIND)) {
        auto *bind = static_cast<XFEBind *>(b);
        bind->setModel(this);
        binds_.push_back(bind);
    }
    for (XFE *s : getChildrenOfType(TYPE_SUBMISSION)) {
        if (auto *bindable = dynamic_cast<XFEInstanceBindable *>(s))
            bindable->setModel(this);
        std::u16string id = s->AttrCollectionCommon::getId();
        if (!id.empty())
            submissions_[id] = s;
        else
            host->log(SOURCE, u"Warning, submission element without id", LogLevel::ERROR);
    }
    registerModelListeners();
    if (!extensionFunctions_.empty()) {
        host->logString(
            SOURCE, u"Extension functions " + extensionFunctions_ + u" requested.  No extensions supported.",
            LogLevel::ERROR);
        dispatchEvent(std::u16string(events::COMPUTE_EXCEPTION));
    }
}

void XFEModel::registerModelListeners() {
    for (const char16_t *name : {events::MODEL_CONSTRUCT, events::MODEL_CONSTRUCT_DONE, events::READY,
                                 events::REFRESH, events::REBUILD, events::RECALCULATE, events::REVALIDATE,
                                 events::RESET, events::MODEL_DESTRUCT, events::SUBMIT_ERROR})
        addEventListener(name, this, false);
}

void XFEModel::handleEvent(DOMEvent *event) {
    logEvent(getHost(), SOURCE, event);
    if (event->getPhase() != DOMEvent::AT_TARGET)
        return;
    const std::u16string &name = event->getName();
    if (name == events::MODEL_CONSTRUCT)
        construct();
    else if (name == events::MODEL_CONSTRUCT_DONE)
        constructDone();
    else if (name == events::READY)
        ready();
    else if (name == events::REFRESH)
        refresh();
    else if (name == events::REBUILD)
        rebuild();
    else if (name == events::RECALCULATE)
        recalculate();
    else if (name == events::REVALIDATE)
        revalidate();
    else if (name == events::RESET)
        reset();
}

void XFEModel::registerBoundElement(XFE *element) {
    uint64_t number = nextBoundNumber_++;
    auto *bindable = dynamic_cast<XFEInstanceBindable *>(element);
    bound_.emplace(number, BoundEntry{element, bindable});
    boundNumbers_[element].push_back(number);
    if (bindable) {
        unsorted_.push_back(number);
        if (element->getType() == TYPE_OUTPUT)
            outputs_.emplace(number, bindable);
    }
    boundListStale_ = true;
}

void XFEModel::forgetElement(XFE *element) {
    unregisterBoundElement(element);
    removeOwner(element);
}

void XFEModel::saveLoadedMasterDocument() {
    if (getMasterDocument() && getMasterDocument()->getDocumentElement())
        saveMasterDocument();
}

void XFEModel::unregisterBoundElement(XFE *element) {
    auto it = boundNumbers_.find(element);
    if (it == boundNumbers_.end())
        return;
    uint64_t number = it->second.front();
    it->second.erase(it->second.begin());
    if (it->second.empty())
        boundNumbers_.erase(it);
    bound_.erase(number);
    roots_.erase(number);
    settledRoots_.erase(number);
    outputs_.erase(number);
    boundListStale_ = true;
}

const std::vector<XFE *> &XFEModel::getBoundElements() const {
    if (boundListStale_) {
        boundList_.clear();
        for (auto &[number, entry] : bound_)
            boundList_.push_back(entry.element);
        boundListStale_ = false;
    }
    return boundList_;
}

std::vector<XFEInstanceBindable *> XFEModel::snapshotBindables() const {
    std::vector<XFEInstanceBindable *> out;
    out.reserve(bound_.size());
    for (auto &[number, entry] : bound_)
        if (entry.bindable)
            out.push_back(entry.bindable);
    return out;
}

std::vector<std::pair<uint64_t, XFEInstanceBindable *>> XFEModel::currentRoots(bool unsettledOnly) {
    for (uint64_t number : unsorted_) {
        auto it = bound_.find(number);
        if (it != bound_.end() && it->second.bindable->isBindingRoot())
            roots_.emplace(number, it->second.bindable);
    }
    unsorted_.clear();
    std::vector<std::pair<uint64_t, XFEInstanceBindable *>> out;
    if (!unsettledOnly) {
        out.reserve(roots_.size() + settledRoots_.size());
        std::merge(roots_.begin(), roots_.end(), settledRoots_.begin(), settledRoots_.end(),
                   std::back_inserter(out));
    } else {
        out.assign(roots_.begin(), roots_.end());
    }
    return out;
}

XFE *XFEModel::getSubmission(const std::u16string &id) const {
    auto it = submissions_.find(id);
    return it == submissions_.end() ? nullptr : it->second;
}

bool XFEModel::needsRecalculate() {
    if (recalculationPending_)
        return true;
    for (auto &[key, instance] : instances_)
        if (instance->hasChangedNodes()) {
            recalculationPending_ = true;
            return true;
        }
    return false;
}

InstanceNode *XFEModel::getDefaultContextNode() const {
    DOMElement *root = defaultInstance_ ? defaultInstance_->getDocument() : nullptr;
    return root ? InstanceNode::fromNode(root) : nullptr;
}

namespace {

const char16_t *XML_SCHEMA_NAMESPACE = u"http://www.w3.org/2001/XMLSchema";

// The schema elements written inside the model, in document order.
std::vector<DOMElement *> inlineSchemas(DOMElement *model) {
    std::vector<DOMElement *> found;
    DOMNodeList *all = model->getElementsByTagNameNS(XML_SCHEMA_NAMESPACE, u"schema");
    for (XMLSize_t i = 0; i < all->getLength(); ++i)
        found.push_back(static_cast<DOMElement *>(all->item(i)));
    return found;
}

// The page's prefixed namespace declarations, declared on an inline schema that does not declare the
// prefix itself: a schema read on its own must still know the prefixes its type and base values use.
// The page root's other attributes stay where they are (an attribute without namespace would make
// the schema invalid).
void declarePageNamespaces(DOMElement *schema, const DOMElement *root) {
    DOMNamedNodeMap *attributes = root ? root->getAttributes() : nullptr;
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
        const DOMNode *attribute = attributes->item(i);
        if (!XMLString::equals(attribute->getNamespaceURI(), XMLNS_NAMESPACE) ||
            XMLString::equals(attribute->getLocalName(), u"xmlns"))
            continue;
        if (!schema->hasAttributeNS(XMLNS_NAMESPACE, attribute->getLocalName()))
            schema->setAttributeNS(XMLNS_NAMESPACE, attribute->getNodeName(), attribute->getNodeValue());
    }
}

} // namespace

void XFEModel::loadSchemas() {
    if (schemaList_.empty()) {
        // Most models name no schema: a progress line, not a warning an error page would list.
        getHost()->log(SOURCE, u"loadSchemas called for a model with an empty schema list",
                       LogLevel::PROGRESS);
        return;
    }
    const std::vector<DOMElement *> schemas = inlineSchemas(getElement());
    // A reference to an inline schema that is not there is a link error: the page goes on without
    // the schemas named from there on.
    auto missingInline = [this] {
        getHost()->log(SOURCE, u"Request for inline schema element but no elements found", LogLevel::ERROR);
        dispatchEvent(std::u16string(events::LINK_ERROR));
    };
    // A schema refused as a second one for its namespace (or one for the XForms namespace, whose
    // schema is the engine's own): which entry of which model, and the namespace.
    auto refused = [this](const XFormsException &e, const std::u16string &entry) {
        if (e.getCode() != XFormsException::PROCESSING)
            return e;
        return XFormsException(e.getMessage() + u": " +
                                   attributeFault(this, u"schema",
                                                  u"'" + entry + u"' is a second schema for the namespace '" +
                                                      validator_.getLastNamespace() + u"'"),
                               XFormsException::PROCESSING);
    };
    // A list of URLs and "#id" references to schema elements inside the model, separated by white space.
    for (const std::u16string &entry : splitOnWhitespace(schemaList_)) {
        std::u16string ns;
        std::u16string systemId = entry;
        if (entry[0] != u'#') {
            try {
                ns = validator_.loadSchema(entry);
            } catch (const XFormsException &e) {
                throw refused(e, entry);
            }
        } else {
            if (schemas.empty()) {
                missingInline();
                return;
            }
            getHost()->log(SOURCE, u"Loading schema from inline declaration", LogLevel::PROGRESS);
            const std::u16string id = entry.substr(1);
            auto found = std::find_if(schemas.begin(), schemas.end(),
                                      [&](DOMElement *schema) { return id == schema->getAttribute(u"id"); });
            if (found == schemas.end()) {
                missingInline();
                return;
            }
            declarePageNamespaces(*found, getDOMDocument()->getDocumentElement());
            try {
                ns = validator_.addInlineSchema(*found, id);
            } catch (const XFormsException &e) {
                throw refused(e, entry);
            }
            systemId = InstanceValidator::internalSchemaId(*found, id);
        }
        // A schema that could not be read or does not parse ends the construction; one without a
        // target namespace is kept (it loaded, it just validates no instance).
        if (!validator_.hasLoaded(systemId)) {
            getHost()->logString(SOURCE, u"Failed to load schema from url " + entry, LogLevel::PROGRESS);
            raiseLinkException(entry);
        }
        getHost()->logString(SOURCE, u"Loaded schema for namespace " + ns, LogLevel::PROGRESS);
    }
}

void XFEModel::useDefaultInstanceAsContext() {
    // Instances load in id order, but expressions without a context start, like binds, from the
    // first instance of the page.
    if (defaultInstance_ && defaultInstance_->getDocument())
        setDefaultContextElement(defaultInstance_->getDocument());
}

void XFEModel::applyBinds() {
    for (XFEBind *bind : binds_) {
        bind->bind();
        bind->applyPropertiesToNodes(bind->getEvaluatedNodes());
    }
}

void XFEModel::construct() {
    loadSchemas();
    if (!instances_.empty()) {
        for (auto &[key, instance] : instances_)
            instance->load();
        useDefaultInstanceAsContext();
        initXPath();
    }
    applyBinds();
    for (XFE *child : getChildrenOfType(CATEGORY_ACTIONS))
        if (auto *bindable = dynamic_cast<XFEInstanceBindable *>(child))
            bindable->bind();
    dispatchRebuild();
    dispatchRecalculate();
    dispatchRevalidate();
    constructed_ = true;
}

void XFEModel::rebuildSubtreeRoots() {
    HostPlatformInterface *host = getHost();
    // After values alone changed, a root whose binding cannot move and whose binding has no other
    // effect is left as it is. At log level 6 every root is bound and logged as before.
    const bool valuesOnly = !rootsMayMove_ && !host->isLogLevel(LogLevel::DETAIL);
    rootsMayMove_ = false;
    const auto roots = currentRoots(valuesOnly);
    for (auto &[number, bindable] : roots) {
        if (valuesOnly && bindable->rebindNeed() != XFEInstanceBindable::Rebind::NEEDED)
            continue;
        if (host->isLogLevel(LogLevel::DETAIL))
            host->logString(SOURCE,
                            u"Found local document root subsection rooted at element " +
                                std::u16string(bindable->getElement()->getNodeName()) + u" with id='" +
                                bindable->AttrCollectionCommon::getId() + u"'",
                            LogLevel::DETAIL);
        bindable->bind();
    }
    // Roots that no change of values can make bind differently are set aside until something else
    // changes, so that a value change does not visit them at all.
    if (valuesOnly)
        return;
    for (auto &[number, bindable] : roots) {
        if (!bound_.count(number))
            continue;
        const bool settled = bindable->rebindNeed() == XFEInstanceBindable::Rebind::SETTLED;
        (settled ? roots_ : settledRoots_).erase(number);
        (settled ? settledRoots_ : roots_).emplace(number, bindable);
    }
}

void XFEModel::constructDone() {
    rebuildSubtreeRoots();
    for (XFEInstanceBindable *bindable : snapshotBindables())
        bindable->refreshValue();
    readyForRefresh_ = true;
}

void XFEModel::ready() {
    if (revalidated_)
        for (auto &[key, instance] : instances_)
            instance->notifyValidity();
}

void XFEModel::rebuild() {
    rootsMayMove_ = true;
    for (auto &[key, instance] : instances_) {
        getHost()->logString(SOURCE, u"Processing rebuild on instance " + key, LogLevel::PROGRESS);
        instance->rebuild();
    }
    // The node-sets followed each insertion and deletion as it was made (followStructureChange).
    initXPath();
}

void XFEModel::reevaluateAfterStructureChange() {
    const uint64_t start = getStructureEpoch();
    // Skipped evaluations would leave out their detail log lines; at that level every node-set is
    // evaluated as before.
    reevaluateNodesets(start == accountedEpoch_ && !getHost()->isLogLevel(LogLevel::DETAIL),
                       getDefaultContextElement());
    accountedEpoch_ = start;
}

void XFEModel::recalculate() {
    for (auto &[key, instance] : instances_) {
        getHost()->logString(SOURCE, u"Processing recalculate on instance " + key, LogLevel::PROGRESS);
        if (instance->hasChangedNodes())
            recalculationPending_ = true;
        instance->recalculate();
    }
    // Values can change only the node-sets that read values; a change of structure (which the
    // structural actions follow with a rebuild anyway) re-evaluates them all.
    if (hasStructureChanged()) {
        reevaluateAfterStructureChange();
        rootsMayMove_ = true;
    } else
        reevaluateValueDependentNodesets();
    noteStructureChange(false);
    if (recalculationPending_) {
        rebuildSubtreeRoots();
        recalculationPending_ = false;
    }
    for (auto &[key, instance] : instances_)
        instance->notifyStates();
}

void XFEModel::revalidate() {
    HostPlatformInterface *host = getHost();
    ++revalidations_;
    invalidNodes_.clear();
    for (auto &[key, instance] : instances_) {
        const auto &found = instance->revalidate();
        invalidNodes_.insert(invalidNodes_.end(), found.begin(), found.end());
    }
    host->log(SOURCE, u"Evaluate model item properties for revalidation", LogLevel::RETRIEVAL);
    std::vector<DOMNode *> failed;
    for (XFEBind *bind : binds_) {
        bind->checkProperties(failed);
        invalidNodes_.insert(invalidNodes_.end(), failed.begin(), failed.end());
    }
    // Every bind has seen the changes so far; what the notifications below change is for the next.
    checkDirty_.clear();
    checkDirtySet_.clear();
    std::sort(invalidNodes_.begin(), invalidNodes_.end());
    invalidNodes_.erase(std::unique(invalidNodes_.begin(), invalidNodes_.end()), invalidNodes_.end());
    if (host->isLogLevel(LogLevel::PROGRESS)) {
        WideStringStream &s = host->beginLog(SOURCE, 0, LogLevel::PROGRESS);
        s << u"Found Invalid Nodes:" << u"\n";
        for (DOMNode *n : invalidNodes_) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%p", static_cast<void *>(n));
            s << u"Node " << widenAscii(buf) << u" with name='" << n->getNodeName() << u"'" << u"\n";
        }
    }
    for (DOMNode *n : invalidNodes_)
        if (InstanceNode *w = InstanceNode::fromNode(n)) {
            w->setSchemaValid(false);
            w->getInstance()->setNodeInvalid(w);
        }
    revalidated_ = true;
    if (readyForRefresh_)
        for (auto &[key, instance] : instances_)
            instance->notifyValidity();
}

void XFEModel::refresh() {
    if (!readyForRefresh_)
        return;
    for (auto &[key, instance] : instances_)
        instance->refreshControls();
    std::vector<XFEInstanceBindable *> outputs;
    outputs.reserve(outputs_.size());
    for (auto &[number, output] : outputs_)
        outputs.push_back(output);
    for (XFEInstanceBindable *output : outputs)
        output->refreshValue();
}

void XFEModel::reset() {
    rootsMayMove_ = true;
    // The bound elements let go of their wrappers before those are deleted with the data.
    for (XFEInstanceBindable *bindable : snapshotBindables())
        bindable->resetBinding();
    // The wrappers go with the data's document, which a new one replaces.
    for (auto &[key, instance] : instances_)
        instance->discardDataWithDocument();
    clearNodesets();
    replaceMasterDocument(newMasterDocument());
    for (auto &[key, instance] : instances_)
        instance->reset();
    useDefaultInstanceAsContext();
    initXPath();
    for (XFEBind *bind : binds_)
        bind->resetBinding();
    applyBinds();
    for (XFEInstanceBindable *bindable : snapshotBindables())
        bindable->resetBinding();
    rebuildSubtreeRoots();
    if (XFormsDocument *doc = getXFormsDocument())
        doc->getEventHelper()->elementsChanged();
    dispatchRebuild();
    dispatchRecalculate();
    dispatchRevalidate();
    dispatchRefresh();
}

DOMNode *XFEModel::submissionNode(XFE *submission) {
    DOMNode *root = defaultInstance_ ? defaultInstance_->getDocument() : nullptr;
    if (!submission || !root)
        return root;
    const std::u16string bindId = readXFormsAttribute(submission->getElement(), u"bind");
    const std::u16string ref = readXFormsAttribute(submission->getElement(), u"ref");
    std::vector<DOMNode *> nodes;
    if (!bindId.empty()) {
        XFE *bind = getXFormsDocument()->getElementByIdAttribute(bindId);
        if (bind && bind->getType() == TYPE_BIND)
            nodes = static_cast<XFEBind *>(bind)->getEvaluatedNodes();
    } else if (!ref.empty()) {
        evaluateNodeset(nodes, submission, ref, root);
    } else {
        return root;
    }
    if (nodes.empty())
        getHost()->logString(SOURCE,
                             u"Submission " + submission->AttrCollectionCommon::getId() +
                                 u" selects no instance data to submit",
                             LogLevel::ERROR);
    return nodes.empty() ? nullptr : nodes.front();
}

DOMNode *XFEModel::validateForSubmission(XFE *submission) {
    DOMNode *data = submissionNode(submission);
    if (!data)
        return nullptr;
    revalidate();
    // Only what is sent must be valid: an invalid node elsewhere in the data does not stop it.
    for (DOMNode *invalid : invalidNodes_)
        for (DOMNode *n = invalid; n; n = n->getNodeType() == DOMNode::ATTRIBUTE_NODE
                                              ? static_cast<DOMAttr *>(n)->getOwnerElement()
                                              : n->getParentNode())
            if (n == data)
                return nullptr;
    return data;
}

std::u16string XFEModel::evaluateString(XFE *element, const std::u16string &expression,
                                        InstanceNode *context) {
    auto result = evaluateXPath(element, u"string(" + expression + u")",
                                context ? context->getNode() : nullptr, expression);
    return result->getType() == XXPathResult::TYPE_STRING ? result->getString() : std::u16string();
}

double XFEModel::evaluateNumber(XFE *element, const std::u16string &expression, InstanceNode *context) {
    auto result = evaluateXPath(element, u"number(" + expression + u")",
                                context ? context->getNode() : nullptr, expression);
    return result->getType() == XXPathResult::TYPE_NUMBER ? result->getNumber() : 0;
}

void XFEModel::evaluateNodeset(std::vector<DOMNode *> &out, XFE *element, const std::u16string &expression,
                               InstanceNode *context) {
    evaluateNodeset(out, element, expression, context ? context->getNode() : nullptr);
}

void XFEModel::evaluateNodeset(std::vector<DOMNode *> &out, XFE *element, const std::u16string &expression,
                               DOMNode *context) {
    auto result = evaluateXPath(element, expression, context);
    if (result->getType() == XXPathResult::TYPE_NODESET)
        out = result->getNodes();
    else
        out.clear();
}

XFEInstance *XFEModel::instanceOf(DOMNode *node) const {
    InstanceNode *w = InstanceNode::fromNode(node);
    return w ? w->getInstance() : nullptr;
}

void XFEModel::insertNode(ManagedNodeset *nodeset, uint32_t index, bool after) {
    HostPlatformInterface *host = getHost();
    const std::vector<DOMNode *> &nodes = nodeset->getNodes();
    if (nodes.empty()) {
        host->log(SOURCE, u"Attempt to insert into an empty nodeset - no prototype to clone",
                  LogLevel::ERROR);
        return;
    }
    DOMNode *reference = nodes[clampIndex(index, nodes.size()) - 1];
    DOMNode *parent = reference->getParentNode();
    // An attribute or the data's top element has no place for a sibling.
    if (!parent || reference->getNodeType() == DOMNode::ATTRIBUTE_NODE ||
        parent->getNodeType() == DOMNode::DOCUMENT_NODE || isInstanceRoot(parent)) {
        host->log(SOURCE, u"Cannot insert a copy next to a node without a parent element", LogLevel::ERROR);
        return;
    }
    // Actions that copy without end (an insert on each insert, on each value change of a new row)
    // are stopped before they exhaust memory.
    XFormsDocument *page = getXFormsDocument();
    if (page && !page->admitInsertion(countNodes(nodes.back()))) {
        host->logString(SOURCE,
                        u"Insert refused: the actions of this page event would insert more than " +
                            widenAscii(std::to_string(MAX_INSERTED_NODES)) + u" nodes",
                        LogLevel::ERROR);
        page->stopActions();
        return;
    }
    const bool known = getStructureEpoch() == accountedEpoch_;
    const uint32_t position = clampIndex(index, nodes.size()) - (after ? 0 : 1);
    // The wrappers' clone notification gives every copied node its own wrapper.
    DOMNode *clone = nodes.back()->cloneNode(true);
    parent->insertBefore(clone, after ? reference->getNextSibling() : reference);
    recordStructureChange({nodeset, parent, position, clone, true}, known);
    accountedEpoch_ = getStructureEpoch();
    initXPath();
    if (XFEInstance *instance = instanceOf(clone))
        instance->dispatchInsert();
    followStructureChange();
}

void XFEModel::deleteNode(ManagedNodeset *nodeset, uint32_t index) {
    HostPlatformInterface *host = getHost();
    std::vector<DOMNode *> nodes = nodeset->getNodes();
    if (nodes.empty()) {
        host->log(SOURCE, u"Cannot process delete operation on an empty nodeset", LogLevel::WARNING);
        return;
    }
    DOMNode *node = nodes[clampIndex(index, nodes.size()) - 1];
    if (!node) {
        host->log(SOURCE, u"Could not find instance nodeset item to remove", LogLevel::WARNING);
        return;
    }
    if (XFEInstance *instance = instanceOf(node))
        instance->dispatchDelete();
    DOMNode *parent = node->getParentNode();
    if (!parent) {
        host->log(SOURCE, u"Instance node delete operation - node to delete has no parent!", LogLevel::ERROR);
        return;
    }
    const bool known = getStructureEpoch() == accountedEpoch_;
    const uint32_t position = clampIndex(index, nodes.size()) - 1;
    // Node-sets evaluated from inside the subtree are dropped before its memory can be reused.
    dropNodesetsWithin(node);
    parent->removeChild(node);
    forgetNodes(node);
    // The release moves the wrappers of the subtree to their instance's removed list.
    node->release();
    recordStructureChange({nodeset, parent, position, node, false}, known);
    accountedEpoch_ = getStructureEpoch();
    initXPath();
    followStructureChange();
}

void XFEModel::followStructureChange() {
    // The node-sets, and the repeats over them, follow the change at once: an action after it in
    // the same block then finds the new item current (index()) and the items as the data now is.
    // The rebuild that follows has no node-set left to re-evaluate.
    reevaluateAfterStructureChange();
    rootsMayMove_ = true;
    noteStructureChange(false);
}

void XFEModel::insertNodeByExpression(XFE *, const std::u16string &expression, InstanceNode *context,
                                      uint32_t index, bool after) {
    InstanceNode *ctx = context ? context : getDefaultContextNode();
    ManagedNodeset *nodeset = findNodeset(expression, ctx ? ctx->getNode() : nullptr);
    if (!nodeset) {
        getHost()->log(SOURCE, u"Failed to lookup nodeset for insert operation", LogLevel::ERROR);
        return;
    }
    insertNode(nodeset, index, after);
}

void XFEModel::insertNodeByBind(XFE *, const std::u16string &bindId, uint32_t index, bool after) {
    ManagedNodeset *nodeset = findNodesetByBind(bindId);
    if (!nodeset) {
        getHost()->log(SOURCE, u"Failed to lookup nodeset for insert operation", LogLevel::ERROR);
        return;
    }
    insertNode(nodeset, index, after);
}

void XFEModel::deleteNodeByExpression(XFE *, const std::u16string &expression, InstanceNode *context,
                                      uint32_t index) {
    InstanceNode *ctx = context ? context : getDefaultContextNode();
    ManagedNodeset *nodeset = findNodeset(expression, ctx ? ctx->getNode() : nullptr);
    if (!nodeset) {
        getHost()->log(SOURCE, u"Failed to lookup nodeset for delete operation", LogLevel::ERROR);
        return;
    }
    deleteNode(nodeset, index);
}

void XFEModel::deleteNodeByBind(XFE *, const std::u16string &bindId, uint32_t index) {
    ManagedNodeset *nodeset = findNodesetByBind(bindId);
    if (!nodeset) {
        getHost()->log(SOURCE, u"Failed to lookup nodeset for delete operation", LogLevel::ERROR);
        return;
    }
    deleteNode(nodeset, index);
}

void XFEModel::raiseNodesetBindingException(const std::u16string &detail) {
    raiseBindingFault(detail, this);
}

void XFEModel::compact() {
    for (auto &[key, instance] : instances_) {
        getHost()->logString(SOURCE, u"Compacting instance '" + key + u"'", LogLevel::PROGRESS);
        instance->compact();
    }
}

void XFEModel::raiseLinkException(const std::u16string &text) {
    linkFailure_ = text;
    if (getEventHelper())
        dispatchEvent(std::u16string(events::LINK_EXCEPTION));
    linkFailure_.clear();
    throw XFormsException(u"xforms-link-exception, failed to load " + text, XFormsException::LINK);
}

void XFEModel::raiseBindingException(const std::u16string &text) {
    getHost()->logString(SOURCE, text, LogLevel::ERROR);
    dispatchBindingFailure(text);
    throw XFormsException(text, XFormsException::BINDING);
}

void XFEModel::dispatchComputeFailure(const std::u16string &text) {
    computeFailure_ = text;
    if (DOMEventHelper *helper = getEventHelper())
        helper->dispatchEvent(helper->createEvent(std::u16string(events::COMPUTE_EXCEPTION), this));
    // Not taken (no processor listens): it is not left for another exception.
    computeFailure_.clear();
}

void XFEModel::raiseComputeException(const std::u16string &text) {
    getHost()->logString(SOURCE, text, LogLevel::ERROR);
    dispatchComputeFailure(text);
    throw XFormsException(text, XFormsException::COMPUTE);
}

} // namespace xforms
