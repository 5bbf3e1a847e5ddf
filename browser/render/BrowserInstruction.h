// One change the browser side applies to the live page (a message, a repeat item inserted or
// removed, a case switched, a value or state changed, a navigation), and the kinds of change.
#pragma once

#include "browser/render/ControllableNode.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xercesc/dom/DOMNode.hpp>

namespace browser {

// The kind codes: one character each, in the order of their names.
enum BrowserInstructionType : char {
    ACT_UNSET = ' ',
    ACT_DISPLAY = '0',
    ACT_HIDE = '1',
    ACT_REPLACE = '2',
    ACT_INSERT = '3',
    ACT_DELETE = '4',
    ACT_FOCUS = '5',
    ACT_ATTR_CHANGE = '6',
    ACT_VALUE_CHANGE = '7',
    ACT_MOD_MSG = '8',
    ACT_MODLESS_MSG = '9',
    ACT_HINT_MSG = 'A',
    ACT_HELP_MSG = 'B',
    ACT_ALERT_MSG = 'C',
    ACT_NAVIGATE = 'D',
    ACT_DOCRENDER = 'E',
    ACT_VIEW_CHILDLIST = 'F',
    ACT_READONLY = 'G',
    ACT_READWRITE = 'H',
    ACT_VALUE_SELECT_CHANGE = 'I',
    ACT_ENABLED = 'J',
    ACT_DISABLED = 'K',
    ACT_VALID = 'L',
    ACT_INVALID = 'M',
    ACT_REQUIRED = 'N',
    ACT_OPTIONAL = 'O',
    ACT_OUTOFRANGE = 'P',
    ACT_INRANGE = 'Q',
    ACT_XFORMSCSS_CHANGE = 'R',
};

class BrowserInstruction {
public:
    using StringList = std::vector<std::u16string>;

    BrowserInstruction() = default;
    // Undoes the pending-instruction link that points at this instruction (see the .cpp).
    virtual ~BrowserInstruction();
    BrowserInstruction(const BrowserInstruction &) = delete;
    BrowserInstruction &operator=(const BrowserInstruction &) = delete;

    char getAction() const { return action_; }
    void setAction(char action) { action_ = action; }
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
    const StringList *getChangedAttributes() const { return changedAttributes_.get(); }
    const StringList *getChangedAttributeValues() const { return changedAttributeValues_.get(); }
    // Each replaces the list held so far.
    void setChangedAttributes(std::unique_ptr<StringList> names) { changedAttributes_ = std::move(names); }
    void setChangedAttributeValues(std::unique_ptr<StringList> values) {
        changedAttributeValues_ = std::move(values);
    }

    // The ACT_* name of a kind code; empty for a code that is no kind.
    static std::u16string getActionName(char code);
    // The names of the set flags, each followed by " - ", in alphabetical order.
    static std::u16string getCssFlagNames(uint32_t flags);

private:
    char action_ = ACT_UNSET;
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
    std::unique_ptr<StringList> changedAttributes_;
    std::unique_ptr<StringList> changedAttributeValues_;
};

} // namespace browser
