// The live view's node classes, each a thin reader of its DOM node, and the view's bookkeeping:
// views by DOM node, pooled names, and document order numbers kept sparse so that new nodes fit
// between old ones.
#include "xforms/xpath/LiveDocument.h"

#include "xforms/common/DomParts.h"
#include "xforms/xpath/InstanceRoot.h"

#include <xalanc/DOMSupport/DOMServices.hpp>
#include <xalanc/PlatformSupport/DOMStringHelper.hpp>
#include <xalanc/XalanDOM/XalanAttr.hpp>
#include <xalanc/XalanDOM/XalanCDATASection.hpp>
#include <xalanc/XalanDOM/XalanComment.hpp>
#include <xalanc/XalanDOM/XalanDocumentType.hpp>
#include <xalanc/XalanDOM/XalanElement.hpp>
#include <xalanc/XalanDOM/XalanEmptyNamedNodeMap.hpp>
#include <xalanc/XalanDOM/XalanEntityReference.hpp>
#include <xalanc/XalanDOM/XalanNamedNodeMap.hpp>
#include <xalanc/XalanDOM/XalanProcessingInstruction.hpp>
#include <xalanc/XalanDOM/XalanText.hpp>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMCharacterData.hpp>
#include <xercesc/dom/DOMDocumentType.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMProcessingInstruction.hpp>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace xforms {

using xalanc::XalanDOMString;
using xalanc::XalanNode;
using xercesc::DOMNode;

namespace {

xalanc::MemoryManager &memory() {
    return xalanc::XalanMemMgrs::getDefaultXercesMemMgr();
}

const XalanDOMString &emptyString() {
    static const XalanDOMString empty(xalanc::XalanMemMgrs::getDummyMemMgr());
    return empty;
}

// The text into storage owned by the asking view: values change, so they are read on every call.
const XalanDOMString &fresh(const XMLCh *text, XalanDOMString &storage) {
    if (!text)
        storage.clear();
    else
        storage.assign(text, XalanDOMString::length(text));
    return storage;
}

// Order numbers lie in [1, ORDER_LIMIT); 0 means none yet and is the document's own index.
constexpr uint64_t ORDER_LIMIT = uint64_t(1) << 62;
// Neighbours closer than 2^CROWD_BITS are spread out again after the evaluation that placed them.
constexpr int CROWD_BITS = 20;
constexpr uint64_t CROWDED = uint64_t(1) << CROWD_BITS;
constexpr int LEVELS = 62 - CROWD_BITS;

// A stretch of 2^(CROWD_BITS + level) numbers may hold at most (2/1.4)^level nodes before a wider
// one is renumbered instead: the limit keeps renumbering to about a logarithm of the document
// size per insertion, and every gap a renumbering leaves is at least 2^CROWD_BITS.
double capacity(int level) {
    return std::pow(2.0 / 1.4, level);
}

uint64_t between(uint64_t low, uint64_t high, size_t i, size_t count) {
    return low + uint64_t(static_cast<unsigned __int128>(high - low) * (i + 1) / (count + 1));
}

bool isAttribute(const DOMNode *n) {
    return n->getNodeType() == DOMNode::ATTRIBUTE_NODE;
}

// An attribute's text is its value, not a child in the XPath tree.
const DOMNode *firstChild(const DOMNode *n) {
    return isAttribute(n) ? nullptr : n->getFirstChild();
}

const DOMNode *lastChild(const DOMNode *n) {
    return isAttribute(n) ? nullptr : n->getLastChild();
}

const DOMNode *nextSibling(const DOMNode *n) {
    return isAttribute(n) ? nullptr : n->getNextSibling();
}

const DOMNode *previousSibling(const DOMNode *n) {
    return isAttribute(n) ? nullptr : n->getPreviousSibling();
}

xercesc::DOMNamedNodeMap *attributesOf(const DOMNode *n) {
    return n->getNodeType() == DOMNode::ELEMENT_NODE ? n->getAttributes() : nullptr;
}

XMLSize_t attributeCount(const DOMNode *n) {
    xercesc::DOMNamedNodeMap *attrs = attributesOf(n);
    return attrs ? attrs->getLength() : 0;
}

// An attribute's element, the element's attribute list and the attribute's position in it.
struct AttributePlace {
    const DOMNode *owner = nullptr;
    xercesc::DOMNamedNodeMap *list = nullptr;
    XMLSize_t index = 0;
};

AttributePlace placeOf(const DOMNode *attr) {
    AttributePlace place;
    place.owner = static_cast<const xercesc::DOMAttr *>(attr)->getOwnerElement();
    if (!place.owner)
        return place;
    place.list = place.owner->getAttributes();
    const XMLSize_t n = place.list->getLength();
    while (place.index < n && place.list->item(place.index) != attr)
        ++place.index;
    return place;
}

// The first node after n's subtree that is still inside top (none past it).
const DOMNode *afterSubtree(const DOMNode *n, const DOMNode *top) {
    for (; n && n != top && n->getNodeType() != DOMNode::DOCUMENT_NODE; n = n->getParentNode())
        if (const DOMNode *s = nextSibling(n))
            return s;
    return nullptr;
}

// Document order as XPath sees it: an element, then its attributes in the order the DOM lists them,
// then its children and their subtrees.
const DOMNode *following(const DOMNode *n) {
    if (isAttribute(n)) {
        const AttributePlace place = placeOf(n);
        if (!place.owner)
            return nullptr;
        if (place.index + 1 < place.list->getLength())
            return place.list->item(place.index + 1);
        n = place.owner;
    } else if (attributeCount(n)) {
        return n->getAttributes()->item(0);
    }
    if (const DOMNode *c = firstChild(n))
        return c;
    return afterSubtree(n, nullptr);
}

const DOMNode *lastInSubtree(const DOMNode *n) {
    for (;;) {
        if (const DOMNode *c = lastChild(n)) {
            n = c;
            continue;
        }
        if (const XMLSize_t count = attributeCount(n))
            return n->getAttributes()->item(count - 1);
        return n;
    }
}

// The node before n in document order; none before the first node (the document is not counted).
const DOMNode *preceding(const DOMNode *n) {
    if (isAttribute(n)) {
        const AttributePlace place = placeOf(n);
        if (place.owner && place.index > 0 && place.index < place.list->getLength())
            return place.list->item(place.index - 1);
        return place.owner;
    }
    if (const DOMNode *s = previousSibling(n))
        return lastInSubtree(s);
    const DOMNode *parent = n->getParentNode();
    if (!parent || parent->getNodeType() == DOMNode::DOCUMENT_NODE)
        return nullptr;
    // A first child comes after its parent's attributes.
    if (const XMLSize_t count = attributeCount(parent))
        return parent->getAttributes()->item(count - 1);
    return parent;
}

// Calls visit for top and every node of its subtree, attributes included, in document order.
template <class Visit> void walkSubtree(const DOMNode *top, Visit visit) {
    for (const DOMNode *n = top; n;) {
        visit(n);
        if (xercesc::DOMNamedNodeMap *attrs = attributesOf(n))
            for (XMLSize_t i = 0, count = attrs->getLength(); i < count; ++i)
                visit(attrs->item(i));
        if (const DOMNode *c = firstChild(n))
            n = c;
        else
            n = n == top ? nullptr : afterSubtree(n, top);
    }
}

} // namespace

// What every node view shares: navigation through the DOM on each call, names from the pool, and
// the order number from the document.
template <class Interface, XalanNode::NodeType TYPE>
class LiveNode : public Interface, public LiveDocument::ViewState {
    // An attribute's text is its value, not a child in the XPath tree, and it has no siblings.
    static constexpr bool ATTRIBUTE = TYPE == XalanNode::ATTRIBUTE_NODE;

public:
    LiveNode(const LiveDocument &document, DOMNode *node, LiveDocument::Slot &slot)
        : document_(document), node_(node), slot_(slot), children_(*this) {}

    // None once forgotten: the DOM may have given the node's memory to another node.
    DOMNode *getDOMNode() const { return this->dead ? nullptr : node_; }

    const XalanDOMString &getNodeName() const override { return named(&DOMNode::getNodeName, name_); }
    const XalanDOMString &getNodeValue() const override { return emptyString(); }
    XalanNode::NodeType getNodeType() const override { return TYPE; }
    XalanNode *getParentNode() const override { return follow(node_->getParentNode(), parent_); }
    const xalanc::XalanNodeList *getChildNodes() const override { return &children_; }
    XalanNode *getFirstChild() const override {
        return ATTRIBUTE ? nullptr : follow(node_->getFirstChild(), first_);
    }
    XalanNode *getLastChild() const override {
        return ATTRIBUTE ? nullptr : document_.map(node_->getLastChild());
    }
    XalanNode *getPreviousSibling() const override {
        return ATTRIBUTE ? nullptr : document_.map(node_->getPreviousSibling());
    }
    XalanNode *getNextSibling() const override {
        return ATTRIBUTE ? nullptr : follow(node_->getNextSibling(), next_);
    }
    const xalanc::XalanNamedNodeMap *getAttributes() const override { return nullptr; }
    // The view of the node's root: the document, or the instance element that stands for the root
    // of an instance of a master document (InstanceRoot.h). Found once: a node that moves is
    // forgotten, and its next view asks again.
    xalanc::XalanDocument *getOwnerDocument() const override {
        if (!owner_)
            owner_ = document_.rootViewOf(node_);
        return owner_;
    }
    const XalanDOMString &getNamespaceURI() const override { return named(&DOMNode::getNamespaceURI, uri_); }
    const XalanDOMString &getPrefix() const override { return named(&DOMNode::getPrefix, prefix_); }
    const XalanDOMString &getLocalName() const override { return named(&DOMNode::getLocalName, local_); }
    bool isIndexed() const override { return true; }
    // A view forgotten while an evaluation still held it has no number left.
    XalanNode::IndexType getIndex() const override {
        return this->dead ? 0 : document_.orderOf(node_, slot_);
    }

protected:
    // A name of the node, read from the DOM the first time only.
    template <class Node = DOMNode>
    const XalanDOMString &named(const XMLCh *(Node::*read)() const, const XalanDOMString *&cache) const {
        if (!cache)
            cache = &document_.pooled((static_cast<const Node *>(node_)->*read)());
        return *cache;
    }

    const LiveDocument &document_;
    DOMNode *node_;

private:
    // The view last found for a neighbour, reused while the DOM still names the same node and the
    // view was not forgotten (a new node may live where a forgotten one did). Forgotten views are
    // freed only with a new generation, which empties these links.
    struct Link {
        const DOMNode *node = nullptr;
        XalanNode *view = nullptr;
        const LiveDocument::ViewState *state = nullptr;
    };

    XalanNode *follow(const DOMNode *target, Link &link) const {
        if (generation_ != document_.generation_) {
            parent_ = first_ = next_ = Link();
            generation_ = document_.generation_;
        }
        if (link.node != target || (link.state && link.state->dead)) {
            link.view = document_.map(target, &link.state);
            link.node = target;
        }
        return link.view;
    }

    LiveDocument::Slot &slot_;
    xalanc::XalanNodeListSurrogate children_;
    mutable xalanc::XalanDocument *owner_ = nullptr;
    mutable uint64_t generation_ = 0;
    mutable Link parent_, first_, next_;
    mutable const XalanDOMString *name_ = nullptr;
    mutable const XalanDOMString *uri_ = nullptr;
    mutable const XalanDOMString *prefix_ = nullptr;
    mutable const XalanDOMString *local_ = nullptr;
};

namespace {

// An element's attributes as the DOM lists them now.
class LiveAttributeMap final : public xalanc::XalanNamedNodeMap {
public:
    LiveAttributeMap(const LiveDocument &document, const DOMNode *element)
        : document_(document), attributes_(element->getAttributes()) {}

    XalanNode *item(xalanc::XalanSize_t index) const override {
        return document_.map(attributes_->item(index));
    }
    XalanNode *getNamedItem(const XalanDOMString &name) const override {
        return document_.map(attributes_->getNamedItem(name.c_str()));
    }
    xalanc::XalanSize_t getLength() const override { return attributes_->getLength(); }
    XalanNode *getNamedItemNS(const XalanDOMString &namespaceURI,
                              const XalanDOMString &localName) const override {
        return document_.map(attributes_->getNamedItemNS(
            namespaceURI.empty() ? nullptr : namespaceURI.c_str(), localName.c_str()));
    }

private:
    const LiveDocument &document_;
    // The element's own list, which the DOM keeps up to date.
    xercesc::DOMNamedNodeMap *attributes_;
};

class LiveElement final : public LiveNode<xalanc::XalanElement, XalanNode::ELEMENT_NODE> {
public:
    LiveElement(const LiveDocument &document, DOMNode *node, LiveDocument::Slot &slot)
        : LiveNode(document, node, slot), attributes_(document, node) {}

    const xalanc::XalanNamedNodeMap *getAttributes() const override { return &attributes_; }
    const XalanDOMString &getTagName() const override { return getNodeName(); }

private:
    LiveAttributeMap attributes_;
};

class LiveAttr final : public LiveNode<xalanc::XalanAttr, XalanNode::ATTRIBUTE_NODE> {
public:
    using LiveNode::LiveNode;

    const XalanDOMString &getNodeValue() const override { return getValue(); }
    const XalanDOMString &getName() const override { return getNodeName(); }
    const XalanDOMString &getValue() const override {
        return fresh(static_cast<const xercesc::DOMAttr *>(node_)->getValue(), value_);
    }
    xalanc::XalanElement *getOwnerElement() const override {
        return static_cast<xalanc::XalanElement *>(
            document_.map(static_cast<const xercesc::DOMAttr *>(node_)->getOwnerElement()));
    }

private:
    mutable XalanDOMString value_{memory()};
};

template <class Interface, XalanNode::NodeType TYPE>
class LiveCharacterData : public LiveNode<Interface, TYPE> {
public:
    using LiveNode<Interface, TYPE>::LiveNode;

    const XalanDOMString &getNodeValue() const override { return getData(); }
    const XalanDOMString &getData() const override {
        return fresh(static_cast<const xercesc::DOMCharacterData *>(this->node_)->getData(), value_);
    }

protected:
    bool whitespace() const {
        const XMLCh *data = static_cast<const xercesc::DOMCharacterData *>(this->node_)->getData();
        return !data || xalanc::isXMLWhitespace(data);
    }

private:
    mutable XalanDOMString value_{memory()};
};

class LiveText final : public LiveCharacterData<xalanc::XalanText, XalanNode::TEXT_NODE> {
public:
    using LiveCharacterData::LiveCharacterData;
    bool isWhitespace() const override { return whitespace(); }
};

class LiveCDATASection final
    : public LiveCharacterData<xalanc::XalanCDATASection, XalanNode::CDATA_SECTION_NODE> {
public:
    using LiveCharacterData::LiveCharacterData;
    bool isWhitespace() const override { return whitespace(); }
};

class LiveComment final : public LiveCharacterData<xalanc::XalanComment, XalanNode::COMMENT_NODE> {
public:
    using LiveCharacterData::LiveCharacterData;
};

class LiveProcessingInstruction final
    : public LiveNode<xalanc::XalanProcessingInstruction, XalanNode::PROCESSING_INSTRUCTION_NODE> {
public:
    using LiveNode::LiveNode;

    const XalanDOMString &getNodeValue() const override { return getData(); }
    const XalanDOMString &getTarget() const override { return getNodeName(); }
    const XalanDOMString &getData() const override {
        return fresh(static_cast<const xercesc::DOMProcessingInstruction *>(node_)->getData(), value_);
    }

private:
    mutable XalanDOMString value_{memory()};
};

// Entity references stay in the tree as the DOM builds them, their replacement text as children.
class LiveEntityReference final
    : public LiveNode<xalanc::XalanEntityReference, XalanNode::ENTITY_REFERENCE_NODE> {
public:
    using LiveNode::LiveNode;
};

// The document type stays a child of the document, as the DOM has it; its entities and notations
// are no part of the XPath tree.
class LiveDocumentType final : public LiveNode<xalanc::XalanDocumentType, XalanNode::DOCUMENT_TYPE_NODE> {
public:
    using LiveNode::LiveNode;

    const XalanDOMString &getName() const override { return getNodeName(); }
    const xalanc::XalanNamedNodeMap *getEntities() const override { return &none_; }
    const xalanc::XalanNamedNodeMap *getNotations() const override { return &none_; }
    const XalanDOMString &getPublicId() const override {
        return named(&xercesc::DOMDocumentType::getPublicId, publicId_);
    }
    const XalanDOMString &getSystemId() const override {
        return named(&xercesc::DOMDocumentType::getSystemId, systemId_);
    }
    const XalanDOMString &getInternalSubset() const override {
        return named(&xercesc::DOMDocumentType::getInternalSubset, subset_);
    }

private:
    xalanc::XalanEmptyNamedNodeMap none_;
    mutable const XalanDOMString *publicId_ = nullptr;
    mutable const XalanDOMString *systemId_ = nullptr;
    mutable const XalanDOMString *subset_ = nullptr;
};

// An instance element of a master document that holds two or more instances, as the root node
// of its instance: XPath's `/` from any node inside selects it. Its children are the element's;
// like a document it has no parent, siblings, attributes or name, and no owner document.
class LiveInstanceRoot final : public LiveNode<xalanc::XalanDocument, XalanNode::DOCUMENT_NODE> {
public:
    using LiveNode::LiveNode;

    const LiveDocument &getLiveDocument() const { return document_; }

    const XalanDOMString &getNodeName() const override { return document_.getNodeName(); }
    XalanNode *getParentNode() const override { return nullptr; }
    XalanNode *getPreviousSibling() const override { return nullptr; }
    XalanNode *getNextSibling() const override { return nullptr; }
    xalanc::XalanDocument *getOwnerDocument() const override { return nullptr; }
    const XalanDOMString &getNamespaceURI() const override { return emptyString(); }
    const XalanDOMString &getPrefix() const override { return emptyString(); }
    const XalanDOMString &getLocalName() const override { return emptyString(); }
    xalanc::XalanElement *getDocumentElement() const override {
        for (const DOMNode *child = node_->getFirstChild(); child; child = child->getNextSibling())
            if (child->getNodeType() == DOMNode::ELEMENT_NODE)
                return static_cast<xalanc::XalanElement *>(document_.map(child));
        return nullptr;
    }
    // Only an element of this instance.
    xalanc::XalanElement *getElementById(const XalanDOMString &elementId) const override {
        const DOMNode *found = document_.getDOMDocument()->getElementById(elementId.c_str());
        if (!found || xpathRootOf(const_cast<DOMNode *>(found)) != node_)
            return nullptr;
        return static_cast<xalanc::XalanElement *>(document_.map(found));
    }
};

} // namespace

LiveDocument::LiveDocument(xercesc::DOMDocument *document) : document_(document), children_(*this) {}

LiveDocument::~LiveDocument() = default;

namespace {

template <class View> std::unique_ptr<XalanNode> made(LiveDocument::Slot &slot, std::unique_ptr<View> view) {
    slot.state = view.get();
    return view;
}

} // namespace

std::unique_ptr<XalanNode> LiveDocument::makeView(DOMNode *node, Slot &slot) const {
    switch (node->getNodeType()) {
    case DOMNode::ELEMENT_NODE:
        if (isInstanceRoot(node))
            return made(slot, std::make_unique<LiveInstanceRoot>(*this, node, slot));
        return made(slot, std::make_unique<LiveElement>(*this, node, slot));
    case DOMNode::ATTRIBUTE_NODE:
        return made(slot, std::make_unique<LiveAttr>(*this, node, slot));
    case DOMNode::TEXT_NODE:
        return made(slot, std::make_unique<LiveText>(*this, node, slot));
    case DOMNode::CDATA_SECTION_NODE:
        return made(slot, std::make_unique<LiveCDATASection>(*this, node, slot));
    case DOMNode::COMMENT_NODE:
        return made(slot, std::make_unique<LiveComment>(*this, node, slot));
    case DOMNode::PROCESSING_INSTRUCTION_NODE:
        return made(slot, std::make_unique<LiveProcessingInstruction>(*this, node, slot));
    case DOMNode::ENTITY_REFERENCE_NODE:
        return made(slot, std::make_unique<LiveEntityReference>(*this, node, slot));
    case DOMNode::DOCUMENT_TYPE_NODE:
        return made(slot, std::make_unique<LiveDocumentType>(*this, node, slot));
    default:
        return nullptr;
    }
}

XalanNode *LiveDocument::map(const DOMNode *node) const {
    return map(node, nullptr);
}

XalanNode *LiveDocument::map(const DOMNode *node, const ViewState **state) const {
    if (state)
        *state = nullptr;
    if (!node)
        return nullptr;
    if (node == document_)
        return const_cast<LiveDocument *>(this);
    if (node->getOwnerDocument() != document_)
        return nullptr;
    Slot &slot = slotOf(node);
    if (!slot.view)
        slot.view = makeView(const_cast<DOMNode *>(node), slot);
    if (state)
        *state = slot.state;
    return slot.view.get();
}

xalanc::XalanDocument *LiveDocument::rootViewOf(const DOMNode *node) const {
    DOMNode *root = xpathRootOf(const_cast<DOMNode *>(node));
    if (!root || root == document_ || root->getOwnerDocument() != document_)
        return const_cast<LiveDocument *>(this);
    return static_cast<xalanc::XalanDocument *>(map(root));
}

const LiveDocument *LiveDocument::viewOf(const XalanNode *node) {
    if (!node)
        return nullptr;
    const XalanNode *root = node->getNodeType() == XalanNode::DOCUMENT_NODE ? node : node->getOwnerDocument();
    if (!root)
        return nullptr;
    // The class itself: the views are final classes of this file.
    const std::type_info &type = typeid(*root);
    if (type == typeid(LiveDocument))
        return static_cast<const LiveDocument *>(root);
    if (type == typeid(LiveInstanceRoot))
        return &static_cast<const LiveInstanceRoot *>(root)->getLiveDocument();
    return nullptr;
}

DOMNode *LiveDocument::toDOM(const XalanNode *node) const {
    if (!node)
        return nullptr;
    if (node == this)
        return document_;
    if (viewOf(node) != this)
        return nullptr;
    switch (node->getNodeType()) {
    case XalanNode::DOCUMENT_NODE:
        return static_cast<const LiveInstanceRoot *>(node)->getDOMNode();
    case XalanNode::ELEMENT_NODE:
        return static_cast<const LiveElement *>(node)->getDOMNode();
    case XalanNode::ATTRIBUTE_NODE:
        return static_cast<const LiveAttr *>(node)->getDOMNode();
    case XalanNode::TEXT_NODE:
        return static_cast<const LiveText *>(node)->getDOMNode();
    case XalanNode::CDATA_SECTION_NODE:
        return static_cast<const LiveCDATASection *>(node)->getDOMNode();
    case XalanNode::COMMENT_NODE:
        return static_cast<const LiveComment *>(node)->getDOMNode();
    case XalanNode::PROCESSING_INSTRUCTION_NODE:
        return static_cast<const LiveProcessingInstruction *>(node)->getDOMNode();
    case XalanNode::ENTITY_REFERENCE_NODE:
        return static_cast<const LiveEntityReference *>(node)->getDOMNode();
    case XalanNode::DOCUMENT_TYPE_NODE:
        return static_cast<const LiveDocumentType *>(node)->getDOMNode();
    default:
        return nullptr;
    }
}

bool LiveDocument::isInDocument(const DOMNode *node) const {
    // The walk up ends at the document only for a node in its tree (a node of another document, or
    // one taken out, ends elsewhere), so the node's owner document need not be asked first.
    if (!node)
        return false;
    if (isAttribute(node))
        node = static_cast<const xercesc::DOMAttr *>(node)->getOwnerElement();
    while (node && node != document_)
        node = parentNodeOf(node);
    return node == document_;
}

void LiveDocument::forget(const DOMNode *node) {
    if (!node)
        return;
    auto drop = [this](std::unordered_map<const DOMNode *, Slot>::iterator it) {
        if (it->second.view) {
            it->second.state->dead = true;
            forgotten_.push_back(std::move(it->second.view));
        }
        return slots_.erase(it);
    };
    if (node == document_) {
        for (auto it = slots_.begin(); it != slots_.end();)
            it = drop(it);
        numbered_ = false;
    } else {
        walkSubtree(node, [&](const DOMNode *n) {
            if (auto it = slots_.find(n); it != slots_.end())
                drop(it);
        });
    }
    // A stretch waiting to be spread may name a forgotten node; spreading is only a matter of room.
    crowded_.clear();
    if (depth_ == 0)
        bury();
}

void LiveDocument::bury() {
    // Freeing costs every view its links, so it waits until about as many views were forgotten as
    // are alive.
    if (forgotten_.size() <= std::max<size_t>(4096, slots_.size()))
        return;
    forgotten_.clear();
    ++generation_;
}

void LiveDocument::beginEvaluation() {
    ++depth_;
}

void LiveDocument::endEvaluation() {
    if (depth_ > 0 && --depth_ == 0) {
        spreadCrowded();
        bury();
    }
}

const XalanDOMString &LiveDocument::pooled(const XMLCh *text) const {
    if (!text || !*text)
        return emptyString();
    const std::u16string_view key(text);
    auto it = names_.find(key);
    if (it != names_.end())
        return *it->second;
    auto stored = std::make_unique<XalanDOMString>(text, memory(), XalanDOMString::size_type(key.size()));
    const std::u16string_view own(stored->c_str(), stored->length());
    return *names_.emplace(own, std::move(stored)).first->second;
}

uint64_t LiveDocument::orderOf(const DOMNode *node, Slot &slot) const {
    if (!slot.order) {
        if (!numbered_)
            numberAll();
        if (!slot.order)
            fit(node);
    }
    return slot.order;
}

void LiveDocument::numberAll() const {
    size_t count = 0;
    for (const DOMNode *top = firstChild(document_); top; top = nextSibling(top))
        walkSubtree(top, [&](const DOMNode *) { ++count; });
    slots_.reserve(count);
    std::vector<Slot *> order;
    order.reserve(count);
    for (const DOMNode *top = firstChild(document_); top; top = nextSibling(top))
        walkSubtree(top, [&](const DOMNode *n) { order.push_back(&slotOf(n)); });
    for (size_t i = 0; i < order.size(); ++i)
        order[i]->order = between(0, ORDER_LIMIT, i, order.size());
    numbered_ = true;
    crowded_.clear();
}

void LiveDocument::fit(const DOMNode *node) const {
    // The stretch of unnumbered nodes around node, and the numbered neighbours on either side.
    Run before, after;
    uint64_t low = 0, high = ORDER_LIMIT;
    for (const DOMNode *n = preceding(node); n; n = preceding(n)) {
        Slot &s = slotOf(n);
        if (s.order) {
            low = s.order;
            break;
        }
        before.emplace_back(n, &s);
    }
    for (const DOMNode *n = following(node); n; n = following(n)) {
        Slot &s = slotOf(n);
        if (s.order) {
            high = s.order;
            break;
        }
        after.emplace_back(n, &s);
    }
    Run run(before.rbegin(), before.rend());
    run.emplace_back(node, &slotOf(node));
    run.insert(run.end(), after.begin(), after.end());
    if (high - low <= run.size()) {
        // No free number left between the neighbours: renumber a wider stretch at once.
        spread(run.front().first, run.back().first, run.size());
        return;
    }
    for (size_t i = 0; i < run.size(); ++i)
        run[i].second->order = between(low, high, i, run.size());
    if ((high - low) / (run.size() + 1) < CROWDED) {
        crowded_.push_back({run.front().first, run.back().first, run.size()});
        if (depth_ == 0)
            spreadCrowded();
    }
}

void LiveDocument::spread(const DOMNode *first, const DOMNode *last, size_t length) const {
    // The stretch itself, walked from first to last.
    std::vector<std::pair<const DOMNode *, Slot *>> window;
    for (const DOMNode *n = first; n && window.size() < length; n = following(n)) {
        window.emplace_back(n, &slotOf(n));
        if (n == last)
            break;
    }
    uint64_t lo = ORDER_LIMIT, hi = 0;
    for (const auto &[n, s] : window)
        if (s->order) {
            lo = std::min(lo, s->order);
            hi = std::max(hi, s->order);
        }
    // Unnumbered nodes sit just after their numbered predecessor.
    if (lo > hi) {
        const DOMNode *p = preceding(first);
        const uint64_t before = p ? slotOf(p).order : 0;
        lo = hi = std::max<uint64_t>(before, 1);
    }
    // Widen to aligned ranges of numbers until one has room for every node numbered inside it.
    std::vector<std::pair<const DOMNode *, Slot *>> left;
    const DOMNode *leftEnd = first, *rightEnd = window.back().first;
    for (int level = 2; level <= LEVELS; ++level) {
        const uint64_t size = uint64_t(1) << (CROWD_BITS + level);
        const uint64_t base = lo & ~(size - 1);
        if (hi - base >= size)
            continue;
        while (const DOMNode *p = preceding(leftEnd)) {
            Slot &s = slotOf(p);
            if (s.order && s.order < base)
                break;
            left.emplace_back(p, &s);
            leftEnd = p;
        }
        while (const DOMNode *f = following(rightEnd)) {
            Slot &s = slotOf(f);
            if (s.order && s.order >= base + size)
                break;
            window.emplace_back(f, &s);
            rightEnd = f;
        }
        const size_t count = left.size() + window.size();
        if (double(count + 1) > capacity(level))
            continue;
        size_t i = 0;
        for (auto it = left.rbegin(); it != left.rend(); ++it)
            it->second->order = between(base, base + size, i++, count);
        for (auto &entry : window)
            entry.second->order = between(base, base + size, i++, count);
        return;
    }
    numberAll();
}

void LiveDocument::spreadCrowded() const {
    std::vector<Crowded> pending;
    pending.swap(crowded_);
    for (const Crowded &c : pending) {
        auto first = slots_.find(c.first), last = slots_.find(c.last);
        if (first == slots_.end() || last == slots_.end() || !first->second.order || !last->second.order)
            continue;
        spread(c.first, c.last, c.length);
    }
}

const XalanDOMString &LiveDocument::getNodeName() const {
    return pooled(document_->getNodeName());
}

const XalanDOMString &LiveDocument::getNodeValue() const {
    return emptyString();
}

XalanNode *LiveDocument::getFirstChild() const {
    return map(firstChild(document_));
}

XalanNode *LiveDocument::getLastChild() const {
    return map(lastChild(document_));
}

const XalanDOMString &LiveDocument::getNamespaceURI() const {
    return emptyString();
}

const XalanDOMString &LiveDocument::getPrefix() const {
    return emptyString();
}

const XalanDOMString &LiveDocument::getLocalName() const {
    return emptyString();
}

xalanc::XalanElement *LiveDocument::getDocumentElement() const {
    return static_cast<xalanc::XalanElement *>(map(document_->getDocumentElement()));
}

xalanc::XalanElement *LiveDocument::getElementById(const XalanDOMString &elementId) const {
    return static_cast<xalanc::XalanElement *>(map(document_->getElementById(elementId.c_str())));
}

const XalanDOMString &LiveDOMSupport::getUnparsedEntityURI(const XalanDOMString &,
                                                           const xalanc::XalanDocument &) const {
    return emptyString();
}

bool LiveDOMSupport::isNodeAfter(const XalanNode &node1, const XalanNode &node2) const {
    // The instances of one master document share its order numbers.
    if (node1.isIndexed() && node2.isIndexed() &&
        (node1.getOwnerDocument() == node2.getOwnerDocument() ||
         (LiveDocument::viewOf(&node1) && LiveDocument::viewOf(&node1) == LiveDocument::viewOf(&node2)))) {
        // The second look at node1 sees any number that numbering node2 gave out.
        node1.getIndex();
        const auto second = node2.getIndex();
        return node1.getIndex() > second;
    }
    return xalanc::DOMServices::isNodeAfter(node1, node2);
}

} // namespace xforms
