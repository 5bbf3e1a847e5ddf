// The event bridge: page events into engine calls, engine changes into browser instructions.
#include "browser/engine/EventBridge.h"

#include "browser/common/ConnectorException.h"
#include "browser/engine/Win32HostPlatformInterface.h"
#include "browser/render/AnnotationInfo.h"
#include "platform/Text.h"
#include "store/log/Log.h"
#include "xforms/actions/XFECoreActions.h"
#include "xforms/common/XFEType.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/controls/XFEControls.h"
#include "xforms/controls/XFERepeat.h"
#include "xforms/controls/XFESwitch.h"
#include "xforms/document/XFE.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>

using namespace xercesc;
using xforms::ChangeInstruction;

namespace browser {

namespace {

const std::u16string CATEGORY = u"Connector";

// Whether node is ancestor itself or lies inside it.
bool isAncestorOrSelf(const DOMNode *ancestor, const DOMNode *node) {
    // Starts at node itself and climbs to the root. A null node gives false, and so does a null
    // ancestor, because the loop ends before it would compare null.
    for (; node; node = node->getParentNode())
        if (node == ancestor)
            return true;
    return false;
}

// The level test saves the writing, not the building of the text, which the caller has done by
// then. Costly traces therefore test isEnabled themselves first.
void log(store::LogLevel level, const std::u16string &text, const std::u16string &module) {
    store::Log &log = store::Log::instance();
    if (log.isEnabled(level))
        log.log(level, text, CATEGORY, module);
}

std::u16string number(int64_t n) {
    return platform::widenLatin1(std::to_string(n));
}

xforms::XFE *engineElementOf(const DOMNode *node) {
    // The engine keeps its element as user data on the DOM node. Plain markup and whitespace text
    // have none and give null, as does a null node.
    return node ? static_cast<xforms::XFE *>(node->getUserData(xforms::XFORMS_USER_DATA_KEY)) : nullptr;
}

// The text an engine element shows: a message's text, a control's value.
std::u16string valueOf(xforms::XFE *element) {
    // A cast of null is null, so a missing element falls through both tests and gives an empty
    // text, as does an element that is neither a message nor a bound control.
    if (auto *message = dynamic_cast<xforms::XFEMessage *>(element))
        return message->getValue();
    if (auto *bound = dynamic_cast<xforms::XFESingleNodeBindable *>(element))
        return bound->getValue();
    return {};
}

bool isSecret(const ControllableNode *node) {
    return node && node->getXFormsType() == xforms::TYPE_SECRET;
}

// The repeat items below a repeat's DOM element that are on the page or about to be: a removed
// item waits there for its deletion, and no longer counts.
std::vector<DOMNode *> liveItems(DOMNode *repeat) {
    std::vector<DOMNode *> items;
    // Text nodes and other children without a repeat item behind them are passed over, so index i
    // of the result is the engine's item i + 1. A null repeat gives an empty list.
    for (DOMNode *c = repeat ? repeat->getFirstChild() : nullptr; c; c = c->getNextSibling())
        if (auto *item = dynamic_cast<xforms::XFERepeatItem *>(engineElementOf(c));
            item && !item->isRepeatCopy())
            items.push_back(c);
    return items;
}

// Declared ahead because it and substituteChildren call each other on the way down the tree.
void substituteOutputs(DOMNode *node, DOMNode *copy);

// substituteOutputs for each child of node and the child at the same place in copy.
void substituteChildren(DOMNode *node, DOMNode *copy) {
    DOMNode *c = node->getFirstChild();
    DOMNode *k = copy->getFirstChild();
    while (c && k) {
        // Both next siblings are read before the call, because the call may replace and release k,
        // whose sibling link would then be gone.
        DOMNode *nextC = c->getNextSibling();
        DOMNode *nextK = k->getNextSibling();
        substituteOutputs(c, k);
        c = nextC;
        k = nextK;
    }
}

// Replaces each XForms output below node (copy: the same place in a deep copy) by a text of its value.
void substituteOutputs(DOMNode *node, DOMNode *copy) {
    // The local name and the namespace can be null on a node made without namespaces, so both are
    // tested before they are compared.
    if (node->getNodeType() == DOMNode::ELEMENT_NODE && node->getLocalName() &&
        XMLString::compareIString(node->getLocalName(), u"output") == 0 && node->getNamespaceURI() &&
        XMLString::equals(node->getNamespaceURI(), xforms::XFORMS_NAMESPACE)) {
        // The value comes from the original node, since cloning does not carry user data over and
        // the copy has no engine element. The text node is made by the copy's own document, as
        // replaceChild demands.
        DOMText *text = copy->getOwnerDocument()->createTextNode(valueOf(engineElementOf(node)).c_str());
        // replaceChild hands back the node it took out, which nobody else owns, so it is released
        // at once.
        copy->getParentNode()->replaceChild(text, copy)->release();
        return;
    }
    // A deep copy has the same children in the same order, which lets both trees be walked side by
    // side.
    substituteChildren(node, copy);
}

} // namespace

std::u16string EventBridge::eventName(int32_t code) {
    return domEventName(code);
}

// Called at the start of an event so that nothing of the last one carries over: neither its
// navigation nor a replacement that got its first half and no second.
void EventBridge::beginEvent() {
    navigationPending_ = false;
    pendingNavigationUrl_.clear();
    pendingReplace_.reset();
}

std::u16string EventBridge::collectedErrors() const {
    return host_ ? host_->getErrors() : std::u16string();
}

void EventBridge::clearCollectedErrors() {
    if (host_)
        host_->clearErrors();
}

// The engine runs first. A navigation it asked for then ends the event; otherwise its change list
// becomes browser instructions. An engine failure leaves as a ConnectorException with
// EVENT_FAILED, and nothing is added to the instructions.
void EventBridge::handleEvent(int32_t, int32_t code, InstructionList &instructions,
                              ControllableNodeImpl &node, xforms::XFormsProcessor *processor) {
    const std::u16string module = u"handleEvent";
    beginEvent();
    if (store::Log::instance().isEnabled(store::LogLevel::DEBUG3))
        describeEvent(node, code, module);
    if (!processor)
        return;
    xforms::XFE *element = engineElementOf(node.getDOMNode());
    // A node without an engine element is sent with the id 0.
    const int32_t id = element ? element->getId() : 0;
    // Emptied just before the engine call, so a failure text lists the errors of this event and no
    // older ones.
    clearCollectedErrors();
    bool called = false;
    try {
        called = dispatchEvent(*processor, id, node, code);
    } catch (const xforms::XFormsException &e) {
        const std::u16string text = e.getMessage() + collectedErrors();
        log(store::LogLevel::ERROR, u"There was an xforms processing error: " + text, module);
        throw ConnectorException(ConnectorException::EVENT_FAILED, text);
    } catch (const ConnectorException &) {
        // Passed on unchanged; without this clause the one below would replace its message by the
        // general one.
        throw;
    } catch (...) {
        const std::u16string text = u"The XFormsProcessor threw an unknown exception.";
        log(store::LogLevel::ERROR, text, module);
        throw ConnectorException(ConnectorException::EVENT_FAILED, text);
    }
    // With a navigation pending the change list is left unread, since the page is about to be
    // replaced.
    if (emitPendingNavigation(instructions))
        return;
    // Without an engine call the change list is still the last step's, applied already.
    if (!called)
        return;
    if (store::Log::instance().isEnabled(store::LogLevel::DEBUG5))
        logChangeList(*processor, module);
    processChangeInstructions(instructions, *processor, node.getList());
    if (store::Log::instance().isEnabled(store::LogLevel::DEBUG5))
        dumpInstructions(instructions, module);
}

// Returns whether the engine was called, which tells handleEvent whether the change list is new.
// Most codes only choose an event name, as DOM_HELP chooses xforms-help, and share the notifyEvent
// call at the end.
bool EventBridge::dispatchEvent(xforms::XFormsProcessor &processor, int32_t elementId,
                                ControllableNodeImpl &node, int32_t code) {
    const char16_t *name = nullptr;
    switch (code) {
    case DOM_NEXT:
        name = u"xforms-next";
        break;
    case DOM_PREV:
        name = u"xforms-previous";
        break;
    case DOM_HELP:
        name = u"xforms-help";
        break;
    case DOM_HINT:
        name = u"xforms-hint";
        break;
    case DOM_ACTIVATE:
        name = u"DOMActivate";
        break;
    case DOM_VALUE_CHANGED:
        // A new value is not an event with a name: the engine is handed the text the page shows
        // for the control.
        processor.updateControlValue(elementId, node.getPageValue());
        return true;
    case DOM_FOCUS:
        name = u"DOMFocusIn";
        break;
    case DOM_BLUR:
        name = u"DOMFocusOut";
        break;
    case DOM_SELECT:
        name = u"xforms-select";
        break;
    case DOM_DESELECT:
        name = u"xforms-deselect";
        break;
    case DOM_FIRST:
        name = u"xforms-scroll-first";
        break;
    case DOM_LAST:
        name = u"xforms-scroll-last";
        break;
    default:
        return false; // DOM_VALUE_CHANGING, DOM_OK, DOM_CANCEL, DOM_ALERT and others reach no engine call
    }
    // Reached with a name set in every case, because the value change and the unknown codes have
    // returned above.
    processor.notifyEvent(elementId, name);
    return true;
}

// One change of selection may concern several items. Each is notified in turn and its changes are
// turned into instructions before the next, because the engine's change list covers the last call.
void EventBridge::handleSelectEvent(int32_t, const SelectValue &selection, InstructionList &instructions,
                                    ControllableNodeImpl &node, xforms::XFormsProcessor *processor) {
    const std::u16string module = u"handleSelectEvent";
    const int32_t type = node.getXFormsType();
    // Other controls leave before beginEvent, so a call for them does not disturb a pending
    // navigation.
    if (type != xforms::TYPE_SELECT && type != xforms::TYPE_SELECT1)
        return;
    auto *select = dynamic_cast<SelectControllableNodeImpl *>(&node);
    if (!select || !processor)
        return;
    beginEvent();
    if (store::Log::instance().isEnabled(store::LogLevel::DEBUG5))
        describeEvent(node, DOM_SELECT, module);
    std::vector<xforms::XFE *> items;
    std::vector<bool> selected;
    // Fills two lists that belong together by index. Items A and B with the flags false and true
    // send xforms-deselect to A, then xforms-select to B.
    select->executeSelectChange(selection, items, selected);
    for (size_t i = 0; i < items.size(); ++i) {
        clearCollectedErrors();
        try {
            processor->notifyEvent(items[i]->getId(), selected[i] ? u"xforms-select" : u"xforms-deselect");
        } catch (const xforms::XFormsException &e) {
            // Unlike in handleEvent, an engine failure is logged and ends the loop without being
            // thrown. The instructions made for the earlier items stay in the list.
            log(store::LogLevel::ERROR,
                u"There was an xforms processing error: " + e.getMessage() + collectedErrors(), module);
            break;
        }
        // The remaining items are not notified once a navigation is pending.
        if (emitPendingNavigation(instructions))
            break;
        processChangeInstructions(instructions, *processor, node.getList());
        if (store::Log::instance().isEnabled(store::LogLevel::DEBUG5))
            logChangeList(*processor, module);
    }
    if (store::Log::instance().isEnabled(store::LogLevel::DEBUG5))
        dumpInstructions(instructions, module);
}

ControllableNode *EventBridge::nodeOf(DOMNode *node) const {
    // The node list is known from processChangeInstructions onwards; before that, and for a null
    // node, the answer is null, which callers take as not on the page.
    return nodes_ && node ? nodes_->getControllableNode(node) : nullptr;
}

// Walks the engine's changes in their order and collects the browser instructions for them.
// Rewritten lists follow after the loop, and the engine's removals are carried out last, because
// the loop and listChanges still read the removed nodes.
void EventBridge::processChangeInstructions(InstructionList &instructions, xforms::XFormsProcessor &processor,
                                            ControllableNodeList &nodes) {
    const std::u16string module = u"processChangeInstructions";
    nodes_ = &nodes;
    // These records hold DOM nodes of one change list. The engine may destroy such nodes at the
    // end of it, so none may survive into the next call.
    removedFrom_.clear();
    removedItems_.clear();
    insertedItems_.clear();
    changedLists_.clear();
    const auto &changes = processor.getChangeList();
    // Texts for the log come from the masked copies: a secret's value never reaches a log line.
    std::vector<std::unique_ptr<ChangeInstruction>> masked;
    const bool tracing = store::Log::instance().isEnabled(store::LogLevel::DEBUG5);
    // The copies are in the order of the list, so masked[n] describes changes[n]. They are made
    // while tracing only.
    if (tracing)
        masked = processor.maskedChangeList();
    for (size_t n = 0; n < changes.size(); ++n) {
        const ChangeInstruction &change = *changes[n];
        if (tracing)
            log(store::LogLevel::DEBUG5,
                (change.getCanIgnore() ? u"Ignoring ChangeInstruction # "
                                       : u"Processing ChangeInstruction # ") +
                    number(static_cast<int64_t>(n)) + u" - " + masked[n]->toString(),
                module);
        if (change.getCanIgnore())
            continue;
        // A change can give up to three instructions, appended in the order before, made, after.
        std::unique_ptr<BrowserInstruction> made, before, after;
        // Null when the engine no longer knows the element, so each case has to allow for a
        // missing target.
        xforms::XFE *target = processor.getElementById(change.getTarget());
        switch (change.getType()) {
        case ChangeInstruction::SET_VALUE:
            made = setActionNode(processor, change);
            if (made) {
                const int32_t type = made->getActionNode()->getXFormsType();
                if (type == xforms::TYPE_SELECT || type == xforms::TYPE_SELECT1) {
                    // The page learns of a new choice from the changes of the select's items,
                    // which processItemSelection gathers, so no value instruction is sent for the
                    // select itself.
                    made.reset();
                } else {
                    if (auto *impl = dynamic_cast<ControllableNodeImpl *>(made->getActionNode()))
                        impl->setValueKnown();
                    made->setAction(ActionCode::VALUE_CHANGE);
                }
            }
            break;
        case ChangeInstruction::SHOW:
        case ChangeInstruction::HIDE:
            made = setActionNode(processor, change);
            if (made)
                made->setAction(change.getType() == ChangeInstruction::SHOW ? ActionCode::DISPLAY
                                                                            : ActionCode::HIDE);
            break;
        case ChangeInstruction::ADDNODE: {
            // Positions count from 1, so 0 is no place in a repeat. It marks one half of a
            // replacement, as it does for REMOVENODE.
            if (change.getIndex() == 0) {
                made = processRemoveRepeatNode(processor, target);
                break;
            }
            if (!target) {
                log(store::LogLevel::DEBUG3, u"xfe was null", u"setActionNode");
                break;
            }
            // Added inside an item inserted before it in this list: on the page with that item.
            if (std::any_of(insertedItems_.begin(), insertedItems_.end(), [&](DOMNode *inserted) {
                    return isAncestorOrSelf(inserted, target->getElement());
                }))
                break;
            // A list's items are no repeat rows of the page: the list is written again.
            if (target->getType() == xforms::TYPE_ITEMSET) {
                itemsetChanged(target);
                break;
            }
            // The engine names the repeat and the new item's position among its items, from 1.
            DOMNode *itemNode = nullptr;
            if (target->getType() == xforms::TYPE_REPEAT) {
                // Counting live items keeps the positions right while removed ones still hang in
                // the tree. Position 3 of 4 live items gives items[2]; a position past the end
                // leaves itemNode null and nothing is made.
                const auto items = liveItems(target->getElement());
                const size_t at = static_cast<size_t>(change.getIndex());
                if (at <= items.size())
                    itemNode = items[at - 1];
            } else {
                itemNode = target->getElement();
            }
            ControllableNode *item = nodeOf(itemNode);
            if (!item)
                break;
            // Remembered so that later additions inside this item are passed over here, and lists
            // inside it are passed over by listChanges.
            insertedItems_.push_back(itemNode);
            made = std::make_unique<BrowserInstruction>();
            made->setActionNode(item);
            made->setAction(ActionCode::INSERT);
            // The browser's positions count from 0, so the engine's third item is 2.
            made->setIntValue(change.getIndex() - 1);
            // Goes out ahead of the insertion and is null when the parent already has one in this
            // list.
            before = createViewChildListInstruction(item);
            break;
        }
        case ChangeInstruction::REMOVENODE: {
            if (change.getIndex() == 0) {
                made = processRemoveRepeatNode(processor, target);
                break;
            }
            if (!target)
                break;
            // The engine names the removed item itself; a repeat names its item by position.
            DOMNode *itemNode = nullptr;
            DOMNode *repeatNode = nullptr;
            // Changed from the engine's count from 1 to the browser's from 0. Removals at 2 and
            // then 3 in one repeat give 1 and then 2 - 1 = 1, since the first row has left the
            // page by then.
            int32_t position = change.getIndex() - 1;
            if (dynamic_cast<xforms::XFERepeatItem *>(target)) {
                itemNode = target->getElement();
                repeatNode = itemNode->getParentNode();
                // Items removed before it in this list are off the page when this removal is applied.
                position -= removedFrom_[repeatNode];
            } else {
                const auto items = liveItems(target->getElement());
                // A repeat with fewer live items than the position asks for leaves both nodes
                // null, and no deletion is made.
                if (items.size() >= static_cast<size_t>(change.getIndex())) {
                    itemNode = items[static_cast<size_t>(change.getIndex() - 1)];
                    repeatNode = target->getElement();
                }
            }
            if (xforms::XFE *itemset = engineElementOf(repeatNode);
                itemset && itemset->getType() == xforms::TYPE_ITEMSET) {
                // The item leaves the page with the list written again; its nodes go with it.
                removedItems_.push_back(itemNode);
                itemsetChanged(itemset);
                break;
            }
            ControllableNode *item = itemNode ? nodeOf(itemNode) : nullptr;
            if (!item || position < 0)
                break;
            made = std::make_unique<BrowserInstruction>();
            made->setAction(ActionCode::DELETE);
            made->setActionNode(item);
            made->setIntValue(position);
            // Counted after this removal's own position was worked out, so it shifts only the ones
            // that follow.
            ++removedFrom_[repeatNode];
            // Kept for the end of the list, where the page's records of the item are dropped
            // before the engine destroys it.
            removedItems_.push_back(itemNode);
            break;
        }
        case ChangeInstruction::SET_SELECTED:
        case ChangeInstruction::SET_UNSELECTED:
            // A case belongs to a switch and an item to a select, and the page changes differently
            // for the two. Other targets make nothing.
            if (target && target->getType() == xforms::TYPE_CASE)
                made = processCaseSelection(change, target);
            else if (target && target->getType() == xforms::TYPE_ITEM)
                made = processItemSelection(target);
            break;
        case ChangeInstruction::SHOW_MSG_MODAL:
            made = flattenMessage(processor, change, ActionCode::MOD_MSG);
            break;
        case ChangeInstruction::SHOW_MSG_MODELESS:
        case ChangeInstruction::SHOW_MSG_EPHEMERAL:
            made = flattenMessage(processor, change, ActionCode::MODLESS_MSG);
            break;
        case ChangeInstruction::VALUE_IS_INVALID:
            made = handleXFormsCSSChange(processor, change, CSS_INVALID);
            // insert reports whether the control was not yet marked, so a control reported invalid
            // twice in a row shows its alert once. VALUE_IS_VALID takes the mark away, and the
            // next invalid value shows the alert again.
            if (invalidShown_.insert(change.getTarget()).second)
                after = alertOf(target);
            break;
        case ChangeInstruction::VALUE_IS_VALID:
            made = handleXFormsCSSChange(processor, change, CSS_VALID);
            invalidShown_.erase(change.getTarget());
            break;
        case ChangeInstruction::SET_READONLY:
            made = handleXFormsCSSChange(processor, change, CSS_READONLY);
            break;
        case ChangeInstruction::SET_READWRITE:
            made = handleXFormsCSSChange(processor, change, CSS_READWRITE);
            break;
        case ChangeInstruction::SET_REQUIRED:
            made = handleXFormsCSSChange(processor, change, CSS_REQUIRED);
            break;
        case ChangeInstruction::SET_OPTIONAL:
            made = handleXFormsCSSChange(processor, change, CSS_OPTIONAL);
            break;
        case ChangeInstruction::SET_ENABLED:
            made = handleXFormsCSSChange(processor, change, CSS_ENABLED);
            break;
        case ChangeInstruction::SET_DISABLED:
            made = handleXFormsCSSChange(processor, change, CSS_DISABLED);
            break;
        case ChangeInstruction::SHOW_HELP:
            made = flattenMessage(processor, change, ActionCode::HELP_MSG);
            break;
        case ChangeInstruction::SHOW_HINT:
            made = flattenMessage(processor, change, ActionCode::HINT_MSG);
            break;
        default: // set-repeat-current, setfocus and unknown types make nothing
            break;
        }
        // The order matters to the browser: the child window precedes the row inserted into it,
        // and an alert follows the state change that caused it.
        if (before)
            instructions.push_back(std::move(before));
        if (made)
            instructions.push_back(std::move(made));
        if (after)
            instructions.push_back(std::move(after));
    }
    // Has to come before the removals, because it climbs from the lists through nodes that the
    // engine is about to destroy.
    listChanges(instructions);
    // The engine destroys every removed item at once, so only after the whole list was read: the
    // later removals of the list still find their items.
    if (!removedItems_.empty()) {
        // The page's records point at these DOM nodes, so they are dropped while the nodes still
        // exist.
        for (DOMNode *item : removedItems_)
            nodes.forgetSubtree(item);
        try {
            processor.applyRemoveNodeChanges();
        } catch (...) {
            throw ConnectorException(
                ConnectorException::EVENT_FAILED,
                u"XFormsProcessor threw unknown exception while processing node removal.");
        }
    }
}

// Finds the page's node for the changed element and returns an instruction without an action,
// which the caller sets. An element that is unknown or not on the page gives null.
std::unique_ptr<BrowserInstruction> EventBridge::setActionNode(xforms::XFormsProcessor &processor,
                                                               const ChangeInstruction &change) {
    xforms::XFE *target = processor.getElementById(change.getTarget());
    ControllableNode *node = target ? nodeOf(target->getElement()) : nullptr;
    if (!node) {
        log(store::LogLevel::DEBUG3, u"xfe was null", u"setActionNode");
        return nullptr;
    }
    auto made = std::make_unique<BrowserInstruction>();
    made->setActionNode(node);
    return made;
}

// Makes the instruction that tells a reproducing parent how many children it shows, at most one
// for a parent while that one is registered on it. A parent that is no reproducer gets none.
std::unique_ptr<BrowserInstruction> EventBridge::createViewChildListInstruction(ControllableNode *node) {
    DOMNode *dom = node ? node->getDOMNode() : nullptr;
    DOMNode *parentDom = dom ? dom->getParentNode() : nullptr;
    auto *parent = dynamic_cast<ControllableNodeImpl *>(nodeOf(parentDom));
    if (!parent || !parent->isReproducer() || parent->getInstruction(ActionCode::VIEW_CHILDLIST))
        return nullptr;
    auto made = std::make_unique<BrowserInstruction>();
    made->setAction(ActionCode::VIEW_CHILDLIST);
    made->setActionNode(parent);
    made->setViewStartChildIndex(0);
    // The window covers the items; a removed item waiting for its deletion is none.
    made->setViewChildrenNo(static_cast<int32_t>(liveItems(parentDom).size()));
    // The parent keeps a plain pointer so that later changes find the instruction. The returned
    // unique_ptr remains the owner, so the instruction must stay in the list while the pointer is
    // used.
    parent->setInstruction(made.get());
    return made;
}

// Climbs from the engine's item to the select that owns it and makes the instruction for the
// select, not for the item. An item without a select on the page gives null.
std::unique_ptr<BrowserInstruction> EventBridge::processItemSelection(xforms::XFE *item) {
    auto *engineItem = dynamic_cast<xforms::XFEItem *>(item);
    xforms::XFE *select = engineItem ? engineItem->getOwningSelect() : nullptr;
    auto *node = dynamic_cast<ControllableNodeImpl *>(select ? nodeOf(select->getElement()) : nullptr);
    // One instruction stands for every item change of the select in this list.
    if (!node || node->getInstruction(ActionCode::VALUE_SELECT_CHANGE))
        return nullptr;
    auto made = std::make_unique<BrowserInstruction>();
    made->setAction(ActionCode::VALUE_SELECT_CHANGE);
    made->setActionNode(node);
    node->setInstruction(made.get());
    return made;
}

void EventBridge::itemsetChanged(xforms::XFE *itemset) {
    // The list is the select control around the itemset (directly, or around the choices that
    // hold it).
    DOMNode *select = itemset->getElement()->getParentNode();
    // In a select holding choices around an itemset, the climb passes the choices and stops at the
    // select. Any other element on the way, plain markup included, means there is no list to
    // write.
    for (; select; select = select->getParentNode()) {
        xforms::XFE *element = engineElementOf(select);
        const int32_t type = element ? element->getType() : 0;
        if (type == xforms::TYPE_SELECT || type == xforms::TYPE_SELECT1)
            break;
        if (type != xforms::TYPE_CHOICES) {
            select = nullptr;
            break;
        }
    }
    if (!select) {
        log(store::LogLevel::WARNING,
            u"An itemset outside a select or select1 changed; its items are shown nowhere.",
            u"itemsetChanged");
        return;
    }
    // Several added or removed items of one list lead to a single entry, so the list is written
    // again once.
    if (std::find(changedLists_.begin(), changedLists_.end(), select) == changedLists_.end())
        changedLists_.push_back(select);
}

// Runs after the whole change list was read, because whether a list lies in an inserted or removed
// row is known only when all rows have been recorded.
void EventBridge::listChanges(InstructionList &instructions) {
    for (DOMNode *select : changedLists_) {
        // A list inside a row that comes onto the page in this list is written with its row; one
        // inside a row that goes leaves with it.
        const auto inside = [&](const std::vector<DOMNode *> &items) {
            return std::any_of(items.begin(), items.end(),
                               [&](DOMNode *item) { return isAncestorOrSelf(item, select); });
        };
        if (inside(insertedItems_) || inside(removedItems_))
            continue;
        auto *node = dynamic_cast<ControllableNodeImpl *>(nodeOf(select));
        if (!node) {
            log(store::LogLevel::WARNING,
                u"The items of a list changed, but the list is not on the page: the page keeps its old "
                u"items.",
                u"listChanges");
            continue;
        }
        // A change of selection already put an instruction for this select in the list. Marking it
        // is enough, and no second one is made.
        if (BrowserInstruction *pending = node->getInstruction(ActionCode::VALUE_SELECT_CHANGE)) {
            pending->setItemsChanged(true);
            continue;
        }
        auto made = std::make_unique<BrowserInstruction>();
        made->setAction(ActionCode::VALUE_SELECT_CHANGE);
        made->setActionNode(node);
        made->setItemsChanged(true);
        node->setInstruction(made.get());
        instructions.push_back(std::move(made));
    }
}

// A switch reports two changes, one case selected and one deselected, and the page needs both in
// one REPLACE. Whichever comes first makes the instruction and registers it on the switch; the
// other fills in the missing half and returns null. Their order does not matter.
std::unique_ptr<BrowserInstruction> EventBridge::processCaseSelection(const ChangeInstruction &change,
                                                                      xforms::XFE *caseElement) {
    ControllableNode *caseNode = nodeOf(caseElement->getElement());
    auto *switchNode =
        dynamic_cast<ControllableNodeImpl *>(nodeOf(caseElement->getElement()->getParentNode()));
    // Both the case and the switch around it must be on the page, as the switch is where the
    // shared instruction is kept.
    if (!caseNode || !switchNode)
        return nullptr;
    std::unique_ptr<BrowserInstruction> made;
    BrowserInstruction *replace = switchNode->getInstruction(ActionCode::REPLACE);
    if (!replace) {
        made = std::make_unique<BrowserInstruction>();
        made->setAction(ActionCode::REPLACE);
        replace = made.get();
    }
    if (change.getType() == ChangeInstruction::SET_SELECTED)
        replace->setActionNode(caseNode);
    else
        replace->setOldCaseNode(caseNode);
    // An instruction found on the switch is registered there already and has its place in the
    // list.
    if (made)
        switchNode->setInstruction(replace);
    return made;
}

// Joins two changes with index 0 into one REPLACE. The first call stores its node as the old one
// and returns null; the second adds its node as the new one and returns the finished instruction.
std::unique_ptr<BrowserInstruction> EventBridge::processRemoveRepeatNode(xforms::XFormsProcessor &processor,
                                                                         xforms::XFE *target) {
    ControllableNode *node = target ? nodeOf(target->getElement()) : nullptr;
    if (!node)
        return nullptr;
    if (!pendingReplace_) {
        pendingReplace_ = std::make_unique<BrowserInstruction>();
        pendingReplace_->setAction(ActionCode::REPLACE);
        pendingReplace_->setOldCaseNode(node);
        return nullptr;
    }
    pendingReplace_->setActionNode(node);
    try {
        // The engine carries out its removal as soon as the pair is complete, before the
        // instruction is handed to the caller.
        processor.applyRemoveNodeChanges();
    } catch (...) {
        throw ConnectorException(ConnectorException::EVENT_FAILED,
                                 u"XFormsProcessor threw unknown exception while processing node removal.");
    }
    // The move leaves pendingReplace_ empty, so the next change with index 0 starts a new pair.
    return std::move(pendingReplace_);
}

// The first state change of a control makes an instruction and registers it on the node; later
// ones add their bits to it. A control that becomes read-only and invalid in one list gets a
// single instruction with both flags.
std::unique_ptr<BrowserInstruction> EventBridge::handleXFormsCSSChange(xforms::XFormsProcessor &processor,
                                                                       const ChangeInstruction &change,
                                                                       uint32_t bits) {
    xforms::XFE *target = processor.getElementById(change.getTarget());
    auto *node = dynamic_cast<ControllableNodeImpl *>(target ? nodeOf(target->getElement()) : nullptr);
    if (!node) {
        log(store::LogLevel::DEBUG3, u"xfe was null", u"handleXFormsCSSChange");
        return nullptr;
    }
    // One state instruction per control and list, carrying all of its state bits.
    if (BrowserInstruction *pending = node->getInstruction(ActionCode::XFORMSCSS_CHANGE)) {
        pending->addCssFlags(bits);
        // The pending instruction is in the list already, so returning it again would apply it
        // twice.
        return nullptr;
    }
    auto made = std::make_unique<BrowserInstruction>();
    made->setAction(ActionCode::XFORMSCSS_CHANGE);
    made->setActionNode(node);
    made->addCssFlags(bits);
    node->setInstruction(made.get());
    return made;
}

std::unique_ptr<BrowserInstruction> EventBridge::alertOf(xforms::XFE *target) {
    // A value the user made invalid shows the control's alert text: without it the user sees a
    // colour and no reason.
    ControllableNode *node = target ? nodeOf(target->getElement()) : nullptr;
    AnnotationInfo *annotation = node ? node->getAnnotation() : nullptr;
    // Without an annotation, an alert or any text in it there is nothing to show, and the state
    // change goes out alone.
    if (!annotation || !annotation->alert || annotation->alert->empty())
        return nullptr;
    auto made = std::make_unique<BrowserInstruction>();
    made->setAction(ActionCode::ALERT_MSG);
    made->setActionNode(node);
    return made;
}

// A message with a value of its own is sent as that text. Otherwise its content is written out as
// markup, with each output replaced by its present value.
std::unique_ptr<BrowserInstruction> EventBridge::flattenMessage(xforms::XFormsProcessor &processor,
                                                                const ChangeInstruction &change,
                                                                ActionCode kind) {
    xforms::XFE *target = processor.getElementById(change.getTarget());
    if (!target) {
        log(store::LogLevel::DEBUG3, u"xfe was null", u"flattenMessage");
        return nullptr;
    }
    auto made = std::make_unique<BrowserInstruction>();
    made->setAction(kind);
    const std::u16string value = valueOf(target);
    if (!value.empty()) {
        made->setMessage(value);
        return made;
    }
    DOMElement *element = target->getElement();
    // The outputs are replaced in a copy, so the engine's document keeps them and can show a newer
    // value the next time.
    DOMNode *copy = element->cloneNode(true);
    // Begins with the children, not the element itself: the copy has no parent, and a replacement
    // needs one.
    substituteChildren(element, copy);
    DOMImplementation *impl = element->getOwnerDocument()->getImplementation();
    DOMLSSerializer *writer = impl->createLSSerializer();
    writer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
    // The writer only borrows the filter, a member of the bridge, which therefore lives longer
    // than the writer.
    writer->setFilter(&messageFilter_);
    XMLCh *text = nullptr;
    try {
        text = writer->writeToString(copy);
    } catch (...) {
        text = nullptr; // a copy that cannot be written: the instruction goes without its message
    }
    if (text) {
        made->setMessage(text);
        // The text was allocated by Xerces and goes back through its own release, after setMessage
        // has taken it.
        XMLString::release(&text);
    }
    // The writer and the copy belong to this method. A failure to write is caught above, so both
    // are released in that case too.
    writer->release();
    copy->release();
    return made;
}

// For the changes of a page that has just started, only messages become instructions. They are
// built from engine elements alone, so this works before the bridge has been given a list of page
// nodes.
void EventBridge::processInitialChangeInstructions(InstructionList &instructions,
                                                   xforms::XFormsProcessor &processor,
                                                   const std::vector<ChangeInstruction *> &changes) {
    const std::u16string module = u"processInitialChangeInstructions";
    const bool tracing = store::Log::instance().isEnabled(store::LogLevel::DEBUG5);
    if (tracing)
        logChangeList(processor, module);
    for (size_t n = 0; n < changes.size(); ++n) {
        std::unique_ptr<BrowserInstruction> made;
        switch (changes[n]->getType()) {
        case ChangeInstruction::SHOW_MSG_MODAL:
            made = flattenMessage(processor, *changes[n], ActionCode::MOD_MSG);
            break;
        case ChangeInstruction::SHOW_MSG_MODELESS:
        case ChangeInstruction::SHOW_MSG_EPHEMERAL:
            made = flattenMessage(processor, *changes[n], ActionCode::MODLESS_MSG);
            break;
        // Every other kind makes nothing here and appears in the trace as ignored.
        default:
            break;
        }
        if (tracing)
            log(store::LogLevel::DEBUG5,
                (made ? u"Processing Initial ChangeInstruction # "
                      : u"Ignoring Initial ChangeInstruction # ") +
                    number(static_cast<int64_t>(n)),
                module);
        if (made)
            instructions.push_back(std::move(made));
    }
    if (tracing)
        dumpInstructions(instructions, module);
}

// Adds the NAVIGATE instruction and tells the caller to stop. The pending mark stays set, so
// getPendingNavigation can still report the address until the next beginEvent.
bool EventBridge::emitPendingNavigation(InstructionList &instructions) {
    if (!navigationPending_)
        return false;
    auto made = std::make_unique<BrowserInstruction>();
    made->setAction(ActionCode::NAVIGATE);
    made->setNavigationUrl(pendingNavigationUrl_);
    instructions.push_back(std::move(made));
    return true;
}

void EventBridge::describeEvent(ControllableNodeImpl &node, int32_t code, const std::u16string &module) {
    // A value is trace output: never a secret's, and never at the failure level.
    std::u16string text = u"Event is " + eventName(code) + u".";
    // For a secret the whole part about the value is left out, not just its text, so the log does
    // not even show whether it is empty.
    if (!isSecret(&node))
        text += u" The value is " + node.getPageValue();
    if (DOMNode *dom = node.getDOMNode())
        text += u". The Element is <" +
                std::u16string(dom->getLocalName() ? dom->getLocalName() : dom->getNodeName()) + u">.";
    if (xforms::XFE *element = node.getElement())
        text += u" Identifier is " + number(element->getId());
    log(store::LogLevel::DEBUG3, text, module);
}

void EventBridge::dumpInstructions(const InstructionList &instructions, const std::u16string &module) {
    for (size_t n = 0; n < instructions.size(); ++n) {
        const BrowserInstruction *i = instructions[n].get();
        // An empty place is skipped but keeps its number, so the numbers in the log match the
        // positions in the list.
        if (!i)
            continue;
        std::u16string text = u"BrowserInstruction #" + number(static_cast<int64_t>(n)) + u" - Type: " +
                              BrowserInstruction::getActionName(i->getAction());
        // A deleted item's engine element is gone already: only its kind is told.
        ControllableNode *node = i->getAction() == ActionCode::DELETE ? nullptr : i->getActionNode();
        // Tested before the value, because a state change is described by its flags; for a secret
        // these tell the state and not the value.
        if (i->getAction() == ActionCode::XFORMSCSS_CHANGE) {
            text += u" Value: " + BrowserInstruction::getCssFlagNames(i->getCssFlags());
        } else if (node && !isSecret(node)) {
            if (const std::u16string *value = node->getValue())
                text += u" Value: " + *value;
        }
        // The cast of a null node is null, so a deletion is logged without an id.
        if (auto *impl = dynamic_cast<ControllableNodeImpl *>(node); impl && impl->getElement())
            text += u" Serial ID: " + number(impl->getElement()->getId());
        log(store::LogLevel::DEBUG5, text, module);
    }
}

void EventBridge::logChangeList(xforms::XFormsProcessor &processor, const std::u16string &module) {
    const auto masked = processor.maskedChangeList();
    // The list borrows its pointers from masked, which has to stay alive until the XML is written.
    std::vector<ChangeInstruction *> list;
    for (const auto &c : masked)
        list.push_back(c.get());
    store::Log::instance().writeXml(store::LogLevel::DEBUG5, xforms::changeListToXml(list), CATEGORY, module);
}

} // namespace browser
