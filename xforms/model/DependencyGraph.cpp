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

// Turns the property records of an instance into vertices and orders the ones a change affects so
// that each is computed after those it reads. The constructor builds everything once: initialize
// adds a vertex per record, then buildEdges asks the model which nodes each expression refers to
// and links them. For each change, evaluateSubgraph collects the changed nodes' vertices,
// reachable follows their dependents, and evaluate sorts that part into computeList_. Vertices
// refer to each other by index in vertices_, never by pointer, since the vector may move while
// edges are being found.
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

// A text vertex has no stored expression and reads its node afresh on each call, so log output
// shows the value at the time of printing.
std::u16string DependencyVertex::getExpression() const {
    if (code_ == PROPERTY_TEXT)
        return node_ ? node_->getValue(true) : std::u16string();
    return expression_ ? *expression_ : std::u16string();
}

DependencyGraph::DependencyGraph(XFEInstance *instance, HostPlatformInterface *host)
    : instance_(instance), host_(host) {
    initialize();
}

DependencyGraph::~DependencyGraph() {
    if (host_)
        host_->log(SOURCE, u"~DependencyGraph called", LogLevel::DETAIL);
}

// Gives the head of the node's chain; the node's other vertices follow through nextOfNode_ until
// NONE. A node without vertices gives NONE at once, so callers' loops simply do not run.
uint32_t DependencyGraph::firstVertex(const InstanceNode *node) const {
    const uint32_t *first = nodeIndex_.find(node);
    return first ? *first : DependencyVertex::NONE;
}

std::vector<InstanceNode *> DependencyGraph::getNodes() const {
    std::vector<InstanceNode *> out;
    out.reserve(nodeIndex_.size());
    nodeIndex_.forEach([&](InstanceNode *node, uint32_t) { out.push_back(node); });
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
    // Must come after the loop: an expression may read a node whose calculate vertex is added
    // later, and valueVertex would otherwise make a text vertex for it.
    buildEdges();
}

uint32_t DependencyGraph::addVertex(InstanceNode *node, const ModelItemProperty &record) {
    if (host_->isLogLevel(LogLevel::DETAIL))
        host_->logString(SOURCE,
                         u"Adding element " + nodeName(node) + u" dependency graph vertex of type " +
                             propertyCodeName(record.getCode()) + u" with value " + record.getExpression(),
                         LogLevel::DETAIL);
    // A text vertex shows the node's current value: it keeps no copy.
    const int32_t code = record.getCode();
    // Equal expressions share one string in expressions_. Vertices keep pointers to these strings,
    // so entries must not be removed or moved while the graph lives.
    const std::u16string *expression =
        code == PROPERTY_TEXT ? nullptr : &*expressions_.insert(record.getExpression()).first;
    const auto place = static_cast<uint32_t>(vertices_.size());
    // The id comes from the process-wide counter, so it matches the index only by coincidence: if
    // an earlier graph used ids 0 to 4, this graph's vertex 0 has id 5.
    vertices_.emplace_back(record.getBind(), node, code, expression, vertexCounter++);
    auto [first, added] = nodeIndex_.emplace(node, place);
    if (!added) {
        // The node is already indexed, and its entry keeps pointing at the first vertex. The new
        // one goes to the end of the chain: with 3 -> 7 present, adding 9 walks to 7 and gives 3
        // -> 7 -> 9.
        uint32_t last = *first;
        while (vertices_[last].nextOfNode_ != DependencyVertex::NONE)
            last = vertices_[last].nextOfNode_;
        vertices_[last].nextOfNode_ = place;
    }
    return place;
}

uint32_t DependencyGraph::addTextVertex(InstanceNode *node, XFEBind *bind) {
    // Text records are always taken.
    node->addModelItemProperty(ModelItemProperty(bind, PROPERTY_TEXT, node->getValue(true)));
    return addVertex(node, *node->getModelItemProperty(PROPERTY_TEXT));
}

// Finds the vertex that stands for the node's value. A calculate vertex wins wherever it is in the
// chain, because its result becomes the value; a text vertex serves otherwise. A node with
// neither, for example one with only a relevance expression, gets a new text vertex carrying the
// bind of the expression that reads it.
uint32_t DependencyGraph::valueVertex(InstanceNode *node, XFEBind *bind) {
    uint32_t text = DependencyVertex::NONE;
    for (uint32_t v = firstVertex(node); v != DependencyVertex::NONE; v = vertices_[v].nextOfNode_) {
        if (vertices_[v].code_ == PROPERTY_CALCULATE)
            return v;
        if (vertices_[v].code_ == PROPERTY_TEXT)
            text = v;
    }
    return text != DependencyVertex::NONE ? text : addTextVertex(node, bind);
}

void DependencyGraph::buildEdges() {
    std::vector<DOMNode *> referenced;
    // (from, to): the vertex holding a value, the vertex whose expression reads it.
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    // Creation order; text vertices added on the way are leaves and need no visit.
    const size_t count = vertices_.size();
    for (uint32_t i = 0; i < count; ++i) {
        // Copied: a text vertex made below moves the vertices.
        const DependencyVertex vertex = vertices_[i];
        const int32_t code = vertex.code_;
        if (code == PROPERTY_TEXT || code == PROPERTY_TYPE || code == PROPERTY_P3PTYPE)
            continue;
        DOMNode *context = vertex.node_->getNode();
        instance_->getModel()->findXPathReferencedNodes(referenced, vertex.bind_, *vertex.expression_,
                                                        context);
        for (DOMNode *n : referenced) {
            if (InstanceNode *w = InstanceNode::fromNode(n); w && w->getInstance() == instance_) {
                // An expression reading its own node is no cycle.
                if (const uint32_t from = valueVertex(w, vertex.bind_); from != i)
                    edges.emplace_back(from, i);
            } else if (host_->isLogLevel(LogLevel::WARNING)) {
                host_->logString(SOURCE,
                                 u"Dependency node " + std::u16string(n->getNodeName()) +
                                     u" is referenced by node " + nodeName(vertex.node_) +
                                     u" but does not have an InstanceNode attached, skipping",
                                 LogLevel::WARNING);
            }
        }
    }
    // Each vertex's dependents in one run of one array, in the order their edges were found.
    dependentsStart_.assign(vertices_.size() + 1, 0);
    for (const auto &[from, to] : edges)
        ++dependentsStart_[from + 1];
    for (size_t v = 1; v < dependentsStart_.size(); ++v)
        dependentsStart_[v] += dependentsStart_[v - 1];
    // A separate write position per vertex, so that dependentsStart_ itself stays unchanged while
    // the runs are filled.
    std::vector<uint32_t> next(dependentsStart_.begin(), dependentsStart_.end() - 1);
    dependents_.resize(edges.size());
    for (const auto &[from, to] : edges) {
        dependents_[next[from]++] = to;
        ++vertices_[to].inDegree_;
    }
}

std::vector<uint32_t> DependencyGraph::reachable(const std::vector<uint32_t> &roots,
                                                 std::vector<uint32_t> &place) const {
    // Only the reachable part is visited, so the cost follows the size of the change, not of the
    // graph. place: per vertex, its place in the order, or NOT_REACHED; kept between
    // recalculations, and only the entries of the reached vertices are set back afterwards.
    std::vector<uint32_t> order;
    if (place.size() != vertices_.size())
        place.assign(vertices_.size(), NOT_REACHED);
    std::vector<uint32_t> stack;
    for (uint32_t root : roots) {
        if (host_->isLogLevel(LogLevel::VALUES))
            host_->logString(SOURCE,
                             u"Creating subgraph.  Examine master graph vertex type " +
                                 std::u16string(propertyCodeName(vertices_[root].code_)) + u" with value " +
                                 vertices_[root].getExpression(),
                             LogLevel::VALUES);
        if (place[root] != NOT_REACHED)
            continue;
        stack.push_back(root);
        // A vertex may be pushed several times before it is first popped, so the check is made
        // again after popping; this also ends the walk on a circle. The last dependent pushed is
        // visited first, which makes this a visiting order only, not yet an order of evaluation.
        while (!stack.empty()) {
            const uint32_t vertex = stack.back();
            stack.pop_back();
            if (place[vertex] != NOT_REACHED)
                continue;
            place[vertex] = uint32_t(order.size());
            order.push_back(vertex);
            stack.insert(stack.end(), dependentsBegin(vertex), dependentsEnd(vertex));
        }
    }
    return order;
}

// Repeatedly takes vertices whose count is zero and lowers the counts of their dependents. For
// edges (0,1), (0,2), (1,2) and root 0 the order reached is 0,2,1 with counts 0,2,1. The first
// pass takes 0, skips 2, then takes 1; the second takes 2, giving 0,1,2. Returns false when a pass
// takes nothing, leaving in computeList_ only what was taken before that.
bool DependencyGraph::evaluate(const std::vector<uint32_t> &order, const std::vector<uint32_t> &place) {
    computeList_.clear();
    // Each reached vertex counts the edges from reached vertices, all of them: a vertex's
    // dependents are reached with it.
    std::vector<uint32_t> inDegree(order.size(), 0);
    // The stored inDegree_ covers the whole graph and would not do here: a vertex fed by two
    // others, only one of them reached, would wait forever for the second. An edge found twice is
    // counted twice here and taken off twice below.
    for (uint32_t vertex : order)
        for (const uint32_t *d = dependentsBegin(vertex); d != dependentsEnd(vertex); ++d)
            ++inDegree[place[*d]];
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
            const DependencyVertex &vertex = vertices_[order[i]];
            computeList_.push_back({vertex.node_, vertex.code_});
            taken[i] = true;
            ++thisPass;
            for (const uint32_t *d = dependentsBegin(order[i]); d != dependentsEnd(order[i]); ++d)
                if (uint32_t &n = inDegree[place[*d]]; n > 0)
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

// Every vertex of a changed node is a root, whatever its property. Nodes listed twice do no harm,
// since reachable skips roots it has already placed. The list returned is a member that the next
// call overwrites.
const ComputeList &DependencyGraph::evaluateSubgraph(const std::vector<InstanceNode *> &changed) {
    host_->log(SOURCE, u"Creating dependency subgraph", LogLevel::EVENTS);
    std::vector<uint32_t> roots;
    for (InstanceNode *node : changed)
        for (uint32_t v = firstVertex(node); v != DependencyVertex::NONE; v = vertices_[v].nextOfNode_)
            roots.push_back(v);
    const std::vector<uint32_t> order = reachable(roots, place_);
    const bool complete = evaluate(order, place_);
    // Done before the circle is reported, so that an exception leaving this method does not leave
    // old places behind, which the next recalculation would take for vertices already reached.
    for (uint32_t vertex : order)
        place_[vertex] = NOT_REACHED;
    if (!complete)
        instance_->raiseComputeException(u"the calculations depend on each other in a circle");
    return computeList_;
}

std::u16string DependencyGraph::toText() const {
    std::vector<uint32_t> order;
    std::vector<uint32_t> inDegree;
    for (uint32_t v = 0; v < vertices_.size(); ++v) {
        order.push_back(v);
        inDegree.push_back(vertices_[v].inDegree_);
    }
    return describe(order, inDegree);
}

// The two vectors run in parallel: inDegree[i] belongs to vertex order[i]. The index printed is
// the place in order, while the vertex and its dependents are named by id_, so the lines of a
// subgraph can be matched with those of the full graph.
std::u16string DependencyGraph::describe(const std::vector<uint32_t> &order,
                                         const std::vector<uint32_t> &inDegree) const {
    if (order.empty())
        return u"Empty Dependency Graph\n";
    WideStringStream s;
    for (size_t i = 0; i < order.size(); ++i) {
        const DependencyVertex &v = vertices_[order[i]];
        s << u"Vertex [ " << v.id_ << u" ]:\n   " << u"inDegree=" << inDegree[i] << u", index=" << i << u"\t"
          << u"'" << nodeName(v.node_) << u" (" << pointerText(v.node_ ? v.node_->getNode() : nullptr)
          << u")' : " << propertyCodeName(v.code_) << u" -- " << v.getExpression() << u"\n";
        if (dependentsBegin(order[i]) != dependentsEnd(order[i])) {
            s << u"    {\t";
            for (const uint32_t *d = dependentsBegin(order[i]); d != dependentsEnd(order[i]); ++d)
                s << u"\"" << vertices_[*d].id_ << u"\"\t";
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
        // The record is looked up on the node at the time of printing and may be gone, in which
        // case the value is shown as empty.
        ModelItemProperty *record = node->getModelItemProperty(code);
        s << u"Compute instance node " << nodeName(node) << u", Type " << propertyCodeName(code)
          << u", Value " << (record ? record->getExpression() : std::u16string()) << u"\n";
    }
    return s.str();
}

} // namespace xforms
