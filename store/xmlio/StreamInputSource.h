// An input source of the XML parser over any Stream of the store, so that cached, in-memory and
// plain files are parsed without copying.
#pragma once

#include "store/io/Stream.h"

#include <xercesc/sax/InputSource.hpp>

namespace store {

class StreamInputSource : public xercesc::InputSource {
public:
    // Takes ownership of stream; the ownership passes to the byte stream the parser asks for.
    explicit StreamInputSource(Stream *stream);
    // Deletes the stream only when it owns it and no byte stream took it over.
    ~StreamInputSource() override;

    // A byte stream over the stream, owning it unless releaseStream was called. Once the stream
    // has gone to a byte stream that owns it (and may have deleted it), no further one is made.
    xercesc::BinInputStream *makeStream() const override;
    // The caller keeps the stream.
    void releaseStream() { owns = false; }
    Stream *getStream() const { return stream; }

private:
    Stream *stream;
    bool owns = true;
    mutable bool handedOver = false;
};

} // namespace store
