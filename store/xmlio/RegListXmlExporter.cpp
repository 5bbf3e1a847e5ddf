// The list pages are built as a DOM document, so every name and value reaches the page escaped by
// the serialiser, whatever the registry holds.
#include "store/xmlio/RegListXmlExporter.h"

#include "store/registry/RegList.h"
#include "store/registry/RegObj.h"
#include "store/xmlio/PrettyXml.h"

#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <memory>

namespace store {

RegListXmlExporter::RegListXmlExporter(RegList *list, xercesc::XMLFormatTarget *target)
    : target_(target), list_(list) {
    // A virtual call from a constructor runs this class's own createDocument, so an override in a
    // derived class is not reached from here.
    createDocument();
}

RegListXmlExporter::~RegListXmlExporter() {
    if (document_)
        document_->release();
}

void RegListXmlExporter::createDocument() {
    using namespace xercesc;
    // Xerces counts these calls, so each further exporter only raises the count.
    XMLPlatformUtils::Initialize();
    DOMImplementation *implementation = DOMImplementationRegistry::getDOMImplementation(u"LS");
    document_ = implementation->createDocument(nullptr, u"root", nullptr);
    // Set as an ordinary attribute because the elements are created without a namespace; whoever
    // parses the page applies it to the root and to what lies below.
    document_->getDocumentElement()->setAttribute(u"xmlns", REGLIST_NAMESPACE);
}

// Appends below the root without clearing it, so a second call would add the list a second time.
void RegListXmlExporter::build() {
    appendList(list_, document_->getDocumentElement());
}

// Recurses through child lists: a list holding one record with one child list gives list element,
// record element, list element. List and type names must be valid XML names, or createElement
// throws.
void RegListXmlExporter::appendList(RegList *list, xercesc::DOMElement *parent) {
    xercesc::DOMElement *listElement = document_->createElement(list->getListName().c_str());
    parent->appendChild(listElement);
    list->reset();
    while (list->hasNext()) {
        std::unique_ptr<RegObj> record(list->next());
        xercesc::DOMElement *element = document_->createElement(record->getTypeName().c_str());
        listElement->appendChild(element);
        const int properties = record->getPropertyCount();
        for (int i = 0; i < properties; ++i) {
            // getProperty returns the value and fills in the name. An empty name is skipped
            // because setAttribute would reject it; a repeated name overwrites the earlier value.
            std::u16string name;
            const std::u16string value = record->getProperty(i, name);
            if (!name.empty())
                element->setAttribute(name.c_str(), value.c_str());
        }
        const int lists = record->getListCount();
        for (int i = 0; i < lists; ++i) {
            // A record may have no list at an index. The child is destroyed at the end of each
            // turn, before the record it came from.
            std::unique_ptr<RegList> child(record->getList(i));
            if (child)
                appendList(child.get(), element);
        }
    }
}

void RegListXmlExporter::write() {
    writePrettyXml(document_, *target_);
}

} // namespace store
