// The host held in memory.
#include "xforms/host/MemoryHost.h"

#include "xforms/common/StringInputSource.h"
#include "xforms/common/XFormsRuntime.h"
#include "xforms/host/SecureParser.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace xforms {

// Answers the engine's loads from maps of texts and appends what the engine logs, saves and
// submits to vectors the embedding program can read back. Loads turn a URL absolute against base_,
// which the first resolved entity sets, then go through fetch and, for instances, parseDocument,
// whose parser calls back into resolveEntity for external entities. Log text reaches records_
// through keep, either at once or by way of stream_, which the caller fills after beginLog has
// returned. Such a message is complete only at the next call, so the logging, loading, saving and
// submitting methods flush first to keep records in order.
MemoryHost::MemoryHost(int32_t level) : HostPlatformInterface(level) {
    initializeXFormsRuntime();
}

MemoryHost::~MemoryHost() = default;

void MemoryHost::addDocument(const std::u16string &url, std::string text) {
    documents_[url] = std::move(text);
}

std::optional<std::string> MemoryHost::fetch(const std::u16string &url) {
    auto it = documents_.find(url);
    if (it == documents_.end())
        return std::nullopt;
    return it->second;
}

// The first colon marks a scheme only when no slash comes before it, so "dir/a:b" counts as
// relative. With base_ "mem:forms/main.xml" the last slash is at 9, the first 10 characters are
// kept, and "data.xml" becomes "mem:forms/data.xml". A base without a slash adds nothing.
std::u16string MemoryHost::absolute(const std::u16string &url) const {
    size_t colon = url.find(u':');
    size_t slash = url.find(u'/');
    bool hasScheme = colon != std::u16string::npos && (slash == std::u16string::npos || colon < slash);
    if (hasScheme || base_.empty())
        return url;
    size_t cut = base_.rfind(u'/');
    return (cut == std::u16string::npos ? std::u16string() : base_.substr(0, cut + 1)) + url;
}

void MemoryHost::flush() {
    if (!pending_)
        return;
    // Cleared before keep, because keep calls the virtual emit: an override that logs would come
    // back here and must find nothing pending.
    pending_ = false;
    std::u16string text = stream_.str();
    stream_.clear();
    keep(pendingSource_, text, pendingLevel_);
}

void MemoryHost::keep(const std::u16string &source, const std::u16string &message, LogLevel level) {
    if (!isLogLevel(level))
        return;
    // The level is checked above, so a pending message below the threshold is dropped only now.
    // emit receives a reference into records_, which is valid only until the vector grows again.
    records_.push_back({source, message, static_cast<int32_t>(level)});
    emit(records_.back());
}

void MemoryHost::emit(const LogRecord &) {}

const std::vector<LogRecord> &MemoryHost::records() {
    flush();
    return records_;
}

bool MemoryHost::hasLog(std::u16string_view text, int32_t level) {
    for (const auto &r : records())
        if ((level < 0 || r.level == level) && r.message.find(text) != std::u16string::npos)
            return true;
    return false;
}

InputSource *MemoryHost::resolveEntity(const XMLCh *const, const XMLCh *const systemId) {
    flush();
    std::u16string id = systemId ? systemId : u"";
    // Noted before the failure check, so resolved() also lists the ids that were made to fail.
    resolved_.push_back(id);
    if (failing_.count(id) || failing_.count(u""))
        throw HostPlatformException(u"Cannot resolve " + id);
    std::u16string url = absolute(id);
    // Set before fetch, so the first id asked for fixes the base folder even when no document is
    // found under it.
    if (base_.empty())
        base_ = url;
    std::optional<std::string> bytes = fetch(url);
    if (!bytes)
        return nullptr;
    return new StringInputSource(std::move(*bytes), url);
}

void MemoryHost::logMessage(const std::u16string &source, const std::u16string &message, LogLevel level) {
    flush();
    keep(source, message, level);
}

void MemoryHost::logStream(const char16_t *source, WideStringStream &message, LogLevel level) {
    flush();
    if (!message.empty())
        keep(source ? source : u"", message.str(), level);
}

void MemoryHost::log(const char16_t *source, const char16_t *message, LogLevel level) {
    flush();
    // A message the level leaves out costs no copy of its texts.
    if (isLogLevel(level))
        keep(source ? source : u"", message ? message : u"", level);
}

WideStringStream &MemoryHost::beginLogMessage(const std::u16string &source, int32_t flag, LogLevel level) {
    return beginLog(source.c_str(), flag, level);
}

// The reference returned is to the one shared stream_, so the caller must finish writing before
// its next call on this host, which takes the text and clears the stream.
WideStringStream &MemoryHost::beginLog(const char16_t *source, int32_t, LogLevel level) {
    flush();
    pending_ = true;
    pendingSource_ = source ? source : u"";
    pendingLevel_ = level;
    stream_.clear();
    return stream_;
}

void MemoryHost::logString(const char16_t *source, const std::u16string &message, LogLevel level) {
    flush();
    keep(source ? source : u"", message, level);
}

std::u16string MemoryHost::saveToFile(const std::u16string &text) {
    flush();
    if (keepsSaved_)
        saved_.push_back(text);
    return {};
}

DOMDocument *MemoryHost::parseDocument(const std::string &bytes, const std::u16string &url) {
    auto parser = createSecureParser(this);
    StringInputSource source(bytes, url);
    parser->parse(source);
    // Adopting hands the document to the caller, who must release it; otherwise it would be
    // destroyed with the parser at the end of this method.
    return parser->adoptDocument();
}

DOMDocument *MemoryHost::loadInstance(const std::u16string &url, DOMElement *) {
    flush();
    std::u16string abs = absolute(url);
    std::optional<std::string> bytes = fetch(abs);
    if (!bytes)
        return nullptr;
    // emplace keeps an existing entry, so a reset returns the bytes of the first load even if
    // addDocument has replaced the text since.
    resetCopies_.emplace(abs, *bytes);
    return parseDocument(*bytes, abs);
}

DOMDocument *MemoryHost::loadResetInstance(const std::u16string &url, DOMElement *) {
    flush();
    auto it = resetCopies_.find(absolute(url));
    if (it == resetCopies_.end())
        throw HostPlatformException(u"Couldn't find reset instance in hashmap: " + url);
    return parseDocument(it->second, it->first);
}

std::u16string MemoryHost::readText(const char16_t *url) {
    flush();
    std::optional<std::string> bytes = fetch(absolute(url ? url : u""));
    if (!bytes || bytes->empty())
        return {};
    TranscodeFromStr text(reinterpret_cast<const XMLByte *>(bytes->data()), bytes->size(), "UTF-8");
    return std::u16string(text.str(), text.length());
}

void MemoryHost::recordSubmit(const char16_t *operation, DOMElement *submission, DOMNode *root) {
    flush();
    // The serialised text is a Xerces buffer owned here: it is copied into the call record first
    // and released after that. A null result is recorded as empty data.
    XMLCh *text = serializeSubmission(root);
    calls_.push_back({operation, submission, text ? text : u""});
    XMLString::release(&text);
}

void MemoryHost::submitReplaceNone(DOMElement *submission, DOMNode *root) {
    recordSubmit(u"submitReplaceNone", submission, root);
}

void MemoryHost::submitReplaceAll(DOMElement *submission, DOMNode *root) {
    recordSubmit(u"submitReplaceAll", submission, root);
}

void MemoryHost::submitReplaceInstance(DOMElement *submission, DOMNode *root) {
    recordSubmit(u"submitReplaceInstance", submission, root);
}

void MemoryHost::loadDocument(DOMElement *load) {
    flush();
    calls_.push_back({u"loadDocument", load, {}});
}

void MemoryHost::saveDocument(DOMElement *save, XFormsDocument *) {
    flush();
    calls_.push_back({u"saveDocument", save, {}});
}

DOMDocument *MemoryHost::loadSavedInstance() {
    flush();
    return savedInstance_.empty() ? nullptr : parseDocument(savedInstance_, u"saved");
}

} // namespace xforms
