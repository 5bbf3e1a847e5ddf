// The byte stream every input and output of the programs goes through: log, cached documents,
// post data, generated pages. Text goes out as UTF-16 little-endian, two bytes per character, no BOM.
#pragma once

#include <cstdint>
#include <string>

namespace store {

class Stream {
public:
    virtual ~Stream() = default;

    // Makes the stream usable; on an open stream it returns at once.
    virtual int32_t open() = 0;
    virtual bool isOpen() = 0;
    // Ends use; nothing on a closed stream.
    virtual int32_t close() = 0;
    // Deletes what the stream stands for.
    virtual int32_t remove() = 0;
    virtual bool exists() = 0;
    // Bytes held.
    virtual uint32_t size() = 0;
    // Each returns the new position.
    virtual uint32_t rewind() = 0;
    virtual uint32_t seekToEnd() = 0;
    virtual uint32_t skip(int32_t offset) = 0;
    virtual uint32_t position() = 0;
    // One read of at most count bytes; count becomes the bytes read (0 at the end) and is returned.
    virtual uint32_t read(void *buffer, uint32_t &count) = 0;
    // The characters without the terminating zero; nothing for a null pointer.
    virtual void writeText(const char16_t *text);
    // Returns the bytes written.
    virtual uint32_t writeString(const std::u16string &text);
    // One write of count bytes; count becomes the bytes written and is returned.
    virtual uint32_t write(const void *data, uint32_t &count) = 0;
    // Reads until count bytes are read or a read returns 0; count becomes the total.
    virtual void readFully(void *buffer, uint32_t &count);
    // Writes until count bytes are written or a write writes nothing; count becomes the total.
    virtual void writeFully(const void *data, uint32_t &count);
    // Empties the data and starts again at position 0.
    virtual int32_t truncate() = 0;

protected:
    Stream() = default;
    Stream(const Stream &) = default;
    Stream &operator=(const Stream &) = default;
};

} // namespace store
