// Shared node-set evaluations with their owners, bind-id lookup and change notification.
#include "xforms/model/InstanceNodesetManager.h"

#include "xforms/common/DOMWalk.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/XFENodesetBindable.h"

#include <algorithm>

#include <cstdio>
#include <iterator>

#include <xercesc/dom/DOMNamedNodeMap.hpp>

using namespace xercesc;

namespace xforms {

namespace {

const char16_t *SOURCE = u"InstanceNodesetManager";

// The text serves log messages only. What %p prints is up to the C library, and snprintf cuts it
// to fit the buffer.
std::u16string address(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return widenAscii(buf);
}

// Process-wide, so versions of different node-sets never coincide.
uint64_t versionCounter = 0;

// Code units from 0x80 up pass without a closer look, both halves of a surrogate pair among them,
// so names outside ASCII are read unit by unit. The colon is left out because pathReach treats
// prefixes itself.
bool isNameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
}

bool isNameChar(char16_t c) {
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
}

// On success i stands just behind the name, at least one character further on; on failure it has
// not moved.
bool readName(const std::u16string &e, size_t &i) {
    if (i >= e.size() || !isNameStart(e[i]))
        return false;
    while (i < e.size() && isNameChar(e[i]))
        ++i;
    return true;
}

// How deep below its context a node-set expression reaches: a relative location path of downward
// steps (child and attribute steps, //, ., name tests and *, unions) reads nothing outside its
// context's subtree, and without // nothing deeper than its number of steps; anything else may
// read anything. childNames: a run of child steps with names only, whose nodes all lie that many
// levels below the context.
uint32_t pathReach(const std::u16string &e, bool &childNames) {
    // Cleared first so that each early return of OTHER leaves it false; only the end of a fully
    // read path can set it.
    childNames = false;
    if (e.empty() || e[0] == u'/')
        return ManagedNodeset::OTHER;
    bool names = true;
    uint32_t reach = 0, depth = 0;
    size_t i = 0;
    // Each pass reads one step and the separator behind it, and e[i] is readable at the top of
    // each pass. For "a/b|c//d" depth runs 1, 2, then restarts at the union with 1, and becomes
    // DEEP at the //, so the result is DEEP.
    for (;;) {
        // A dot stays on the same level, so "./a" reaches 1 like "a", but it is no longer a plain
        // run of names. Two dots climb out of the subtree.
        if (e[i] == u'.') {
            if (i + 1 < e.size() && e[i + 1] == u'.')
                return ManagedNodeset::OTHER;
            ++i;
            names = false;
        } else {
            if (e[i] == u'@') {
                ++i;
                names = false;
            }
            if (i < e.size() && e[i] == u'*') {
                ++i;
                names = false;
            } else {
                // Whatever is not a plain step ends as OTHER, here or at the separator test:
                // "child::a" fails at its second colon, "count(a)" at the parenthesis, "a | b" at
                // the blank. OTHER costs an evaluation at every structure change but cannot miss
                // one.
                if (!readName(e, i))
                    return ManagedNodeset::OTHER;
                if (i < e.size() && e[i] == u':') {
                    ++i;
                    if (i < e.size() && e[i] == u'*') {
                        ++i;
                        names = false;
                    } else if (!readName(e, i)) {
                        return ManagedNodeset::OTHER;
                    }
                }
            }
            // DEEP has to stay as it is: one more than DEEP is OTHER.
            if (depth != ManagedNodeset::DEEP)
                ++depth;
        }
        // The deepest branch of a union counts: "a/b|c" gives 2.
        reach = std::max(reach, depth);
        if (i == e.size())
            break;
        if (e[i] == u'/') {
            if (++i < e.size() && e[i] == u'/') {
                ++i;
                names = false;
                depth = ManagedNodeset::DEEP;
            }
        } else if (e[i] == u'|') {
            ++i;
            names = false;
            // The next branch of the union starts at the context again, whatever depth the last
            // one had.
            depth = 0;
            if (i < e.size() && e[i] == u'/')
                return ManagedNodeset::OTHER;
        } else {
            return ManagedNodeset::OTHER;
        }
        // A separator with nothing behind it, as in "a/", is no complete path. Leaving here also
        // keeps e[i] at the top of the loop within the string.
        if (i == e.size())
            return ManagedNodeset::OTHER;
    }
    childNames = names;
    return reach;
}

} // namespace

// The test for value dependence reads the member expression_, as the parameter has already been
// moved from; this relies on expression_ being declared before valueDependent_. It only looks for
// the characters, so "node()" counts as value dependent too.
ManagedNodeset::ManagedNodeset(XFE *creator, std::u16string expression, DOMNode *context, uint64_t sequence)
    : creator_(creator), expression_(std::move(expression)), context_(context),
      valueDependent_(expression_.find_first_of(u"[($") != std::u16string::npos), sequence_(sequence) {
    // Called in the body because childNames_ is declared after reach_: from the initializer list,
    // its default of false would overwrite what pathReach stored.
    reach_ = pathReach(expression_, childNames_);
}

void ManagedNodeset::addOwner(XFE *element) {
    if (!element || element->getType() == TYPE_INSERT || element->getType() == TYPE_DELETE)
        return;
    // An id that is already present keeps its entry, so an element may ask for the same node-set
    // repeatedly.
    owners_.emplace(element->getId(), element);
}

void ManagedNodeset::removeOwner(XFE *element) {
    auto it = owners_.find(element->getId());
    if (it != owners_.end() && it->second == element)
        owners_.erase(it);
    if (creator_ == element)
        creator_ = owners_.empty() ? nullptr : owners_.begin()->second;
}

void ManagedNodeset::setNodes(const std::vector<DOMNode *> &nodes) {
    // Owners are not told here, since the requester reads the list right after. Version 0
    // therefore means not yet evaluated.
    if (!evaluated_) {
        nodes_ = nodes;
        evaluated_ = true;
        version_ = ++versionCounter;
        return;
    }
    if (nodes == nodes_)
        return;
    // List and version are both new before the first owner is told, so an owner that reads them
    // from nodesetChanged sees the final state.
    nodes_ = nodes;
    version_ = ++versionCounter;
    // A copy, because owners may join or leave owners_ while they are being told.
    auto owners = owners_;
    for (auto &[id, owner] : owners) {
        // An owner told earlier may have taken a later one out of service (a repeat removing the
        // item that holds it).
        auto still = owners_.find(id);
        if (still == owners_.end() || still->second != owner)
            continue;
        if (auto *bindable = dynamic_cast<XFENodesetBindable *>(owner))
            bindable->nodesetChanged(this);
    }
}

InstanceNodesetManager::InstanceNodesetManager(HostPlatformInterface *host) : host_(host) {}

InstanceNodesetManager::~InstanceNodesetManager() {
    if (host_)
        host_->log(SOURCE, u"~InstanceNodesetManager called", LogLevel::DETAIL);
    // Called from a destructor, this virtual call runs this class's own clearNodesets, not an
    // override.
    clearNodesets();
}

const std::vector<DOMNode *> &InstanceNodesetManager::getEvaluatedNodeset(XFE *element,
                                                                          const std::u16string &expression,
                                                                          DOMNode *context) {
    return serveNodeset(element, expression, context)->getNodes();
}

ManagedNodeset *InstanceNodesetManager::serveNodeset(XFE *element, const std::u16string &expression,
                                                     DOMNode *context) {
    // The key is the exact text and the node's address, so "a" and "./a" with the same context are
    // two node-sets.
    ManagedNodeset *nodeset = findNodeset(expression, context);
    if (nodeset) {
        if (host_->isLogLevel(LogLevel::DETAIL))
            host_->logString(
                SOURCE, u"Using managed nodeset xpath='" + expression + u"' and context=" + address(context),
                LogLevel::DETAIL);
    } else {
        if (host_->isLogLevel(LogLevel::DETAIL))
            host_->logString(SOURCE,
                             u"Could not find evaluated nodeset xpath='" + expression + u"' and context=" +
                                 address(context) + u", creating",
                             LogLevel::DETAIL);
        nodeset = createNodeset(element, expression, context);
        // Entered here and not in createNodeset, so a node-set made by calling that directly is
        // not found by its expression.
        byExpression_[{expression, context}] = nodeset;
    }
    // Every bind that asks is reachable by its id, also when another element with the same
    // expression and context created the node-set first.
    if (element && element->getType() == TYPE_BIND) {
        // The qualified call gives the textual id that binds are looked up by; the plain getId()
        // used for owners is a number. When several node-sets are served under one id, the last
        // one wins.
        std::u16string id = element->AttrCollectionCommon::getId();
        if (!id.empty())
            byBindId_[id] = nodeset;
    }
    addOwner(nodeset, element);
    return nodeset;
}

// byOwner_ mirrors the owner maps of the node-sets. Comparing sizes shows whether the element
// really joined: null, insert and delete actions and repeated requests leave the size alone, so no
// node-set is listed twice for an element.
void InstanceNodesetManager::addOwner(ManagedNodeset *nodeset, XFE *element) {
    const size_t before = nodeset->getOwners().size();
    nodeset->addOwner(element);
    if (nodeset->getOwners().size() != before)
        byOwner_[element].push_back(nodeset);
}

const std::vector<DOMNode *> &InstanceNodesetManager::getNodesetByBind(XFE *element,
                                                                       const std::u16string &bindId) {
    return serveNodesetByBind(element, bindId)->getNodes();
}

ManagedNodeset *InstanceNodesetManager::serveNodesetByBind(XFE *element, const std::u16string &bindId) {
    ManagedNodeset *nodeset = findNodesetByBind(bindId);
    if (!nodeset) {
        const std::u16string reason = u"Could not find requested bind id='" + bindId + u"'";
        host_->logString(SOURCE, reason, LogLevel::DETAIL);
        // This call does not return, so nodeset is not null below.
        raiseNodesetBindingException(attributeFault(element, u"bind", reason));
    }
    addOwner(nodeset, element);
    return nodeset;
}

ManagedNodeset *InstanceNodesetManager::createNodeset(XFE *element, const std::u16string &expression,
                                                      DOMNode *context) {
    std::vector<DOMNode *> nodes;
    // Evaluated before anything is registered: if this throws, no map has changed.
    evaluateNodeset(nodes, element, expression, context);
    const uint64_t sequence = nextSequence_++;
    auto owned = std::make_unique<ManagedNodeset>(element, expression, context, sequence);
    ManagedNodeset *nodeset = owned.get();
    // all_ owns the node-set; the other maps hold plain pointers that must be removed before or
    // together with this entry.
    all_.emplace(sequence, std::move(owned));
    nodeset->setNodes(nodes);
    if (nodeset->isValueDependent())
        valueDependent_.emplace(sequence, nodeset);
    if (nodeset->getReach() == ManagedNodeset::OTHER)
        unbounded_.emplace(sequence, nodeset);
    // A null context is a key like any other and stands for the default context.
    byContext_[context].push_back(nodeset);
    return nodeset;
}

// With changesKnown_ false, the next re-evaluation covers everything. nextSequence_ runs on, so a
// creation number is not used twice by one manager.
void InstanceNodesetManager::clearNodesets() {
    changesKnown_ = false;
    recorded_.clear();
    byExpression_.clear();
    byBindId_.clear();
    valueDependent_.clear();
    unbounded_.clear();
    byContext_.clear();
    byOwner_.clear();
    all_.clear();
}

void InstanceNodesetManager::reevaluateNodesets() {
    reevaluateNodesets(false, nullptr);
}

// Only a single change is worth keeping. The first after markNodesetsCurrent is recorded; a second
// one drops it and clears changesKnown_, and from then on nothing is recorded until a full pass
// has run.
void InstanceNodesetManager::recordStructureChange(const StructureChange &change, bool known) {
    if (known && changesKnown_ && recorded_.empty()) {
        recorded_.push_back(change);
        return;
    }
    changesKnown_ = false;
    recorded_.clear();
}

void InstanceNodesetManager::markNodesetsCurrent() {
    changesKnown_ = true;
    recorded_.clear();
}

// Given valueDependent_ itself, the pass also reaches node-sets created meanwhile; given a local
// map, it visits just those selected.
void InstanceNodesetManager::reevaluate(const std::map<uint64_t, ManagedNodeset *> &nodesets) {
    std::vector<DOMNode *> nodes;
    // Owners told of a change may ask for further node-sets, which join the end of the map.
    for (auto it = nodesets.begin(); it != nodesets.end(); it = nodesets.upper_bound(it->first)) {
        ManagedNodeset *nodeset = it->second;
        nodes.clear();
        evaluateNodeset(nodes, nodeset->getCreator(), nodeset->getExpression(), nodeset->getContext());
        nodeset->setNodes(nodes);
    }
}

void InstanceNodesetManager::reevaluateNodesets(bool useRecordedChange, DOMNode *defaultContext) {
    // With no change, several changes or an unknown one, every node-set is evaluated.
    const StructureChange *change =
        useRecordedChange && changesKnown_ && recorded_.size() == 1 ? &recorded_.front() : nullptr;
    if (!change) {
        // Node-sets made on the way are evaluated too, as they join.
        std::vector<DOMNode *> nodes;
        for (auto it = all_.begin(); it != all_.end(); it = all_.upper_bound(it->first)) {
            ManagedNodeset *nodeset = it->second.get();
            nodes.clear();
            evaluateNodeset(nodes, nodeset->getCreator(), nodeset->getExpression(), nodeset->getContext());
            nodeset->setNodes(nodes);
        }
        markNodesetsCurrent();
        return;
    }
    // The node-sets within whose reach the change lies: those with a context at or above the
    // changed place that reach down to the level of the node that came or went.
    std::map<uint64_t, ManagedNodeset *> affected = unbounded_;
    // A child of the changed parent lies one level below it, hence the start at 1. If a node comes
    // into an item below order, order is at level 2: from there "item/name" with reach 2 is
    // affected, while "item" with reach 1 keeps its nodes.
    uint32_t level = 1;
    for (const DOMNode *n = change->parent; n; n = n->getParentNode(), ++level) {
        // Node-sets evaluated without a context are filed under null, so that key is tried only
        // when the climb stands on the default context.
        for (const DOMNode *key : {n, static_cast<const DOMNode *>(nullptr)}) {
            if (!key && n != defaultContext)
                break;
            auto found = byContext_.find(key);
            if (found == byContext_.end())
                continue;
            // DEEP and OTHER exceed any real level, so they always qualify here.
            for (ManagedNodeset *nodeset : found->second)
                if (nodeset->getReach() >= level)
                    affected.emplace(nodeset->getSequence(), nodeset);
        }
    }
    ManagedNodeset *own = change->nodeset;
    if (own && own->isChildNames()) {
        // The copy of a node of the set, next to another of its nodes, lies as deep below the
        // context as they do and matches the same names; a removed node takes nothing else with
        // it, its descendants lying deeper than any node of the set.
        const auto &before = own->getNodes();
        // An insertion may go at the end: in a list of 3, position 3 is accepted and 4 is not. A
        // removal must find the same address at its place; the node itself is not read, as it may
        // be released. If this fails, the node-set is evaluated like the others.
        if (change->inserted ? change->position <= before.size()
                             : change->position < before.size() && before[change->position] == change->node) {
            // Edited in a copy, because setNodes must still find the old list to notice the
            // difference and tell the owners.
            std::vector<DOMNode *> nodes = before;
            if (change->inserted)
                nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(change->position), change->node);
            else
                nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(change->position));
            // In creation order among the others.
            const uint64_t sequence = own->getSequence();
            // With 2, 5 and 9 affected and 5 the changed one, 2 is evaluated first, 5 then gets
            // its edited list, and 9 follows. The erase takes out 5 as well, so it is not
            // evaluated on top.
            std::map<uint64_t, ManagedNodeset *> rest(affected.upper_bound(sequence), affected.end());
            affected.erase(affected.lower_bound(sequence), affected.end());
            reevaluate(affected);
            own->setNodes(nodes);
            reevaluate(rest);
            markNodesetsCurrent();
            return;
        }
    }
    if (own)
        affected.emplace(own->getSequence(), own);
    reevaluate(affected);
    markNodesetsCurrent();
}

// Does not mark the node-sets current: a recorded structure change still waits for
// reevaluateNodesets.
void InstanceNodesetManager::reevaluateValueDependentNodesets() {
    reevaluate(valueDependent_);
}

// The element must still be alive, as each node-set reads its id to find the entry.
void InstanceNodesetManager::removeOwner(XFE *element) {
    auto it = byOwner_.find(element);
    if (it == byOwner_.end())
        return;
    for (ManagedNodeset *nodeset : it->second)
        nodeset->removeOwner(element);
    byOwner_.erase(it);
}

ManagedNodeset *InstanceNodesetManager::findNodeset(const std::u16string &expression,
                                                    DOMNode *context) const {
    auto it = byExpression_.find({expression, context});
    return it == byExpression_.end() ? nullptr : it->second;
}

ManagedNodeset *InstanceNodesetManager::findNodesetByBind(const std::u16string &bindId) const {
    auto it = byBindId_.find(bindId);
    return it == byBindId_.end() ? nullptr : it->second;
}

// The caller has already taken the node-set out of byContext_; everything else that points to it
// is cleared here.
void InstanceNodesetManager::forget(ManagedNodeset *nodeset) {
    const uint64_t sequence = nodeset->getSequence();
    byExpression_.erase({nodeset->getExpression(), nodeset->getContext()});
    // Several bind ids may lead to the same node-set, so the whole map is searched.
    for (auto it = byBindId_.begin(); it != byBindId_.end();)
        it = it->second == nodeset ? byBindId_.erase(it) : std::next(it);
    // The change itself stays recorded, since its parent still decides which node-sets are
    // affected; only the shortcut for its own node-set is lost.
    for (StructureChange &change : recorded_)
        if (change.nodeset == nodeset)
            change.nodeset = nullptr;
    for (auto &[id, owner] : nodeset->getOwners()) {
        auto owned = byOwner_.find(owner);
        if (owned == byOwner_.end())
            continue;
        auto &list = owned->second;
        list.erase(std::remove(list.begin(), list.end(), nodeset), list.end());
        // Without this, the address of an element with no node-sets would stay behind as a key.
        if (list.empty())
            byOwner_.erase(owned);
    }
    valueDependent_.erase(sequence);
    unbounded_.erase(sequence);
    // Comes last because it destroys the node-set, whose key, owners and number are needed above.
    all_.erase(sequence);
}

void InstanceNodesetManager::dropNodesetsWithin(DOMNode *node) {
    // The contexts inside the subtree: its nodes and their attributes, each looked up once. The
    // subtree is what the deletion removes, so the cost follows the change.
    std::vector<ManagedNodeset *> dropped;
    // Only collects; nothing is destroyed until the walk is over. A node-set has one context and
    // so gets into the list once, which keeps forget from meeting it again after its destruction.
    const auto drop = [&](DOMNode *n) {
        auto found = byContext_.find(n);
        if (found != byContext_.end()) {
            dropped.insert(dropped.end(), found->second.begin(), found->second.end());
            byContext_.erase(found);
        }
    };
    SubtreeWalk<DOMNode> walk(node);
    for (DOMNode *n = node; n; n = walk.next()) {
        drop(n);
        // Attributes are not children in the DOM, so a walk through the tree does not meet them,
        // yet they can be contexts. Nodes other than elements give null here.
        if (DOMNamedNodeMap *attributes = n->getAttributes())
            for (XMLSize_t i = 0; i < attributes->getLength(); ++i)
                drop(attributes->item(i));
    }
    for (ManagedNodeset *nodeset : dropped)
        forget(nodeset);
}

} // namespace xforms
