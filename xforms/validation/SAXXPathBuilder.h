// Follows a SAX parse of an instance and describes the innermost open element as a location path
// from the document element, so that the validator can point at the node an error belongs to.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <xercesc/sax2/DefaultHandler.hpp>

namespace xforms {

class HostPlatformInterface;

class SAXXPathBuilder : public xercesc::DefaultHandler {
public:
    explicit SAXXPathBuilder(HostPlatformInterface *host);
    ~SAXXPathBuilder() override;

    void startDocument() override;
    void startElement(const XMLCh *const uri, const XMLCh *const localname, const XMLCh *const qname,
                      const xercesc::Attributes &attrs) override;
    void endElement(const XMLCh *const uri, const XMLCh *const localname, const XMLCh *const qname) override;
    void endDocument() override;

    // "." for the document element (and before any element), else one step per open element below
    // it: ./child::p:order[ position()=1 ]/child::p:line[ position()=2 ]
    std::u16string getCurrentPath() const;

private:
    struct Frame {
        std::u16string name; // qualified, as the reader reports it
        std::map<std::u16string, unsigned> childCounts;
    };

    HostPlatformInterface *host_;
    std::vector<Frame> stack_;
};

} // namespace xforms
