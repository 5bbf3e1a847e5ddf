// A file of the local store bound to one cache record: constructed from a document's cache name it
// finds or makes the record and its store file, and it exposes the record's cache attributes.
#pragma once

#include "store/cache/FileMapping.h"
#include "store/io/FileStream.h"

#include <functional>
#include <memory>
#include <string>

namespace store {

// The path of a new file in the install folder's store/: prefix + unique name + ".tmp". The file is
// created (empty) here, exclusively, so that no other process or thread can be handed the same name.
std::u16string makeTempFilePath(const std::u16string &prefix);

class NamedStream : public FileStream {
public:
    NamedStream();
    // Binds to the record of the cache name (attach); the stream is not opened.
    explicit NamedStream(const std::u16string &url);
    // Deletes the record object only; the record and the file stay.
    ~NamedStream() override;

    // Deletes the bound record and the store file. Failures are logged, never passed on.
    int32_t remove() override;

    // Binds to the cache name's record, making the record and a new store file when it has none.
    // Two programs attaching a new cache name at once end up with one record and one file.
    virtual void attach(const std::u16string &url);
    // Replaces the document whole: write fills a new store file, which is synced to the disk; then,
    // in one registry transaction, the record names it and facts (given whether an old copy was
    // there) writes the new copy's facts; then the old file is removed and the stream is bound to
    // the new one (closed). On any failure, also in facts, the new file goes and the record and the
    // old copy stay as they were. A reader, and a program killed at any moment, finds one copy or
    // the other, whole.
    virtual void replaceDocument(const std::function<void(FileStream &)> &write,
                                 const std::function<void(bool hadCopy)> &facts);
    // Opens the copy the record names now, never creating a file: false when it has none. A copy
    // replaced and removed while it was being opened is followed to its successor.
    virtual bool openCopy();
    // Opens the copy replaceDocument has just put in place; when another program has replaced it
    // again since (and removed this one's file), the copy the record names now. Never makes a file:
    // reopening the removed one would leave an empty file in the store that no record names.
    // Throws FileStreamException 3 when the record names no copy.
    void openReplacedCopy();
    // The bound record's name: the document's cache name.
    virtual std::u16string getEntryName();
    // Purges the whole cache: every record and its store file.
    virtual void removeAll();
    virtual void setTtl(uint32_t ttl);
    virtual uint32_t getTtl();
    virtual void setDocType(int32_t type);
    virtual int32_t getDocType();
    virtual void setContentType(const std::u16string &type);
    virtual std::u16string getContentType();
    // False for permanent documents; otherwise whether the current time is past the expiry time.
    virtual bool isExpired();
    virtual void setRetrieved(bool retrieved);
    virtual bool isRetrieved();
    virtual bool isJustRetrieved();
    virtual void setJustRetrieved(bool retrieved);

private:
    FileMapping &entry();

    std::unique_ptr<FileMapping> entry_;
};

} // namespace store
