// A small UTF-16 text builder that stands in for a wide output stream: log messages are composed
// into it and the host emits its text as one message.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xforms {

// Decimal text of an integer as UTF-16.
std::u16string toWide(long long value);
// ASCII text widened one byte to one character (numbers, fixed English texts).
std::u16string widenAscii(std::string_view text);
// The parts of a list separated by XML white space (space, tab, CR, LF), in order, none empty.
std::vector<std::u16string> splitOnWhitespace(std::u16string_view text);

class WideStringStream {
public:
    WideStringStream &operator<<(std::u16string_view text) {
        text_.append(text);
        return *this;
    }
    WideStringStream &operator<<(const char16_t *text) {
        if (text)
            text_.append(text);
        return *this;
    }
    WideStringStream &operator<<(const std::u16string &text) {
        text_.append(text);
        return *this;
    }
    WideStringStream &operator<<(char16_t c) {
        text_.push_back(c);
        return *this;
    }
    template <std::integral T>
    requires(!std::same_as<T, char16_t> && !std::same_as<T, bool> &&
             !std::same_as<T, char>) WideStringStream &
    operator<<(T value) {
        text_.append(toWide(static_cast<long long>(value)));
        return *this;
    }

    const std::u16string &str() const { return text_; }
    bool empty() const { return text_.empty(); }
    void clear() { text_.clear(); }

private:
    std::u16string text_;
};

} // namespace xforms
