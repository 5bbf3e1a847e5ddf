// Node-set bindings evaluated once per pair of expression and context node and shared: every
// requester gets the same managed node list, and re-evaluation tells exactly the elements whose
// node-set really changed. A bind's node-set can also be reached by the bind's id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

class HostPlatformInterface;
class InstanceNode;
class XFE;
class XFENodesetBindable;

class ManagedNodeset {
public:
    ManagedNodeset(XFE *creator, std::u16string expression, xercesc::DOMNode *context, uint64_t sequence);

    // How deep below its context the location path reaches: DEEP with a // step, OTHER when it
    // is not a relative path of downward steps and may read anything.
    static constexpr uint32_t DEEP = UINT32_MAX - 1;
    static constexpr uint32_t OTHER = UINT32_MAX;

    // insert and delete actions evaluate node-sets but are never told of changes.
    void addOwner(XFE *element);
    // The element is no longer told of changes; when it created the node-set, another owner (or,
    // without one, no element) stands in for it at later evaluations.
    void removeOwner(XFE *element);
    // The first call only stores; later ones notify the owners (in element-id order) when the list
    // differs in length or at any position.
    void setNodes(const std::vector<xercesc::DOMNode *> &nodes);
    bool sameNodes(const ManagedNodeset &other) const { return nodes_ == other.nodes_; }

    const std::vector<xercesc::DOMNode *> &getNodes() const { return nodes_; }
    const std::map<int32_t, XFE *> &getOwners() const { return owners_; }
    const std::u16string &getExpression() const { return expression_; }
    xercesc::DOMNode *getContext() const { return context_; }
    XFE *getCreator() const { return creator_; }
    // Changes whenever the node list does; unique across all node-sets of the process, so an element
    // that kept the version of its node-set can tell without comparing lists that nothing moved.
    uint64_t getVersion() const { return version_; }
    // Whether membership can follow values (predicates, function calls, variables); a plain
    // location path changes only with the structure of the data.
    bool isValueDependent() const { return valueDependent_; }
    // Creation order among the node-sets of its manager.
    uint64_t getSequence() const { return sequence_; }
    uint32_t getReach() const { return reach_; }
    // A relative path of child steps with names only: every node lies getReach() levels down.
    bool isChildNames() const { return childNames_; }

private:
    XFE *creator_;
    std::u16string expression_;
    xercesc::DOMNode *context_;
    std::vector<xercesc::DOMNode *> nodes_;
    std::map<int32_t, XFE *> owners_;
    bool evaluated_ = false;
    bool valueDependent_;
    uint64_t version_ = 0;
    uint64_t sequence_;
    uint32_t reach_ = OTHER;
    bool childNames_ = false;
};

// One node inserted into or removed from the data by the model, with the node-set it was taken from.
struct StructureChange {
    ManagedNodeset *nodeset;  // none once that node-set is dropped
    xercesc::DOMNode *parent; // where the node came or went
    size_t position;          // the node's place in the node-set's list, from 0
    xercesc::DOMNode *node;   // the inserted node, or the removed one (an address only: it is released)
    bool inserted;
};

class InstanceNodesetManager {
public:
    explicit InstanceNodesetManager(HostPlatformInterface *host);
    virtual ~InstanceNodesetManager();
    InstanceNodesetManager(const InstanceNodesetManager &) = delete;
    InstanceNodesetManager &operator=(const InstanceNodesetManager &) = delete;

    // The managed list stays valid until that node-set is re-evaluated or cleared.
    virtual const std::vector<xercesc::DOMNode *> &
    getEvaluatedNodeset(XFE *element, const std::u16string &expression, xercesc::DOMNode *context);
    // Throws the model's binding exception for an id that no bind registered.
    virtual const std::vector<xercesc::DOMNode *> &getNodesetByBind(XFE *element,
                                                                    const std::u16string &bindId);
    virtual void evaluateNodeset(std::vector<xercesc::DOMNode *> &out, XFE *element,
                                 const std::u16string &expression, xercesc::DOMNode *context) = 0;
    virtual void insertNodeByExpression(XFE *action, const std::u16string &expression, InstanceNode *context,
                                        uint32_t index, bool after) = 0;
    virtual void insertNodeByBind(XFE *action, const std::u16string &bindId, uint32_t index, bool after) = 0;
    virtual void deleteNodeByExpression(XFE *action, const std::u16string &expression, InstanceNode *context,
                                        uint32_t index) = 0;
    virtual void deleteNodeByBind(XFE *action, const std::u16string &bindId, uint32_t index) = 0;
    // detail: what failed where (attributeFault).
    [[noreturn]] virtual void raiseNodesetBindingException(const std::u16string &detail) = 0;
    virtual void compact() = 0;

    // getEvaluatedNodeset and getNodesetByBind, giving the managed node-set itself.
    ManagedNodeset *serveNodeset(XFE *element, const std::u16string &expression, xercesc::DOMNode *context);
    ManagedNodeset *serveNodesetByBind(XFE *element, const std::u16string &bindId);

    virtual ManagedNodeset *createNodeset(XFE *element, const std::u16string &expression,
                                          xercesc::DOMNode *context);
    virtual void clearNodesets();
    virtual void reevaluateNodesets();
    // Re-evaluation after a change of structure. When the one recorded change is all that changed
    // since the node-sets were last brought up to date (useRecordedChange), a node-set whose
    // location path only goes down from its context keeps its nodes when the changed place is not
    // within its reach (not below its context, or deeper than the path goes); the node-set the
    // change was made through takes or loses the node at its place when its path is a plain run of
    // child names. Evaluation would give them the same nodes. Node-sets made during the pass are
    // up to date already. defaultContext: the context of node-sets evaluated without one.
    void reevaluateNodesets(bool useRecordedChange, xercesc::DOMNode *defaultContext);
    // Records an insertion or deletion; known: nothing else changed the structure since the node-sets
    // were brought up to date or since the last recorded change.
    void recordStructureChange(const StructureChange &change, bool known);
    // Every node-set is up to date with the data (after they are first made).
    void markNodesetsCurrent();
    // Re-evaluates only the node-sets whose membership can follow values (predicates, function
    // calls, variables); plain location paths change only with the structure of the data.
    void reevaluateValueDependentNodesets();

    // The element leaves service before it is destroyed (a repeat, itemset, insert or delete of a
    // removed repeat item): no node-set tells it of changes or is evaluated for it any more.
    void removeOwner(XFE *element);

    ManagedNodeset *findNodeset(const std::u16string &expression, xercesc::DOMNode *context) const;
    ManagedNodeset *findNodesetByBind(const std::u16string &bindId) const;
    // Forgets every node-set evaluated from a context inside the subtree at node, before the
    // subtree is released: a released node's address may be handed to a new node.
    void dropNodesetsWithin(xercesc::DOMNode *node);
    size_t getNodesetCount() const { return all_.size(); }

private:
    HostPlatformInterface *host_;
    std::map<std::pair<std::u16string, xercesc::DOMNode *>, ManagedNodeset *> byExpression_;
    std::map<std::u16string, ManagedNodeset *> byBindId_;
    // By creation number, which is also the order of re-evaluation.
    std::map<uint64_t, std::unique_ptr<ManagedNodeset>> all_;
    uint64_t nextSequence_ = 0;
    // The value-dependent ones and those whose path may read anything, in the same order.
    std::map<uint64_t, ManagedNodeset *> valueDependent_;
    std::map<uint64_t, ManagedNodeset *> unbounded_;
    // By context node (none for the default context), and by owner, so that a change or a removal
    // visits the node-sets it concerns only.
    std::unordered_map<const xercesc::DOMNode *, std::vector<ManagedNodeset *>> byContext_;
    std::unordered_map<const XFE *, std::vector<ManagedNodeset *>> byOwner_;
    // The one change of structure since the node-sets were last up to date, while changesKnown_.
    std::vector<StructureChange> recorded_;
    bool changesKnown_ = false;

    void addOwner(ManagedNodeset *nodeset, XFE *element);
    void forget(ManagedNodeset *nodeset);
    // Evaluates again and stores, in creation order, every node-set of the map, including those
    // added to it on the way.
    void reevaluate(const std::map<uint64_t, ManagedNodeset *> &nodesets);
};

} // namespace xforms
