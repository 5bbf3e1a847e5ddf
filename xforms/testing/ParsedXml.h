// XML text parsed for a test the way the engine parses it, the document alive as long as the object.
#pragma once

#include "xforms/host/SecureParser.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include <memory>
#include <string>

namespace xforms::testing {

class ParsedXml {
public:
    explicit ParsedXml(const std::string &xml) : parser_(createSecureParser(nullptr)) {
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "test");
        parser_->parse(source);
    }
    xercesc::DOMDocument *document() const { return parser_->getDocument(); }
    // The element of that name at index in document order, or null.
    xercesc::DOMElement *element(const char16_t *name, XMLSize_t index = 0) const {
        return static_cast<xercesc::DOMElement *>(document()->getElementsByTagName(name)->item(index));
    }

private:
    std::unique_ptr<xercesc::XercesDOMParser> parser_;
};

} // namespace xforms::testing
