// The document stream's decision between cache, network and generated page. A fetch (or post) goes
// into a new store file first and replaces the cached copy only once it has fully succeeded, in one
// step a kill cannot split, so a failing server, a dropped connection, a redirect or a killed
// program never costs the user the copy kept offline.
#include "store/deploy/DocumentStream.h"

#include "platform/ReadOnlyThread.h"
#include "platform/Text.h"
#include "store/base/Clock.h"
#include "store/base/Exception.h"
#include "store/cache/StoreFile.h"
#include "store/log/Log.h"
#include "store/net/HttpDate.h"
#include "store/net/NetworkStatus.h"
#include "store/net/xurl.h"
#include "store/registry/Registry.h"

#include <cstdio>

namespace store {

namespace {

void logLine(LogLevel level, const std::u16string &text) {
    Log &log = Log::instance();
    if (log.isEnabled(level))
        log.write(level, text);
}

std::u16string storedContentType(const std::u16string &type) {
    return type.find(u"text/html") != std::u16string::npos ? u"text/html" : type;
}

} // namespace

DocumentStream::DocumentStream(const std::u16string &url) {
    setUrl(url);
}

std::u16string DocumentStream::getCacheName(const std::u16string &url, int target) {
    xurl name(url);
    name.replaceScheme(target);
    return name.toString();
}

void DocumentStream::setUrl(const std::u16string &url) {
    url_ = url;
    switch (xurl(url).getType()) {
    case xurl::APPLIST_PAGE:
        kind_ = APP_LIST_PAGE;
        attach(getCacheName(url, xurl::APPLIST));
        break;
    case xurl::POSTQUEUE_PAGE:
        kind_ = POST_QUEUE_PAGE;
        attach(getCacheName(url, xurl::POSTQUEUE));
        break;
    case xurl::FILELIST_PAGE:
        kind_ = FILE_LIST_PAGE;
        attach(FILE_LIST_NAME);
        break;
    default:
        kind_ = DOCUMENT;
        attach(getCacheName(url, xurl::CACHE));
        break;
    }
}

int32_t DocumentStream::open() {
    std::u16string name;
    bool retrieved = false;
    bool expired = false;
    bool oneTime = false;
    {
        // The record's facts, read as one state of the registry. The log's set-up may write to the
        // registry, so nothing is logged before the scope ends.
        RegistryReadScope facts;
        name = getEntryName();
        if (!forceRefresh_) {
            retrieved = isRetrieved();
            expired = retrieved && isExpired();
            oneTime = expired && getDocType() == FileMapping::ONE_TIME;
        }
    }
    logLine(LogLevel::DEBUG3, u"docstr:  Attempting to open document " + name);
    std::u16string reason = u"docstr:  file not found in cache";
    const bool cached = retrieved && (!expired || oneTime);
    // Work done ahead of time reads only copies that stay as they are when read: no fetch, no list
    // page made now, no copy served once more. It holds while the copy has not expired.
    if (platform::ReadOnlyThread::current()) {
        if (!cached || oneTime || kind_ != DOCUMENT) {
            platform::ReadOnlyThread::refuses("a document that is not a cached copy: " +
                                              platform::toUtf8(url_));
            throw DocumentStreamException(DocumentStreamException::OFFLINE, OFFLINE_TEXT);
        }
        bool permanent = false;
        uint32_t ttl = 0;
        {
            RegistryReadScope facts;
            permanent = getDocType() == FileMapping::PERMANENT;
            ttl = permanent ? 0 : getTtl();
        }
        if (!permanent)
            platform::ReadOnlyThread::noteCheck([ttl] { return Clock::current().seconds() <= ttl; });
    }
    if (forceRefresh_)
        reason = u"docstr:  forcing refresh";
    else if (retrieved && !cached)
        reason = u"docstr:  file expired";
    if (cached) {
        if (oneTime)
            logLine(LogLevel::DEBUG4, u"docstr:  file is one time read");
        // The copy the record names at this moment; one that another program replaces meanwhile
        // is followed to the new one, and a missing copy is never served as an empty one.
        if (openCopy()) {
            logLine(LogLevel::DEBUG4, u"docstr:  loading from cache");
            logLine(LogLevel::DEBUG5, u"docstr:  finished open");
            return 0;
        }
    }
    logLine(LogLevel::DEBUG4, reason);
    forceRefresh_ = false;

    if (kind_ != DOCUMENT) {
        writeListPage();
    } else if (NetworkStatus().isOnline()) {
        fetch();
    } else if (getDocType() == FileMapping::DESCRIPTOR && openCopy()) {
        // A deployment descriptor is served offline even when expired.
        return 0;
    } else {
        throw DocumentStreamException(DocumentStreamException::OFFLINE, OFFLINE_TEXT);
    }
    logLine(LogLevel::DEBUG5, u"docstr:  finished open");
    return 0;
}

void DocumentStream::fetch() {
    // What killed programs left in the store goes before this one adds to it.
    sweepStore();
    xurl network(url_);
    network.replaceScheme(xurl::HTTP);
    TransportResponse response;
    const bool descriptor = holdsDescriptor();
    bool replaced = false;
    replaceDocument(
        [&](FileStream &file) {
            Transport transport(network);
            transport.get(file);
            logLine(LogLevel::DEBUG4, u"docstr:  document retrieved");
            response = transport.getResponse();
            // The server sent another document than the one asked for: the caller goes there.
            if (!response.redirectUrl.empty())
                throw DocumentStreamException(DocumentStreamException::REDIRECTED,
                                              getCacheName(response.redirectUrl, xurl::CACHE));
            file.rewind();
            if (validator_) {
                validator_(file);
            } else if (descriptor || storedContentType(response.contentType) == XAD_TYPE) {
                // The offline copy of a deployed application's descriptor is what its forms
                // are served by: a broken answer must never take its place.
                try {
                    checkDescriptor(file);
                } catch (const Exception &e) {
                    logLine(LogLevel::ERROR,
                            u"docstr:  the fetched descriptor " + getEntryName() +
                                u" does not parse as a descriptor, the cached copy is kept: " +
                                e.getMessage());
                    throw;
                }
            }
        },
        [&](bool hadCopy) {
            // A copy the cache served before, not the empty file a new record starts with.
            try {
                replaced = hadCopy && isRetrieved();
            } catch (const RegistryException &) {
                replaced = false; // a record without the fact has served nothing
            }
            // A new copy starts with the facts of its own response (document type, not yet
            // scanned), not with those of the copy it replaces.
            if (hadCopy) {
                setDocType(FileMapping::ORDINARY);
                setJustRetrieved(true);
            }
            applyResponse(response);
            if (keepForGood_) {
                setDocType(FileMapping::PERMANENT);
                setTtl(FileMapping::NEVER_EXPIRES);
            }
            try {
                isJustRetrieved();
            } catch (const RegistryException &e) {
                if (e.getCode() != RegistryException::GET_FAILED)
                    throw;
                setJustRetrieved(true);
            }
            setRetrieved(true);
        });
    // Said once the new copy is whole and in place: a failed fetch replaces nothing.
    if (replaced)
        logLine(LogLevel::DEBUG3, u"docstr:  replacing file in cache");
    openReplacedCopy();
}

bool DocumentStream::holdsDescriptor() {
    try {
        return isRetrieved() && getDocType() == FileMapping::DESCRIPTOR;
    } catch (const RegistryException &) {
        return false; // a record not yet retrieved, or without its type, holds no descriptor yet
    }
}

void DocumentStream::applyResponse(const TransportResponse &response) {
    setTtl(cacheTtl(response.expiry));
    const std::u16string type = storedContentType(response.contentType);
    setContentType(type);
    if (type == XAD_TYPE)
        setDocType(FileMapping::DESCRIPTOR);
}

void DocumentStream::post(Stream &body, const std::u16string &contentType) {
    if (!NetworkStatus().isOnline())
        throw DocumentStreamException(DocumentStreamException::OFFLINE, OFFLINE_TEXT);
    xurl network(url_);
    network.replaceScheme(xurl::HTTP);
    TransportResponse response;
    replaceDocument(
        [&](FileStream &file) {
            Transport transport(network);
            transport.post(body, contentType, file);
            response = transport.getResponse();
        },
        [&](bool) {
            setTtl(cacheTtl(response.expiry));
            setContentType(storedContentType(response.contentType));
            setRetrieved(true);
        });
    openReplacedCopy();
}

void DocumentStream::setOneTimeRead(bool oneTime) {
    if (oneTime) {
        setDocType(FileMapping::ONE_TIME);
    } else {
        setDocType(FileMapping::ORDINARY);
        setTtl(0);
    }
}

bool DocumentStream::isOneTimeRead() {
    return getDocType() == FileMapping::ONE_TIME;
}

} // namespace store
