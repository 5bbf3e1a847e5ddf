// UTF-16 <-> UTF-8 conversion: the one place where wide text meets narrow text (paths, libcurl,
// SQLite, the log's XML companion). The "ANSI code page" of the original programs is UTF-8 here.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Converts UTF-16 to UTF-8. Unpaired surrogates become U+FFFD so the result is always valid UTF-8.
std::string toUtf8(std::u16string_view text);

// Converts UTF-8 to UTF-16. Malformed sequences become U+FFFD, one per bad byte.
std::u16string toUtf16(std::string_view text);

// Widens bytes one to one (Latin-1), for ASCII-only protocol texts.
std::u16string widenLatin1(std::string_view text);

// Appends text with the five characters that are markup in HTML (& < > " ') written as character
// references, so that the text reads back unchanged in element content and in quoted attributes.
void appendEscapedHtml(std::u16string &out, std::u16string_view text);

// The value of one hexadecimal digit (either case); -1 for any other character.
constexpr int hexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// One character with A-Z lowered; every other character as it is (names of markup and protocols).
constexpr char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Whether two texts are equal when A-Z and a-z count as the same letters (and nothing else folds).
constexpr bool equalsAsciiNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

} // namespace platform
