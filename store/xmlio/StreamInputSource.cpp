// Input sources over store streams.
#include "store/xmlio/StreamInputSource.h"

#include "store/xmlio/StreamBinInputStream.h"

namespace store {

StreamInputSource::StreamInputSource(Stream *s) : stream(s) {}

StreamInputSource::~StreamInputSource() {
    if (owns && !handedOver)
        delete stream;
}

xercesc::BinInputStream *StreamInputSource::makeStream() const {
    // The flag is set only when ownership moves. While the caller keeps the stream, further byte
    // streams can be made over it, each reading on from its current position.
    if (handedOver)
        return nullptr;
    auto *bytes = new StreamBinInputStream(stream);
    if (owns)
        handedOver = true;
    else
        bytes->releaseStream();
    return bytes;
}

} // namespace store
