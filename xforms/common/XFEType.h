// Type codes of the engine's element objects and the code ranges that group them into categories.
#pragma once

#include <cstdint>

namespace xforms {

enum XFEType : int32_t {
    // Category codes: unassigned values that name a range of type codes (isTypeInCategory).
    CATEGORY_MODEL_SECTION = 1,     // 3-10: model, instance, submission, bind
    CATEGORY_INSTANCE_BINDABLE = 6, // 8-73: everything with a model and an evaluation context
    CATEGORY_NODESET_BOUND = 8,     // 10-13: bind, repeat, itemset
    CATEGORY_BODY = 15,             // 17-68: controls, repeat items, actions
    CATEGORY_UI_AND_ACTIONS = 21,   // 23-74
    CATEGORY_ACTIONS = 49,          // 51-72

    TYPE_MODEL = 3,
    TYPE_INSTANCE = 4,
    TYPE_SUBMISSION = 5,
    TYPE_BIND = 10,
    TYPE_REPEAT = 12,
    TYPE_ITEMSET = 13,
    TYPE_REPEAT_CHILD_GROUP = 17,
    TYPE_REPEAT_CHILD = 18,
    TYPE_ROLLED_UP = 19,
    TYPE_SELECT = 24,
    TYPE_SELECT1 = 25,
    TYPE_LABEL = 26,
    TYPE_CHOICES = 27,
    TYPE_ITEM = 28,
    TYPE_VALUE = 29,
    TYPE_TRIGGER = 30,
    TYPE_INPUT = 31,
    TYPE_SUBMIT = 32,
    TYPE_OUTPUT = 33,
    TYPE_SECRET = 34,
    TYPE_TEXTAREA = 35,
    // A form-control code that no element class of this engine makes; the browser's event masks
    // still treat it as text entry.
    TYPE_OTHER_TEXT_ENTRY = 37,
    TYPE_SWITCH = 39,
    TYPE_CASE = 40,
    TYPE_GROUP = 41,
    TYPE_ALERT = 43,
    TYPE_HINT = 44,
    TYPE_HELP = 45,
    TYPE_SETINDEX = 51,
    TYPE_EXTENSION = 52,
    TYPE_MESSAGE = 53,
    TYPE_REFRESH = 54,
    TYPE_REVALIDATE = 56,
    TYPE_RECALCULATE = 57,
    TYPE_REBUILD = 58,
    TYPE_SETVALUE = 59,
    TYPE_SEND = 61,
    TYPE_RESET = 62,
    TYPE_LOAD = 63,
    TYPE_ACTION = 64,
    TYPE_DISPATCH = 65,
    TYPE_SAVE = 66,
    TYPE_TOGGLE = 67,
    TYPE_EXT_ADD_ATTRIBUTE = 68,
    TYPE_INSERT = 70,
    TYPE_DELETE = 71,
    TYPE_EXT_TEMP_ANNOTATE = 72,
};

// True when code lies in the range of category (ends included); false for a value that is no category.
bool isTypeInCategory(int32_t code, int32_t category);
// Form controls and their label, alert, hint and help.
bool isFormControlType(int32_t code);

} // namespace xforms
