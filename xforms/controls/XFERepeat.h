// Repeats: the repeat's content is rolled up into a template, and one item is spawned from it per
// node of the repeat's node-set; the items follow insertions and deletions of their nodes, and the
// repeat keeps its current item (the index that index() reports) within 1..count.
#pragma once

#include "xforms/events/DOMEventListener.h"
#include "xforms/model/XFENodesetBindable.h"
#include "xforms/model/XPathInstanceFunction.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace xforms {

class XFERepeat;

// One repeat item: the copy of the template for one node. The item owns the element objects
// spawned in it; they are unregistered and destroyed with the item.
class XFERepeatItem : public XFEInstanceBindable {
public:
    XFERepeatItem(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                  HostPlatformInterface *host, InstanceNode *node, XFERepeat *repeat);
    ~XFERepeatItem() override;

    // True once the item's node left the node-set: it then only waits to be destroyed.
    bool isRepeatCopy() const override { return removed_; }
    // Takes the item out of service at once (no listeners, no model bindings, here and in nested
    // items); destruction waits until no event is being dispatched through it.
    void markRemoved();
    XFERepeat *getRepeat() const { return repeat_; }

    XFEType getType() const override { return TYPE_REPEAT_CHILD_GROUP; }
    void finishInitialize() override {}
    void refreshValue() override {}
    void refreshIfChanged() override {}
    void valueChanged() override {}
    void bind() override {}
    void resolveContext() override {}

    // Creates, registers, initialises and binds the objects of the item's content.
    void spawn();
    // The item's node, provided it is still the node the item was made for.
    bool isFor(const xercesc::DOMNode *node) const;
    // How far a repeat may trust what it remembers when it checks isFor without a look-up.
    enum class Check {
        ADDRESS, // no released node's memory went to a new node since: the address is the node
        WRAPPER, // no wrapper was deleted since: the item's own wrapper still knows its node
        LOOKUP   // the node's wrapper is looked up
    };
    bool isFor(const xercesc::DOMNode *node, Check check) const;
    InstanceNode *getItemNode() const { return node_; }
    const xercesc::DOMNode *getItemDOMNode() const { return domNode_; }
    const std::vector<XFE *> &getSpawned() const { return spawned_; }
    // Takes the item's actions, and those of nested items, off their observers while every
    // observer still exists: an observer may lie outside the item.
    void detachListeners();
    // The item's own object with this `id` attribute (nested repeats' items not searched), or none.
    XFE *findOwn(const std::u16string &id) const;
    // The object with this `id` in the current item of a repeat nested in this item, at any depth.
    XFE *findInCurrentItems(const std::u16string &id) const;

private:
    void collect(xercesc::DOMNode *node);

    InstanceNode *node_;
    // The wrapper's node when the item was made; none without a wrapper.
    const xercesc::DOMNode *domNode_;
    XFERepeat *repeat_;
    bool removed_ = false;
    // A wrapper's serial number is never reused, unlike the address of a released node.
    uint32_t serial_;
    std::vector<XFE *> spawned_;
};

// The nearest repeat item whose content holds node; none outside repeat items.
XFERepeatItem *enclosingRepeatItem(const xercesc::DOMNode *node);

class XFERepeat : public XFENodesetBindable, public XPathRepeatIndex, public DOMEventListener {
public:
    XFERepeat(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
              HostPlatformInterface *host);
    ~XFERepeat() override;

    XFEType getType() const override { return TYPE_REPEAT; }
    // Reads startindex and number (repeat-startindex and repeat-number in the attribute form).
    void finishInitialize() override;
    // The node-set binding, then the content is rolled up into the template.
    void initialize() override;
    // Binds the node-set and brings the items in line with it.
    void bind() override;
    void nodesetChanged(ManagedNodeset *nodeset) override;
    // The model's reset: the items follow the node-set of the next bind.
    void resetBinding() override;
    // Focus inside an item makes it current.
    void handleEvent(DOMEvent *event) override;

    unsigned getIndex() override { return index_; }
    // Clamped to 1..count (0 without items); queues the set-repeat-current change when it moves.
    // The repeats nested in the current item then start again at their first item (setindex).
    void setIndex(int64_t index);
    size_t getItemCount() const { return items_.size(); }
    XFERepeatItem *getItem(size_t position) const { return items_.at(position - 1).get(); }
    // The item at the index; none without items.
    XFERepeatItem *getCurrentItem() const { return index_ ? items_[index_ - 1].get() : nullptr; }
    xercesc::DOMElement *getTemplate() const { return template_; }
    // Whether the engine marked the repeat for the browser's grid layout: its own element, its
    // children and their labels as cells (display "grid-cell" in the style namespace), and the
    // number of cells a row takes (_tarv-grid-cells), unless the page gave the repeat a display.
    bool isGridLayout() const { return gridLayout_; }
    // Destroys a removed item (the facade's removal step after an event).
    void destroyRemovedItem(XFERepeatItem *item);
    size_t getRemovedCount() const { return removed_.size(); }

private:
    // Removes items whose node left the node-set and spawns items for new nodes, in node order.
    // version: that of the managed node-set the list comes from.
    void synchronise(const std::vector<xercesc::DOMNode *> &nodes, uint64_t version);
    void destroyItem(std::unique_ptr<XFERepeatItem> &item);

    // The position of the item made for node, 0 for none.
    size_t positionOfNode(const InstanceNode *node) const;
    // setIndex without touching nested repeats (focus moving the index).
    void moveIndex(int64_t index);
    // Whether the node is one the first build left out because of `number`.
    bool isLeftOut(InstanceNode *node) const;

    // Writes the grid hints into the repeat's content before it becomes the template; false for a
    // repeat left as it is.
    bool annotateGrid();

    xercesc::DOMElement *template_ = nullptr;
    bool gridLayout_ = false;
    std::vector<std::unique_ptr<XFERepeatItem>> items_;
    // Removed items waiting for destruction.
    std::vector<std::unique_ptr<XFERepeatItem>> removed_;
    unsigned index_ = 0;
    bool synchronising_ = false;
    // The first build has been made (the start index and the item limit apply to it alone).
    bool spawned_ = false;
    uint32_t startIndex_ = 1;
    // At most this many items at the first build; 0: no limit.
    uint32_t number_ = 0;
    // Nodes the limit left without an item, with their wrappers' serial numbers: they stay without
    // one, while nodes that join the node-set later get items.
    std::vector<std::pair<InstanceNode *, uint32_t>> leftOut_;
    // The node-set version and the model's structure count of the last completed pass.
    uint64_t syncedVersion_ = 0;
    uint64_t syncedEpoch_ = 0;
    // The model's wrapper event and deletion counts at the start of the last completed pass.
    uint64_t syncedEvents_ = 0;
    uint64_t syncedDeletions_ = 0;
    XFERepeatItem::Check itemCheck() const;
    // The items' DOM nodes side by side, so that finding the unchanged ends compares addresses
    // without visiting every item.
    std::vector<const xercesc::DOMNode *> itemNodes_;
    bool stillFor(size_t item, const xercesc::DOMNode *node, XFERepeatItem::Check check) const;
};

} // namespace xforms
