// Instance loading and wrapping, the per-instance steps of the model's cycle, reset, node
// bookkeeping and the per-node notification passes.
#include "xforms/model/XFEInstance.h"

#include "xforms/common/EventNames.h"
#include "xforms/common/WideStringStream.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/PageParser.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/DependencyGraph.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEBind.h"
#include "xforms/model/XFEModel.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace xforms {

namespace {

// Loads the data of an instance, wraps its elements and attributes, and runs the model's cycle
// over the wrappers. load or reset obtains a root and wrapNodes makes the wrappers; rebuild builds
// the dependency graph, which recalculate needs to order its computations; revalidate records the
// schema verdicts, and the notification and refresh passes carry the changes outward. nodes_ owns
// the live wrappers and removed_ those taken out of the data until compact. The pending and
// invalid sets hold serials, which are looked up again before use, so a wrapper gone meanwhile is
// skipped.
const char16_t *SOURCE = u"XFEInstance";

// XPath's boolean(): model item properties take the truth value of whatever their expression
// yields. False when the result cannot be converted at all.
bool truthValue(const XXPathResult &result, bool &value) {
    switch (result.getType()) {
    case XXPathResult::TYPE_BOOLEAN:
        value = result.getBoolean();
        return true;
    case XXPathResult::TYPE_NUMBER:
        // Zero and NaN are false; -1 and 0.5 are true.
        value = result.getNumber() != 0 && !std::isnan(result.getNumber());
        return true;
    case XXPathResult::TYPE_STRING:
        // Only emptiness counts, so an expression yielding the string "false" is true.
        value = !result.getString().empty();
        return true;
    case XXPathResult::TYPE_NODESET:
        value = !result.getNodes().empty();
        return true;
    default:
        return false;
    }
}

} // namespace

XFEInstance::XFEInstance(XFormsDocument *document, DOMDocument *domDocument, DOMElement *element,
                         HostPlatformInterface *host)
    : XFE(document, domDocument, element, host), AttrCollectionLinking(element) {}

XFEInstance::~XFEInstance() {
    if (getHost())
        getHost()->log(SOURCE, u"~XFEInstance called", LogLevel::DETAIL);
    // The graph goes first, because its vertices refer to wrappers deleted further down.
    graph_.reset();
    if (model_) {
        model_->noteWrapperDeletion();
        // The model still holds the data's document: take the wrappers off its nodes.
        discardData();
        model_->forgetInstance(this);
    }
    nodes_.clear();
    // discard does not touch this list, so wrappers removed earlier are deleted here.
    removed_.clear();
}

xalanc::XalanNode *XFEInstance::getXPathRoot() {
    return model_ && root_ ? model_->mapNode(root_) : nullptr;
}

void XFEInstance::noteWrapperChange() {
    if (model_)
        model_->bumpStructureEpoch();
}

// The model is told once per subtree, however many wrappers the recursion in wrapSubtree makes.
void XFEInstance::wrapNodes(DOMNode *root) {
    noteWrapperChange();
    if (model_)
        model_->noteWrapperCreation();
    wrapSubtree(root);
}

// Works from the leaves up: attributes and child elements are wrapped before the element that
// holds them. Since serials grow with creation, an element a with attribute x and child b gets its
// wrappers in the order x, b, a, and passes in serial order meet descendants before their
// ancestors.
void XFEInstance::wrapSubtree(DOMNode *node) {
    if (node->getNodeType() == DOMNode::ELEMENT_NODE) {
        if (DOMNamedNodeMap *attrs = node->getAttributes()) {
            for (XMLSize_t i = 0; i < attrs->getLength(); ++i) {
                DOMNode *a = attrs->item(i);
                const XMLCh *ns = a->getNamespaceURI();
                const XMLCh *local = a->getLocalName();
                if (ns && XMLString::equals(ns, XSI_NAMESPACE) && local &&
                    XMLString::equals(local, u"type")) {
                    // The attribute gets no wrapper, but revalidate passes this flag on to the
                    // validator.
                    usesXsiType_ = true;
                    continue;
                }
                // Namespace declarations are not data.
                if (ns && XMLString::equals(ns, u"http://www.w3.org/2000/xmlns/"))
                    continue;
                wrapSubtree(a);
            }
        }
        // Text and comment children get no wrappers of their own.
        for (DOMNode *c = node->getFirstChild(); c; c = c->getNextSibling())
            if (c->getNodeType() == DOMNode::ELEMENT_NODE)
                wrapSubtree(c);
    }
    std::unique_ptr<InstanceNode> wrapper = InstanceNode::create(this, node, getHost());
    wrapper->attach(node);
    // The serial is read before the move below, which leaves the pointer null.
    uint32_t serial = wrapper->getSerialNumber();
    nodes_.add(std::move(wrapper));
    pending_.insert(serial);
    refreshPending_.insert(serial);
}

void XFEInstance::setSavedData(DOMDocument *data) {
    // Has to be set before load to take effect there. The document is kept afterwards, so reset
    // returns to the saved data too.
    saved_.reset(data);
}

// Takes the first source that applies: saved data, src, inline content, then an empty instance.
// The flags set on the way tell reset which source to use again.
void XFEInstance::load() {
    HostPlatformInterface *host = getHost();
    std::u16string src = getSrc();
    if (saved_) {
        // Neither src nor the inline content is read: the saved data are what the user left.
        host->log(SOURCE, u"Placing the saved data in place of the instance's own", LogLevel::PROGRESS);
        root_ = model_->importSaved(this, saved_->getDocumentElement());
    } else if (!src.empty()) {
        host->log(SOURCE, u"Trying to load external instance", LogLevel::PROGRESS);
        try {
            root_ = model_->loadFromURL(this, false);
            loadedFromSource_ = true;
        } catch (const HostPlatformException &e) {
            model_->raiseLinkException(u"Can't load instance URL " + src + u": " + e.getMessage());
        } catch (...) {
            model_->raiseLinkException(src);
        }
    } else if (getElement()->hasChildNodes() || inlineInstanceOf(getElement())) {
        host->log(SOURCE, u"Converting inline instance data to instance document", LogLevel::PROGRESS);
        root_ = model_->importInline(this, false);
        if (host->isLogLevel(LogLevel::TRACE))
            model_->saveMasterDocument();
    } else {
        host->log(SOURCE, u"Instance is empty, will try to create during UI initialization",
                  LogLevel::PROGRESS);
        root_ = model_->createEmptyInstance(this);
        // Makes reset create an empty instance again instead of importing inline content.
        createdEmpty_ = true;
    }
    if (root_)
        wrapNodes(root_);
}

void XFEInstance::noteHeapWrapper(uint32_t serial) {
    // The wrapper that gives its serial may not be held yet: the others are looked up first.
    if (heapWrappers_.size() >= 2 * heapWrappersKept_ + 64) {
        std::erase_if(heapWrappers_, [this](uint32_t held) { return !nodes_.find(held); });
        heapWrappersKept_ = heapWrappers_.size();
    }
    heapWrappers_.push_back(serial);
}

void XFEInstance::discardDataAtClose() {
    // Skips detaching and, unless DETAIL logging is on, also the destructors of wrappers without
    // heap memory. At that log level every wrapper is deleted in the ordinary way.
    discard(false, !getHost() || !getHost()->isLogLevel(LogLevel::DETAIL));
}

void XFEInstance::discard(bool detach, bool leaveToArena) {
    // Detaching must come before the deletion below, while the wrappers can still be reached, for
    // DOM nodes that outlive them.
    if (detach)
        nodes_.forEach([](InstanceNode *node) { node->detach(); });
    if (leaveToArena)
        nodes_.clearLeavingToArena(heapWrappers_);
    else
        nodes_.clear();
    heapWrappers_.clear();
    heapWrappersKept_ = 0;
    // This list, the recalculated one and the list of all nodes hold plain pointers to the
    // wrappers just deleted, so they must be emptied along with the table.
    changed_.clear();
    allChanged_ = false;
    recalculated_.clear();
    all_.clear();
    invalid_.clear();
    pending_.clear();
    refreshPending_.clear();
    schemaInvalid_.clear();
    withProperties_.clear();
    noteWrapperChange();
    if (model_)
        model_->noteWrapperDeletion();
    // Vertices refer to the wrappers just deleted.
    graph_.reset();
    root_ = nullptr;
}

void XFEInstance::reset() {
    discardData();
    // Saved data win here as in load, so a reset does not fall back to the content of the page.
    if (saved_) {
        root_ = model_->importSaved(this, saved_->getDocumentElement());
    } else if (loadedFromSource_) {
        try {
            root_ = model_->loadFromURL(this, true);
        } catch (const HostPlatformException &e) {
            model_->raiseLinkException(u"Can't load instance URL " + getSrc() + u": " + e.getMessage());
        }
    } else if (createdEmpty_) {
        root_ = model_->createEmptyInstance(this);
    } else {
        root_ = model_->importInline(this, false);
    }
    // The graph comes only from rebuild, so the new wrappers take part in recalculation after the
    // next rebuild.
    if (root_)
        wrapNodes(root_);
}

void XFEInstance::rebuild() {
    graph_.reset();
    all_.clear();
    // Single changes no longer matter, because the flag below makes the next recalculation start
    // from the whole graph.
    changed_.clear();
    allChanged_ = true;
    // removeInstanceNode uses this count and the last serial to tell nodes present at the rebuild
    // from later ones.
    changedAtRebuild_ = nodes_.size();
    lastSerialAtRebuild_ = nodes_.lastSerial();
    graph_ = std::make_unique<DependencyGraph>(this, getHost());
    if (getHost()->isLogLevel(LogLevel::RETRIEVAL))
        getHost()->logString(SOURCE, graph_->toText(), LogLevel::RETRIEVAL);
}

// Collects the changed nodes as seeds, has the graph list the properties that depend on them in
// computing order, and evaluates these one by one. Needs a rebuild beforehand.
void XFEInstance::recalculate() {
    HostPlatformInterface *host = getHost();
    host->log(SOURCE, u"Recalculating instance", LogLevel::PROGRESS);
    recalculated_.clear();
    if (allChanged_ && graph_) {
        // Every node of the last rebuild still in the data is a seed; those without vertices would
        // contribute nothing.
        for (InstanceNode *node : graph_->getNodes()) {
            if (nodes_.find(node->getSerialNumber()) == node)
                changed_.push_back(node);
        }
        allChanged_ = false;
    }
    // Sorting by serial puts duplicates side by side for the removal below and makes the order
    // independent of when nodes were marked: 7, 3, 7 becomes 3, 7.
    std::sort(changed_.begin(), changed_.end(),
              [](InstanceNode *a, InstanceNode *b) { return a->getSerialNumber() < b->getSerialNumber(); });
    changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
    if (!graph_) {
        host->log(
            SOURCE,
            u"Cannot recalculate with a null dependency graph - action handler inside model before initial "
            u"rebuild?",
            LogLevel::WARNING);
        return;
    }
    // Computations mark the nodes they change; those are already part of this ordering.
    std::vector<InstanceNode *> seeds;
    // The swap empties the member list, so marks made during the computations do not mix with the
    // seeds; they are dropped at the end.
    seeds.swap(changed_);
    const auto &list = graph_->evaluateSubgraph(seeds);
    if (host->isLogLevel(LogLevel::OPERATIONS))
        host->logString(SOURCE, describeComputeList(list), LogLevel::OPERATIONS);
    // Works on a copy, so the loop does not depend on the graph leaving its list alone while
    // expressions are evaluated.
    auto work = list;
    for (const auto &[node, code] : work) {
        // Entries are pairs of node and code, so a node with two computed properties is recorded
        // twice.
        recalculated_.push_back(node);
        computeProperty(node, code);
    }
    changed_.clear();
}

void XFEInstance::computeProperty(InstanceNode *node, int32_t code) {
    // The graph can list a property for which the node has no record; there is then nothing to
    // compute.
    ModelItemProperty *record = node->getModelItemProperty(code);
    if (!record)
        return;
    HostPlatformInterface *host = getHost();
    const std::u16string &expression = record->getExpression();
    if (host->isLogLevel(LogLevel::DETAIL)) {
        WideStringStream &s = host->beginLog(SOURCE, 0, LogLevel::DETAIL);
        s << u"Evaluating compute for node " << (node->getNode() ? node->getNode()->getNodeName() : u"")
          << u" property=" << code << u" value=" << expression;
    }
    // These records hold a value or a type name, not an expression to evaluate.
    if (code == PROPERTY_TEXT || code == PROPERTY_TYPE || code == PROPERTY_P3PTYPE)
        return;
    static const std::vector<DOMNode *> noNodes;
    XFEBind *bind = record->getBind();
    std::unique_ptr<XXPathResult> result = model_->evaluateForBind(
        this, expression, node->getNode(), bind ? bind->getEvaluatedNodes() : noNodes, bind);
    // A calculated value takes the result as it is, before the conversion to a truth value that
    // the other properties need.
    if (code == PROPERTY_CALCULATE) {
        node->setComputedValue(*result);
        return;
    }
    bool value = false;
    if (!truthValue(*result, value)) {
        // Indexed by property code. Codes 0, 1 and 5 have returned above, so their null entries
        // are not reached.
        static const char16_t *const messages[] = {
            nullptr,
            nullptr,
            u"Error - readonly evaluated to a type other than boolean",
            u"Error - required evaluated to a type other than boolean",
            u"Error - relevant evaluated to a type other than boolean",
            nullptr,
            u"Error - constraint evaluated to a type other than boolean"};
        // Despite the wording, numbers, strings and node-sets are accepted; this is reached when
        // truthValue knows no conversion. The node keeps its former state.
        host->log(SOURCE, messages[code], LogLevel::ERROR);
        raiseComputeException(expressionPlace(expression, bind) + u": " + messages[code] + lineNote(bind));
        return;
    }
    switch (code) {
    case PROPERTY_READONLY:
        node->setReadonly(value, false);
        break;
    case PROPERTY_REQUIRED:
        node->setRequired(value);
        break;
    case PROPERTY_RELEVANT:
        node->setRelevant(value, false);
        break;
    case PROPERTY_CONSTRAINT:
        node->setConstraintValid(value);
        break;
    default:
        break;
    }
}

std::u16string XFEInstance::describe() const {
    const std::u16string id = AttrCollectionCommon::getId();
    if (!id.empty())
        return u"Instance with ID " + id;
    // Without an id: where its data come from, else its place among its model's instances.
    const std::u16string src = getSrc();
    if (!src.empty())
        return u"Instance from " + src;
    const std::vector<XFE *> instances =
        model_ ? model_->getChildrenOfType(TYPE_INSTANCE) : std::vector<XFE *>();
    const auto at = std::find(instances.begin(), instances.end(), this);
    // Reached without a model, or when the model does not list this instance.
    if (at == instances.end())
        return u"Instance of its model";
    // Counted from one: the second of three instances is "Instance number 2 of its model".
    return u"Instance number " + widenAscii(std::to_string(at - instances.begin() + 1)) + u" of its model";
}

const std::vector<DOMNode *> &XFEInstance::revalidate() {
    invalid_.clear();
    getHost()->logString(SOURCE, u"Processing revalidate on instance " + AttrCollectionCommon::getId(),
                         LogLevel::PROGRESS);
    // Without a model or data nothing is validated, and the empty list is logged as a pass.
    if (model_ && root_)
        invalid_ = model_->getValidator().instanceIsValid(root_, usesXsiType_);
    if (invalid_.empty())
        getHost()->logString(SOURCE, describe() + u" passed schema validation", LogLevel::PROGRESS);
    else
        getHost()->logString(SOURCE, describe() + u" failed schema validation", LogLevel::ERROR);
    // Holds just the nodes wrapped by this instance, while the list returned is the validator's
    // own. Being ordered, the set can go into the union below.
    std::set<uint32_t> found;
    for (DOMNode *n : invalid_)
        if (InstanceNode *w = InstanceNode::fromNode(n))
            if (nodes_.find(w->getSerialNumber()))
                found.insert(w->getSerialNumber());
    // Every node's schema validity becomes the validator's verdict; it can change only for the nodes
    // that are invalid now or were invalid before, so only those are visited.
    std::vector<uint32_t> touched;
    std::set_union(found.begin(), found.end(), schemaInvalid_.begin(), schemaInvalid_.end(),
                   std::back_inserter(touched));
    // If 3 and 5 were invalid before and 5 and 9 are now, then 3, 5 and 9 are visited: 3 becomes
    // valid, the others invalid. The separate list keeps the loop apart from changes to the set of
    // invalid serials.
    for (uint32_t serial : touched) {
        InstanceNode *node = nodes_.find(serial);
        if (!node) {
            schemaInvalid_.erase(serial);
            continue;
        }
        node->setSchemaValid(!found.count(serial));
    }
    return invalid_;
}

void XFEInstance::noteCheckDirty(InstanceNode *node) {
    if (model_)
        model_->noteCheckDirty(node);
}

void XFEInstance::noteSchemaValidity(InstanceNode *node) {
    // Keeps the set in step with the wrapper's flag; revalidate relies on it to find nodes whose
    // earlier verdict may have to be lifted.
    if (node->isSchemaValid())
        schemaInvalid_.erase(node->getSerialNumber());
    else
        schemaInvalid_.insert(node->getSerialNumber());
}

std::vector<InstanceNode *> XFEInstance::getNodesWithProperties() const {
    std::vector<InstanceNode *> out;
    out.reserve(withProperties_.size());
    for (uint32_t serial : withProperties_) {
        InstanceNode *node = nodes_.find(serial);
        // A serial may outlast its wrapper or the wrapper's last property, so both are tested.
        if (node && !node->getProperties().empty())
            out.push_back(node);
    }
    return out;
}

const std::vector<InstanceNode *> &XFEInstance::getAllNodes() {
    // The list is refilled on each call, so a reference from an earlier call shows the new
    // content, and changes to the data do not reach it until then.
    all_.clear();
    all_.reserve(nodes_.size());
    nodes_.forEach([this](InstanceNode *node) { all_.push_back(node); });
    return all_;
}

void XFEInstance::reportNewInstanceNode(InstanceNode *node) {
    getHost()->log(SOURCE, u"reportNewInstanceNode called for clone operation", LogLevel::EVENTS);
    // Takes ownership of the pointer; the caller must not delete the wrapper.
    nodes_.add(std::unique_ptr<InstanceNode>(node));
    pending_.insert(node->getSerialNumber());
    refreshPending_.insert(node->getSerialNumber());
    // Unlike a freshly wrapped node, this one may arrive with properties and a schema verdict, so
    // the sets that mirror them are filled from it.
    if (!node->getProperties().empty())
        withProperties_.insert(node->getSerialNumber());
    noteSchemaValidity(node);
    noteWrapperChange();
    if (model_)
        model_->noteWrapperCreation();
}

void XFEInstance::reportNewInstanceNode(DOMNode *node) {
    getHost()->log(SOURCE, u"reportNewInstanceNode called for create operation", LogLevel::EVENTS);
    wrapNodes(node);
}

void XFEInstance::removeInstanceNode(InstanceNode *node) {
    getHost()->log(SOURCE, u"removeInstanceNode called for remove operation", LogLevel::EVENTS);
    // Comparing pointers also turns away a wrapper whose serial is held by a different one.
    if (nodes_.find(node->getSerialNumber()) != node) {
        getHost()->log(SOURCE, u"removeInstanceNode could not locate node for removal", LogLevel::WARNING);
        return;
    }
    std::unique_ptr<InstanceNode> owned = nodes_.take(node->getSerialNumber());
    schemaInvalid_.erase(node->getSerialNumber());
    withProperties_.erase(node->getSerialNumber());
    // Only nodes that existed at the rebuild count: with a last serial of 40, removing 12 lowers
    // the count and removing 41 does not. The test for zero keeps the unsigned count from
    // wrapping.
    if (allChanged_ && node->getSerialNumber() <= lastSerialAtRebuild_ && changedAtRebuild_ > 0)
        --changedAtRebuild_;
    noteWrapperChange();
    if (model_)
        model_->noteWrapperRemoval();
    // Whoever still holds the wrapper can tell from the null node that it has left the data, as
    // XFEBind::checkProperties does.
    owned->setNode(nullptr);
    // Seeds of the next recalculation must not name a wrapper that left the data.
    changed_.erase(std::remove(changed_.begin(), changed_.end(), node), changed_.end());
    // The graph may still point to the wrapper, and recalculate reads the serials of the graph's
    // nodes, so it is kept here instead of being deleted at once.
    removed_.push_back(std::move(owned));
}

void XFEInstance::setNodeInvalid(InstanceNode *node) {
    if (!nodes_.find(node->getSerialNumber())) {
        getHost()->log(SOURCE, u"Requested to set node invalid - node not part of this instance",
                       LogLevel::WARNING);
        return;
    }
    node->setSchemaValid(false);
}

void XFEInstance::compact() {
    removed_.clear();
    // Binds compare the model's deletion count before reusing what they remembered about failing
    // nodes.
    if (model_)
        model_->noteWrapperDeletion();
}

void XFEInstance::dispatchToSelf(const char16_t *name) {
    DOMEventHelper *helper = getEventHelper();
    if (!helper)
        return;
    // The helper collects exceptions instead of throwing them here, so a failure shows as a higher
    // count. It is logged and cleared, and the caller carries on.
    size_t before = helper->exceptionCount();
    helper->dispatchEvent(helper->createEvent(std::u16string(name), this));
    if (helper->exceptionCount() > before) {
        getHost()->logString(SOURCE, u"Failed to dispatch event " + std::u16string(name) + u" to self",
                             LogLevel::ERROR);
        helper->clearExceptions();
    }
}

void XFEInstance::dispatchInsert() {
    dispatchToSelf(events::INSERT);
}

void XFEInstance::dispatchDelete() {
    dispatchToSelf(events::DELETE);
}

void XFEInstance::dispatchNodeEvent(InstanceNode *node, const std::u16string &name, XFE *target) {
    // Without a target or a helper the event is dropped silently. The node serves the log line
    // alone.
    DOMEventHelper *helper = target ? target->getEventHelper() : nullptr;
    if (!helper)
        return;
    size_t before = helper->exceptionCount();
    helper->dispatchEvent(helper->createEvent(name, target));
    if (helper->exceptionCount() > before) {
        WideStringStream &s = getHost()->beginLog(SOURCE, 0, LogLevel::ERROR);
        s << u"Failed to dispatch event " << name << u" to target " << target->getId()
          << u" for instance node " << (node && node->getNode() ? node->getNode()->getNodeName() : u"");
        helper->clearExceptions();
    }
}

void XFEInstance::raiseComputeException(const std::u16string &text) {
    if (model_)
        model_->dispatchComputeFailure(text);
}

template <class Pass> void XFEInstance::runNotificationPass(Pass pass) {
    // A dispatch may queue further nodes; they wait for the next pass.
    SerialSet serials;
    serials.swap(pending_);
    for (uint32_t serial : serials) {
        InstanceNode *n = nodes_.find(serial);
        // An earlier dispatch in this pass may have removed the node.
        if (!n)
            continue;
        pass(n);
        // A pass sends just its own kinds of event: a relevance change still open after
        // notifyValidity keeps the node queued for notifyStates.
        if (n->hasPendingNotifications())
            pending_.insert(serial);
    }
}

void XFEInstance::notifyValidity() {
    runNotificationPass([](InstanceNode *n) {
        n->dispatchValidityEvent();
        n->dispatchValueChangedEvent();
    });
}

void XFEInstance::notifyStates() {
    runNotificationPass([](InstanceNode *n) {
        n->dispatchRelevanceEvent();
        n->dispatchReadonlyEvent();
        n->dispatchRequiredEvent();
        n->dispatchValueChangedEvent();
    });
}

void XFEInstance::refreshControls() {
    // In serial order, as a pass over all nodes would go: a node queued during the pass behind the
    // current one is refreshed in this pass, one queued before it waits for the next.
    auto next = refreshPending_.begin();
    while (next != refreshPending_.end()) {
        uint32_t serial = *next;
        // Erased before the refresh, so that a node queued again by its own refresh stays in the
        // set for the next call.
        refreshPending_.erase(serial);
        if (InstanceNode *node = nodes_.find(serial))
            node->refreshBoundElements();
        // The refresh may have altered the set, so the position is searched afresh. If refreshing
        // 5 queues 3 and 8, then 8 follows now and 3 waits.
        next = refreshPending_.upper_bound(serial);
    }
}

std::u16string XFEInstance::serialize() {
    // Without a model or data the result is an empty string.
    return model_ && root_ ? model_->serialize(root_) : std::u16string();
}

} // namespace xforms
