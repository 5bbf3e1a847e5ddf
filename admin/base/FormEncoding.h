// Form encoding of wide text: ASCII letters and digits kept, a blank as "+", every other character
// as "%" and two upper-case hexadecimal digits per byte of its UTF-8 form; and its reverse.
#pragma once

#include <string>
#include <string_view>

namespace admin {

std::u16string formEncode(std::u16string_view text);

// Turns each "%" with two hexadecimal digits back into its byte and reads the bytes as UTF-8;
// every other character, "+" and a "%" without two digits after it included, is copied unchanged.
std::u16string formDecode(std::u16string_view text);

} // namespace admin
