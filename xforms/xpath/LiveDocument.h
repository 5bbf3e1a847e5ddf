// A Xalan view of a Xerces DOM document that reads the live DOM on every call, so XPath sees nodes
// added, removed or changed without anything being rebuilt. Node views are made on first use and
// kept per DOM node; document order comes from sparse order numbers that new nodes fit between.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <xalanc/DOMSupport/DOMSupport.hpp>
#include <xalanc/XalanDOM/XalanDOMString.hpp>
#include <xalanc/XalanDOM/XalanDocument.hpp>
#include <xalanc/XalanDOM/XalanNodeListSurrogate.hpp>
#include <xercesc/dom/DOMDocument.hpp>

namespace xforms {

template <class Interface, xalanc::XalanNode::NodeType TYPE> class LiveNode;

class LiveDocument final : public xalanc::XalanDocument {
public:
    // Shared by every node view: set when its node is forgotten. A forgotten view is kept a while
    // (other views may still hold a link to it) and freed outside any evaluation.
    struct ViewState {
        bool dead = false;
    };

    // What the view keeps for one DOM node it has met: the node's order number (0 until it has one)
    // and its view (made when Xalan first reaches the node).
    struct Slot {
        uint64_t order = 0;
        std::unique_ptr<xalanc::XalanNode> view;
        ViewState *state = nullptr;
    };

    explicit LiveDocument(xercesc::DOMDocument *document);
    ~LiveDocument() override;
    LiveDocument(const LiveDocument &) = delete;
    LiveDocument &operator=(const LiveDocument &) = delete;

    xercesc::DOMDocument *getDOMDocument() const { return document_; }

    // The view of a node of this document (this view for the document itself); none for no node,
    // a node of another document, and entity and notation nodes (no part of the XPath tree).
    xalanc::XalanNode *map(const xercesc::DOMNode *node) const;
    // The DOM node behind a view of this document; none for anything else. The root node of an
    // instance of a master document (see InstanceRoot.h) is its instance element.
    xercesc::DOMNode *toDOM(const xalanc::XalanNode *node) const;
    // The live document whose view node is, the view of an instance's root included; none for a
    // node of anything else.
    static const LiveDocument *viewOf(const xalanc::XalanNode *node);
    // Whether the node is this document or hangs from it (a removed subtree does not).
    bool isInDocument(const xercesc::DOMNode *node) const;

    // Drops the views and order numbers of the subtree (its attributes included). The DOM reuses
    // the memory of released nodes for new ones, so a subtree is forgotten before it is released:
    // a view kept for a dead node would otherwise stand for whatever node comes to live there. A
    // subtree moved to another place is forgotten too, since its order numbers say where it was.
    void forget(const xercesc::DOMNode *node);

    // Brackets one evaluation. Order numbers given during an evaluation never move a number given
    // before (Xalan keeps numbers it has read while it sorts); when new numbers had to be packed
    // closely, the outermost end spreads that stretch out again.
    void beginEvaluation();
    void endEvaluation();

    // Number of DOM nodes the view holds a slot for (with a view, an order number or both).
    size_t getSlotCount() const { return slots_.size(); }

    // XalanNode
    const xalanc::XalanDOMString &getNodeName() const override;
    const xalanc::XalanDOMString &getNodeValue() const override;
    NodeType getNodeType() const override { return DOCUMENT_NODE; }
    xalanc::XalanNode *getParentNode() const override { return nullptr; }
    const xalanc::XalanNodeList *getChildNodes() const override { return &children_; }
    xalanc::XalanNode *getFirstChild() const override;
    xalanc::XalanNode *getLastChild() const override;
    xalanc::XalanNode *getPreviousSibling() const override { return nullptr; }
    xalanc::XalanNode *getNextSibling() const override { return nullptr; }
    const xalanc::XalanNamedNodeMap *getAttributes() const override { return nullptr; }
    xalanc::XalanDocument *getOwnerDocument() const override { return nullptr; }
    const xalanc::XalanDOMString &getNamespaceURI() const override;
    const xalanc::XalanDOMString &getPrefix() const override;
    const xalanc::XalanDOMString &getLocalName() const override;
    bool isIndexed() const override { return true; }
    IndexType getIndex() const override { return 0; }
    // XalanDocument
    xalanc::XalanElement *getDocumentElement() const override;
    xalanc::XalanElement *getElementById(const xalanc::XalanDOMString &elementId) const override;

private:
    template <class Interface, xalanc::XalanNode::NodeType TYPE> friend class LiveNode;

    using Run = std::vector<std::pair<const xercesc::DOMNode *, Slot *>>;

    // The view of the root node of node's tree: this document, or the view of the instance
    // element that stands for the root of node's instance.
    xalanc::XalanDocument *rootViewOf(const xercesc::DOMNode *node) const;
    // The order number of a node of this document, given on first request.
    uint64_t orderOf(const xercesc::DOMNode *node, Slot &slot) const;
    // One shared string per distinct name: names never change for a node.
    const xalanc::XalanDOMString &pooled(const XMLCh *text) const;

    // map, also giving the view's state (none for the document, which is never forgotten).
    xalanc::XalanNode *map(const xercesc::DOMNode *node, const ViewState **state) const;
    std::unique_ptr<xalanc::XalanNode> makeView(xercesc::DOMNode *node, Slot &slot) const;
    Slot &slotOf(const xercesc::DOMNode *node) const { return slots_[node]; }
    // Numbers every node evenly over the whole range (the first request, or no room left).
    void numberAll() const;
    // Numbers the unnumbered nodes next to node in document order, between their neighbours.
    void fit(const xercesc::DOMNode *node) const;
    // Spreads out the numbers around the document-order stretch [first, last].
    void spread(const xercesc::DOMNode *first, const xercesc::DOMNode *last, size_t length) const;
    void spreadCrowded() const;
    // Frees the forgotten views once they are many, which ends every view's links to them.
    void bury();

    struct Crowded {
        const xercesc::DOMNode *first;
        const xercesc::DOMNode *last;
        size_t length;
    };

    xercesc::DOMDocument *document_;
    mutable std::unordered_map<const xercesc::DOMNode *, Slot> slots_;
    mutable std::unordered_map<std::u16string_view, std::unique_ptr<xalanc::XalanDOMString>> names_;
    mutable bool numbered_ = false;
    std::vector<std::unique_ptr<xalanc::XalanNode>> forgotten_;
    // Counts the freeing of forgotten views; a view's links to its neighbours hold within one
    // generation.
    uint64_t generation_ = 1;
    mutable std::vector<Crowded> crowded_;
    int depth_ = 0;
    xalanc::XalanNodeListSurrogate children_;
};

// Xalan's DOM services over a live view: document order from the views' order numbers.
class LiveDOMSupport : public xalanc::DOMSupport {
public:
    void reset() override {}
    // Unparsed entities belong to stylesheets, which the engine does not run.
    const xalanc::XalanDOMString &getUnparsedEntityURI(const xalanc::XalanDOMString &name,
                                                       const xalanc::XalanDocument &document) const override;
    bool isNodeAfter(const xalanc::XalanNode &node1, const xalanc::XalanNode &node2) const override;
};

} // namespace xforms
