// Deployment descriptors read with quillxml's SAX interface.
#include "store/quill/XADParser.h"

#include "platform/Text.h"
#include "store/log/Log.h"

#include "quillxml/lpxdom.h"
#include "quillxml/lpxini.h"
#include "quillxml/lpxmlist.h"
#include "quillxml/lpxparse.h"

#include <exception>
#include <memory>
#include <vector>

namespace store::quill {

namespace {

// Reads a deployment descriptor in one SAX pass and registers what it names. The parser's
// callbacks get a Reading as their context and pass each element to the shared XADHandler;
// registerAll is called once the parse is over. Parser messages are collected on the side to
// explain a failure. Errors leave parseXAD as exceptions, and readDescriptor hands out the first
// form and application name before it lets them go on.
void log(LogLevel level, const std::u16string &text) {
    Log::instance().write(level, text);
}

// Quillxml passes null for absent text, such as the URI of an element in no namespace; that
// becomes an empty string.
std::u16string wide(const lpxtext *text) {
    return text ? platform::toUtf16(reinterpret_cast<const char *>(text)) : std::u16string();
}

std::u16string decimalText(uint32_t n) {
    return platform::toUtf16(std::to_string(n));
}

// What the parser's callbacks report into.
struct Reading {
    XADHandler &handler;
    std::u16string message; // the parser's first message
};

// Messages after the first are dropped, as they often only follow from it. Returning 0 reports no
// problem to the parser.
int collectMessage(void *reading, const char *text, int) {
    auto &message = static_cast<Reading *>(reading)->message;
    if (message.empty() && text)
        message = platform::toUtf16(text);
    return 0;
}

// Attributes are passed on by local name, without their namespace, while the element keeps its URI
// so the handler can tell XAD elements from others.
int startElement(void *reading, const lpxtext *, const lpxtext *local, const lpxtext *uri,
                 const lpxlist *attrs) {
    try {
        std::vector<XADHandler::Attribute> attributes;
        for (lpxlink *i = attrs ? attrs->first : nullptr; i; i = i->next) {
            const auto *attribute = static_cast<const xmlnode *>(LpxmListObject(i));
            attributes.emplace_back(wide(LpxGetNodeLocal(attribute)), wide(LpxGetNodeValue(attribute)));
        }
        static_cast<Reading *>(reading)->handler.element(wide(uri), wide(local), attributes);
        return 0;
    } catch (const std::exception &) {
        // Nothing may pass through the parser; a nonzero answer ends the parse, which then fails.
        return 1;
    }
}

// Ends the context on every way out of parseXAD, exceptions included.
struct EndContext {
    void operator()(xmlctx *ctx) const { LpxTerminate(ctx); }
};

} // namespace

XADParser::XADParser(const void *bytes, size_t size) : bytes_(bytes), size_(size) {}

void XADParser::parseXAD() {
    log(LogLevel::DEBUG5, u"plfxad:  parseXAD");
    try {
        XADHandler handler(*this, XADRules{.xadNamespaceOnly = true, .refuseInstalled = true});
        // Holds a reference to the handler, and the parser holds a pointer to this, so both are
        // declared before the context and outlive it.
        Reading reading{handler, {}};
        xmlsaxcb callbacks{};
        callbacks.startElementNS = startElement;
        uint32_t error = 0;
        log(LogLevel::DEBUG5, u"plfxad:  initializing");
        std::unique_ptr<xmlctx, EndContext> ctx(LpxInitialize(&error, nullptr, nullptr, nullptr,
                                                              collectMessage, &reading, &callbacks, &reading,
                                                              nullptr, nullptr, nullptr));
        if (!ctx)
            throw XADException(XADException::UNKNOWN_ERROR,
                               u"plfxad:  the XML parser could not be set up (" + decimalText(error) + u")");
        // Descriptors come from servers: no external entity or DTD is read.
        log(LogLevel::DEBUG5, u"plfxad:  begin real parse");
        error = LpxBufferParse(ctx.get(), static_cast<const uint8_t *>(bytes_), size_, nullptr, nullptr,
                               nullptr, LPX_PARSE_NO_EXTERNAL);
        log(LogLevel::DEBUG5, u"plfxad:  finish parse");
        // Nonzero both for malformed input and when startElement stopped the parse. The second
        // case may bring no parser message, and then the number alone is reported.
        if (error) {
            const std::u16string message =
                reading.message.empty() ? u"XML parse error " + decimalText(error) : reading.message;
            log(LogLevel::ERROR, u"xadHandler:   fatalError -- " + message);
            handler.failed(message);
        }
        handler.registerAll();
    } catch (const XADException &e) {
        log(LogLevel::ERROR,
            u"plfxad:  error " + decimalText(static_cast<uint32_t>(e.getCode())) + u" " + e.getMessage());
        // XADException is itself an Exception, so its handler has to come first to keep the type.
        throw;
    } catch (const Exception &e) {
        log(LogLevel::DEBUG5, u"plfxad:  error " + decimalText(static_cast<uint32_t>(e.getCode())));
        // Other store errors leave as a plain Exception with the same code and message, whatever
        // their derived type was.
        throw Exception(e.getCode(), e.getMessage());
    } catch (const std::exception &) {
        throw XADException(XADException::UNKNOWN_ERROR, u"plfxad:  unknown SAX parse error");
    }
}

void readDescriptor(const void *bytes, size_t size, const std::u16string &url, std::u16string &firstForm,
                    std::u16string &appName) {
    XADParser parser(bytes, size);
    parser.setDescriptorUrl(url);
    try {
        parser.parseXAD();
    } catch (const Exception &) {
        // The caller gets both names even on a refusal, so it can still open the application that
        // is already installed.
        parser.getFirstForm(firstForm, appName);
        throw;
    }
    parser.getFirstForm(firstForm, appName);
}

} // namespace store::quill
