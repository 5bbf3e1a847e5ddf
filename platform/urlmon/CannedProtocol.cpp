// The canned protocol's notifications and reads.
#include "platform/urlmon/CannedProtocol.h"

#include <algorithm>
#include <cstring>

namespace platform::urlmon {

using namespace com;

// Plays out a document held in memory, part by part. Start reports the type and calls deliver,
// which raises available_, reports the data and passes the turn to the sink through Switch;
// Continue then delivers the next part, until the last one brings the result. Read copies what
// lies between position_ and available_. Zero parts become one, so that deliver can divide, and
// counts are created when none are given, so that they can be updated unchecked.
CannedProtocol::CannedProtocol(std::u16string mimeType, std::string document, uint32_t parts,
                               std::shared_ptr<Counts> counts, size_t failAfter)
    : mimeType_(std::move(mimeType)), document_(std::move(document)), parts_(parts == 0 ? 1 : parts),
      failAfter_(failAfter), counts_(counts ? std::move(counts) : std::make_shared<Counts>()) {}

HRESULT CannedProtocol::Start(const char16_t *, IInternetProtocolSink *sink, IInternetBindInfo *, uint32_t,
                              uintptr_t) {
    if (!sink)
        return E_POINTER;
    sink_ = sink;
    sink->ReportProgress(BINDSTATUS_MIMETYPEAVAILABLE, mimeType_.c_str());
    deliver();
    return S_OK;
}

HRESULT CannedProtocol::Continue(const PROTOCOLDATA *) {
    // After Terminate or the last part a late Continue does nothing.
    if (sink_ && delivered_ < parts_)
        deliver();
    return S_OK;
}

void CannedProtocol::deliver() {
    ++delivered_;
    // Multiplying first makes the last part end exactly at the document's size: 10 bytes in 4
    // parts give 2, 5, 7 and 10.
    available_ = document_.size() * delivered_ / parts_;
    // Cleared before the report, because the sink may read from inside ReportData.
    pendingSinceNotification_ = false;
    ++counts_->notifications;
    uint32_t flags = delivered_ == 1 ? BSCF_FIRSTDATANOTIFICATION : BSCF_INTERMEDIATEDATANOTIFICATION;
    if (delivered_ == parts_)
        flags |= BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE;
    // Hold a reference: the sink may be released by a Terminate the report leads to.
    ComPtr<IInternetProtocolSink> sink = sink_;
    sink->ReportData(flags, static_cast<uint32_t>(available_), static_cast<uint32_t>(document_.size()));
    if (delivered_ < parts_) {
        PROTOCOLDATA data;
        data.dwState = delivered_;
        sink->Switch(&data);
    } else {
        sink->ReportResult(S_OK, 0, nullptr);
    }
}

HRESULT CannedProtocol::Terminate(uint32_t) {
    counts_->terminated = true;
    sink_.reset();
    return S_OK;
}

HRESULT CannedProtocol::Read(void *buffer, uint32_t size, uint32_t *read) {
    if (!read || (!buffer && size))
        return E_POINTER;
    *read = 0;
    ++counts_->reads;
    if (position_ >= failAfter_)
        return INET_E_DOWNLOAD_FAILURE;
    const size_t limit = std::min(available_, failAfter_);
    const size_t count = std::min<size_t>(size, limit - position_);
    std::memcpy(buffer, document_.data() + position_, count);
    position_ += count;
    *read = static_cast<uint32_t>(count);
    // Tested before the pending case, so the end is never answered with E_PENDING.
    if (position_ == document_.size())
        return S_FALSE;
    if (count == 0 && size > 0) {
        ++counts_->pendingReads;
        if (pendingSinceNotification_)
            ++counts_->spins;
        pendingSinceNotification_ = true;
        return E_PENDING;
    }
    return S_OK;
}

} // namespace platform::urlmon
