// Field splitting and A-Z case folding for the installer.
#include "installer/SetupText.h"

#include "platform/Text.h"

namespace installer {

// Splits a list at any of the given separator characters and compares text without regard to ASCII
// case; an empty or all-separator text gives no fields.
std::vector<std::u16string> splitFields(std::u16string_view text, std::u16string_view separators) {
    std::vector<std::u16string> fields;
    size_t at = 0;
    for (;;) {
        at = text.find_first_not_of(separators, at);
        if (at == std::u16string_view::npos)
            return fields;
        size_t end = text.find_first_of(separators, at);
        fields.emplace_back(text.substr(at, end == std::u16string_view::npos ? end : end - at));
        if (end == std::u16string_view::npos)
            return fields;
        at = end;
    }
}

bool sameText(std::u16string_view a, std::u16string_view b) {
    return platform::equalsAsciiNoCase(a, b);
}

bool startsWithText(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && sameText(text.substr(0, prefix.size()), prefix);
}

bool endsWithText(std::u16string_view text, std::u16string_view suffix) {
    // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
    // substr would throw. An empty suffix matches.
    return text.size() >= suffix.size() && sameText(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace installer
