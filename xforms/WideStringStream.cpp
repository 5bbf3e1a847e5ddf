// Number formatting and widening for the engine's UTF-16 log and change-list texts.
#include "xforms/WideStringStream.h"

#include <charconv>

namespace xforms {

std::u16string toWide(long long value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return widenAscii(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

std::u16string widenAscii(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        out.push_back(static_cast<char16_t>(c));
    return out;
}

} // namespace xforms
