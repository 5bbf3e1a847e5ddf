// Names of the model item property codes, as log lines and graph listings print them.
#include "xforms/model/ModelItemProperty.h"

namespace xforms {

const char16_t *propertyCodeName(int32_t code) {
    static const char16_t *const names[] = {u"text",     u"type",      u"readonly",   u"required",
                                            u"relevant", u"calculate", u"constraint", u"p3ptype"};
    return code >= 0 && code < 8 ? names[code] : u"";
}

} // namespace xforms
