// The prepared response and the redirecting error page.
#include "browser/common/ProtoFilter.h"

#include "platform/Text.h"
#include "store/TempStream.h"

#include <bit>
#include <vector>

namespace browser {

ProtoFilter::~ProtoFilter() = default;

void ProtoFilter::setData(store::Stream &source, bool narrow) {
    source.open();
    source.rewind();
    const uint32_t size = source.size();
    auto prepared = std::make_unique<store::TempStream>();
    if (narrow) {
        // The whole text at once: a character split between two copy chunks would be lost. The
        // UTF-16 little-endian bytes are read straight into the text on a little-endian machine.
        std::u16string text(size / 2, u'\0');
        uint32_t count = size / 2 * 2;
        source.readFully(text.data(), count);
        text.resize(count / 2);
        if constexpr (std::endian::native != std::endian::little)
            for (char16_t &c : text)
                c = static_cast<char16_t>(c >> 8 | c << 8);
        std::erase(text, u'\0');
        const std::string utf8 = platform::toUtf8(text);
        uint32_t length = static_cast<uint32_t>(utf8.size());
        prepared->writeFully(utf8.data(), length);
    } else {
        std::vector<char> bytes(size);
        uint32_t count = size;
        source.readFully(bytes.data(), count);
        prepared->writeFully(bytes.data(), count);
    }
    source.close();
    prepared->close();
    prepared->open();
    preparedStream = std::move(prepared);
}

std::u16string percentEncode(const std::u16string &text, bool (*isSafe)(unsigned char)) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::u16string out;
    for (unsigned char c : platform::toUtf8(text)) {
        if (isSafe(c)) {
            out += static_cast<char16_t>(c);
        } else {
            out += u'%';
            out += static_cast<char16_t>(digits[c >> 4]);
            out += static_cast<char16_t>(digits[c & 15]);
        }
    }
    return out;
}

std::u16string percentEncode(const std::u16string &text) {
    return percentEncode(text, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == '~';
    });
}

std::u16string ProtoFilter::errorPageUrl(const std::u16string &subject, const std::u16string &message) {
    return std::u16string(ERROR_PAGE_URL) + u"#" + percentEncode(subject) + u";" + percentEncode(message);
}

std::u16string ProtoFilter::writeErrorPage(const std::u16string &subject, const std::u16string &message) {
    // The encoded address holds only letters, digits, "-_.~%#;:/": nothing a script string or an
    // HTML script element would read specially, so it goes into the script as it is.
    return u"<html>\t<head>\n\t\t<script language=\"JavaScript\">\n\t\t\tfunction doit() { "
           u"document.location.href=\"" +
           errorPageUrl(subject, message) +
           u"\";\n}\n</script><body onload=\"doit()\">Loading error\n</body></html>\n";
}

} // namespace browser
