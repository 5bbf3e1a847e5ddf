// Category ranges of the element type codes.
#include "xforms/common/XFEType.h"

namespace xforms {

// Answers category questions by numeric range: the category only selects two inclusive bounds, so
// code 12 with CATEGORY_NODESET_BOUND is tested against 10 to 13.
bool isTypeInCategory(int32_t code, int32_t category) {
    int32_t low, high;
    switch (category) {
    case CATEGORY_MODEL_SECTION:
        low = 3, high = 10;
        break;
    case CATEGORY_INSTANCE_BINDABLE:
        low = 8, high = 73;
        break;
    case CATEGORY_NODESET_BOUND:
        low = 10, high = 13;
        break;
    case CATEGORY_BODY:
        low = 17, high = 68;
        break;
    case CATEGORY_UI_AND_ACTIONS:
        low = 23, high = 74;
        break;
    case CATEGORY_ACTIONS:
        low = 51, high = 72;
        break;
    default:
        return false;
    }
    return code >= low && code <= high;
}

bool isFormControlType(int32_t code) {
    // The gap from 38 to 42 keeps out switch (39), case (40) and group (41).
    return (code >= 24 && code <= 37) || (code >= 43 && code <= 47);
}

} // namespace xforms
