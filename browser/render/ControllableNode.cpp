// Controllable nodes over the engine's elements: types, states, values, labels, cases and repeat
// items as the renderer and the event bridge see them, and the list that makes and owns them.
#include "browser/render/ControllableNode.h"

#include "browser/pages/LinkRewriter.h"
#include "browser/render/AnnotationInfo.h"
#include "browser/render/BrowserInstruction.h"
#include "browser/render/RenderingHelper.h"
#include "platform/Text.h"
#include "store/deploy/DocumentStream.h"
#include "store/log/Log.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/common/XFEType.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/controls/XFEControls.h"
#include "xforms/controls/XFERepeat.h"
#include "xforms/controls/XFESwitch.h"

#include <string>

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace browser {

namespace {

// The engine hangs its object on the DOM node as user data. The cast is unchecked, so nothing but
// an XFE may be stored under this key. Callers test the result for null, which marks a node
// without an engine object.
xforms::XFE *engineElement(const DOMNode *node) {
    return static_cast<xforms::XFE *>(xforms::nodeUserData(node, xforms::XFORMS_USER_DATA_KEY));
}

// Elements without a namespace report a null URI. A null on either side counts as unequal, even
// when both are null.
bool equalsNoCase(const XMLCh *a, const XMLCh *b) {
    return a && b && RenderingHelper::equalsNoCase(a, b);
}

bool hasLocalName(const DOMNode *node, const char16_t *name) {
    if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
        return false;
    // Xerces gives no local name for nodes made without namespace support, so the node name stands
    // in. The comparison is case-sensitive and ignores the namespace.
    const XMLCh *local = node->getLocalName() ? node->getLocalName() : node->getNodeName();
    return XMLString::equals(local, name);
}

// The type the renderer works with. The engine keeps one item group per repeat on the repeat
// element itself, so that element plays the repeat group and each of its items a repeat item.
int32_t viewType(const xforms::XFE *element) {
    // TYPE_REPEAT is never returned from here, so code that tests a node's type must look for the
    // repeat group instead. A child group that is not an XFERepeatItem keeps its own type.
    const int32_t type = element->getType();
    if (type == xforms::TYPE_REPEAT)
        return xforms::TYPE_REPEAT_CHILD_GROUP;
    if (type == xforms::TYPE_REPEAT_CHILD_GROUP && dynamic_cast<const xforms::XFERepeatItem *>(element))
        return xforms::TYPE_REPEAT_CHILD;
    return type;
}

// The engine's actions are its elements of the action type codes.
bool isAction(const xforms::XFE *element) {
    // A template holder is built with a null element and must come out as no action.
    return element && xforms::isTypeInCategory(element->getType(), xforms::CATEGORY_ACTIONS);
}

// Only the shown controls, their annotations and the containers that have state are asked for it.
xforms::XFEUIControl *asControl(xforms::XFE *element, int32_t type) {
    const bool hasState = xforms::isFormControlType(type) || type == xforms::TYPE_GROUP ||
                          type == xforms::TYPE_SWITCH || type == xforms::TYPE_CASE;
    return hasState ? dynamic_cast<xforms::XFEUIControl *>(element) : nullptr;
}

void logSelect(const std::u16string &module, const std::u16string &text) {
    store::Log &log = store::Log::instance();
    if (log.isEnabled(store::LogLevel::DEBUG5))
        log.log(store::LogLevel::DEBUG5, text, u"Connector", module);
}

std::u16string number(int64_t n) {
    return platform::widenLatin1(std::to_string(n));
}

} // namespace

const char16_t *domEventName(int32_t code) {
    static const char16_t *const names[] = {
        u"DOM_NEXT",           u"DOM_PREV",          u"DOM_HELP",  u"DOM_HINT", u"DOM_ACTIVATE",
        u"DOM_VALUE_CHANGING", u"DOM_VALUE_CHANGED", u"DOM_FOCUS", u"DOM_BLUR", u"DOM_SELECT",
        u"DOM_DESELECT",       u"DOM_FIRST",         u"DOM_LAST",  u"DOM_OK",   u"DOM_CANCEL",
        u"DOM_ALERT"};
    // Only an exact single bit matches: 64 is 1 << 6 and gives names[6], DOM_VALUE_CHANGED, while
    // 3 matches nothing and gives the empty string. The table therefore has to stay in the bit
    // order of DomEventCode.
    for (int bit = 0; bit < 16; ++bit)
        if (code == (1 << bit))
            return names[bit];
    return u"";
}

ControllableNode::~ControllableNode() = default;

// ---- ControllableNodeImpl

ControllableNodeImpl::ControllableNodeImpl(ControllableNodeList &list, xforms::XFE *element, DOMNode *node,
                                           int32_t type)
    : list_(list), element_(element), node_(node), control_(asControl(element, type)),
      action_(isAction(element)), type_(type) {
    // Only a repeat item looks for its reproducer. The lookup may make the repeat's node in the
    // same list while this item is still being constructed, so the repeat's node is then stored
    // before the item's.
    if (isReproducedChild() && node_ && node_->getParentNode()) {
        DOMNode *parent = node_->getParentNode();
        reproducer_ = list_.attachedNode(parent);
        if (!reproducer_)
            reproducer_ = list_.getControllableNode(parent);
    }
}

// Defined here because the header only declares AnnotationInfo, and the unique_ptr needs the
// complete type to delete it.
ControllableNodeImpl::~ControllableNodeImpl() = default;

void ControllableNodeImpl::setAnnotation(std::unique_ptr<AnnotationInfo> annotation) {
    annotation_ = std::move(annotation);
}

bool ControllableNodeImpl::isInteractive() const {
    return xforms::isFormControlType(type_) || type_ == xforms::TYPE_GROUP || type_ == xforms::TYPE_SWITCH;
}

bool ControllableNodeImpl::isRepeatGroupFlagged() const {
    // The engine lays no repeat out as a grid of its own accord, so no repeat group carries the flag.
    return false;
}

int32_t ControllableNodeImpl::getStateBitMask() {
    // A label has no state of its own and reports that of its parent element's node. The owner is
    // kept after the first successful lookup; a failed one is tried again next time. The test
    // against this keeps the call from recursing into itself.
    if (type_ == xforms::TYPE_LABEL) {
        if (!owner_ && node_)
            owner_ = list_.getControllableNode(node_->getParentNode());
        return owner_ && owner_ != this ? owner_->getStateBitMask() : 0;
    }
    if (!isInteractive())
        return 0;
    // One bit of each pair is set. A read-only, enabled, invalid and required control gives 1 + 4
    // + 32 + 64 = 101; an interactive node without a control gets the defaults 2 + 4 + 16 + 128 =
    // 150. The two range bits are never set here.
    const xforms::XFEUIControl *control = control_;
    const bool readOnly = control && control->isReadonly();
    const bool enabled = !control || control->isEnabled();
    const bool valid = !control || control->isValid();
    const bool required = control && control->isRequired();
    return (readOnly ? CSS_READONLY : CSS_READWRITE) | (enabled ? CSS_ENABLED : CSS_DISABLED) |
           (valid ? CSS_VALID : CSS_INVALID) | (required ? CSS_REQUIRED : CSS_OPTIONAL);
}

// Looks at direct children only and appends to the vector without clearing it, so a caller that
// reuses one keeps the earlier entries.
void ControllableNodeImpl::childrenNamed(const char16_t *localName, std::vector<DOMNode *> &nodes) const {
    if (!node_)
        return;
    for (DOMNode *c = node_->getFirstChild(); c; c = c->getNextSibling())
        if (hasLocalName(c, localName))
            nodes.push_back(c);
}

void ControllableNodeImpl::getHelp(std::vector<DOMNode *> &nodes) const {
    childrenNamed(u"help", nodes);
}
void ControllableNodeImpl::getAlert(std::vector<DOMNode *> &nodes) const {
    childrenNamed(u"alert", nodes);
}
void ControllableNodeImpl::getHint(std::vector<DOMNode *> &nodes) const {
    childrenNamed(u"hint", nodes);
}

int32_t ControllableNodeImpl::getEventsBitMask() const {
    // The type is the one viewType chose, so a repeat arrives as the repeat group and answers only
    // DOM_FIRST and DOM_LAST. Its items take the default mask.
    switch (type_) {
    case xforms::TYPE_REPEAT_CHILD_GROUP:
        return EventsMask::REPEAT_GROUP;
    case xforms::TYPE_SELECT:
    case xforms::TYPE_SELECT1:
        return EventsMask::LIST;
    case xforms::TYPE_TRIGGER:
    case xforms::TYPE_SUBMIT:
        return EventsMask::ACTIVATABLE;
    case xforms::TYPE_INPUT:
    case xforms::TYPE_SECRET:
    case xforms::TYPE_TEXTAREA:
    case xforms::TYPE_OTHER_TEXT_ENTRY:
        return EventsMask::TEXT_ENTRY;
    default:
        return EventsMask::DEFAULT;
    }
}

// The result points into this node's own buffer and is overwritten by the next call, so copy it to
// keep it. The text comes from the engine; what setValue stored from the page plays no part.
const std::u16string *ControllableNodeImpl::getValue() {
    if (!xforms::isFormControlType(type_))
        return nullptr;
    // An item takes its value from XFEItem directly, before the bound-control branch is
    // considered.
    if (type_ == xforms::TYPE_ITEM) {
        auto *item = dynamic_cast<xforms::XFEItem *>(element_);
        valueText_ = item ? item->getValue() : std::u16string();
    } else if (const xforms::XFESingleNodeBindable *bound = control_) {
        if (type_ == xforms::TYPE_LABEL) {
            // A label yields text only when its value is literal, computed or bound to a node; for
            // other kinds the caller gets none.
            const int32_t kind = bound->getValueKind();
            if (kind != xforms::XFESingleNodeBindable::LITERAL &&
                kind != xforms::XFESingleNodeBindable::COMPUTED &&
                kind != xforms::XFESingleNodeBindable::BOUND_NODE)
                return nullptr;
        }
        valueText_ = bound->getValue();
    } else {
        return nullptr;
    }
    // An empty text normally counts as no value. After setValueKnown the pointer is returned even
    // then, so the caller can tell an empty value from a missing one.
    return valueKnown_ || !valueText_.empty() ? &valueText_ : nullptr;
}

DOMNode *ControllableNodeImpl::getLabel() const {
    if (!node_)
        return nullptr;
    for (DOMNode *c = node_->getFirstChild(); c; c = c->getNextSibling())
        if (hasLocalName(c, u"label"))
            return c;
    return nullptr;
}

// Despite the name, this goes from a case up to the node of its DOM parent, normally the switch,
// making that node if needed. Nodes that are not cases get null.
ControllableNode *ControllableNodeImpl::findCaseNode() {
    if (!isCase() || !node_ || !node_->getParentNode())
        return nullptr;
    DOMNode *parent = node_->getParentNode();
    ControllableNode *found = list_.attachedNode(parent);
    return found ? found : list_.getControllableNode(parent);
}

bool ControllableNodeImpl::isHidden() const {
    // A removed repeat item only waits for its deletion.
    if (element_ && element_->isRepeatCopy())
        return true;
    // The checks run in order of rank: a removed repeat copy stays hidden whatever was set, then
    // setHidden wins, and only then do the type and the engine decide.
    if (hiddenForced_)
        return hidden_;
    switch (type_) {
    case xforms::TYPE_MODEL:
    case xforms::TYPE_ROLLED_UP:
    case xforms::TYPE_ALERT:
    case xforms::TYPE_HINT:
    case xforms::TYPE_HELP:
    case xforms::TYPE_MESSAGE:
    case xforms::TYPE_ACTION:
        return true;
    case xforms::TYPE_CASE: {
        // The case the engine selected is shown; a case outside any switch shows when it comes first
        // among the elements of its parent (white space or comments before it do not count).
        auto *c = dynamic_cast<xforms::XFECase *>(element_);
        if (c && c->getSwitch())
            return !c->isSelected();
        // With white space, case A and case B under a plain parent, the walk skips the text and
        // stops at A, so A is shown and B is hidden.
        DOMNode *first = node_ && node_->getParentNode() ? node_->getParentNode()->getFirstChild() : nullptr;
        while (first && first->getNodeType() != DOMNode::ELEMENT_NODE)
            first = first->getNextSibling();
        return first != node_;
    }
    default:
        // While nothing is forced hidden_ is false, since setHidden and clearHidden change both
        // flags together. So actions are hidden here and other types are shown.
        return action_ ? true : hidden_;
    }
}

// Passing false is an override as well: it shows even a type that is hidden by default, such as a
// message. clearHidden ends the override.
void ControllableNodeImpl::setHidden(bool hidden) {
    hidden_ = hidden;
    hiddenForced_ = true;
}

// Reads the kind through each stored pointer, so an instruction must be unlinked before it is
// freed.
BrowserInstruction *ControllableNodeImpl::getInstruction(ActionCode kind) const {
    for (BrowserInstruction *i : instructions_)
        if (i->getAction() == kind)
            return i;
    return nullptr;
}

void ControllableNodeImpl::setInstruction(BrowserInstruction *instruction) {
    // The loop variable is a reference to the stored pointer, so the assignment swaps the link in
    // place and keeps one entry per kind. The displaced instruction is not deleted, because the
    // node doesn't own it. An instruction's kind must not change while it is linked.
    for (BrowserInstruction *&i : instructions_)
        if (i->getAction() == instruction->getAction()) {
            i = instruction;
            return;
        }
    instructions_.push_back(instruction);
}

void ControllableNodeImpl::clearInstruction(const BrowserInstruction *instruction) {
    // Compares pointers, not kinds, so an instruction already displaced by a newer one of its kind
    // removes nothing.
    std::erase(instructions_, instruction);
}

void ControllableNodeImpl::handleEvent(int32_t browserId, int32_t eventsMask, InstructionList &instructions) {
    // Without a handler on the list the event is dropped and the instruction list stays as it was.
    if (NodeEventHandler *handler = list_.getEventHandler())
        handler->handleEvent(browserId, eventsMask, instructions, *this);
}

void ControllableNodeImpl::handleSelectEvent(int32_t browserId, const SelectValue &value,
                                             InstructionList &instructions) {
    if (NodeEventHandler *handler = list_.getEventHandler())
        handler->handleSelectEvent(browserId, value, instructions, *this);
}

// ---- SelectControllableNodeImpl

SelectControllableNodeImpl::SelectControllableNodeImpl(ControllableNodeList &list, xforms::XFE *element,
                                                       DOMNode *node, int32_t type)
    : ControllableNodeImpl(list, element, node, type), single_(type == xforms::TYPE_SELECT1) {
    collectItems();
    // One zero per item is only an initial filling; count is still -1, and getSelectValue rebuilds
    // the indices.
    if (!single_)
        selection_.indices.assign(items_.size(), 0);
}

void SelectControllableNodeImpl::collectItems() {
    // Items inside choices, itemsets and their generated groups count too: depth first, in order.
    // Collected again at each use, so that items an itemset gained or lost since are seen.
    items_.clear();
    // Children are pushed last to first so that they pop in document order. For A, choices(B, C),
    // D the stack yields A, then choices, whose children go on top, then B, C and D. An item's
    // position in this order is the index the page and the engine side exchange, so the order must
    // not change.
    DOMNode *node = getDOMNode();
    std::vector<DOMNode *> stack;
    for (DOMNode *c = node ? node->getLastChild() : nullptr; c; c = c->getPreviousSibling())
        stack.push_back(c);
    while (!stack.empty()) {
        DOMNode *n = stack.back();
        stack.pop_back();
        xforms::XFE *e = engineElement(n);
        // A removed repeat item waits for deletion: its items are gone already.
        if (e && e->isRepeatCopy())
            continue;
        if (e && e->getType() == xforms::TYPE_ITEM) {
            items_.push_back(e);
            // An item's own children are not searched, so nothing nested in it can shift the
            // numbering.
            continue;
        }
        for (DOMNode *c = n->getLastChild(); c; c = c->getPreviousSibling())
            stack.push_back(c);
    }
}

namespace {

bool itemSelected(xforms::XFE *item) {
    auto *i = dynamic_cast<xforms::XFEItem *>(item);
    return i && i->isSelected();
}

} // namespace

// Returns the node's own selection_, refilled on each call, so the pointer stays valid but its
// content changes.
const SelectValue *SelectControllableNodeImpl::getSelectValue() {
    const std::u16string module = u"getSelectValue";
    collectItems();
    if (single_) {
        // For a select1, count is an index and not a quantity. The first selected item wins, and
        // -1 remains when none is selected.
        selection_.count = -1;
        for (size_t i = 0; i < items_.size(); ++i)
            if (itemSelected(items_[i])) {
                selection_.count = static_cast<int32_t>(i);
                break;
            }
        logSelect(module, u"Select1 - getSelectValue returning index " + number(selection_.count));
        return &selection_;
    }
    selection_.indices.clear();
    for (size_t i = 0; i < items_.size(); ++i)
        if (itemSelected(items_[i]))
            selection_.indices.push_back(static_cast<int32_t>(i));
    // With items 0 and 2 selected, the indices are {0, 2} and count is 2. An empty selection is
    // reported as -1, not 0.
    selection_.count = selection_.indices.empty() ? -1 : static_cast<int32_t>(selection_.indices.size());
    // Tests the level first so that the list text is not built when it would not be logged.
    if (store::Log::instance().isEnabled(store::LogLevel::DEBUG5)) {
        logSelect(module,
                  u"Select - getSelectValue returning  " + number(selection_.count) + u" items selected");
        std::u16string list = u"Items (";
        for (int32_t i : selection_.indices)
            list += number(i) + u", ";
        logSelect(module, list + u") are selected");
    }
    return &selection_;
}

// Works out the differences but changes no selection itself. The two vectors run in parallel:
// select[k] says what to do with items[k]. New entries are appended after whatever the caller
// already had.
void SelectControllableNodeImpl::executeSelectChange(const SelectValue &page,
                                                     std::vector<xforms::XFE *> &items,
                                                     std::vector<bool> &select) {
    const std::u16string module = u"SelectControllableNodeImpl::executeSelectChange";
    const size_t before = items.size();
    collectItems();
    if (single_) {
        int32_t current = -1;
        for (size_t i = 0; i < items_.size(); ++i)
            if (itemSelected(items_[i])) {
                current = static_cast<int32_t>(i);
                break;
            }
        const int32_t requested = page.count;
        // An index of -1, one past the last item, or the current one yields no entry. The item
        // selected before gets no false entry of its own; only the new one is listed.
        if (requested != current && requested >= 0 && static_cast<size_t>(requested) < items_.size()) {
            items.push_back(items_[requested]);
            select.push_back(true);
        }
        return;
    }
    const int32_t n = page.count;
    logSelect(module, u"There are " + number(n) + u" items selected.");
    // Both 0 and -1 mean that the page has nothing selected, so an entry to unselect is made for
    // each selected item.
    if (n <= 0) {
        logSelect(module, u"There is nothing selected, unselect everything");
        for (size_t i = 0; i < items_.size(); ++i)
            if (itemSelected(items_[i])) {
                logSelect(module, u"Unselecting item# " + number(static_cast<int64_t>(i)));
                items.push_back(items_[i]);
                select.push_back(false);
            }
        return;
    }
    // The page's indices, ascending, walked together with the items.
    size_t next = 0;
    // The page's count may exceed the indices it sent; the smaller number bounds the walk.
    const size_t pageCount = std::min(static_cast<size_t>(n), page.indices.size());
    // With items 0 and 2 selected and the page sending {2, 3}, item 0 is listed with false, item 2
    // is left alone and item 3 is listed with true. The indices must rise strictly: a repeated or
    // out-of-order one holds the walk in place, and those after it count as not wanted.
    for (size_t i = 0; i < items_.size(); ++i) {
        const bool wanted = next < pageCount && page.indices[next] == static_cast<int32_t>(i);
        if (wanted)
            ++next;
        const bool selected = itemSelected(items_[i]);
        if (wanted != selected) {
            logSelect(module, (wanted ? u"Selecting item# " : u"Unselecting item# ") +
                                  number(static_cast<int64_t>(i)));
            items.push_back(items_[i]);
            select.push_back(wanted);
        }
    }
    // The number logged is the position among the entries added by this call, not the item's index
    // in the control.
    for (size_t k = before; k < items.size(); ++k)
        logSelect(module, u"The select item # " + number(static_cast<int64_t>(k - before)) + u" is " +
                              (select[k] ? u"true" : u"false"));
}

// ---- the list

ControllableNode *ControllableNodeList::attachedNode(const DOMNode *node) const {
    // The list keeps its own index instead of hanging nodes on the DOM as user data: a look-up
    // costs less than in the DOM's table, and no DOM node ever points at a node deleted since.
    auto it = byDOMNode_.find(node);
    return it == byDOMNode_.end() ? nullptr : it->second;
}

ControllableNode *ControllableNodeList::getControllableNode(DOMNode *node) {
    if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
        return nullptr;
    std::unique_ptr<ControllableNode> made;
    // A template holder found in the index is passed over on purpose, so a new node is made for it
    // on each request.
    if (ControllableNode *existing = attachedNode(node);
        existing && existing->getXFormsType() != xforms::TYPE_ROLLED_UP)
        return existing;
    if (xforms::XFE *element = engineElement(node)) {
        const int32_t type = viewType(element);
        // Only the select types get the subclass that collects items; a caller that casts to
        // SelectControllableNodeImpl can rely on these two types.
        if (type == xforms::TYPE_SELECT || type == xforms::TYPE_SELECT1)
            made = std::make_unique<SelectControllableNodeImpl>(*this, element, node, type);
        else
            made = std::make_unique<ControllableNodeImpl>(*this, element, node, type);
    } else if (node->getNodeType() == DOMNode::ELEMENT_NODE &&
               equalsNoCase(node->getNamespaceURI(), xforms::ANNOTATION_NAMESPACE) &&
               equalsNoCase(node->getLocalName(), u"rolledUp")) {
        made = std::make_unique<ControllableNodeImpl>(*this, nullptr, node, xforms::TYPE_ROLLED_UP);
    } else {
        return nullptr;
    }
    // For a template holder this overwrites the index entry, while the earlier node stays in
    // nodes_ and remains valid for those who hold it. Indexing comes after construction because
    // the constructor may itself add the repeat's node to both containers.
    byDOMNode_[node] = made.get();
    nodes_.push_back(std::move(made));
    return nodes_.back().get();
}

void ControllableNodeList::forgetSubtree(const DOMNode *root) {
    if (!root)
        return;
    // Walks the live DOM, so it has to run before the engine destroys the subtree. Nodes that were
    // never indexed are erased without effect.
    std::vector<const DOMNode *> stack{root};
    while (!stack.empty()) {
        const DOMNode *n = stack.back();
        stack.pop_back();
        byDOMNode_.erase(n);
        for (const DOMNode *c = n->getFirstChild(); c; c = c->getNextSibling())
            stack.push_back(c);
    }
}

std::string ListNodeFactory::readLinkedDocument(const std::u16string &href) {
    // Starts as the address as written, which is what gets opened when no page address was given.
    std::u16string url = href;
    if (!pageUrl_.empty()) {
        LinkRewriter rewriter;
        rewriter.setBaseURL(pageUrl_);
        rewriter.resolveURL(href, true, url);
    }
    store::DocumentStream stream(url);
    stream.open();
    uint32_t size = stream.size();
    // The buffer gets its full length first, because readFully writes into existing storage. The
    // bytes are returned raw, without any character conversion.
    std::string bytes(size, '\0');
    stream.readFully(bytes.data(), size);
    bytes.resize(size);
    stream.close();
    return bytes;
}

} // namespace browser
