// The dependency graph of one instance: a vertex per model item property of a data node, an edge
// from the vertex holding a referenced node's value to every expression that reads it. A
// recalculation orders topologically only the part reachable from the changed nodes, counting
// in-degrees within that part; a cycle ends the ordering with xforms-compute-exception.
#pragma once

#include "xforms/common/PointerIndex.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace xforms {

class HostPlatformInterface;
class InstanceNode;
class ModelItemProperty;
class XFEBind;
class XFEInstance;

// A vertex is a plain record: the graph keeps the vertices in one array, their dependents in another
// and their expressions once each, so that a graph of every node of a large page is freed in a few
// blocks rather than two or three allocations per vertex.
class DependencyVertex {
public:
    DependencyVertex(XFEBind *bind, InstanceNode *node, int32_t code, const std::u16string *expression,
                     uint32_t id)
        : bind_(bind), node_(node), expression_(expression), code_(code), id_(id) {}

    // The node's current value for a text vertex, the stored expression otherwise.
    std::u16string getExpression() const;

    XFEBind *getBind() const { return bind_; }
    InstanceNode *getNode() const { return node_; }
    int32_t getCode() const { return code_; }
    uint32_t getId() const { return id_; }

private:
    friend class DependencyGraph;
    static constexpr uint32_t NONE = UINT32_MAX;

    XFEBind *bind_;
    InstanceNode *node_;
    // Held by the graph, one copy per distinct text; null for a text vertex.
    const std::u16string *expression_;
    int32_t code_;
    uint32_t id_;
    // Edges from other vertices of the graph.
    uint32_t inDegree_ = 0;
    // The place of the node's next vertex, in creation order, or NONE.
    uint32_t nextOfNode_ = NONE;
};

using ComputeList = std::vector<std::pair<InstanceNode *, int32_t>>;

class DependencyGraph {
public:
    // Builds the whole graph of the instance's current wrappers.
    DependencyGraph(XFEInstance *instance, HostPlatformInterface *host);
    ~DependencyGraph();
    DependencyGraph(const DependencyGraph &) = delete;
    DependencyGraph &operator=(const DependencyGraph &) = delete;

    // The ordered (node, property code) computations that follow from the changed wrappers.
    const ComputeList &evaluateSubgraph(const std::vector<InstanceNode *> &changed);
    std::u16string toText() const;

    size_t getVertexCount() const { return vertices_.size(); }
    // The wrappers that have vertices, in no particular order.
    std::vector<InstanceNode *> getNodes() const;

private:
    static constexpr uint32_t NOT_REACHED = UINT32_MAX;

    void initialize();
    uint32_t addVertex(InstanceNode *node, const ModelItemProperty &record);
    uint32_t addTextVertex(InstanceNode *node, XFEBind *bind);
    void buildEdges();
    // The vertex that carries a referenced node's value: its calculate when it has one, else its
    // text vertex, made when missing.
    uint32_t valueVertex(InstanceNode *node, XFEBind *bind);
    // The place of a wrapper's first vertex, or DependencyVertex::NONE.
    uint32_t firstVertex(const InstanceNode *node) const;
    // The places of the vertices that read vertex v's value, in the order their edges were found.
    const uint32_t *dependentsBegin(uint32_t v) const { return dependents_.data() + dependentsStart_[v]; }
    const uint32_t *dependentsEnd(uint32_t v) const { return dependents_.data() + dependentsStart_[v + 1]; }
    // The places of the vertices reachable from the roots, depth first in the order they are reached.
    std::vector<uint32_t> reachable(const std::vector<uint32_t> &roots, std::vector<uint32_t> &place) const;
    // Orders the reached vertices into the compute list; false after a cycle.
    bool evaluate(const std::vector<uint32_t> &order, const std::vector<uint32_t> &place);
    // One block per vertex: its id, in-degree and place, node, property, expression and dependents.
    std::u16string describe(const std::vector<uint32_t> &order, const std::vector<uint32_t> &inDegree) const;

    XFEInstance *instance_;
    HostPlatformInterface *host_;
    // In creation order; a vertex is known by its place here.
    std::vector<DependencyVertex> vertices_;
    // Vertex v's dependents are dependents_[dependentsStart_[v], dependentsStart_[v + 1]).
    std::vector<uint32_t> dependents_;
    std::vector<uint32_t> dependentsStart_;
    // The place of each wrapper's first vertex.
    PointerIndex<InstanceNode> nodeIndex_;
    // The expressions of the vertices, each distinct text once (the nodes of one bind share theirs).
    std::unordered_set<std::u16string> expressions_;
    ComputeList computeList_;
    // Per vertex, NOT_REACHED between recalculations (see reachable).
    std::vector<uint32_t> place_;
};

// "Ordered Compute Evaluation List (n operations)" and one line per entry.
std::u16string describeComputeList(const ComputeList &list);

} // namespace xforms
