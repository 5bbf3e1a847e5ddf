// The native end of the Java engine's streams: one document of the local store, served from the
// cache or fetched, that the engine reads or writes through the stream natives by a key of its own.
// A document marked for a single read becomes ordinary when opened and expires when closed.
#pragma once

#include "store/deploy/DocumentStream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sarnet {

class JNIStream {
public:
    // Opens the document of url. Throws what DocumentStream::open throws (TransportException for a
    // failed fetch).
    explicit JNIStream(const std::u16string &url);
    explicit JNIStream(std::unique_ptr<store::DocumentStream> stream);
    // Closes quietly; close() reports failures.
    ~JNIStream();
    JNIStream(const JNIStream &) = delete;
    JNIStream &operator=(const JNIStream &) = delete;

    // One read of at most length bytes; the count, or -1 at the end of the document.
    int32_t read(int8_t *buffer, int32_t length);
    // One write at the current position; the count written.
    int32_t write(const int8_t *buffer, int32_t length);
    // Truncates the document to nothing.
    void empty();
    // Expires a single-read document and closes the document stream.
    void close();

    int32_t getErrorCode() const { return errorCode_; }
    void setErrorCode(int32_t code) { errorCode_ = code; }
    // The cache name the document is kept under.
    std::u16string getModifiedUrl();
    bool isOneTimeRead() const { return oneTimeRead_; }

private:
    std::unique_ptr<store::DocumentStream> dstream_;
    int32_t errorCode_ = 0;
    bool oneTimeRead_ = false;
    bool closed_ = false;
};

} // namespace sarnet
