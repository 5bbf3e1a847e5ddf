// Reading parser input from a store stream; failures are logged and end the input.
#include "store/xmlio/StreamBinInputStream.h"

#include "store/base/StringBuilder.h"
#include "store/log/Log.h"

#include <algorithm>
#include <cstdint>

namespace store {

namespace {

void logLine(LogLevel level, const std::u16string &text) {
    Log::instance().write(level, text);
}

} // namespace

StreamBinInputStream::StreamBinInputStream(Stream *s) : stream(s) {
    // Nothing is thrown out of the constructor; a stream that failed to open is still owned and is
    // deleted by the destructor.
    try {
        if (stream && !stream->isOpen())
            stream->open();
    } catch (...) {
        logLine(LogLevel::ERROR, u"StreamBinInputStream constructor exception!");
    }
}

StreamBinInputStream::~StreamBinInputStream() {
    if (owns)
        delete stream;
}

XMLSize_t StreamBinInputStream::readBytes(XMLByte *toFill, XMLSize_t maxToRead) {
    // The store's streams count in 32 bits. A bare cast would turn a request for 4294967296 bytes
    // into 0, which the parser takes for the end of input; the cap asks for 4294967295 instead.
    uint32_t count = static_cast<uint32_t>(std::min<XMLSize_t>(maxToRead, UINT32_MAX));
    logLine(LogLevel::DEBUG5,
            (StringBuilder(u"StreamBinInputStream reading ", false) << count << u" bytes").str());
    try {
        // A null stream reads as empty input.
        if (!stream)
            return 0;
        // Goes in as the room available and comes back as the number of bytes read.
        stream->read(toFill, count);
    } catch (...) {
        logLine(LogLevel::ERROR, u"StreamBinInputStream readBytes exception!");
        // The count is not to be relied on after a throw, so 0 is returned in its place.
        return 0;
    }
    logLine(LogLevel::DEBUG5,
            (StringBuilder(u"StreamBinInputStream read ", false) << count << u" bytes:  ").str());
    return count;
}

} // namespace store
