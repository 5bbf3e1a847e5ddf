// A record that names a document of the local store in its value `source`: for list entries the
// document's URL (its cache name), for the cache's own records the path of the store file. The
// record only names the document; opening it is the cache's work (SourceInfo).
#pragma once

#include "store/registry/RegObj.h"

namespace store {

class SourceRecord : public RegObj {
public:
    SourceRecord() = default;
    SourceRecord(const std::u16string &parentPath, const std::u16string &name, bool create = true)
        : RegObj(parentPath, name, create) {}
    SourceRecord(const SourceRecord &) = default;

    int getPropertyCount() override;
    std::u16string getProperty(int index, std::u16string &name) override;
    int getListCount() override { return 0; }
    RegList *getList(int) override { return nullptr; }

    void setSource(const std::u16string &source) { setStringValue(u"source", source); }
    std::u16string getSource() { return getStringValue(u"source"); }
    std::optional<std::u16string> findSource() const { return findStringValue(u"source"); }
};

} // namespace store
