// The prepared response's text conversion and the redirecting error page's escaping.
#include "browser/common/ProtoFilter.h"
#include "platform/Text.h"
#include "store/cache/TempStream.h"
#include "store/io/BufferedStream.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

using namespace browser;

namespace {

// Exposes the prepared bytes.
class Prepared : public ProtoFilter {
public:
    // Reads the protected preparedStream to its end in pieces of at most 64 bytes, so a longer
    // response is put together over several rounds; a count of zero is the end.
    std::string bytes() {
        std::string out;
        char buffer[64];
        for (;;) {
            // count goes in as the room in buffer and comes back as the bytes read, so it is set
            // again each round; otherwise a short read would limit the reads after it.
            uint32_t count = sizeof buffer;
            preparedStream->read(buffer, count);
            if (count == 0)
                return out;
            out.append(buffer, count);
        }
    }
};

// The caller's temporary stream lives until the full call ends, so source still exists while
// bytes() reads the prepared response.
std::string prepare(store::Stream &&source, const std::u16string &text, bool narrow) {
    source.writeString(text);
    Prepared filter;
    filter.setData(source, narrow);
    return filter.bytes();
}

// The page from memory, as the client's pages come, and from a file.
std::string prepare(const std::u16string &text, bool narrow) {
    const std::string fromMemory = prepare(store::BufferedStream(), text, narrow);
    EXPECT_EQ(prepare(store::TempStream(), text, narrow), fromMemory) << "from a file";
    return fromMemory;
}

// The address inside the page's script, between its quotes.
std::u16string scriptTarget(const std::u16string &page) {
    const std::u16string open = u"href=\"";
    const size_t from = page.find(open) + open.size();
    // The search for the closing quote starts behind the opening one. A raw quote in the address
    // would cut the target short, and the comparison with errorPageUrl would fail.
    return page.substr(from, page.find(u'"', from) - from);
}

// Gathers all bytes before converting them, since one character may span several escapes: "%C3%A9"
// gives the bytes C3 and A9, which together are "é".
std::u16string decode(const std::u16string &text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%') {
            bytes += static_cast<char>(std::stoi(platform::toUtf8(text.substr(i + 1, 2)), nullptr, 16));
            // Skips the two hex digits; the loop's own step passes the "%".
            i += 2;
        } else {
            bytes += static_cast<char>(text[i]);
        }
    }
    return platform::toUtf16(bytes);
}

class ProtoFilterTest : public ::testing::Test {
protected:
    testsupport::TempInstall install;
};

TEST_F(ProtoFilterTest, TextIsSentAsWholeUtf8WithoutZeros) {
    // A character of four UTF-8 bytes whose two UTF-16 halves straddle the 1,024th byte, and
    // characters whose halves straddle (around zeros) the 65,536th, where the text is taken in
    // pieces.
    const std::u16string straddling = std::u16string(511, u'a') + u"\U0001D11E" + u"b";
    // 32,767 characters take 65,534 bytes, so the first half fills the last two bytes before
    // 65,536 and the second half begins right after them.
    const std::u16string far = std::u16string(32767, u'a') + u"\U0001D11E" + u"b";
    // Here the first half ends at byte 65,534 and the three zeros cover the boundary; the halves
    // must still join into one character once the zeros are dropped.
    const std::u16string apart =
        std::u16string(32766, u'a') + u"\xD834" + std::u16string(3, u'\0') + u"\xDD1E";
    // An unpaired half becomes U+FFFD (EF BF BD), whether it stands first, before another first
    // half or at the very end. Texts with inner zeros give their length, as the literal would
    // otherwise end at the first zero.
    struct Case {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"plain", "plain"},
        {u"été € \U0001D11E", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E"},
        {std::u16string(u"page\0\0", 6), "page"},
        {std::u16string(u"\0a\0b", 4), "ab"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},
        {straddling, std::string(511, 'a') + "\xF0\x9D\x84\x9E" + "b"},
        {far, std::string(32767, 'a') + "\xF0\x9D\x84\x9E" + "b"},
        {apart, std::string(32766, 'a') + "\xF0\x9D\x84\x9E"},
        {std::u16string(u"\xDC00"
                        u"a\xD800\xD800\xDC00") +
             char16_t(0xD800),
         "\xEF\xBF\xBD"
         "a\xEF\xBF\xBD\xF0\x90\x80\x80\xEF\xBF\xBD"},
        {std::u16string(u"ab\u00e9cdefgh\0ijklmn", 16), "ab\xC3\xA9"
                                                        "cdefghijklmn"},
        {u"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(prepare(c.text, true), c.bytes) << platform::toUtf8(c.text);
}

TEST_F(ProtoFilterTest, BytesAreSentAsTheyAreWithoutNarrowing) {
    const std::u16string text = std::u16string(u"a\0\u00e9", 3);
    // Three UTF-16 units give six bytes, low byte first, and the zero character stays.
    EXPECT_EQ(prepare(text, false), std::string("a\0\0\0\xE9\0", 6));
}

TEST_F(ProtoFilterTest, ErrorPageAddressCarriesAnyTextSafely) {
    const std::u16string hostile[] = {
        u"plain words",
        u"quote \" and 'single' and back\\slash",
        u"line\r\nbreak and \u2028 and \u2029",
        u"</script><script>alert(1)</script>",
        u"semi;colon #hash %25 percent",
        u"été \U0001D11E",
        u"",
    };
    for (const std::u16string &subject : hostile) {
        for (const std::u16string &message : hostile) {
            const std::u16string page = ProtoFilter::writeErrorPage(subject, message);
            const std::u16string target = scriptTarget(page);
            EXPECT_EQ(target, ProtoFilter::errorPageUrl(subject, message));
            // "%" comes from the escapes, and "#", ";", ":" and "/" from the address's own
            // structure.
            for (char16_t c : target)
                EXPECT_TRUE((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                            (c >= u'0' && c <= u'9') ||
                            std::u16string_view(u"-_.~%#;:/").find(c) != std::u16string_view::npos)
                    << platform::toUtf8(target);
            // The error page splits at the first ";" and decodes each part.
            const std::u16string fragment = target.substr(target.find(u'#') + 1);
            // A semicolon within the subject travels as "%3B", so the first raw one is the
            // separator. With an empty subject it stands at position 0 and the first part is
            // empty.
            const size_t semicolon = fragment.find(u';');
            EXPECT_EQ(decode(fragment.substr(0, semicolon)), subject);
            EXPECT_EQ(decode(fragment.substr(semicolon + 1)), message);
            // First and last match coincide only if the closing tag occurs no more than once, so a
            // "</script>" in the subject or message did not reach the page unencoded.
            EXPECT_EQ(page.find(u"</script>"), page.rfind(u"</script>")) << "one script element";
        }
    }
}

} // namespace
