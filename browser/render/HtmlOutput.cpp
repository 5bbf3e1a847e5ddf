// The renderer's buffered output and its read-back.
#include "browser/render/HtmlOutput.h"

#include "platform/Text.h"
#include "store/base/Exception.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace browser {

HtmlOutput::HtmlOutput(store::Stream *stream, size_t flushAt) : stream_(stream), flushAt_(flushAt) {
    if (stream_)
        streamStart_ = stream_->position();
}

// The limit is checked after the text is added, so the buffer may pass it by one text. The
// single-character and number writes do not check; the next text write catches up.
void HtmlOutput::write(std::u16string_view text) {
    buffer_.append(text);
    if (stream_ && buffer_.size() >= flushAt_)
        flush();
}

// 24 characters always suffice, as the longest 64-bit number with its sign takes 20, so the
// conversion cannot run out of room.
void HtmlOutput::writeNumber(int64_t n) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    for (char *p = digits; p != end; ++p)
        buffer_.push_back(static_cast<char16_t>(*p));
}

void HtmlOutput::writeEscaped(std::u16string_view text) {
    platform::appendEscapedHtml(buffer_, text);
    if (stream_ && buffer_.size() >= flushAt_)
        flush();
}

void HtmlOutput::flush() {
    if (!stream_ || buffer_.empty())
        return;
    // UTF-16 little-endian, two bytes per character: on a little-endian machine the buffer as it is.
    uint32_t count = static_cast<uint32_t>(buffer_.size() * 2);
    // writeFully may change count to what it wrote, so the wanted size is kept for the check
    // below.
    const uint32_t expected = count;
    if constexpr (std::endian::native == std::endian::little) {
        stream_->writeFully(buffer_.data(), count);
    } else {
        std::string bytes(buffer_.size() * 2, '\0');
        for (size_t i = 0; i < buffer_.size(); ++i) {
            bytes[2 * i] = static_cast<char>(buffer_[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(buffer_[i] >> 8);
        }
        stream_->writeFully(bytes.data(), count);
    }
    if (count != expected)
        throw store::FileStreamException(store::FileStreamException::WRITE_FAILED, u"Failed to write");
    // Counted only once the write succeeded; moving the same amount from buffer to stream leaves
    // position() unchanged.
    flushed_ += buffer_.size();
    buffer_.clear();
}

void HtmlOutput::seek(uint64_t character) {
    // With a stream start of 4 bytes, character 10 lies at byte 4 + 20 = 24.
    const uint64_t offset = streamStart_ + 2 * character;
    stream_->rewind();
    if (offset)
        stream_->skip(static_cast<int32_t>(offset));
}

std::u16string HtmlOutput::takeTail(uint64_t from) {
    if (from >= flushed_) {
        // With 100 characters flushed and 20 buffered, position 105 keeps 5 in the buffer and
        // returns 15. A position past the end returns an empty text. A memory output flushes
        // nothing, so it always ends here.
        const size_t at = static_cast<size_t>(from - flushed_);
        std::u16string tail = at < buffer_.size() ? buffer_.substr(at) : std::u16string();
        buffer_.resize(std::min(at, buffer_.size()));
        return tail;
    }
    // The position lies in what the stream holds already: read it back from there.
    flush();
    const uint64_t characters = flushed_ - from;
    std::string bytes(characters * 2, '\0');
    seek(from);
    uint32_t count = static_cast<uint32_t>(bytes.size());
    stream_->readFully(bytes.data(), count);
    if (count != bytes.size())
        throw store::FileStreamException(store::FileStreamException::READ_FAILED, u"Failed to read");
    // The read moved the stream, so it goes back for the next write. Old bytes stay there until
    // the inserted text and the returned tail are written over them.
    seek(from);
    std::u16string tail(characters, u'\0');
    for (size_t i = 0; i < characters; ++i)
        tail[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    flushed_ = from;
    return tail;
}

void HtmlOutput::discard() {
    buffer_.clear();
    if (stream_)
        stream_->truncate();
    flushed_ = 0;
    streamStart_ = 0;
}

} // namespace browser
