// The filters' copy, processing and reading. A filter must never spin on a document that is still
// arriving: when the incoming protocol has nothing more for now (E_PENDING, or S_OK without bytes),
// the copy stops and goes on at the next data notification.
#include "browser/frontdoor/MimeFilter.h"

#include "platform/Text.h"
#include "store/io/BufferedStream.h"
#include "store/net/xurl.h"

#include <cstdio>

namespace browser {

using namespace platform::urlmon;
using com::HRESULT;
using com::S_FALSE;
using com::S_OK;

MimeFilter::~MimeFilter() {
    discardCopy();
}

HRESULT MimeFilter::start(const char16_t *mimeType, IInternetProtocolSink *sinkIn,
                          IInternetBindInfo *bindInfoIn) {
    sink = sinkIn;
    bindInfo = bindInfoIn;
    bindInformation = BINDINFO{};
    bindInformation.cbSize = BINDINFO_SIZE;
    uint32_t bindFlags = 0;
    std::u16string url;
    uint32_t fetched = 0;
    if (bindInfo) {
        bindInfo->GetBindInfo(&bindFlags, &bindInformation);
        if (bindInfo->GetBindString(BINDSTRING_URL, &url, 1, &fetched) != S_OK)
            fetched = 0;
    }
    store::xurl cache(fetched == 1 ? url : u"");
    cache.replaceScheme(store::xurl::CACHE);
    cacheUrl = cache.toString();
    // Without its address the document has no place in the cache: the browser shows it as it came.
    if (cacheUrl.empty())
        return S_FALSE;
    return accepts(mimeType ? mimeType : u"") ? S_OK : S_FALSE;
}

void MimeFilter::discardCopy() {
    if (!copy_)
        return;
    const std::string path = platform::toUtf8(copy_->getName());
    copy_.reset();
    std::remove(path.c_str());
}

MimeFilter::Copy MimeFilter::readIncoming() {
    try {
        if (!copy_) {
            cacheStream.reset();
            done = false;
            copy_ = std::make_unique<store::FileStream>();
            copy_->setName(store::makeTempFilePath(u"t"));
            copy_->open();
        }
        char buffer[1024];
        for (;;) {
            uint32_t count = 0;
            const HRESULT hr = incoming->Read(buffer, sizeof buffer, &count);
            if (hr == INET_E_DOWNLOAD_FAILURE || hr == INET_E_DATA_NOT_AVAILABLE ||
                (com::FAILED(hr) && hr != com::E_PENDING))
                return Copy::Failed;
            if (count > sizeof buffer)
                return Copy::Failed;
            uint32_t written = count;
            copy_->writeFully(buffer, written);
            if (written != count)
                return Copy::Failed;
            if (hr == S_FALSE)
                break;
            if (hr == com::E_PENDING || count == 0)
                return Copy::Partial;
        }
        copy_->close();
        auto cached = std::make_unique<store::NamedStream>(cacheUrl);
        cached->close();
        if (std::rename(platform::toUtf8(copy_->getName()).c_str(),
                        platform::toUtf8(cached->getName()).c_str()) != 0)
            return Copy::Failed;
        copy_.reset();
        cached->setContentType(cachedType());
        cached->setRetrieved(true);
        cached->setTtl(UINT32_MAX);
        cacheStream = std::move(cached);
        return Copy::Whole;
    } catch (...) {
        return Copy::Failed;
    }
}

HRESULT MimeFilter::reportData(uint32_t, uint32_t, uint32_t) {
    // The page was made on the notification that completed the document; later ones change nothing.
    if (processed_)
        return S_OK;
    if (!sink)
        return com::E_UNEXPECTED;
    incoming = sink.as<IInternetProtocol>();
    const Copy copied = incoming ? readIncoming() : Copy::Failed;
    if (copied == Copy::Partial)
        return partialResult();
    processed_ = true;
    if (copied == Copy::Failed) {
        discardCopy();
        cacheStream.reset();
        abort();
        sink->ReportResult(S_FALSE, 1, COPY_FAILED_TEXT);
        return S_OK;
    }
    store::BufferedStream page;
    try {
        cacheStream->open();
        cacheStream->rewind();
        process(page);
        setData(page, true);
    } catch (...) {
        // Only the store can fail here (no room for the response): the browser is told, as for a
        // failed copy, rather than left waiting.
        sink->ReportResult(S_FALSE, 1, COPY_FAILED_TEXT);
        return S_OK;
    }
    const uint32_t size = preparedStream->size();
    sink->ReportProgress(BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE, u"text/html");
    sink->ReportData(BSCF_FIRSTDATANOTIFICATION, size, size);
    sink->ReportResult(S_OK, 0, nullptr);
    return S_OK;
}

HRESULT MimeFilter::read(void *buffer, uint32_t size, uint32_t *read) {
    if (!read)
        return com::E_POINTER;
    *read = 0;
    if (done)
        return S_FALSE;
    // Asked before the page is made: there is nothing yet, but there will be.
    if (!preparedStream)
        return com::E_PENDING;
    if (size == 0)
        return S_OK;
    uint32_t count = size;
    try {
        preparedStream->readFully(buffer, count);
    } catch (...) {
        return INET_E_DOWNLOAD_FAILURE;
    }
    *read = count;
    if (count == 0) {
        preparedStream.reset();
        done = true;
    }
    return S_OK;
}

void MimeFilter::showError(store::Stream &out, const std::u16string &subject, const std::u16string &message) {
    logErrorPage(cacheUrl, subject, message);
    out.truncate();
    out.writeString(writeErrorPage(subject, message));
}

void MimeFilter::abort() {
    if (cacheStream)
        cacheStream->close();
}

HRESULT MimeFilter::terminate() {
    incoming.reset();
    bindInfo.reset();
    sink.reset();
    return S_OK;
}

} // namespace browser
