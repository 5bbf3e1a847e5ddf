// Form encoding of wide text.
#include "admin/base/FormEncoding.h"

#include "platform/Text.h"

namespace admin {

namespace {

bool isAsciiAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace

std::u16string formEncode(std::u16string_view text) {
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    // A lower bound only: the result is never shorter than the text, but one unit can grow to six,
    // as é becomes %C3%A9.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (isAsciiAlnum(c)) {
            out += c;
            ++i;
        } else if (c == u' ') {
            out += u'+';
            ++i;
        } else {
            // A surrogate pair is one character: its UTF-8 form is taken whole.
            const size_t length = (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() &&
                                   text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
                                      ? 2
                                      : 1;
            // The bytes are read as unsigned char so that both halves index digits from 0 to 15:
            // 0xC3 gives 12 and 3, written "C3". A negative char would index before the table.
            for (const unsigned char byte : platform::toUtf8(text.substr(i, length))) {
                out += u'%';
                out += digits[byte >> 4];
                out += digits[byte & 0xF];
            }
            i += length;
        }
    }
    return out;
}

std::u16string formDecode(std::u16string_view text) {
    std::u16string out;
    std::string bytes;
    // Decoded bytes wait here until the run of escapes ends, because one character may span
    // several of them: %C3 and %A9 only make é when converted together.
    const auto flush = [&] {
        out += platform::toUtf16(bytes);
        bytes.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == u'%' && i + 2 < text.size() ? platform::hexDigitValue(text[i + 1]) : -1;
        // The second digit is read only when the first was valid, which also means that i + 2 was
        // found to be inside the text.
        const int low = high >= 0 ? platform::hexDigitValue(text[i + 2]) : -1;
        if (low >= 0) {
            bytes += static_cast<char>(high * 16 + low);
            // The loop's own ++i steps over the third character of the escape.
            i += 2;
            continue;
        }
        // Waiting bytes go out before the plain character, or the two would change places.
        flush();
        out += text[i];
    }
    flush();
    return out;
}

} // namespace admin
