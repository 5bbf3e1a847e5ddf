// A list entry whose `source` is the URL of a document the cache keeps: the record opens, replaces
// and removes that document through the cache's store streams.
#pragma once

#include "store/registry/SourceRecord.h"

namespace store {

class NamedStream;

class SourceInfo : public SourceRecord {
public:
    SourceInfo() = default;
    SourceInfo(const std::u16string &parentPath, const std::u16string &name, bool create = true)
        : SourceRecord(parentPath, name, create) {}
    SourceInfo(const SourceInfo &) = default;
    // The stored document, not open, or nullptr when the record has no `source`, the cache has no
    // record for it or its file is missing. Reading never creates or marks a cache record: a
    // document that was never stored must not be served (or posted) as an empty one.
    Stream *getStream() override;
    // Removes the stored document (its cache record and file; failures ignored), then the record.
    void remove() override;
    // The document opened and emptied for writing a new copy under the same URL, with a cache
    // record made when missing and marked permanent and retrieved; nullptr without `source`.
    virtual Stream *createStream();

private:
    // The store stream bound to the cache record of `source`, or nullptr when there is none; with
    // requireFile also nullptr when the record's file is gone.
    NamedStream *storedDocument(bool requireFile);
};

} // namespace store
