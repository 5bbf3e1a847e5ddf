// The parts of the stream contract that every stream shares: text encoding and the read/write loops.
#include "store/io/Stream.h"

#include <string>

namespace store {

namespace {

// UTF-16 little-endian whatever the host's byte order, so the files read the same everywhere.
std::string toUtf16Le(const char16_t *text, size_t length) {
    std::string bytes;
    bytes.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        bytes.push_back(static_cast<char>(text[i] & 0xFF));
        bytes.push_back(static_cast<char>(text[i] >> 8));
    }
    return bytes;
}

// Calls transfer until count bytes have moved or a call moves none; count becomes the total.
// At least one call, so that a closed stream reports it even when nothing is asked for.
template <class Byte, class Transfer> void repeat(Byte *bytes, uint32_t &count, Transfer transfer) {
    uint32_t total = 0;
    do {
        uint32_t n = count - total;
        transfer(bytes + total, n);
        if (n == 0)
            break;
        total += n;
    } while (total < count);
    count = total;
}

} // namespace

void Stream::writeText(const char16_t *text) {
    if (!text)
        return;
    writeString(text);
}

uint32_t Stream::writeString(const std::u16string &text) {
    const std::string bytes = toUtf16Le(text.data(), text.size());
    // A short write would silently lose the end of the text, so write until all of it is out.
    uint32_t count = static_cast<uint32_t>(bytes.size());
    writeFully(bytes.data(), count);
    return count;
}

void Stream::readFully(void *buffer, uint32_t &count) {
    repeat(static_cast<unsigned char *>(buffer), count,
           [this](unsigned char *at, uint32_t &n) { read(at, n); });
}

void Stream::writeFully(const void *data, uint32_t &count) {
    repeat(static_cast<const unsigned char *>(data), count,
           [this](const unsigned char *at, uint32_t &n) { write(at, n); });
}

} // namespace store
