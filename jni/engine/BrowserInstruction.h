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
enum BrowserInstructionKind : char {
    ACT_UNSET = ' ',
    ACT_DISPLAY = '0',
    ACT_HIDE = '1',
    ACT_REPLACE = '2',
    ACT_INSERT = '3',
    ACT_DELETE = '4',
    ACT_FOCUS = '5',
    ACT_ATTR_CHANGE = '6',
    ACT_VALUE_CHANGE = 'A',
    ACT_MOD_MSG = '7',
    ACT_MODLESS_MSG = '8',
    ACT_HINT_MSG = '9',
    ACT_HELP_MSG = 'E',
    ACT_ALERT_MSG = 'F',
    ACT_NAVIGATE = 'B',
    ACT_DOCRENDER = 'D',
    ACT_VIEW_CHILDLIST = 'C',
};

class BrowserInstruction {
public:
    using StringList = std::vector<std::optional<std::u16string>>;

    BrowserInstruction() = default;
    virtual ~BrowserInstruction() = default;
    BrowserInstruction(const BrowserInstruction &) = delete;
    BrowserInstruction &operator=(const BrowserInstruction &) = delete;

    char kind = ACT_UNSET;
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
