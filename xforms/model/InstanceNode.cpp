// Instance node wrappers: values, states with their inheritance, bound elements, pending state
// notifications and the DOM's clone and delete callbacks.
#include "xforms/model/InstanceNode.h"

#include "xforms/common/BlockArena.h"
#include "xforms/common/DomParts.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/document/XFEInstanceBindable.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/xpath/XPathNumber.h"
#include "xforms/xpath/XXPathResult.h"

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMText.hpp>

using namespace xercesc;

namespace xforms {

namespace {

const char16_t *SOURCE = u"InstanceNode";

// Process-wide, first wrapper 1; the instances' node maps are ordered by it.
uint32_t serialCounter = 0;

// CDATA counts as text, so data written in a CDATA section is read and overwritten in place like
// plain text.
bool isText(const DOMNode *n) {
    return n->getNodeType() == DOMNode::TEXT_NODE || n->getNodeType() == DOMNode::CDATA_SECTION_NODE;
}

// Whether the string's characters are in the C library's heap rather than inside the string.
bool inHeap(const std::u16string &text) {
    // An empty string's capacity is the room inside the string object itself, so a larger one
    // means a separate block. Capacity is tested, not length, because a string that has become
    // shorter can still hold its block.
    return text.capacity() > std::u16string().capacity();
}

// Looks at direct children and takes the first in document order: for <a><b>1</b>2</a> it finds
// the node holding 2, not the 1 inside b.
DOMNode *firstTextChild(const DOMNode *element) {
    for (DOMNode *c = element->getFirstChild(); c; c = c->getNextSibling())
        if (isText(c))
            return c;
    return nullptr;
}

} // namespace

std::u16string InstanceNode::readNodeText(DOMNode *node) {
    if (!node)
        return {};
    switch (node->getNodeType()) {
    case DOMNode::ATTRIBUTE_NODE:
        return static_cast<DOMAttr *>(node)->getValue();
    case DOMNode::ELEMENT_NODE: {
        DOMNode *text = firstTextChild(node);
        if (!text) {
            // Even a read can add a node to the tree here. The empty text child gives a later
            // write a node to fill.
            text = node->getOwnerDocument()->createTextNode(u"");
            appendNewText(node, text);
        }
        return static_cast<DOMText *>(text)->getData();
    }
    case DOMNode::TEXT_NODE:
    case DOMNode::CDATA_SECTION_NODE:
        return static_cast<DOMText *>(node)->getData();
    default:
        return {};
    }
}

// Replaces just the text child that readNodeText would read, so a write followed by a read gives
// the same text back. Other children stay: writing 5 into <a>1<b/>2</a> gives <a>5<b/>2</a>.
void InstanceNode::writeNodeText(DOMNode *node, const std::u16string &text) {
    if (!node)
        return;
    if (node->getNodeType() == DOMNode::ATTRIBUTE_NODE) {
        static_cast<DOMAttr *>(node)->setValue(text.c_str());
    } else if (node->getNodeType() == DOMNode::ELEMENT_NODE) {
        if (DOMNode *t = firstTextChild(node))
            static_cast<DOMText *>(t)->setData(text.c_str());
        else
            appendNewText(node, node->getOwnerDocument()->createTextNode(text.c_str()));
    } else if (isText(node)) {
        static_cast<DOMText *>(node)->setData(text.c_str());
    }
}

// Remembers the node but does not hang itself on it: fromNode() finds the wrapper only after
// attach().
InstanceNode::InstanceNode(BlockArena *arena, XFEInstance *instance, DOMNode *node,
                           HostPlatformInterface *host)
    : serial_(++serialCounter), arena_(arena), instance_(instance), node_(node), host_(host) {
    value_ = readNodeText(node);
    // A wrapper outside an arena is itself in the heap.
    noteHeapMemory(!arena_ || inHeap(value_));
}

// The copy starts with no bound elements and not yet listed as holding heap memory. Its node_ is
// still the source's node until the caller attaches it to the cloned one.
InstanceNode::InstanceNode(BlockArena *arena, const InstanceNode &source)
    : DOMUserDataHandler(), serial_(++serialCounter), valueChanged_(source.valueChanged_),
      schemaValid_(source.schemaValid_), validityChanged_(true), valueEventArmed_(source.valueEventArmed_),
      bindingsChanged_(source.bindingsChanged_), readonly_(source.readonly_),
      readonlyOwnSet_(source.readonlyOwnSet_), readonlyOwn_(source.readonlyOwn_),
      readonlyInherited_(source.readonlyInherited_), readonlyChanged_(source.readonlyChanged_),
      required_(source.required_), requiredChanged_(source.requiredChanged_), relevant_(source.relevant_),
      relevantOwnSet_(source.relevantOwnSet_), relevantOwn_(source.relevantOwn_),
      relevantInherited_(source.relevantInherited_), relevantChanged_(source.relevantChanged_),
      constraintValid_(source.constraintValid_), arena_(arena), instance_(source.instance_),
      node_(source.node_), host_(source.host_), value_(source.value_) {
    // Same instance, same texts: the copies share what the source's records share.
    PropertyEntry **last = &properties_;
    try {
        // last points at the link to fill next, so the entries are appended in the source's code
        // order without a search.
        for (const PropertyEntry *e = source.properties_; e; e = e->next) {
            *last = newEntry(e->record);
            last = &(*last)->next;
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the entries made so far must be
        // freed here.
        while (PropertyEntry *entry = properties_) {
            properties_ = entry->next;
            deleteEntry(entry);
        }
        throw;
    }
    // The copy decides for itself whether it holds heap memory, since its strings may be stored
    // differently from the source's. The walk over the records stops at the first that settles it.
    bool holds = !arena_ || inHeap(value_) || boundElements_.holdsMemory();
    for (const PropertyEntry *e = properties_; e && !holds; e = e->next)
        holds = e->record.ownsHeapText();
    noteHeapMemory(holds);
}

// Frees the property records only. The user data entry on the DOM node is not touched here; taking
// it off is detach()'s work.
InstanceNode::~InstanceNode() {
    if (host_)
        host_->log(SOURCE, u"~InstanceNode called", LogLevel::DETAIL);
    while (PropertyEntry *entry = properties_) {
        properties_ = entry->next;
        deleteEntry(entry);
    }
}

// The instance given first only chooses the memory; the constructor gets what is in args, which is
// why create() passes the instance twice.
template <class... Args> InstanceNode *InstanceNode::make(XFEInstance *instance, Args &&...args) {
    BlockArena *arena = instance ? &instance->wrapperArena() : nullptr;
    void *block = arena ? arena->allocate(sizeof(InstanceNode)) : ::operator new(sizeof(InstanceNode));
    try {
        return ::new (block) InstanceNode(arena, std::forward<Args>(args)...);
    } catch (...) {
        // Placement new does not give the block back when the constructor throws, so it is
        // returned here to the same source it came from.
        arena ? arena->deallocate(block, sizeof(InstanceNode)) : ::operator delete(block);
        throw;
    }
}

std::unique_ptr<InstanceNode> InstanceNode::create(XFEInstance *instance, DOMNode *node,
                                                   HostPlatformInterface *host) {
    return std::unique_ptr<InstanceNode>(make(instance, instance, node, host));
}

void InstanceNode::operator delete(InstanceNode *node, std::destroying_delete_t) {
    // The arena has to be read before the destructor ends the object's life. This is why the class
    // uses a destroying delete, which receives the object still intact; a plain delete or a
    // unique_ptr then works for both kinds of memory.
    BlockArena *arena = node->arena_;
    node->~InstanceNode();
    if (arena)
        arena->deallocate(node, sizeof(InstanceNode));
    else
        ::operator delete(node);
}

// The new entry is not linked to anything yet; the caller puts it into the list.
InstanceNode::PropertyEntry *InstanceNode::newEntry(const ModelItemProperty &record) {
    void *block = arena_ ? arena_->allocate(sizeof(PropertyEntry)) : ::operator new(sizeof(PropertyEntry));
    try {
        return ::new (block) PropertyEntry{record, nullptr};
    } catch (...) {
        arena_ ? arena_->deallocate(block, sizeof(PropertyEntry)) : ::operator delete(block);
        throw;
    }
}

// Does not unlink the entry, so the caller must first move the list past it.
void InstanceNode::deleteEntry(PropertyEntry *entry) {
    entry->~PropertyEntry();
    if (arena_)
        arena_->deallocate(entry, sizeof(PropertyEntry));
    else
        ::operator delete(entry);
}

InstanceNode *InstanceNode::fromNode(const DOMNode *node) {
    // The cast is unchecked: nothing but wrappers may be stored under this key.
    return static_cast<InstanceNode *>(nodeUserData(node, USER_DATA_KEY));
}

void InstanceNode::attach(DOMNode *node) {
    node_ = node;
    // The first this is the stored data that fromNode() returns, the second the handler the DOM
    // calls on clone and delete.
    setUserDataOn(node, USER_DATA_KEY, this, this);
}

// Leaves node_ as it is, so getNode() still names the former node until setNode() changes it.
void InstanceNode::detach() {
    clearNodeUserData(node_, USER_DATA_KEY, this);
}

bool InstanceNode::addModelItemProperty(const ModelItemProperty &record) {
    const int32_t code = record.getCode();
    // place is the link that leads to the current entry, not the entry, so inserting at the head
    // needs no special case. With codes 2 and 5 in the list, adding 3 stops at the link from 2 to
    // 5 and the new entry goes in between.
    PropertyEntry **place = &properties_;
    while (*place && (*place)->record.getCode() < code)
        place = &(*place)->next;
    const bool held = *place && (*place)->record.getCode() == code;
    if (held && code != PROPERTY_TEXT)
        return false;
    // A text record keeps the node's value; the others a bind's text, which the records of one
    // instance share.
    const ModelItemProperty kept =
        code != PROPERTY_TEXT && instance_
            ? ModelItemProperty(record.getBind(), code, instance_->sharedText(record.getExpression()))
            : record;
    if (held) {
        (*place)->record = kept;
    } else {
        PropertyEntry *entry = newEntry(kept);
        entry->next = *place;
        *place = entry;
    }
    noteHeapMemory((*place)->record.ownsHeapText());
    if (instance_)
        instance_->noteProperties(this);
    if (code == PROPERTY_CALCULATE) {
        // A calculated node is readonly unless its own readonly expression says otherwise; the
        // state reaches the subtree with the first computation.
        readonlyOwnSet_ = true;
        // Stored as the node's own result, so a later setReadonly(false, false) overwrites it and
        // the node becomes writable unless an ancestor is readonly.
        readonlyOwn_ = true;
        readonly_ = true;
    }
    return true;
}

ModelItemProperty *InstanceNode::getModelItemProperty(int32_t code) const {
    // The list is sorted by code, so the search can stop at the first larger one. The pointer
    // returned stays good for the wrapper's lifetime, as entries are freed only with it.
    for (PropertyEntry *e = properties_; e && e->record.getCode() <= code; e = e->next)
        if (e->record.getCode() == code)
            return &e->record;
    return nullptr;
}

const std::u16string &InstanceNode::getValue(bool) const {
    // This is the cached copy, not the DOM's text: a change written straight to the DOM node does
    // not show here.
    return value_;
}

void InstanceNode::storeNewValue(const std::u16string &text) {
    // The DOM node and the cached value must change together, because XPath reads the node while
    // getValue() reads the cache.
    writeNodeText(node_, text);
    value_ = text;
    noteHeapMemory(inHeap(value_));
    if (instance_)
        instance_->markChanged(this);
    // Every state is marked changed, even where it keeps its value, so the next notification pass
    // reports them all again. bindingsChanged_ is raised too, so a refresh is still due after the
    // value event has cleared valueChanged_.
    valueChanged_ = readonlyChanged_ = requiredChanged_ = relevantChanged_ = validityChanged_ =
        bindingsChanged_ = true;
    queueNotifications();
    queueRefresh();
    if (instance_)
        instance_->noteCheckDirty(this);
}

void InstanceNode::setValue(const std::u16string &text) {
    if (text == value_)
        return;
    storeNewValue(text);
    // A text record repeats the node's value, so it has to follow the change.
    if (ModelItemProperty *record = getModelItemProperty(PROPERTY_TEXT)) {
        record->setExpression(text);
        noteHeapMemory(record->ownsHeapText());
    }
}

void InstanceNode::noteHeapMemory(bool holds) {
    // The listing is by serial number and is not undone: a wrapper whose value becomes short again
    // stays listed.
    if (holds && !heapListed_ && instance_) {
        instance_->noteHeapWrapper(serial_);
        heapListed_ = true;
    }
}

void InstanceNode::setComputedValue(const XXPathResult &result) {
    // Readonly does not stop the write, since a calculate makes its own node readonly; it is only
    // logged.
    if (readonly_ && host_)
        host_->log(SOURCE, u"Updating value of a readonly instance node (probably calculate)",
                   LogLevel::OPERATIONS);
    std::u16string text;
    switch (result.getType()) {
    case XXPathResult::TYPE_BOOLEAN:
        text = result.getBoolean() ? u"true" : u"false";
        break;
    case XXPathResult::TYPE_NUMBER:
        text = formatXPathNumber(result.getNumber());
        break;
    case XXPathResult::TYPE_STRING:
        text = result.getString();
        break;
    case XXPathResult::TYPE_NODESET:
        // An empty node-set leaves text empty, so the node's value is cleared rather than kept.
        if (result.getNodes().empty()) {
            if (host_)
                host_->log(SOURCE, u"Received request to update value with an empty nodeset",
                           LogLevel::WARNING);
        } else {
            // Only the first node of the set counts, read by the same rule as a data node's own
            // text.
            text = readNodeText(result.getNodes().front());
        }
        break;
    default:
        text = u"## error ##";
        break;
    }
    // A recalculation that gives the same text ends here, so it marks nothing changed and queues
    // no events.
    if (text == value_)
        return;
    if (host_ && host_->isLogLevel(LogLevel::DETAIL))
        host_->logString(SOURCE, u"Updated instance node value to " + text, LogLevel::DETAIL);
    storeNewValue(text);
}

// Hands the effective state to the direct children and attributes; each wrapper reached calls
// pushDown() in turn, so the walk goes down the tree and ends in branches where nothing changes. A
// child without a wrapper, such as a text node, is skipped.
void InstanceNode::pushDown(bool readonly) {
    if (!node_)
        return;
    for (DOMNode *c = node_->getFirstChild(); c; c = c->getNextSibling())
        if (InstanceNode *w = fromNode(c))
            readonly ? w->setReadonly(readonly_, true) : w->setRelevant(relevant_, true);
    // Attributes are not among an element's children, so they need a loop of their own; nodes
    // other than elements have no attribute map.
    if (DOMNamedNodeMap *attrs = node_->getAttributes())
        for (XMLSize_t i = 0; i < attrs->getLength(); ++i)
            if (InstanceNode *w = fromNode(attrs->item(i)))
                readonly ? w->setReadonly(readonly_, true) : w->setRelevant(relevant_, true);
}

void InstanceNode::setReadonly(bool value, bool inherited) {
    if (inherited) {
        readonlyInherited_ = value;
    } else {
        readonlyOwnSet_ = true;
        readonlyOwn_ = value;
    }
    // Either source is enough: under a readonly parent, an own result of false gives true || (true
    // && false), so the node stays readonly.
    bool effective = readonlyInherited_ || (readonlyOwnSet_ && readonlyOwn_);
    readonlyChanged_ = true;
    queueNotifications();
    // An inherited call that changes nothing need not walk the subtree again.
    if (inherited && effective == readonly_)
        return;
    // An own result is passed down even when it changes nothing, because addModelItemProperty()
    // sets readonly_ for a calculate without telling the subtree.
    readonly_ = effective;
    pushDown(true);
}

void InstanceNode::setRelevant(bool value, bool inherited) {
    if (inherited) {
        relevantInherited_ = value;
    } else {
        relevantOwnSet_ = true;
        relevantOwn_ = value;
    }
    // Here both sides must agree: an own result of true under an irrelevant parent gives false.
    // Without an own expression the parent's state decides alone.
    bool effective = relevantInherited_ && (!relevantOwnSet_ || relevantOwn_);
    relevantChanged_ = true;
    queueNotifications();
    if (inherited && effective == relevant_)
        return;
    relevant_ = effective;
    pushDown(false);
}

void InstanceNode::setRequired(bool value) {
    // Unlike readonly and relevant, required concerns this node alone and is not passed down. The
    // check is requested only when the value differs, the notification on each call.
    if (value != required_ && instance_)
        instance_->noteCheckDirty(this);
    required_ = value;
    requiredChanged_ = true;
    queueNotifications();
}

void InstanceNode::setConstraintValid(bool value) {
    if (value == constraintValid_)
        return;
    // A changed constraint also withdraws the schema result, so isValid() is false until
    // setSchemaValid(true) is called, even if the constraint has just become true.
    schemaValid_ = false;
    constraintValid_ = value;
    validityChanged_ = true;
    queueNotifications();
    if (instance_) {
        instance_->noteSchemaValidity(this);
        instance_->noteCheckDirty(this);
    }
}

void InstanceNode::setSchemaValid(bool value) {
    if (value == schemaValid_)
        return;
    schemaValid_ = value;
    validityChanged_ = true;
    queueNotifications();
    if (instance_)
        instance_->noteSchemaValidity(this);
}

bool InstanceNode::hasPendingNotifications() const {
    // An unarmed value event counts as pending, so a new wrapper stays due until
    // dispatchValueChangedEvent() has run once. bindingsChanged_ is left out because it concerns
    // refreshing, not events.
    return validityChanged_ || readonlyChanged_ || requiredChanged_ || relevantChanged_ || valueChanged_ ||
           !valueEventArmed_;
}

void InstanceNode::queueNotifications() {
    if (instance_)
        instance_->queueNotification(this);
}

void InstanceNode::queueRefresh() {
    if (instance_)
        instance_->queueRefresh(this);
}

void InstanceNode::addBoundElement(XFEInstanceBindable *element) {
    if (!element || boundElements_.contains(element->getId()))
        return;
    // Actions are not kept, so they get neither refreshes nor state events from the node.
    if (isTypeInCategory(element->getType(), CATEGORY_ACTIONS))
        return;
    boundElements_.set(element->getId(), element);
    noteHeapMemory(boundElements_.holdsMemory());
    bindingsChanged_ = true;
    queueRefresh();
}

void InstanceNode::removeBoundElement(XFEInstanceBindable *element) {
    XFEInstanceBindable *const *bound = element ? boundElements_.find(element->getId()) : nullptr;
    // The id alone is not enough: if another element is listed under the same id, it must stay.
    if (bound && *bound == element)
        boundElements_.erase(element->getId());
}

void InstanceNode::refreshBoundElements() {
    if (!needsRefresh())
        return;
    if (boundElements_.empty()) {
        // With nobody to refresh, the flags can go; an element bound later raises bindingsChanged_
        // again and so gets its refresh.
        clearRefreshFlags();
        return;
    }
    // A refresh may unbind elements; walk a copy.
    auto elements = boundElements_;
    for (auto &[id, element] : elements)
        element->refreshIfChanged();
    clearRefreshFlags();
}

void InstanceNode::notifyBoundElements(const std::u16string &name) {
    if (!instance_ || boundElements_.empty())
        return;
    // A copy again, so that binding or unbinding during a dispatch cannot disturb the loop.
    auto elements = boundElements_;
    for (auto &[id, element] : elements) {
        int32_t type = element->getType();
        // Other bound elements are refreshed with the node but get no state events.
        if (isFormControlType(type) || type == TYPE_GROUP || type == TYPE_SWITCH)
            instance_->dispatchNodeEvent(this, name, element);
    }
}

void InstanceNode::dispatchValidityEvent() {
    if (!validityChanged_)
        return;
    // The event tells the state at the time of the pass, not each change: a node that went invalid
    // and back to valid in between sends a single valid event. The readonly, required and
    // relevance events work the same way.
    notifyBoundElements(isValid() ? events::VALID : events::INVALID);
    validityChanged_ = false;
}

void InstanceNode::dispatchReadonlyEvent() {
    // The flag starts out true, so the first pass reports the state even if no expression ever set
    // it.
    if (!readonlyChanged_)
        return;
    notifyBoundElements(readonly_ ? events::READONLY : events::READWRITE);
    readonlyChanged_ = false;
}

void InstanceNode::dispatchRequiredEvent() {
    if (!requiredChanged_)
        return;
    notifyBoundElements(required_ ? events::REQUIRED : events::OPTIONAL);
    requiredChanged_ = false;
}

void InstanceNode::dispatchRelevanceEvent() {
    if (!relevantChanged_)
        return;
    // Goes by the effective state, so a node that is irrelevant only through an ancestor is
    // reported as disabled too.
    notifyBoundElements(relevant_ ? events::ENABLED : events::DISABLED);
    relevantChanged_ = false;
}

void InstanceNode::dispatchValueChangedEvent() {
    // The first pass after loading only arms the event: loading a form raises no value changes.
    if (!valueEventArmed_) {
        valueEventArmed_ = true;
        // A value stored before that first pass is dropped with it and raises no event.
        valueChanged_ = false;
        return;
    }
    // The refresh shares this flag and clears it, so the event goes out only if this runs before
    // refreshBoundElements().
    if (!valueChanged_)
        return;
    notifyBoundElements(events::VALUE_CHANGED);
    valueChanged_ = false;
}

void InstanceNode::handle(DOMOperationType operation, const XMLCh *, void *data, const DOMNode *,
                          DOMNode *dst) {
    if (host_)
        host_->log(SOURCE, u"DOMUserDataHandler::handle called to process request", LogLevel::OPERATIONS);
    if (operation == NODE_CLONED && dst) {
        // This wrapper belongs to the node that was cloned; the copy joins the same instance and
        // its memory.
        InstanceNode *copy = make(instance_, *this);
        copy->valueChanged_ = copy->bindingsChanged_ = true;
        copy->attach(dst);
        // The clone has reported nothing yet, so all its states count as changed, whatever the
        // source had already sent.
        copy->validityChanged_ = copy->readonlyChanged_ = copy->relevantChanged_ = copy->requiredChanged_ =
            true;
        if (instance_) {
            instance_->reportNewInstanceNode(copy);
            copy->queueNotifications();
        } else
            delete copy;
    } else if (operation == NODE_DELETED && data) {
        auto *wrapper = static_cast<InstanceNode *>(data);
        // The DOM also reports each attribute and child on its own; a wrapper already moved to the
        // removed list has no node and is left alone.
        DOMNode *node = wrapper->node_;
        if (!node || !wrapper->instance_)
            return;
        // The attributes' wrappers are removed before the element's own, while they can still be
        // found through the element. One already taken off its node is not found, so none is
        // removed twice.
        if (DOMNamedNodeMap *attrs = node->getAttributes())
            for (XMLSize_t i = 0; i < attrs->getLength(); ++i)
                if (InstanceNode *a = fromNode(attrs->item(i)); a && a->node_)
                    a->instance_->removeInstanceNode(a);
        wrapper->instance_->removeInstanceNode(wrapper);
    }
}

} // namespace xforms
