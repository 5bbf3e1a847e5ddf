// The entity resolver and error handler of the client's parsers.
#include "browser/pages/EntityErrorHandler.h"

#include "browser/common/ConnectorException.h"
#include "browser/pages/LinkRewriter.h"
#include "platform/Text.h"
#include "store/log/Log.h"
#include "store/net/xurl.h"
#include "store/xmlio/StreamInputSource.h"

#include <xercesc/sax/SAXParseException.hpp>

using namespace xercesc;

namespace browser {

namespace {

// The parser may report a null message or system id, and a string must not be built from null.
std::u16string text(const XMLCh *value) {
    return value ? std::u16string(value) : std::u16string();
}

std::u16string decimal(uint64_t n) {
    return platform::toUtf16(std::to_string(n));
}

void log(store::LogLevel level, const std::u16string &message, const std::u16string &module) {
    store::Log::instance().log(level, message, u"Connector", module);
}

// Entities are documents of the client's own space or of the web; never local files or other schemes.
bool isFetchable(const std::u16string &url) {
    // Judged by the type that xurl reads from the address, so a relative address has to be
    // resolved before it gets here.
    const int type = store::xurl(url).getType();
    return type == store::xurl::PLF || type == store::xurl::PLFS || type == store::xurl::HTTP_URL ||
           type == store::xurl::HTTPS_URL;
}

} // namespace

void EntityErrorHandler::requireEntityAddress(const std::u16string &url, const std::u16string &module) {
    if (isFetchable(url))
        return;
    const std::u16string failure =
        u"Failed to open uri: " + url + u". Only plf and http(s) documents are opened.";
    // Logged before the throw, so the refusal is on record even if the parser or a caller swallows
    // the exception.
    log(store::LogLevel::ERROR, failure, module);
    throw ConnectorException(ConnectorException::OPEN_FAILED, failure);
}

std::unique_ptr<store::DocumentStream> EntityErrorHandler::openDocument(const std::u16string &url,
                                                                        const std::u16string &module) {
    // Each handler below only words the failure. Logging and throwing happen once after them, so
    // whatever goes wrong while opening reaches the caller as the same ConnectorException.
    std::u16string failure;
    try {
        auto stream = std::make_unique<store::DocumentStream>(url);
        stream->open();
        return stream;
    } catch (const store::DocumentStreamException &e) {
        failure = u"Failed to open uri: " + url + u". Caught DocumentStreamException: " + e.getMessage();
    } catch (const store::TransportException &e) {
        // The cast to 32 bits keeps a negative code from being stretched to 64 bits by decimal: -1
        // prints as 4294967295.
        failure = u"Failed to open uri: " + url + u". Caught TransportException: HTTP Error " +
                  decimal(static_cast<uint32_t>(e.getCode())) + u": " + e.getMessage();
    } catch (...) {
        failure = u"Failed to open uri: " + url + u". Unknown Transport Exception.";
    }
    log(store::LogLevel::ERROR, failure, module);
    throw ConnectorException(ConnectorException::OPEN_FAILED, failure);
}

InputSource *EntityErrorHandler::resolveEntity(const XMLCh *const, const XMLCh *const systemId) {
    // The id as written stands when no rewriter is set. Otherwise it is replaced by the address
    // resolved against the rewriter's base.
    std::u16string url = text(systemId);
    if (linkRewriter)
        linkRewriter->resolveURL(text(systemId), false, url);
    // Checked after resolving, because a relative id such as "page.dtd" shows its scheme only
    // then, and before opening, so that a refused address is never touched.
    requireEntityAddress(url, u"resolveEntity");
    auto stream = openDocument(url, u"resolveEntity");
    stream->rewind();
    // Ownership of the stream passes to the source, and that of the source to whoever called.
    auto *source = new store::StreamInputSource(stream.release());
    // The parser resolves relative ids inside this entity against the system id and names it in
    // its reports, so it gets the resolved address.
    source->setSystemId(url.c_str());
    return source;
}

// Gives, for example: Received parse warning "TEXT" at line, column (3, 14) on resource URL.
std::u16string EntityErrorHandler::describe(const std::u16string &kind, const SAXParseException &e) {
    return u"Received parse " + kind + u" \"" + text(e.getMessage()) + u"\" at line, column (" +
           decimal(e.getLineNumber()) + u", " + decimal(e.getColumnNumber()) + u") on resource " +
           text(e.getSystemId());
}

// Each report replaces the one before in lastMessage, so a late warning hides an earlier error
// there. FirstErrorKeeper in the link rewriter is what holds on to the first.
void EntityErrorHandler::warning(const SAXParseException &e) {
    lastMessage = describe(u"warning", e);
    log(store::LogLevel::DEBUG2, lastMessage, u"EntityErrorHandler");
}

void EntityErrorHandler::error(const SAXParseException &e) {
    // Kept and logged as a failure: a non-fatal error still means the document is not what the
    // page author meant.
    lastMessage = describe(u"error (non-fatal)", e);
    log(store::LogLevel::ERROR, lastMessage, u"EntityErrorHandler");
}

// Returns where the inherited version would throw, so a caller has to learn of the failure in
// another way; rewriteDocument asks the parser for its error count.
void EntityErrorHandler::fatalError(const SAXParseException &e) {
    lastMessage = describe(u"fatal error", e);
    log(store::LogLevel::FATAL, lastMessage, u"EntityErrorHandler");
}

} // namespace browser
