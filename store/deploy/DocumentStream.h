// The one way the client obtains a document by URL: a store stream bound to the document's cache
// record whose open serves the cached copy, fetches the document from the mid-tier, or generates
// the registry list page of the .applist, .postqueue and .filelist pseudo-hosts.
#pragma once

#include "store/cache/NamedStream.h"
#include "store/net/Transport.h"

#include <functional>
#include <string>

namespace store {

class RegList;

class DocumentStream : public NamedStream {
public:
    // What a URL stands for.
    enum Kind { DOCUMENT, POST_QUEUE_PAGE, APP_LIST_PAGE, FILE_LIST_PAGE };
    // The content type of deployment descriptors, stored with document type 3.
    static constexpr const char16_t *XAD_TYPE = u"application/vnd.tarvex.xad";
    // The cache name of the file list page.
    static constexpr const char16_t *FILE_LIST_NAME = u"plf://.filelist/";
    static constexpr const char16_t *OFFLINE_TEXT = u"Network not available or Forced Offline is ON";

    explicit DocumentStream(const std::u16string &url);
    ~DocumentStream() override = default;

    // Serves, fetches or generates the document; afterwards the stream is open at its start.
    // Throws DocumentStreamException 2 offline when the document must be fetched, 3 with the cache
    // form of the final URL after a redirect; TransportException when the fetch fails; the
    // XADException of the descriptor check when a fetched descriptor (the cached copy was one, or
    // the answer is typed as one) does not parse as a descriptor. A failed fetch leaves the cached
    // copy as it was.
    int32_t open() override;

    // Binds the stream to the URL's cache name.
    virtual void setUrl(const std::u16string &url);
    // Sends body to the URL and makes the response the stream's document.
    virtual void post(Stream &body, const std::u16string &contentType);
    // The next open ignores the cached copy.
    virtual void setForceRefresh(bool refresh) { forceRefresh_ = refresh; }
    // A check a fetched document must pass before it replaces the cached copy: called with the new
    // copy open at its start; when it throws, open fails with that exception and the cached copy
    // stays as it was. Not called for a copy served from the cache. It takes the place of the
    // descriptor check, so it must check at least as much.
    void setValidator(std::function<void(Stream &)> validator) { validator_ = std::move(validator); }
    // A fetched copy is kept for good (a deployed document): its record is made permanent in the
    // same step that records the copy, so a program killed right after the fetch never leaves a
    // deployed document expired and unusable offline.
    void setKeepForGood(bool keep) { keepForGood_ = keep; }
    // True: served once more after expiry (docType 2); false: an ordinary document, expired (ttl 0).
    virtual void setOneTimeRead(bool oneTime);
    virtual bool isOneTimeRead();

    static std::u16string getCacheName(const std::u16string &url, int target);
    // Generates a list page into the stream (the list is not owned).
    void writeListXml(RegList *list);
    // Records a response's facts in the cache record.
    void applyResponse(const TransportResponse &response);

    Kind getKind() const { return kind_; }
    // Whether the cached copy is a deployment descriptor; a record without the fact is not.
    bool holdsDescriptor();
    const std::u16string &getUrl() const { return url_; }

private:
    void fetch();
    // Throws unless the copy, open at its start, parses as a descriptor (DocumentStreamDescriptor.cpp;
    // plfget links its own, which leaves descriptors to plfget-xml).
    void checkDescriptor(Stream &copy);
    // Generates the list page of the stream's pseudo-host (DocumentStreamListPages.cpp). A program
    // that must stay clear of Xerces-C and serves no list page links its own definition instead,
    // one that refuses (plfget).
    void writeListPage();

    std::u16string url_;
    Kind kind_ = DOCUMENT;
    bool forceRefresh_ = false;
    bool keepForGood_ = false;
    std::function<void(Stream &)> validator_;
};

} // namespace store
