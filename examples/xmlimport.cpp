// An example of the XML library's C++ classes: parse an order, mark every item, copy the order into
// a second parser whose strings are Latin-1, and print it from there.
//
//   examples/xmlimport ORDER.xml        (without a file, a small order of its own)
#include "quillxml/lpxcpp.h"

#include <cstdio>
#include <cstring>

namespace {

const lpxtext *T(const char *s) {
    return reinterpret_cast<const lpxtext *>(s);
}

const char kOrder[] = "<order xmlns:t=\"urn:tarvex:order\">"
                      "<t:item sku=\"41\">Caf\xC3\xA9 cr\xC3\xA8me</t:item>"
                      "<t:item sku=\"42\">Cr\xC3\xAApe</t:item>"
                      "</order>";

} // namespace

int main(int argc, char **argv) {
    XMLParser source{}, target{};
    if (source.xmlinitenc(nullptr, "UTF8") || target.xmlinitenc(nullptr, "ISO-8859-1")) {
        std::fprintf(stderr, "xmlimport: no parser\n");
        return 1;
    }
    uint32_t err = argc > 1 ? source.xmlparse(T(argv[1]), nullptr, 0)
                            : source.xmlparseBuffer(reinterpret_cast<const uint8_t *>(kOrder),
                                                    std::strlen(kOrder), nullptr, 0);
    if (err) {
        std::fprintf(stderr, "xmlimport: the order does not parse (error %u)\n", err);
        source.xmlterm();
        target.xmlterm();
        return 1;
    }

    // Every item, by its namespace and local name, gets an attribute.
    Element *order = source.getDocumentElement();
    NodeList *items = order->getElementsByTagNameNS(T("urn:tarvex:order"), T("item"));
    uint32_t count = items ? items->getLength() : 0;
    for (uint32_t i = 0; i < count; ++i)
        static_cast<Element *>(items->item(i))->setAttribute(T("checked"), T("yes"));
    if (items)
        items->free();

    // The copy lives in the target parser, its text converted to Latin-1.
    Document *copyDoc = target.createDocument(nullptr, T("orders"), nullptr);
    Element *orders = copyDoc->createElement(T("orders"));
    copyDoc->appendChild(orders);
    Node *copy = copyDoc->importNode(order, 1);
    if (!copy || !orders->appendChild(copy)) {
        std::fprintf(stderr, "xmlimport: the order could not be copied\n");
        source.xmlterm();
        target.xmlterm();
        return 1;
    }
    std::printf("%u items marked; the copy in %s:\n", count, target.getEncoding());
    copyDoc->print(stdout, 0, 2);
    source.xmlterm();
    target.xmlterm();
    return 0;
}
