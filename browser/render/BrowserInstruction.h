// One change the browser side applies to the live page (a message, a repeat item inserted or
// removed, a case switched, a value or state changed, a navigation).
#pragma once

#include "browser/render/ActionCode.h"
#include "browser/render/ControllableNode.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xercesc/dom/DOMNode.hpp>

namespace browser {

class BrowserInstruction {
public:
    using StringList = std::vector<std::u16string>;

    BrowserInstruction() = default;
    // Undoes the pending-instruction link that points at this instruction (see the .cpp).
    virtual ~BrowserInstruction();
    BrowserInstruction(const BrowserInstruction &) = delete;
    BrowserInstruction &operator=(const BrowserInstruction &) = delete;

    ActionCode getAction() const { return action_; }
    void setAction(ActionCode action) { action_ = action; }
    ControllableNode *getActionNode() const { return actionNode_; }
    void setActionNode(ControllableNode *node) { actionNode_ = node; }
    ControllableNode *getOldCaseNode() const { return oldCaseNode_; }
    void setOldCaseNode(ControllableNode *node) { oldCaseNode_ = node; }
    const std::u16string &getMessage() const { return message_; }
    void setMessage(const std::u16string &message) { message_ = message; }
    const std::optional<std::u16string> &getNavigationUrl() const { return navigationUrl_; }
    void setNavigationUrl(std::optional<std::u16string> url) { navigationUrl_ = std::move(url); }
    xercesc::DOMNode *getDocumentNode() const { return documentNode_; }
    void setDocumentNode(xercesc::DOMNode *node) { documentNode_ = node; }
    const std::optional<std::u16string> &getIdentifier() const { return identifier_; }
    void setIdentifier(std::optional<std::u16string> identifier) { identifier_ = std::move(identifier); }
    const std::optional<std::u16string> &getValue() const { return value_; }
    void setValue(std::optional<std::u16string> value) { value_ = std::move(value); }
    int32_t getViewStartChildIndex() const { return viewStartChildIndex_; }
    void setViewStartChildIndex(int32_t index) { viewStartChildIndex_ = index; }
    int32_t getViewChildrenNo() const { return viewChildrenNo_; }
    void setViewChildrenNo(int32_t count) { viewChildrenNo_ = count; }
    uint32_t getCssFlags() const { return cssFlags_; }
    void addCssFlags(uint32_t flags) { cssFlags_ |= flags; }
    int32_t getIntValue() const { return intValue_; }
    void setIntValue(int32_t value) { intValue_ = value; }
    // ACT_VALUE_SELECT_CHANGE: the control's items changed too (an itemset's node-set gained or
    // lost nodes), so the page's list is written anew before the selection is set.
    bool getItemsChanged() const { return itemsChanged_; }
    void setItemsChanged(bool changed) { itemsChanged_ = changed; }
    const StringList *getChangedAttributes() const { return changedAttributes_.get(); }
    const StringList *getChangedAttributeValues() const { return changedAttributeValues_.get(); }
    // Each replaces the list held so far.
    void setChangedAttributes(std::unique_ptr<StringList> names) { changedAttributes_ = std::move(names); }
    void setChangedAttributeValues(std::unique_ptr<StringList> values) {
        changedAttributeValues_ = std::move(values);
    }

    // The ACT_* name of a kind code; empty for a code that is no kind.
    static std::u16string getActionName(ActionCode code);
    // The names of the set flags, each followed by " - ", in alphabetical order.
    static std::u16string getCssFlagNames(uint32_t flags);

private:
    ActionCode action_ = ActionCode::UNSET;
    ControllableNode *actionNode_ = nullptr;
    ControllableNode *oldCaseNode_ = nullptr;
    std::u16string message_;
    std::optional<std::u16string> navigationUrl_;
    xercesc::DOMNode *documentNode_ = nullptr;
    std::optional<std::u16string> identifier_;
    std::optional<std::u16string> value_;
    int32_t viewStartChildIndex_ = 0;
    int32_t viewChildrenNo_ = 0;
    uint32_t cssFlags_ = 0;
    int32_t intValue_ = 0;
    bool itemsChanged_ = false;
    std::unique_ptr<StringList> changedAttributes_;
    std::unique_ptr<StringList> changedAttributeValues_;
};

} // namespace browser
