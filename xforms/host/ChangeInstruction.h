// One change the engine wants made on the rendered page, with the text form used in logs and the
// XML form used in event traces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xforms {

class ChangeInstruction {
public:
    enum Type : int32_t {
        SET_VALUE = 0,
        SHOW = 1,
        HIDE = 2,
        ADDNODE = 3,
        REMOVENODE = 4,
        SET_SELECTED = 5,
        SET_UNSELECTED = 6,
        SHOW_MSG_MODAL = 7,
        SHOW_MSG_MODELESS = 8,
        SHOW_MSG_EPHEMERAL = 9,
        VALUE_IS_INVALID = 10,
        VALUE_IS_VALID = 11,
        SET_READONLY = 12,
        SET_READWRITE = 13,
        SET_REQUIRED = 14,
        SET_OPTIONAL = 15,
        SET_ENABLED = 16,
        SET_DISABLED = 17,
        SHOW_HELP = 18,
        SHOW_HINT = 19,
        SET_REPEAT_CURRENT = 20,
        SETFOCUS = 21,
    };

    ChangeInstruction(int32_t type, int32_t target, bool canIgnore);
    ChangeInstruction(int32_t type, int32_t target, int32_t index, bool canIgnore);
    ChangeInstruction(int32_t type, int32_t target, std::u16string value);
    // Without this a literal value would pick the canIgnore form (pointer to bool beats string).
    ChangeInstruction(int32_t type, int32_t target, const char16_t *value)
        : ChangeInstruction(type, target, std::u16string(value ? value : u"")) {}

    int32_t getType() const { return type_; }
    int32_t getTarget() const { return target_; }
    const std::u16string &getValue() const { return value_; }
    int32_t getIndex() const { return index_; }
    bool getCanIgnore() const { return canIgnore_; }

    // Both forms are kept in the record's text buffer until the next call.
    const std::u16string &toString();
    // The value is escaped, so the element is well-formed whatever the value holds.
    const std::u16string &toXml();

    // The name of a change type; any code outside 0-21 gives "set-value".
    static const char16_t *typeName(int32_t type);

private:
    int32_t type_;
    int32_t target_;
    std::u16string value_;
    std::u16string text_;
    int32_t index_;
    bool canIgnore_;
};

// "\t<changelist>\n", each record's XML form on its own line, "\t</changelist>\n".
std::u16string changeListToXml(const std::vector<ChangeInstruction *> &list);

} // namespace xforms
