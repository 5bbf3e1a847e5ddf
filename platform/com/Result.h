// The result codes of the component calls: 32-bit signed values whose top bit marks a failure, with
// the codes the client library's objects and their hosts return, and their names for transcripts.
#pragma once

#include <cstdint>
#include <string>

namespace platform::com {

using HRESULT = int32_t;

constexpr HRESULT resultCode(uint32_t bits) {
    return static_cast<HRESULT>(bits);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = resultCode(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = resultCode(0x80004002);
inline constexpr HRESULT E_POINTER = resultCode(0x80004003);
inline constexpr HRESULT E_ABORT = resultCode(0x80004004);
inline constexpr HRESULT E_FAIL = resultCode(0x80004005);
inline constexpr HRESULT E_PENDING = resultCode(0x8000000A);
inline constexpr HRESULT E_UNEXPECTED = resultCode(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = resultCode(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = resultCode(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = resultCode(0x80070057);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = resultCode(0x80020003);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = resultCode(0x80020006);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = resultCode(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = resultCode(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = resultCode(0x80040154);
inline constexpr HRESULT SELFREG_E_CLASS = resultCode(0x80040201);
inline constexpr HRESULT CO_E_DLLNOTFOUND = resultCode(0x8004F001);
inline constexpr HRESULT CO_E_ERRORINDLL = resultCode(0x800401F9);
inline constexpr HRESULT RPC_E_WRONG_THREAD = resultCode(0x8001010E);

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// A Windows error number (as the registry calls return) as a result code.
constexpr HRESULT hresultFromWin32(long error) {
    return error <= 0 ? static_cast<HRESULT>(error)
                      : resultCode(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

// "S_OK", "E_PENDING" ... for the codes above; otherwise the code in hexadecimal ("0x800C0008").
std::string resultName(HRESULT hr);

} // namespace platform::com
