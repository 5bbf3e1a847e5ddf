// XML text escaping for the engine's markup outputs.
#include "xforms/common/XMLEscape.h"

#include "xforms/common/WideStringStream.h"

namespace xforms {

// Copies text to markup one code point at a time: a surrogate pair is joined, a forbidden unit is
// replaced, and the resulting code point then picks an entity, a numeric reference or a direct
// copy.
std::u16string escapeXml(std::u16string_view text, char32_t maxDirect) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        char32_t cp = c;
        bool pair = false;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            pair = true;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF ||
                   (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')) {
            cp = 0xFFFD;
        }
        switch (cp) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\'':
            out += u"&apos;";
            break;
        default:
            // A joined pair exceeds the default limit of 0xFFFF, so it is written as one decimal
            // reference; only a higher limit copies both halves.
            if (cp > maxDirect) {
                out += u"&#" + toWide(static_cast<long long>(cp)) + u";";
            } else if (pair) {
                out.push_back(c);
                out.push_back(text[i + 1]);
            } else {
                out.push_back(static_cast<char16_t>(cp));
            }
        }
        // The low half is already used up and must not be read again as unpaired.
        if (pair)
            ++i;
    }
    return out;
}

} // namespace xforms
