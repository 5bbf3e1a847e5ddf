// Between the page and the XForms engine: a page event reported for a control becomes an engine
// event or a new value, and the engine's change list becomes the browser instructions that the
// browser controller applies to the live page; a navigation the host asks for during an event
// takes the place of that event's changes.
#pragma once

#include "browser/common/DocumentHelpers.h"
#include "browser/render/BrowserInstruction.h"
#include "browser/render/ControllableNode.h"
#include "xforms/XFormsProcessor.h"
#include "xforms/host/ChangeInstruction.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace browser {

class Win32HostPlatformInterface;

class EventBridge {
public:
    // host: where the engine's collected errors are read (none: no errors are appended).
    explicit EventBridge(Win32HostPlatformInterface *host = nullptr) : host_(host) {}
    EventBridge(const EventBridge &) = delete;
    EventBridge &operator=(const EventBridge &) = delete;

    // One page event for the node. An engine failure throws ConnectorException 5 with the engine's
    // message and the collected errors; the list is then left as it was.
    void handleEvent(int32_t browserId, int32_t code, InstructionList &instructions,
                     ControllableNodeImpl &node, xforms::XFormsProcessor *processor);
    // The page's new selection of a select or select1: each item that changes is selected or
    // deselected in the engine. An engine failure stops the walk; what was made so far stays.
    void handleSelectEvent(int32_t browserId, const SelectValue &selection, InstructionList &instructions,
                           ControllableNodeImpl &node, xforms::XFormsProcessor *processor);
    // The messages of the page's first rendering.
    void processInitialChangeInstructions(InstructionList &instructions, xforms::XFormsProcessor &processor,
                                          const std::vector<xforms::ChangeInstruction *> &changes);
    // The engine's whole change list of its last step; nodes: the page's controllable nodes.
    void processChangeInstructions(InstructionList &instructions, xforms::XFormsProcessor &processor,
                                   ControllableNodeList &nodes);
    // Appends ActionCode::NAVIGATE for a pending navigation; true when it did.
    bool emitPendingNavigation(InstructionList &instructions);

    // The host asks for a navigation during the current event (a submission, a load).
    void setPendingNavigation(const std::u16string &url) {
        pendingNavigationUrl_ = url;
        navigationPending_ = true;
    }
    bool isNavigationPending() const { return navigationPending_; }
    const std::u16string &getPendingNavigationUrl() const { return pendingNavigationUrl_; }

    // The DOM_* name of an event code (empty for another value).
    static std::u16string eventName(int32_t code);

private:
    void beginEvent();
    // False when the code reaches no engine call.
    bool dispatchEvent(xforms::XFormsProcessor &processor, int32_t elementId, ControllableNodeImpl &node,
                       int32_t code);
    ControllableNode *nodeOf(xercesc::DOMNode *node) const;
    std::unique_ptr<BrowserInstruction> setActionNode(xforms::XFormsProcessor &processor,
                                                      const xforms::ChangeInstruction &change);
    std::unique_ptr<BrowserInstruction> createViewChildListInstruction(ControllableNode *node);
    std::unique_ptr<BrowserInstruction> processItemSelection(xforms::XFE *item);
    // Notes that the items of the list an itemset belongs to changed; listChanges writes them.
    void itemsetChanged(xforms::XFE *itemset);
    // One selection change per list whose items changed, marked so (see itemsetChanged).
    void listChanges(InstructionList &instructions);
    std::unique_ptr<BrowserInstruction> processCaseSelection(const xforms::ChangeInstruction &change,
                                                             xforms::XFE *caseElement);
    std::unique_ptr<BrowserInstruction> processRemoveRepeatNode(xforms::XFormsProcessor &processor,
                                                                xforms::XFE *target);
    std::unique_ptr<BrowserInstruction> handleXFormsCSSChange(xforms::XFormsProcessor &processor,
                                                              const xforms::ChangeInstruction &change,
                                                              uint32_t bits);
    // The alert box of a control that became invalid, when it has an alert text; none otherwise.
    std::unique_ptr<BrowserInstruction> alertOf(xforms::XFE *target);
    std::unique_ptr<BrowserInstruction> flattenMessage(xforms::XFormsProcessor &processor,
                                                       const xforms::ChangeInstruction &change,
                                                       ActionCode kind);
    void describeEvent(ControllableNodeImpl &node, int32_t code, const std::u16string &module);
    void dumpInstructions(const InstructionList &instructions, const std::u16string &module);
    void logChangeList(xforms::XFormsProcessor &processor, const std::u16string &module);
    std::u16string collectedErrors() const;
    void clearCollectedErrors();

    Win32HostPlatformInterface *host_;
    ControllableNodeList *nodes_ = nullptr;
    std::u16string pendingNavigationUrl_;
    bool navigationPending_ = false;
    // The first half of a whole repeat's replacement, waiting for the second.
    std::unique_ptr<BrowserInstruction> pendingReplace_;
    // Repeat items removed while one change list is turned into instructions, per repeat: the
    // page positions of later removals of that repeat move up by as many.
    std::map<const xercesc::DOMNode *, int32_t> removedFrom_;
    // The DOM elements of the items removed in this list, destroyed by the engine after it.
    std::vector<xercesc::DOMNode *> removedItems_;
    // The DOM elements of the items inserted in this list: each goes onto the page whole, with
    // what was added inside it (the items of a list it holds).
    std::vector<xercesc::DOMNode *> insertedItems_;
    // The DOM elements of the select controls whose itemsets gained or lost items in this list.
    std::vector<xercesc::DOMNode *> changedLists_;
    // The controls (engine ids) whose alert was shown and that have not been valid since: a change
    // list that repeats the invalid state shows the alert once.
    std::set<int32_t> invalidShown_;
    MessageWriterFilter messageFilter_;
};

} // namespace browser
