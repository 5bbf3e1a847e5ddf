// A format target of the XML serialiser that writes into any Stream of the store.
#pragma once

#include "store/io/Stream.h"

#include <xercesc/framework/XMLFormatter.hpp>

namespace store {

class StreamFormatTarget : public xercesc::XMLFormatTarget {
public:
    // Takes ownership of stream and opens it when it is closed.
    explicit StreamFormatTarget(Stream *stream);
    // Closes the stream (owned or not), then deletes it when owned.
    ~StreamFormatTarget() override;
    StreamFormatTarget(const StreamFormatTarget &) = delete;
    StreamFormatTarget &operator=(const StreamFormatTarget &) = delete;

    // One write of the bytes; stream failures pass on to the serialiser.
    void writeChars(const XMLByte *toWrite, XMLSize_t count, xercesc::XMLFormatter *formatter) override;
    void releaseStream() { owns = false; }

private:
    Stream *stream;
    bool owns = true;
};

} // namespace store
