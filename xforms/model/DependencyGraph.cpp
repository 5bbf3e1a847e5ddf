// Graph construction from the instance's property records and the expressions' referenced nodes,
// the part reachable from the changed nodes and its topological ordering by passes.
#include "xforms/model/DependencyGraph.h"

#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEBind.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/model/XFEModel.h"

#include <cstdio>

using namespace xercesc;

namespace xforms {

namespace {

const char16_t *SOURCE = u"DependencyGraph";

// Process-wide; the first vertex is 0.
uint32_t vertexCounter = 0;

std::u16string nodeName(const InstanceNode *node) {
    return node && node->getNode() ? std::u16string(node->getNode()->getNodeName()) : std::u16string();
}

std::u16string pointerText(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return widenAscii(buf);
}

} // namespace

DependencyVertex::DependencyVertex(XFEBind *bind, InstanceNode *node, int32_t code, std::u16string expression)
    : bind_(bind), node_(node), code_(code), expression_(std::move(expression)), id_(vertexCounter++) {}

void DependencyVertex::addDependent(DependencyVertex *vertex) {
    if (vertex == this)
        return;
    dependents_.push_back(vertex);
    ++vertex->inDegree_;
}

std::u16string DependencyVertex::getExpression() const {
    if (code_ == PROPERTY_TEXT)
        return node_ ? node_->getValue(true) : std::u16string();
    return expression_;
}

DependencyGraph::DependencyGraph(XFEInstance *instance, HostPlatformInterface *host)
    : instance_(instance), host_(host) {
    initialize();
}

DependencyGraph::~DependencyGraph() {
    if (host_)
        host_->log(SOURCE, u"~DependencyGraph called", LogLevel::DETAIL);
}

DependencyVertex *DependencyGraph::firstVertex(InstanceNode *node) const {
    auto it = nodeIndex_.find(node);
    return it == nodeIndex_.end() ? nullptr : it->second;
}

std::vector<InstanceNode *> DependencyGraph::getNodes() const {
    std::vector<InstanceNode *> out;
    out.reserve(nodeIndex_.size());
    for (const auto &[node, vertices] : nodeIndex_)
        out.push_back(node);
    return out;
}

void DependencyGraph::initialize() {
    host_->log(SOURCE, u"Initializing graph", LogLevel::EVENTS);
    // Wrappers without property records would add no vertex.
    const std::vector<InstanceNode *> nodes = instance_->getNodesWithProperties();
    nodeIndex_.reserve(nodes.size());
    for (InstanceNode *node : nodes)
        for (const auto &[code, record] : node->getProperties())
            if (code != PROPERTY_P3PTYPE)
                addVertex(node, *record);
    buildEdges();
}

DependencyVertex *DependencyGraph::addVertex(InstanceNode *node, const ModelItemProperty &record) {
    if (host_->isLogLevel(LogLevel::DETAIL))
        host_->logString(SOURCE,
                         u"Adding element " + nodeName(node) + u" dependency graph vertex of type " +
                             propertyCodeName(record.getCode()) + u" with value " + record.getExpression(),
                         LogLevel::DETAIL);
    // A text vertex shows the node's current value: it keeps no copy.
    const int32_t code = record.getCode();
    DependencyVertex *v = &vertices_.emplace_back(
        record.getBind(), node, code, code == PROPERTY_TEXT ? std::u16string() : record.getExpression());
    v->index_ = static_cast<uint32_t>(vertices_.size() - 1);
    DependencyVertex *&first = nodeIndex_[node];
    if (!first) {
        first = v;
    } else {
        DependencyVertex *last = first;
        while (last->nextOfNode_)
            last = last->nextOfNode_;
        last->nextOfNode_ = v;
    }
    return v;
}

DependencyVertex *DependencyGraph::addTextVertex(InstanceNode *node, XFEBind *bind) {
    auto record = std::make_unique<ModelItemProperty>(bind, PROPERTY_TEXT, node->getValue(true));
    const ModelItemProperty &held = *record;
    // Text records are always taken; the node holds this one from now on.
    node->addModelItemProperty(record);
    return addVertex(node, held);
}

DependencyVertex *DependencyGraph::valueVertex(InstanceNode *node, XFEBind *bind) {
    DependencyVertex *text = nullptr;
    for (DependencyVertex *v = firstVertex(node); v; v = v->nextOfNode_) {
        if (v->code_ == PROPERTY_CALCULATE)
            return v;
        if (v->code_ == PROPERTY_TEXT)
            text = v;
    }
    return text ? text : addTextVertex(node, bind);
}

void DependencyGraph::buildEdges() {
    std::vector<DOMNode *> referenced;
    // Creation order; text vertices added on the way are leaves and need no visit.
    size_t count = vertices_.size();
    for (size_t i = 0; i < count; ++i) {
        DependencyVertex *vertex = &vertices_[i];
        int32_t code = vertex->code_;
        if (code == PROPERTY_TEXT || code == PROPERTY_TYPE || code == PROPERTY_P3PTYPE)
            continue;
        DOMNode *context = vertex->node_->getNode();
        instance_->getModel()->findXPathReferencedNodes(referenced, vertex->bind_, vertex->expression_,
                                                        context);
        for (DOMNode *n : referenced) {
            if (InstanceNode *w = InstanceNode::fromNode(n); w && w->getInstance() == instance_) {
                valueVertex(w, vertex->bind_)->addDependent(vertex);
            } else if (host_->isLogLevel(LogLevel::WARNING)) {
                host_->logString(SOURCE,
                                 u"Dependency node " + std::u16string(n->getNodeName()) +
                                     u" is referenced by node " + nodeName(vertex->node_) +
                                     u" but does not have an InstanceNode attached, skipping",
                                 LogLevel::WARNING);
            }
        }
    }
}

std::vector<DependencyVertex *> DependencyGraph::reachable(const std::vector<DependencyVertex *> &roots,
                                                           std::vector<uint32_t> &place) const {
    // Only the reachable part is visited, so the cost follows the size of the change, not of the
    // graph. place: per vertex index, its place in the order, or NOT_REACHED; kept between
    // recalculations, and only the entries of the reached vertices are set back afterwards.
    std::vector<DependencyVertex *> order;
    if (place.size() != vertices_.size())
        place.assign(vertices_.size(), NOT_REACHED);
    std::vector<DependencyVertex *> stack;
    for (DependencyVertex *root : roots) {
        if (host_->isLogLevel(LogLevel::VALUES))
            host_->logString(SOURCE,
                             u"Creating subgraph.  Examine master graph vertex type " +
                                 std::u16string(propertyCodeName(root->code_)) + u" with value " +
                                 root->getExpression(),
                             LogLevel::VALUES);
        if (place[root->index_] != NOT_REACHED)
            continue;
        stack.push_back(root);
        while (!stack.empty()) {
            DependencyVertex *vertex = stack.back();
            stack.pop_back();
            if (place[vertex->index_] != NOT_REACHED)
                continue;
            place[vertex->index_] = uint32_t(order.size());
            order.push_back(vertex);
            for (DependencyVertex *d : vertex->dependents_)
                stack.push_back(d);
        }
    }
    return order;
}

bool DependencyGraph::evaluate(const std::vector<DependencyVertex *> &order,
                               const std::vector<uint32_t> &place) {
    computeList_.clear();
    // Each reached vertex counts the edges from reached vertices, all of them: a vertex's
    // dependents are reached with it.
    std::vector<uint32_t> inDegree(order.size(), 0);
    for (DependencyVertex *vertex : order)
        for (DependencyVertex *d : vertex->dependents_)
            ++inDegree[place[d->index_]];
    if (host_->isLogLevel(LogLevel::RETRIEVAL))
        host_->logString(SOURCE, describe(order, inDegree), LogLevel::RETRIEVAL);
    host_->log(SOURCE, u"Evaluating dependency subgraph", LogLevel::EVENTS);
    std::vector<bool> taken(order.size(), false);
    const size_t total = order.size();
    size_t done = 0;
    // Passes in the order the vertices were reached, each taking what no untaken vertex feeds.
    while (done < total) {
        size_t thisPass = 0;
        for (size_t i = 0; i < total; ++i) {
            if (taken[i] || inDegree[i] != 0)
                continue;
            DependencyVertex *vertex = order[i];
            computeList_.push_back({vertex->node_, vertex->code_});
            taken[i] = true;
            ++thisPass;
            for (DependencyVertex *d : vertex->dependents_)
                if (uint32_t &n = inDegree[place[d->index_]]; n > 0)
                    --n;
        }
        done += thisPass;
        if (thisPass == 0 && done < total) {
            host_->log(SOURCE, u"evaluate() found a fatal circular dependency", LogLevel::ERROR);
            return false;
        }
    }
    return true;
}

const ComputeList &DependencyGraph::evaluateSubgraph(const std::vector<InstanceNode *> &changed) {
    host_->log(SOURCE, u"Creating dependency subgraph", LogLevel::EVENTS);
    std::vector<DependencyVertex *> roots;
    for (InstanceNode *node : changed)
        for (DependencyVertex *v = firstVertex(node); v; v = v->nextOfNode_)
            roots.push_back(v);
    const std::vector<DependencyVertex *> order = reachable(roots, place_);
    const bool complete = evaluate(order, place_);
    for (DependencyVertex *vertex : order)
        place_[vertex->index_] = NOT_REACHED;
    if (!complete)
        instance_->raiseComputeException(u"the calculations depend on each other in a circle");
    return computeList_;
}

std::u16string DependencyGraph::toText() const {
    std::vector<DependencyVertex *> order;
    std::vector<uint32_t> inDegree;
    for (const DependencyVertex &v : vertices_) {
        order.push_back(const_cast<DependencyVertex *>(&v));
        inDegree.push_back(v.inDegree_);
    }
    return describe(order, inDegree);
}

std::u16string DependencyGraph::describe(const std::vector<DependencyVertex *> &order,
                                         const std::vector<uint32_t> &inDegree) {
    if (order.empty())
        return u"Empty Dependency Graph\n";
    WideStringStream s;
    for (size_t i = 0; i < order.size(); ++i) {
        const DependencyVertex *v = order[i];
        s << u"Vertex [ " << v->id_ << u" ]:\n   " << u"inDegree=" << inDegree[i] << u", index=" << i << u"\t"
          << u"'" << nodeName(v->node_) << u" (" << pointerText(v->node_ ? v->node_->getNode() : nullptr)
          << u")' : " << propertyCodeName(v->code_) << u" -- " << v->getExpression() << u"\n";
        if (!v->dependents_.empty()) {
            s << u"    {\t";
            for (DependencyVertex *d : v->dependents_)
                s << u"\"" << d->id_ << u"\"\t";
            s << u"}\n";
        }
        s << u"\n";
    }
    return s.str();
}

std::u16string describeComputeList(const ComputeList &list) {
    WideStringStream s;
    s << u"Ordered Compute Evaluation List (" << list.size() << u" operations)\n";
    for (const auto &[node, code] : list) {
        ModelItemProperty *record = node->getModelItemProperty(code);
        s << u"Compute instance node " << nodeName(node) << u", Type " << propertyCodeName(code)
          << u", Value " << (record ? record->getExpression() : std::u16string()) << u"\n";
    }
    return s.str();
}

} // namespace xforms
