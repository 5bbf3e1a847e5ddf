// The registry record of one cached document: its cache name (the key), the store file holding its
// bytes (`source`) and the facts that decide whether the copy may be served.
#pragma once

#include "store/registry/SourceRecord.h"

namespace store {

class FileMapping : public SourceRecord {
public:
    // Document types.
    static constexpr int32_t ORDINARY = 0;
    static constexpr int32_t PERMANENT = 1;
    static constexpr int32_t ONE_TIME = 2;
    static constexpr int32_t DESCRIPTOR = 3;
    // The expiry of a document that never expires.
    static constexpr uint32_t NEVER_EXPIRES = 0xffffffffu;

    FileMapping() = default;
    // A newly created record gets ttl 0, contentType "text/plain", retrieved 0, docType 0.
    FileMapping(const std::u16string &parentPath, const std::u16string &name, bool create = true);
    FileMapping(const FileMapping &) = default;
    ~FileMapping() override = default;

    std::u16string getTypeName() override { return u"file"; }
    int getPropertyCount() override;
    std::u16string getProperty(int index, std::u16string &name) override;

    // Expiry in seconds since 1970, compared unsigned: 0 has always expired, 0xffffffff never does.
    void setTtl(uint32_t ttl) { setLongValue(u"ttl", static_cast<int32_t>(ttl)); }
    uint32_t getTtl() { return static_cast<uint32_t>(getLongValue(u"ttl")); }
    std::optional<uint32_t> findTtl() const { return asUnsigned(findLongValue(u"ttl")); }
    void setDocType(int32_t type) { setLongValue(u"docType", type); }
    int32_t getDocType() { return getLongValue(u"docType"); }
    std::optional<int32_t> findDocType() const { return findLongValue(u"docType"); }
    void setContentType(const std::u16string &type) { setStringValue(u"contentType", type); }
    std::u16string getContentType() { return getStringValue(u"contentType"); }
    void setRetrieved(bool retrieved) { setLongValue(u"retrieved", retrieved ? 1 : 0); }
    bool isRetrieved() { return getLongValue(u"retrieved") != 0; }
    std::optional<bool> findRetrieved() const {
        const auto value = findLongValue(u"retrieved");
        return value ? std::optional<bool>(*value != 0) : std::nullopt;
    }
    void setJustRetrieved(bool retrieved) { setLongValue(u"justRetrieved", retrieved ? 1 : 0); }
    bool isJustRetrieved() { return getLongValue(u"justRetrieved") != 0; }
};

} // namespace store
