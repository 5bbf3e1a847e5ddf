// A record that names a document of the local store in its value `source`: for list entries the
// document's URL (its cache name), for the cache's own records the path of the store file.
#pragma once

#include "store/RegObj.h"

namespace store {

class NamedStream;

class SourceInfo : public RegObj {
public:
    SourceInfo() = default;
    SourceInfo(const std::u16string &parentPath, const std::u16string &name, bool create = true)
        : RegObj(parentPath, name, create) {}
    SourceInfo(const SourceInfo &) = default;

    int getPropertyCount() override;
    std::u16string getProperty(int index, std::u16string &name) override;
    int getListCount() override { return 0; }
    RegList *getList(int) override { return nullptr; }
    // The stored document, not open, or nullptr when the record has no `source`, the cache has no
    // record for it or its file is missing. Reading never creates or marks a cache record: a
    // document that was never stored must not be served (or posted) as an empty one.
    Stream *getStream() override;
    // Removes the stored document (its cache record and file; failures ignored), then the record.
    void remove() override;
    // The document opened and emptied for writing a new copy under the same URL, with a cache
    // record made when missing and marked permanent and retrieved; nullptr without `source`.
    virtual Stream *createStream();

    void setSource(const std::u16string &source) { setStringValue(u"source", source); }
    std::u16string getSource() { return getStringValue(u"source"); }

private:
    // The store stream bound to the cache record of `source`, or nullptr when there is none; with
    // requireFile also nullptr when the record's file is gone.
    NamedStream *storedDocument(bool requireFile);
};

} // namespace store
