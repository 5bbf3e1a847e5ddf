// Serialiser output into store streams.
#include "store/xmlio/StreamFormatTarget.h"

#include "store/base/Exception.h"

#include <cstdint>

namespace store {

StreamFormatTarget::StreamFormatTarget(Stream *s) : stream(s) {
    try {
        if (!stream->isOpen())
            stream->open();
    } catch (...) {
        delete stream;
        throw;
    }
}

StreamFormatTarget::~StreamFormatTarget() {
    try {
        stream->close();
    } catch (...) {
        // A destructor must not throw; whatever was written was flushed as it came.
    }
    if (owns)
        delete stream;
}

void StreamFormatTarget::writeChars(const XMLByte *toWrite, XMLSize_t count, xercesc::XMLFormatter *) {
    uint32_t n = static_cast<uint32_t>(count);
    stream->writeFully(toWrite, n);
    // A short write would leave a truncated document behind a serialiser that reports success.
    if (n != count)
        throw FileStreamException(FileStreamException::WRITE_FAILED, u"Failed to write");
}

} // namespace store
