// The engine's one door to the world outside the page: documents, instances, texts, the log,
// submissions and saves all go through the embedding program's implementation of this class.
#pragma once

#include "xforms/common/WideStringStream.h"
#include "xforms/host/LogLevel.h"

#include <cstdint>
#include <ctime>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

namespace xforms {

class XFormsDocument;

// Thrown by value by host operations; the engine wraps it where it calls the host.
class HostPlatformException {
public:
    explicit HostPlatformException(std::u16string message) : message_(std::move(message)) {}
    const std::u16string &getMessage() const { return message_; }

private:
    std::u16string message_;
};

// One object serves as the entity resolver and error handler of every parser the engine creates,
// hence the SAX default handler as base.
class HostPlatformInterface : public xercesc::DefaultHandler {
public:
    explicit HostPlatformInterface(int32_t level) : level_(level) {}
    ~HostPlatformInterface() override = default;
    HostPlatformInterface(const HostPlatformInterface &) = delete;
    HostPlatformInterface &operator=(const HostPlatformInterface &) = delete;

    // The page (empty public id, page URL) and every entity the page parser meets come through here.
    // The caller deletes the result; none means the resource is not available (the engine's parsers
    // never open a system id themselves).
    xercesc::InputSource *resolveEntity(const XMLCh *const publicId,
                                        const XMLCh *const systemId) override = 0;

    int32_t getLogLevel() const { return level_; }
    bool isLogLevel(LogLevel n) const { return level_ >= static_cast<int32_t>(n); }

    // The time the page's now() gives; the system clock unless the host keeps another.
    virtual std::time_t now() { return std::time(nullptr); }

    virtual void logMessage(const std::u16string &source, const std::u16string &message, LogLevel level) = 0;
    // Emits the stream's current text when it is not empty.
    virtual void logStream(const char16_t *source, WideStringStream &message, LogLevel level) = 0;
    virtual void log(const char16_t *source, const char16_t *message, LogLevel level) = 0;
    // The returned stream takes one message, which the host emits no later than the next host call.
    // The flag is 1 only for the change-list listing.
    virtual WideStringStream &beginLogMessage(const std::u16string &source, int32_t flag, LogLevel level) = 0;
    virtual WideStringStream &beginLog(const char16_t *source, int32_t flag, LogLevel level) = 0;
    virtual void logString(const char16_t *source, const std::u16string &message, LogLevel level) = 0;

    // Stores a text (trace, page source, master document) and returns its name; may store nothing.
    virtual std::u16string saveToFile(const std::u16string &text) = 0;
    // Whether saveToFile keeps the texts it is handed. A host that keeps none is still asked to save
    // the page source after every build, with an empty text: writing out the whole page only for
    // it to be dropped would cost start-up time and memory in proportion to the page.
    virtual bool keepsSavedTexts() const { return true; }
    // The document named by an instance's `src`, or none; the engine releases it.
    virtual xercesc::DOMDocument *loadInstance(const std::u16string &url, xercesc::DOMElement *instance) = 0;
    virtual xercesc::DOMDocument *loadResetInstance(const std::u16string &url,
                                                    xercesc::DOMElement *instance) = 0;
    // Text of a linked resource; empty leaves the inline content in force.
    virtual std::u16string readText(const char16_t *url) = 0;
    // Serialises a node (a document node: the whole document) in the document's detected encoding;
    // the caller frees the result with XMLString::release. None on failure.
    virtual XMLCh *serializeNode(const xercesc::DOMNode *node);
    // The text a submission of the node sends: its subtree, declaring the namespaces that its
    // element and attribute names and its xsi:type values use and no other (the page's and the
    // engine's own declarations that the data carries in the master document stay out). The caller
    // frees it with XMLString::release; none on failure.
    XMLCh *serializeSubmission(const xercesc::DOMNode *node);

    virtual void submitReplaceNone(xercesc::DOMElement *submission, xercesc::DOMNode *instanceRoot) = 0;
    virtual void submitReplaceAll(xercesc::DOMElement *submission, xercesc::DOMNode *instanceRoot) = 0;
    virtual void submitReplaceInstance(xercesc::DOMElement *submission, xercesc::DOMNode *instanceRoot) = 0;
    // Part of the contract's layout; the engine never calls it.
    virtual void hook(void *first, void *second) = 0;
    virtual void loadDocument(xercesc::DOMElement *load) = 0;
    virtual void saveDocument(xercesc::DOMElement *save, XFormsDocument *document) = 0;
    // The instance data a form reopened as a saved document or a queued post brings, which takes the
    // place of the data the form would load or carry itself; none for a form opened on its own.
    // Asked once, as the form starts, before any instance loads; the engine releases it.
    virtual xercesc::DOMDocument *loadSavedInstance() { return nullptr; }

    // Parse problems of every engine parser; only a fatal error interrupts the parse (code 7).
    void warning(const xercesc::SAXParseException &e) override;
    void error(const xercesc::SAXParseException &e) override;
    void fatalError(const xercesc::SAXParseException &e) override;

private:
    void reportParseProblem(const char16_t *opening, const xercesc::SAXParseException &e, LogLevel level);

    int32_t level_;
};

} // namespace xforms
