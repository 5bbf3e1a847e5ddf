// The page scan: reads the application and document names a form page declares on its html
// element, parsing progressively and stopping right after that start tag; and the check of those
// names against the registered applications.
#pragma once

#include "browser/pages/EntityErrorHandler.h"
#include "store/deploy/PageServices.h"
#include "store/io/Stream.h"

#include <string>

#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/parsers/SAXParser.hpp>

namespace browser {

class ConnectorSAXHandler : public xercesc::XMLDocumentHandler, public store::PageScanner {
public:
    ConnectorSAXHandler();
    ~ConnectorSAXHandler() override;
    ConnectorSAXHandler(const ConnectorSAXHandler &) = delete;
    ConnectorSAXHandler &operator=(const ConnectorSAXHandler &) = delete;

    // True when the html element carries both names; the names are copied whenever the html element
    // was seen. The stream is opened when closed and left open where the scan stopped. Never throws.
    bool scanPage(store::Stream &page, std::u16string &appName, std::u16string &docName) override;

    void docCharacters(const XMLCh *const, const XMLSize_t, const bool) override {}
    void docComment(const XMLCh *const) override {}
    void docPI(const XMLCh *const, const XMLCh *const) override {}
    void endDocument() override {}
    void endElement(const xercesc::XMLElementDecl &, const unsigned int, const bool,
                    const XMLCh *const = 0) override {}
    void endEntityReference(const xercesc::XMLEntityDecl &) override {}
    void ignorableWhitespace(const XMLCh *const, const XMLSize_t, const bool) override {}
    void resetDocument() override;
    void startDocument() override {}
    void startElement(const xercesc::XMLElementDecl &elemDecl, const unsigned int uriId,
                      const XMLCh *const prefixName, const xercesc::RefVectorOf<xercesc::XMLAttr> &attrList,
                      const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override;
    void startEntityReference(const xercesc::XMLEntityDecl &) override {}
    void XMLDecl(const XMLCh *const, const XMLCh *const, const XMLCh *const, const XMLCh *const) override {}

private:
    // The XML library must be running before the parser member is made.
    struct XmlStarted {
        XmlStarted();
    } xmlStarted;
    xercesc::SAXParser saxParser;
    EntityErrorHandler errorHandler;
    std::u16string appName, docName;
    bool htmlSeen = false, hasAppName = false, hasDocName = false;
};

// The stored source of the form (forms set) or instance called name of deployed application
// appName; false when the application or the record is missing. Registry failures pass on.
bool findStoredSource(const std::u16string &appName, bool forms, const std::u16string &name,
                      std::u16string &source);

// Whether application appName has a form named docName; with compareSource, whether that form's
// stored source differs from source. False when the application or form is missing or the registry
// fails. Never throws.
bool findRegisteredForm(const std::u16string &appName, const std::u16string &docName,
                        const std::u16string &source, bool compareSource);

} // namespace browser
