// Names of result codes.
#include "platform/com/Result.h"

#include <cstdio>

namespace platform::com {

std::string resultName(HRESULT hr) {
    struct Name {
        HRESULT code;
        const char *name;
    };
    // A code added to the header needs an entry here as well, or it is reported in hexadecimal.
    // The codes are distinct, so the order of entries does not affect the result.
    static constexpr Name names[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_ABORT, "E_ABORT"},
        {E_FAIL, "E_FAIL"},
        {E_PENDING, "E_PENDING"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
        {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {SELFREG_E_CLASS, "SELFREG_E_CLASS"},
        {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
        {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
        {RPC_E_WRONG_THREAD, "RPC_E_WRONG_THREAD"},
    };
    // Compares the whole code, not just its sign, so a success code other than 0 and 1 finds no
    // name: 2 becomes "0x00000002".
    for (const Name &n : names)
        if (n.code == hr)
            return n.name;
    char text[16];
    // The cast gives %X the unsigned value it expects. The text takes ten characters and a
    // terminating zero, which fits the buffer.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
    return text;
}

} // namespace platform::com
