// The dependency graph of one instance: a vertex per model item property of a data node, an edge
// from the vertex holding a referenced node's value to every expression that reads it. A
// recalculation orders topologically only the part reachable from the changed nodes, counting
// in-degrees within that part; a cycle ends the ordering with xforms-compute-exception.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace xforms {

class HostPlatformInterface;
class InstanceNode;
class ModelItemProperty;
class XFEBind;
class XFEInstance;

class DependencyVertex {
public:
    DependencyVertex(XFEBind *bind, InstanceNode *node, int32_t code, std::u16string expression);

    // Ignores the vertex itself: an expression reading its own node is no cycle.
    void addDependent(DependencyVertex *vertex);
    // The node's current value for a text vertex, the stored expression otherwise.
    std::u16string getExpression() const;

    XFEBind *getBind() const { return bind_; }
    InstanceNode *getNode() const { return node_; }
    int32_t getCode() const { return code_; }
    const std::vector<DependencyVertex *> &getDependents() const { return dependents_; }
    uint32_t getInDegree() const { return inDegree_; }
    uint32_t getIndex() const { return index_; }
    uint32_t getId() const { return id_; }

private:
    friend class DependencyGraph;

    XFEBind *bind_;
    InstanceNode *node_;
    int32_t code_;
    std::u16string expression_;
    std::vector<DependencyVertex *> dependents_;
    uint32_t inDegree_ = 0;
    uint32_t index_ = 0;
    uint32_t id_;
    // The node's next vertex, in creation order.
    DependencyVertex *nextOfNode_ = nullptr;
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
    // The first vertex of a wrapper (the others follow through nextOfNode_, in creation order), or
    // none.
    DependencyVertex *firstVertex(InstanceNode *node) const;
    // The wrappers that have vertices, in no particular order.
    std::vector<InstanceNode *> getNodes() const;

private:
    static constexpr uint32_t NOT_REACHED = UINT32_MAX;

    void initialize();
    DependencyVertex *addVertex(InstanceNode *node, const ModelItemProperty &record);
    DependencyVertex *addTextVertex(InstanceNode *node, XFEBind *bind);
    void buildEdges();
    // The vertex that carries a referenced node's value: its calculate when it has one, else its
    // text vertex, made when missing.
    DependencyVertex *valueVertex(InstanceNode *node, XFEBind *bind);
    // The vertices reachable from the roots, depth first in the order they are reached.
    std::vector<DependencyVertex *> reachable(const std::vector<DependencyVertex *> &roots,
                                              std::vector<uint32_t> &place) const;
    // Orders the reached vertices into the compute list; false after a cycle.
    bool evaluate(const std::vector<DependencyVertex *> &order, const std::vector<uint32_t> &place);
    // One block per vertex: its id, in-degree and place, node, property, expression and dependents.
    static std::u16string describe(const std::vector<DependencyVertex *> &order,
                                   const std::vector<uint32_t> &inDegree);

    XFEInstance *instance_;
    HostPlatformInterface *host_;
    // A deque keeps each vertex where it was made while more are added.
    std::deque<DependencyVertex> vertices_;
    std::unordered_map<InstanceNode *, DependencyVertex *> nodeIndex_;
    ComputeList computeList_;
    // Per vertex index, NOT_REACHED between recalculations (see reachable).
    std::vector<uint32_t> place_;
};

// "Ordered Compute Evaluation List (n operations)" and one line per entry.
std::u16string describeComputeList(const ComputeList &list);

} // namespace xforms
