// Builds the wide texts of exceptions and log lines: strings, numbers in base 10 or 16, raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace store {

class StringBuilder {
public:
    explicit StringBuilder(bool hex = false) : hex_(hex) {}
    StringBuilder(const char16_t *text, bool hex) : text_(text ? text : u""), hex_(hex) {}
    StringBuilder(const std::u16string &text, bool hex) : text_(text), hex_(hex) {}

    StringBuilder &operator<<(const std::u16string &text) { return append(text); }
    StringBuilder &operator<<(const char16_t *text);
    StringBuilder &operator<<(uint32_t number);
    StringBuilder &append(const std::u16string &text);

    void setHex(bool hex) { hex_ = hex; }
    // Appends exactly count characters, each byte as the character with the same code (0-255).
    StringBuilder &appendNarrow(const char *bytes, size_t count);

    std::u16string str() const { return text_; }

private:
    std::u16string text_;
    bool hex_;
};

} // namespace store
