// Builds an order with the classes generated from po.xsd and prints it.
#include "po.h"

#include <clocale>

int main() {
    // Numbers are written the same way whatever the program's locale.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    XMLParser parser;
    if (parser.xmlinit())
        return 3;
    Document *doc = parser.createDocument(nullptr, nullptr, nullptr);
    po::customer who(doc, (DOMString) "Ann");
    po::order::item item(doc);
    po::order::item::sku sku(doc, (DOMString) "A-1");
    po::order::item::qty qty(doc, 3);
    po::order::item::price price(doc, 0.1);
    item.addNode(&sku);
    item.addNode(&qty);
    item.addNode(&price);
    item.set_gift(1);
    po::total total(doc, 1.5f);
    total.set_currency((DOMString) "EUR");
    po::order order(doc, &who, &item, &total);
    order.set_id(18446744073709551615ull);
    order.setAttribute((DOMString) "xmlns", (DOMString) "urn:example:po");
    doc->appendChild(&order);
    doc->print(stdout, 0, 2);
    parser.xmlterm();
    return 0;
}
