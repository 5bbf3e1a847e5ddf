// UTF-16 <-> UTF-8 conversion used wherever wide text leaves or enters the process.
#include "platform/Text.h"

namespace platform {

namespace {

// Expects a code point of at most 0x10FFFF that is no surrogate; toUtf8 replaces lone halves
// before calling. The lead byte carries the length mark and the top bits, each later byte six
// more: U+20AC becomes E2 82 AC.
void appendUtf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void appendUtf16(std::u16string &out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Taking off 0x10000 leaves twenty bits, ten for each half: U+1F600 leaves 0xF600, which
        // is written as D83D DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

} // namespace

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high half that is the last unit fails the bounds test and falls to the next branch,
        // which replaces it.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half is already part of c; without this step it would come round again as a
            // lone surrogate.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // Continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up match no lead pattern and get
        // length 0.
        int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char cb = static_cast<unsigned char>(text[i + k]);
            if ((cb & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cb & 0x3F);
        }
        // The smallest code point that needs each length, indexed by len. C0 AF decodes to 0x2F,
        // below the 0x80 of two bytes, so this overlong form is refused.
        static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Only the lead byte is passed over, so a good character right after a broken sequence
            // is still decoded. ED A0 80 therefore gives three U+FFFD: one for the surrogate, then
            // one for each stray continuation byte.
            ++i;
            continue;
        }
        appendUtf16(out, cp);
        i += len;
    }
    return out;
}

std::u16string widenLatin1(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // The cast to unsigned char matters where char is signed: byte E9 would otherwise widen to
    // 0xFFE9 instead of 0x00E9.
    for (char c : text)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

void appendEscapedHtml(std::u16string &out, std::u16string_view text) {
    // Start of the run not yet copied. Runs of ordinary characters are appended whole, just before
    // the reference that ends them.
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t *reference = nullptr;
        switch (text[i]) {
        case u'&':
            reference = u"&amp;";
            break;
        case u'<':
            reference = u"&lt;";
            break;
        case u'>':
            reference = u"&gt;";
            break;
        case u'"':
            reference = u"&quot;";
            break;
        case u'\'':
            reference = u"&#39;";
            break;
        default:
            continue;
        }
        out.append(text.substr(plain, i - plain));
        out += reference;
        plain = i + 1;
    }
    // Copies what follows the last reference, or the whole text if there was none; when the text
    // ends in a markup character this is an empty view.
    out.append(text.substr(plain));
}

} // namespace platform
