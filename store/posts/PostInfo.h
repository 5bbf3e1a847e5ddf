// One queued post or locally saved document in the post queue PostList: where it came from, where it
// goes, its state, and through `source` the document it stands for in the local store (the instance
// data until it is sent, the returned document afterwards).
#pragma once

#include "store/cache/SourceInfo.h"

#include <cstdint>
#include <memory>
#include <string>

#include <xercesc/parsers/XercesDOMParser.hpp>

namespace store {

class PostInfo : public SourceInfo {
public:
    // The states of a post (statusCode) and the texts written with them (statusMsg).
    enum Status : int32_t {
        SENT_ONLINE = 1,
        SENT_LATER = 2,
        KEPT_OFFLINE = 3,
        SEND_FAILED = 4,
        READ_FAILED = 5,
        IN_PROGRESS = 6,
        CANCELLED = 7,
        SAVED = 8,
    };
    // The text of a state; empty for an unknown one.
    static std::u16string statusText(int32_t status);
    // The URL under which a post's document is shown: this prefix and the post's name.
    static constexpr const char16_t *LOAD_URL_PREFIX = u"plf://.postdata/";

    PostInfo() = default;
    // Opens the post's key, making it when missing; no values are written.
    PostInfo(const std::u16string &parentPath, const std::u16string &name, bool create = true)
        : SourceInfo(parentPath, name, create) {}
    PostInfo(const PostInfo &) = default;
    ~PostInfo() override = default;

    std::u16string getTypeName() override { return u"postdata"; }
    int getPropertyCount() override;
    // Values that cannot be read are listed empty.
    std::u16string getProperty(int index, std::u16string &name) override;
    // Removes the instance document fetched for the post (when any), its own document and its key.
    void remove() override;

    void setAppName(const std::u16string &v) { setStringValue(u"appName", v); }
    std::u16string getAppName() { return getStringValue(u"appName"); }
    std::optional<std::u16string> findAppName() const { return findStringValue(u"appName"); }
    void setDisplayName(const std::u16string &v) { setStringValue(u"displayName", v); }
    std::u16string getDisplayName() { return getStringValue(u"displayName"); }
    std::optional<std::u16string> findDisplayName() const { return findStringValue(u"displayName"); }
    void setDocName(const std::u16string &v) { setStringValue(u"docName", v); }
    std::u16string getDocName() { return getStringValue(u"docName"); }
    std::optional<std::u16string> findDocName() const { return findStringValue(u"docName"); }
    void setDocUrl(const std::u16string &v) { setStringValue(u"docUrl", v); }
    std::u16string getDocUrl() { return getStringValue(u"docUrl"); }
    std::optional<std::u16string> findDocUrl() const { return findStringValue(u"docUrl"); }
    void setPostUrl(const std::u16string &v) { setStringValue(u"postUrl", v); }
    std::u16string getPostUrl() { return getStringValue(u"postUrl"); }
    std::optional<std::u16string> findPostUrl() const { return findStringValue(u"postUrl"); }
    void setStatusMsg(const std::u16string &v) { setStringValue(u"statusMsg", v); }
    std::u16string getStatusMsg() { return getStringValue(u"statusMsg"); }
    std::optional<std::u16string> findStatusMsg() const { return findStringValue(u"statusMsg"); }
    void setInstanceId(const std::u16string &v) { setStringValue(u"instanceId", v); }
    std::u16string getInstanceId() { return getStringValue(u"instanceId"); }
    void setStatusCode(int32_t code) { setLongValue(u"statusCode", code); }
    int32_t getStatusCode() { return getLongValue(u"statusCode"); }
    std::optional<int32_t> findStatusCode() const { return findLongValue(u"statusCode"); }
    // Writes the current time (seconds since 1970).
    void setPostTime();
    uint32_t getPostTime() { return static_cast<uint32_t>(getLongValue(u"postTime")); }
    std::optional<uint32_t> findPostTime() const { return asUnsigned(findLongValue(u"postTime")); }
    void setIsReturnDoc(bool returnDoc) { setLongValue(u"isReturnDoc", returnDoc ? 1 : 0); }
    // Only the stored value 1 means yes.
    bool isReturnDoc() { return getLongValue(u"isReturnDoc") == 1; }
    std::u16string getLoadUrl() { return LOAD_URL_PREFIX + getName(); }

    // Stores the parser's document, pretty-printed, as the post's document (under the post's own
    // name when it has no `source` yet) and keeps the parser. Nothing without a parser.
    void saveInstanceData(xercesc::XercesDOMParser *parser);
    xercesc::XercesDOMParser *getParser() const { return parser_; }

protected:
    // The post's document opened and emptied for a new copy; a post without `source` takes its own
    // name as its source first.
    std::unique_ptr<Stream> createInstanceStream();

private:
    xercesc::XercesDOMParser *parser_ = nullptr; // not owned
};

} // namespace store
