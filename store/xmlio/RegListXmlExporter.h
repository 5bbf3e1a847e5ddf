// Turns any registry list into an XML page (the .applist, .postqueue and .filelist pages): one
// element per list and per record, a record's properties as attributes, its child lists nested.
#pragma once

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

namespace store {

class RegList;

// The namespace of the list pages, on their root element.
inline constexpr const char16_t *REGLIST_NAMESPACE = u"urn:tarvex:xforms:reglist";

class RegListXmlExporter {
public:
    // Neither the list nor the target is owned; both must outlive the exporter.
    RegListXmlExporter(RegList *list, xercesc::XMLFormatTarget *target);
    virtual ~RegListXmlExporter();
    RegListXmlExporter(const RegListXmlExporter &) = delete;
    RegListXmlExporter &operator=(const RegListXmlExporter &) = delete;

    // Walks the list into the document. Registry and list failures pass on.
    virtual void build();
    // Serialises the document, pretty-printed, into the target.
    virtual void write();

protected:
    virtual void createDocument();
    virtual void appendList(RegList *list, xercesc::DOMElement *parent);

private:
    xercesc::DOMDocument *document_ = nullptr; // owned
    xercesc::XMLFormatTarget *target_;
    RegList *list_;
};

} // namespace store
