// One change the Java engine asks the browser to make to the live page, as the browser controller
// of the Java build applies it. Its kind is the engine's own one-character action code.
#pragma once

#include "quillxml/lpxcpp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sarnet {

class ControllableNode;

// The engine's action codes.
enum class ActionCode : char {
    UNSET = ' ',
    DISPLAY = '0',
    HIDE = '1',
    REPLACE = '2',
    INSERT = '3',
    DELETE = '4',
    FOCUS = '5',
    ATTR_CHANGE = '6',
    VALUE_CHANGE = 'A',
    MOD_MSG = '7',
    MODLESS_MSG = '8',
    HINT_MSG = '9',
    HELP_MSG = 'E',
    ALERT_MSG = 'F',
    NAVIGATE = 'B',
    DOCRENDER = 'D',
    VIEW_CHILDLIST = 'C',
};

class BrowserInstruction {
public:
    using StringList = std::vector<std::optional<std::u16string>>;

    BrowserInstruction() = default;
    virtual ~BrowserInstruction() = default;
    BrowserInstruction(const BrowserInstruction &) = delete;
    BrowserInstruction &operator=(const BrowserInstruction &) = delete;

    ActionCode kind = ActionCode::UNSET;
    // Neither node is owned.
    ControllableNode *targetNode = nullptr;
    ControllableNode *oldCaseNode = nullptr;
    std::u16string message;
    std::optional<std::u16string> navigationUrl;
    // The root of a converted next document; owned by the connector's current page.
    Node *subtreeNode = nullptr;
    std::optional<std::u16string> identifier;
    std::optional<std::u16string> value;
    int32_t viewStartChildIndex = 0;
    int32_t viewChildrenCount = 0;
    int32_t intValue = 0;
    std::unique_ptr<StringList> changedAttributeNames;
    std::unique_ptr<StringList> changedAttributeValues;
};

using InstructionList = std::vector<std::unique_ptr<BrowserInstruction>>;

} // namespace sarnet
