// The kinds of change the browser side applies to the live page, each named by one character:
// the code an instruction carries, a control's pending instruction is looked up by, and a message
// window is opened with.
#pragma once

namespace browser {

// The kind codes: one character each, in the order of their names.
enum class ActionCode : char {
    UNSET = ' ',
    DISPLAY = '0',
    HIDE = '1',
    REPLACE = '2',
    INSERT = '3',
    DELETE = '4',
    FOCUS = '5',
    ATTR_CHANGE = '6',
    VALUE_CHANGE = '7',
    MOD_MSG = '8',
    MODLESS_MSG = '9',
    HINT_MSG = 'A',
    HELP_MSG = 'B',
    ALERT_MSG = 'C',
    NAVIGATE = 'D',
    DOCRENDER = 'E',
    VIEW_CHILDLIST = 'F',
    READONLY = 'G',
    READWRITE = 'H',
    VALUE_SELECT_CHANGE = 'I',
    ENABLED = 'J',
    DISABLED = 'K',
    VALID = 'L',
    INVALID = 'M',
    REQUIRED = 'N',
    OPTIONAL = 'O',
    OUTOFRANGE = 'P',
    INRANGE = 'Q',
    XFORMSCSS_CHANGE = 'R',
};

} // namespace browser
