// Name lookup in interface descriptions.
#include "platform/com/Dispatch.h"

namespace platform::com {

namespace {

char16_t fold(char16_t c) {
    // Folds the ASCII letters alone, so an accented capital still differs from its small form.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool sameName(const char16_t *a, const char16_t *b) {
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b))
            return false;
    // The loop stops when either name ends, so equality here means both ended together: "Get"
    // against "GetItem" compares 0 with 'I' and fails.
    return *a == *b;
}

} // namespace

HRESULT dispatchIdOf(const InterfaceInfo &info, const char16_t *name, int32_t *dispid) {
    if (!name || !dispid)
        return E_POINTER;
    for (const MethodInfo &method : info.methods) {
        if (sameName(method.name, name)) {
            *dispid = method.dispid;
            return S_OK;
        }
    }
    *dispid = -1;
    return DISP_E_UNKNOWNNAME;
}

} // namespace platform::com
