// The prepared response and the redirecting error page.
#include "browser/common/ProtoFilter.h"

#include "platform/Text.h"
#include "store/cache/TempStream.h"
#include "store/io/BufferedStream.h"
#include "store/log/Log.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace browser {

ProtoFilter::~ProtoFilter() = default;

namespace {

// UTF-16 little-endian text made UTF-8 as it comes, in pieces that may split a surrogate pair:
// zero characters are left out (and so do not part a pair), a high surrogate pairs with the low
// one that follows it, and any other surrogate becomes U+FFFD.
class Narrower {
    using Units = uint16_t __attribute__((vector_size(16)));
    using Bytes = uint8_t __attribute__((vector_size(8)));

public:
    // The UTF-8 of units code units at bytes, which go on from those before, written from o on (at
    // most three bytes a unit, and three for a surrogate waiting from before); its end.
    char *add(const unsigned char *bytes, size_t units, char *o) {
        size_t i = 0;
        while (i < units) {
            // Runs of ASCII without zeros, eight units at a time (as the compiler's vectors, on the
            // machine's own order of bytes when that is little-endian): most of a page.
            if (std::endian::native == std::endian::little && !high_) {
                while (i + 8 <= units) {
                    Units v;
                    std::memcpy(&v, bytes + 2 * i, sizeof v);
                    // A zero unit wraps round to the largest: one test finds zeros and non-ASCII.
                    const auto outside = (v - 1) >= 0x7F;
                    uint64_t lanes[2];
                    std::memcpy(lanes, &outside, sizeof lanes);
                    if (lanes[0] | lanes[1])
                        break;
                    const auto narrowed = __builtin_convertvector(v, Bytes);
                    std::memcpy(o, &narrowed, sizeof narrowed);
                    o += 8;
                    i += 8;
                }
                if (i == units)
                    break;
            }
            const char32_t u = static_cast<char32_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            ++i;
            if (u == 0)
                continue;
            if (high_) {
                if (u >= 0xDC00 && u <= 0xDFFF) {
                    o = put(o, 0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00));
                    high_ = 0;
                    continue;
                }
                o = put(o, 0xFFFD);
                high_ = 0;
            }
            if (u >= 0xD800 && u <= 0xDBFF)
                high_ = u;
            else
                o = put(o, u >= 0xDC00 && u <= 0xDFFF ? 0xFFFD : u);
        }
        return o;
    }

    // The text has ended: a high surrogate still waiting stands alone (three bytes from o on).
    char *finish(char *o) {
        if (high_)
            o = put(o, 0xFFFD);
        high_ = 0;
        return o;
    }

private:
    static char *put(char *o, char32_t cp) {
        if (cp < 0x80) {
            *o++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *o++ = static_cast<char>(0xC0 | (cp >> 6));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (cp >> 12));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
        return o;
    }

    char32_t high_ = 0;
};

void writeAll(store::Stream &target, const char *bytes, const char *end) {
    uint32_t count = static_cast<uint32_t>(end - bytes);
    if (count)
        target.writeFully(bytes, count);
}

// The first length bytes of source, UTF-16 little-endian text, written to target as UTF-8 piece by
// piece: no copy of the whole text is made, and a page in memory is read where it lies.
void narrow(store::Stream &source, uint32_t length, store::Stream &target) {
    constexpr uint32_t PIECE = 64u << 10;
    auto *memory = dynamic_cast<store::BufferedStream *>(&source);
    const unsigned char *whole = memory && length ? memory->getData() : nullptr;
    std::unique_ptr<unsigned char[]> read(whole ? nullptr : new unsigned char[PIECE]);
    const std::unique_ptr<char[]> out(new char[PIECE / 2 * 3 + 3]);
    Narrower narrower;
    for (uint32_t at = 0; at < length;) {
        uint32_t count = std::min(PIECE, length - at);
        const uint32_t wanted = count;
        if (!whole)
            source.readFully(read.get(), count);
        writeAll(target, out.get(), narrower.add(whole ? whole + at : read.get(), count / 2, out.get()));
        // A source that ends sooner than it said is sent as far as it goes.
        if (count < wanted)
            break;
        at += count;
    }
    writeAll(target, out.get(), narrower.finish(out.get()));
}

} // namespace

void ProtoFilter::setData(store::Stream &source, bool narrowText) {
    source.open();
    source.rewind();
    const uint32_t size = source.size();
    auto prepared = std::make_unique<store::TempStream>();
    if (narrowText) {
        narrow(source, size / 2 * 2, *prepared);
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

void ProtoFilter::logErrorPage(const std::u16string &address, const std::u16string &subject,
                               const std::u16string &message) {
    store::Log &log = store::Log::instance();
    if (log.isEnabled(store::LogLevel::ERROR))
        log.write(store::LogLevel::ERROR, address + u": " + subject + u": " + message);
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
