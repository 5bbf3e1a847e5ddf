// The renderer's output: text goes to a stream (two bytes per character) through a buffer, and the
// renderer can take back what it wrote since a position to put text before it (grid cells placed
// into a row already written, a repeat's marker section). Without a stream the text stays in memory.
#pragma once

#include "store/io/Stream.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace browser {

class HtmlOutput {
public:
    // The output begins at the stream's current position. flushAt: characters kept before they go
    // to the stream. A small buffer used again and again stays in memory already touched, which
    // costs far less than a buffer growing with the page.
    explicit HtmlOutput(store::Stream *stream, size_t flushAt = 1 << 20);
    HtmlOutput(const HtmlOutput &) = delete;
    HtmlOutput &operator=(const HtmlOutput &) = delete;

    void write(std::u16string_view text);
    void write(char16_t c) { buffer_.push_back(c); }
    void writeNumber(int64_t n);
    // Text with the characters that are markup in HTML written as references.
    void writeEscaped(std::u16string_view text);

    // Characters written since the output began.
    uint64_t position() const { return flushed_ + buffer_.size(); }
    // Takes out what was written from the position on; the next write lands at the position.
    std::u16string takeTail(uint64_t from);
    // Writes what is buffered to the stream. Throws the stream's exceptions.
    void flush();
    // Drops everything: the buffer and the stream's whole content.
    void discard();
    // What a memory output holds.
    const std::u16string &text() const { return buffer_; }

private:
    void seek(uint64_t character);

    store::Stream *stream_;
    size_t flushAt_;
    uint64_t streamStart_ = 0; // bytes
    uint64_t flushed_ = 0;     // characters in the stream
    std::u16string buffer_;
};

} // namespace browser
