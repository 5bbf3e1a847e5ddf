// Text forms of identifiers.
#include "platform/com/Guid.h"

#include <cstdio>

namespace platform::com {

std::optional<Guid> Guid::fromString(std::u16string_view text) {
    std::string narrow;
    for (char16_t c : text) {
        // Tested before the cast, which keeps only the low byte: U+0141 would otherwise turn into
        // 'A' (0x41) and pass as a hexadecimal digit.
        if (c > 0x7f)
            return std::nullopt;
        narrow += static_cast<char>(c);
    }
    return detail::parseGuid(narrow);
}

std::u16string Guid::toString() const {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2,
                  data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    // Copies the 38 visible characters and leaves out the terminating zero in text[38].
    return std::u16string(text, text + 38);
}

} // namespace platform::com
