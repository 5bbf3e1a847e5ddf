// The byte stream the XML parser reads, over any Stream of the store.
#pragma once

#include "store/io/Stream.h"

#include <xercesc/util/BinInputStream.hpp>

namespace store {

class StreamBinInputStream : public xercesc::BinInputStream {
public:
    // Takes ownership of stream and opens it when it is closed (a failure is logged: the parser
    // then reads nothing).
    explicit StreamBinInputStream(Stream *stream);
    ~StreamBinInputStream() override;
    StreamBinInputStream(const StreamBinInputStream &) = delete;
    StreamBinInputStream &operator=(const StreamBinInputStream &) = delete;

    XMLFilePos curPos() const override { return 0; }
    // One read of at most maxToRead bytes; 0 at the end of the data and after a failed read, so
    // the parser is never handed bytes that were not read.
    XMLSize_t readBytes(XMLByte *toFill, XMLSize_t maxToRead) override;
    const XMLCh *getContentType() const override { return nullptr; }

    // The stream stays the caller's.
    void releaseStream() { owns = false; }

private:
    bool owns = true;
    Stream *stream;
};

} // namespace store
