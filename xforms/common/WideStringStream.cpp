// Number formatting, widening and list splitting for the engine's UTF-16 log and change-list texts.
#include "xforms/common/WideStringStream.h"

#include <algorithm>
#include <charconv>

namespace xforms {

// Turns integers and single-byte text into UTF-16 and cuts lists into tokens; an integer is
// formatted in a stack buffer, then widened.
std::u16string toWide(long long value) {
    // The longest value takes a sign and 19 digits, so to_chars cannot run out of room.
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

std::vector<std::u16string> splitOnWhitespace(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::size_t pos = 0;
    while ((pos = text.find_first_not_of(u" \t\r\n", pos)) != std::u16string_view::npos) {
        // The last token has no separator after it, so npos is cut back to the text's length.
        const std::size_t end = std::min(text.find_first_of(u" \t\r\n", pos), text.size());
        out.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

} // namespace xforms
