// UTF-8 read as code points, strictly: overlong forms, surrogates and values past U+10FFFF are no
// characters, so a value holding them matches no pattern and has no length.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillxsd {

// Calls step(c) for each code point of text; false when the bytes are not UTF-8 or step returned
// false.
template <class Step> bool eachUtf8(std::string_view text, Step &&step) {
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char b = s[i];
        char32_t c;
        size_t len;
        if (b < 0x80) {
            c = b, len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, len = 4;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (!step(c))
            return false;
        i += len;
    }
    return true;
}

} // namespace quillxsd
