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

const char16_t *SOURCE = u"InstanceNodesetManager";

std::u16string address(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return widenAscii(buf);
}

bool isWithin(const DOMNode *node, const DOMNode *root) {
    for (const DOMNode *n = node; n;
         n = n->getNodeType() == DOMNode::ATTRIBUTE_NODE
                 ? static_cast<const DOMNode *>(static_cast<const DOMAttr *>(n)->getOwnerElement())
                 : n->getParentNode())
        if (n == root)
            return true;
    return false;
}

} // namespace

namespace {
// Process-wide, so versions of different node-sets never coincide.
uint64_t versionCounter = 0;
} // namespace

ManagedNodeset::ManagedNodeset(XFE *creator, std::u16string expression, DOMNode *context)
    : creator_(creator), expression_(std::move(expression)), context_(context),
      valueDependent_(expression_.find_first_of(u"[($") != std::u16string::npos) {}

void ManagedNodeset::addOwner(XFE *element) {
    if (!element || element->getType() == TYPE_INSERT || element->getType() == TYPE_DELETE)
        return;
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
        raiseNodesetBindingException();
    }
    nodeset->addOwner(element);
    return nodeset;
}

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

void InstanceNodesetManager::clearNodesets() {
    byExpression_.clear();
    byBindId_.clear();
    valueDependent_.clear();
    all_.clear();
}

void InstanceNodesetManager::reevaluateNodesets() {
    std::vector<DOMNode *> nodes;
    // Owners told of a change may ask for further node-sets, which join the end of the list.
    for (size_t i = 0; i < all_.size(); ++i) {
        ManagedNodeset *nodeset = all_[i].get();
        nodes.clear();
        evaluateNodeset(nodes, nodeset->getCreator(), nodeset->getExpression(), nodeset->getContext());
        nodeset->setNodes(nodes);
    }
}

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
