// Shared node-set evaluations with their owners, bind-id lookup and change notification.
#include "xforms/InstanceNodesetManager.h"

#include "xforms/HostPlatformInterface.h"
#include "xforms/XFE.h"
#include "xforms/XFENodesetBindable.h"

#include <algorithm>

#include <cstdio>
#include <xercesc/dom/DOMAttr.hpp>

using namespace xercesc;

namespace xforms {

namespace {

// Evaluates each pair of expression and context once and shares the resulting node-set among the
// elements that ask for it. A request looks the pair up, evaluates it on a miss and enters the
// element as an owner; a bind is also entered under its id, by which others can then find the
// node-set. all_ holds the objects, and the maps and the value-dependent list only point into it.
// Reevaluation compares new nodes with old and tells owners where they differ; a single recorded
// structure change can spare part of that work.
const char16_t *SOURCE = u"InstanceNodesetManager";

std::u16string address(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return widenAscii(buf);
}

// Accepts root itself as well. An attribute has no parent in the DOM, so the climb goes on from
// its owner element.
bool isWithin(const DOMNode *node, const DOMNode *root) {
    for (const DOMNode *n = node; n;
         n = n->getNodeType() == DOMNode::ATTRIBUTE_NODE
                 ? static_cast<const DOMNode *>(static_cast<const DOMAttr *>(n)->getOwnerElement())
                 : n->getParentNode())
        if (n == root)
            return true;
    return false;
}

// Process-wide, so versions of different node-sets never coincide.
uint64_t versionCounter = 0;

// What a node-set expression's evaluation can visit: OTHER for anything beyond a relative location
// path of downward steps; DOWNWARD for such paths (child and attribute steps, //, ., name tests and
// *, unions), which read nothing outside their context's subtree; CHILD_NAMES for a run of child
// steps with names only, whose nodes all lie the same number of levels below the context.
enum class PathShape { OTHER, DOWNWARD, CHILD_NAMES };

// Takes every code unit from 0x80 up, surrogates included. The colon is left out because pathShape
// splits off the prefix itself.
bool isNameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
}

bool isNameChar(char16_t c) {
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
}

bool readName(const std::u16string &e, size_t &i) {
    if (i >= e.size() || !isNameStart(e[i]))
        return false;
    while (i < e.size() && isNameChar(e[i]))
        ++i;
    return true;
}

// Gives OTHER at the first thing it does not know, spaces included, which costs only a full
// evaluation. For example, item/p:name is CHILD_NAMES, item//name and @id|item are DOWNWARD, and
// item[1], text() and child::item are OTHER because of the bracket, the parenthesis and the second
// colon.
PathShape pathShape(const std::u16string &e) {
    if (e.empty() || e[0] == u'/')
        return PathShape::OTHER;
    bool names = true;
    size_t i = 0;
    for (;;) {
        if (e[i] == u'.') {
            if (i + 1 < e.size() && e[i + 1] == u'.')
                return PathShape::OTHER;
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
                if (!readName(e, i))
                    return PathShape::OTHER;
                if (i < e.size() && e[i] == u':') {
                    ++i;
                    if (i < e.size() && e[i] == u'*') {
                        ++i;
                        names = false;
                    } else if (!readName(e, i)) {
                        return PathShape::OTHER;
                    }
                }
            }
        }
        if (i == e.size())
            break;
        if (e[i] == u'/') {
            // Nodes found through // may lie at different depths and inside one another, so
            // removing one could take others of the set with it.
            if (++i < e.size() && e[i] == u'/') {
                ++i;
                names = false;
            }
        } else if (e[i] == u'|') {
            ++i;
            names = false;
            if (i < e.size() && e[i] == u'/')
                return PathShape::OTHER;
        } else {
            return PathShape::OTHER;
        }
        // Rejects a path ending in a separator, such as item/ or item|, and so keeps e[i] at the
        // top of the loop within the string.
        if (i == e.size())
            return PathShape::OTHER;
    }
    return names ? PathShape::CHILD_NAMES : PathShape::DOWNWARD;
}

} // namespace

// A predicate, function call or variable may select other nodes after a mere value change, hence
// the search for [, ( and $. It reads expression_ because the parameter has been moved from by
// then, so expression_ must stay declared before valueDependent_.
ManagedNodeset::ManagedNodeset(XFE *creator, std::u16string expression, DOMNode *context)
    : creator_(creator), expression_(std::move(expression)), context_(context),
      valueDependent_(expression_.find_first_of(u"[($") != std::u16string::npos) {}

// Insert and delete elements are never told of changes. emplace keeps the first owner under an id,
// so asking again adds nothing.
void ManagedNodeset::addOwner(XFE *element) {
    if (!element || element->getType() == TYPE_INSERT || element->getType() == TYPE_DELETE)
        return;
    owners_.emplace(element->getId(), element);
}

// The pointer is compared too, so an element cannot remove another registered under the same id. A
// departing creator is replaced by a remaining owner, since reevaluation passes the creator to
// evaluateNodeset.
void ManagedNodeset::removeOwner(XFE *element) {
    auto it = owners_.find(element->getId());
    if (it != owners_.end() && it->second == element)
        owners_.erase(it);
    if (creator_ == element)
        creator_ = owners_.empty() ? nullptr : owners_.begin()->second;
}

// The first call stores the nodes and tells nobody. Later, the same nodes in the same order keep
// the version, so an unchanged version means an unchanged list, though not unchanged values.
void ManagedNodeset::setNodes(const std::vector<DOMNode *> &nodes) {
    if (!evaluated_) {
        nodes_ = nodes;
        evaluated_ = true;
        version_ = ++versionCounter;
        return;
    }
    if (nodes == nodes_)
        return;
    nodes_ = nodes;
    version_ = ++versionCounter;
    // Walks a copy because owners may join or leave during nodesetChanged, which could invalidate
    // an iterator into owners_. Nodes and version are already stored, so the callback sees the new
    // state.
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
        host_->log(SOURCE, u"~InstanceNodesetManager called", 6);
    clearNodesets();
}

const std::vector<DOMNode *> &InstanceNodesetManager::getEvaluatedNodeset(XFE *element,
                                                                          const std::u16string &expression,
                                                                          DOMNode *context) {
    return serveNodeset(element, expression, context)->getNodes();
}

ManagedNodeset *InstanceNodesetManager::serveNodeset(XFE *element, const std::u16string &expression,
                                                     DOMNode *context) {
    ManagedNodeset *nodeset = findNodeset(expression, context);
    if (nodeset) {
        if (host_->isLogLevel(6))
            host_->logString(
                SOURCE, u"Using managed nodeset xpath='" + expression + u"' and context=" + address(context),
                6);
    } else {
        if (host_->isLogLevel(6))
            host_->logString(SOURCE,
                             u"Could not find evaluated nodeset xpath='" + expression + u"' and context=" +
                                 address(context) + u", creating",
                             6);
        nodeset = createNodeset(element, expression, context);
        byExpression_[{expression, context}] = nodeset;
    }
    // Every bind that asks is reachable by its id, also when another element with the same
    // expression and context created the node-set first.
    if (element && element->getType() == TYPE_BIND) {
        std::u16string id = element->AttrCollectionCommon::getId();
        // Binds without an id would otherwise overwrite one another under the empty key. Of two
        // binds with the same id, the one served last is found.
        if (!id.empty())
            byBindId_[id] = nodeset;
    }
    nodeset->addOwner(element);
    return nodeset;
}

const std::vector<DOMNode *> &InstanceNodesetManager::getNodesetByBind(XFE *element,
                                                                       const std::u16string &bindId) {
    return serveNodesetByBind(element, bindId)->getNodes();
}

ManagedNodeset *InstanceNodesetManager::serveNodesetByBind(XFE *element, const std::u16string &bindId) {
    ManagedNodeset *nodeset = findNodesetByBind(bindId);
    if (!nodeset) {
        host_->logString(SOURCE, u"Could not find requested bind id='" + bindId + u"'", 6);
        // This must not return, since nodeset is null and is used below.
        raiseNodesetBindingException();
    }
    nodeset->addOwner(element);
    return nodeset;
}

// Evaluation comes first, so if it throws, this call has added nothing to all_ or valueDependent_.
ManagedNodeset *InstanceNodesetManager::createNodeset(XFE *element, const std::u16string &expression,
                                                      DOMNode *context) {
    std::vector<DOMNode *> nodes;
    evaluateNodeset(nodes, element, expression, context);
    all_.push_back(std::make_unique<ManagedNodeset>(element, expression, context));
    all_.back()->setNodes(nodes);
    if (all_.back()->isValueDependent())
        valueDependent_.push_back(all_.back().get());
    return all_.back().get();
}

void InstanceNodesetManager::findDuplicates(std::vector<ManagedNodeset *> &out,
                                            const ManagedNodeset &nodeset) {
    for (auto &[key, other] : byExpression_) {
        if (other == &nodeset || !other->sameNodes(nodeset))
            continue;
        if (host_->isLogLevel(6))
            host_->logString(SOURCE,
                             u"Instance nodeset XPath='" + nodeset.getExpression() + u"', context=" +
                                 address(nodeset.getContext()) +
                                 u" appears to be a duplicate of instance nodeset XPath='" +
                                 other->getExpression() + u"', context=" + address(other->getContext()),
                             6);
        out.push_back(other);
    }
}

// The other containers point at objects in all_, so it is emptied last. With changesKnown_ false,
// changes are not recorded until the node-sets are next marked current.
void InstanceNodesetManager::clearNodesets() {
    changesKnown_ = false;
    recorded_.clear();
    byExpression_.clear();
    byBindId_.clear();
    valueDependent_.clear();
    all_.clear();
}

void InstanceNodesetManager::reevaluateNodesets() {
    reevaluateNodesets(false, nullptr);
}

// Keeps one change at most, since its position refers to the lists as last evaluated. A second
// change, or one with known false, discards the record; after two inserts everything is evaluated
// again, and a third is not recorded either until markNodesetsCurrent runs.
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

// True when the path reads only below its context and the change lies elsewhere. With context A, a
// node inserted under A's sibling B keeps the nodes, while one inserted under A or a child of A
// does not. Without a context nothing can be ruled out.
bool InstanceNodesetManager::keepsNodes(const ManagedNodeset &nodeset, const StructureChange &change,
                                        DOMNode *context) const {
    if (!context || pathShape(nodeset.getExpression()) == PathShape::OTHER)
        return false;
    for (const DOMNode *n = change.parent; n; n = n->getParentNode())
        if (n == context)
            return false;
    return true;
}

void InstanceNodesetManager::reevaluateNodesets(bool useRecordedChange, DOMNode *defaultContext) {
    const StructureChange *change =
        useRecordedChange && changesKnown_ && recorded_.size() == 1 ? &recorded_.front() : nullptr;
    std::vector<DOMNode *> nodes;
    // Owners told of a change may ask for further node-sets, which join the end of the list.
    for (size_t i = 0; i < all_.size(); ++i) {
        // The bare pointer outlives a reallocation of all_ caused by an owner's request during
        // setNodes; a reference to all_[i] would not.
        ManagedNodeset *nodeset = all_[i].get();
        // The default context serves only the comparison with the change; evaluation below still
        // gets the node-set's own context, null included.
        DOMNode *context = nodeset->getContext() ? nodeset->getContext() : defaultContext;
        if (change && nodeset == change->nodeset &&
            pathShape(nodeset->getExpression()) == PathShape::CHILD_NAMES) {
            // The copy of a node of the set, next to another of its nodes, lies as deep below the
            // context as they do and matches the same names; a removed node takes nothing else
            // with it, its descendants lying deeper than any node of the set.
            const auto &before = nodeset->getNodes();
            // An insert position equal to the size appends; a removal must find the recorded node
            // at its position. From a, b, c, inserting x at 1 gives a, x, b, c, and removing b at
            // 1 gives a, c. If the check fails, the full evaluation below follows.
            if (change->inserted
                    ? change->position <= before.size()
                    : change->position < before.size() && before[change->position] == change->node) {
                nodes = before;
                if (change->inserted)
                    nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(change->position), change->node);
                else
                    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(change->position));
                nodeset->setNodes(nodes);
                continue;
            }
        } else if (change && keepsNodes(*nodeset, *change, context)) {
            continue;
        }
        nodes.clear();
        evaluateNodeset(nodes, nodeset->getCreator(), nodeset->getExpression(), nodeset->getContext());
        nodeset->setNodes(nodes);
    }
    markNodesetsCurrent();
}

// Leaves a recorded structure change in place, because the other node-sets have not been brought
// up to date with it.
void InstanceNodesetManager::reevaluateValueDependentNodesets() {
    std::vector<DOMNode *> nodes;
    for (size_t i = 0; i < valueDependent_.size(); ++i) {
        ManagedNodeset *nodeset = valueDependent_[i];
        nodes.clear();
        evaluateNodeset(nodes, nodeset->getCreator(), nodeset->getExpression(), nodeset->getContext());
        nodeset->setNodes(nodes);
    }
}

void InstanceNodesetManager::removeOwner(XFE *element) {
    for (auto &nodeset : all_)
        nodeset->removeOwner(element);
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

// Node-sets without a context of their own stay. Pointers to the dropped ones leave the other
// containers before all_ destroys the objects.
void InstanceNodesetManager::dropNodesetsWithin(DOMNode *node) {
    std::vector<ManagedNodeset *> dropped;
    for (auto it = byExpression_.begin(); it != byExpression_.end();) {
        if (it->second->getContext() && isWithin(it->second->getContext(), node)) {
            dropped.push_back(it->second);
            it = byExpression_.erase(it);
        } else {
            ++it;
        }
    }
    if (dropped.empty())
        return;
    // The change still serves the remaining node-sets, but a new node-set allocated at the dropped
    // one's address must not be taken for it.
    for (StructureChange &change : recorded_)
        if (std::find(dropped.begin(), dropped.end(), change.nodeset) != dropped.end())
            change.nodeset = nullptr;
    for (auto it = byBindId_.begin(); it != byBindId_.end();)
        it = std::find(dropped.begin(), dropped.end(), it->second) != dropped.end() ? byBindId_.erase(it)
                                                                                    : ++it;
    valueDependent_.erase(std::remove_if(valueDependent_.begin(), valueDependent_.end(),
                                         [&](ManagedNodeset *n) {
                                             return std::find(dropped.begin(), dropped.end(), n) !=
                                                    dropped.end();
                                         }),
                          valueDependent_.end());
    all_.erase(std::remove_if(all_.begin(), all_.end(),
                              [&](const std::unique_ptr<ManagedNodeset> &n) {
                                  return std::find(dropped.begin(), dropped.end(), n.get()) != dropped.end();
                              }),
               all_.end());
}

} // namespace xforms
