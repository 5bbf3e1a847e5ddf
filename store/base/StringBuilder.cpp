// Text building for exception and log messages.
#include "store/base/StringBuilder.h"

namespace store {

// A null pointer adds nothing, so callers need no check of their own.
StringBuilder &StringBuilder::operator<<(const char16_t *text) {
    if (text)
        text_ += text;
    return *this;
}

StringBuilder &StringBuilder::operator<<(uint32_t number) {
    const unsigned base = hex_ ? 16 : 10;
    // Sixteen places are ample: the largest 32-bit value takes ten decimal digits.
    char16_t digits[16];
    int n = 0;
    // Digits come out lowest first and are pushed in reverse: 26 in base 16 yields 'a', then '1',
    // giving "1a". Testing after the body lets 0 print as "0".
    do {
        unsigned d = number % base;
        digits[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + d - 10);
        number /= base;
    } while (number != 0);
    while (n > 0)
        text_.push_back(digits[--n]);
    return *this;
}

StringBuilder &StringBuilder::append(const std::u16string &text) {
    text_ += text;
    return *this;
}

StringBuilder &StringBuilder::appendNarrow(const char *bytes, size_t count) {
    text_.reserve(text_.size() + count);
    // Going through unsigned char stops a signed char from sign-extending: 0xE9 stays 0x00E9
    // instead of becoming 0xFFE9.
    for (size_t i = 0; i < count; ++i)
        text_.push_back(static_cast<unsigned char>(bytes[i]));
    return *this;
}

} // namespace store
