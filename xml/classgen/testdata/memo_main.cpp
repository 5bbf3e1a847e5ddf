// Builds a memo with the classes generated from memo.dtd and prints it.
#include "memo.h"

int main() {
    XMLParser parser;
    if (parser.xmlinit())
        return 3;
    Document *doc = parser.createDocument(nullptr, nullptr, nullptr);
    title t(doc, (DOMString) "Minutes");
    em stress(doc, (DOMString) "all");
    para p(doc, (DOMString) "Attending: ");
    p.addNode(&stress);
    note n(doc);
    n.setkind((DOMString) "warn");
    em first(doc, (DOMString) "one"), second(doc, (DOMString) "two");
    title inner(doc, (DOMString) "inside");
    class_ c(doc, &first, &inner, &second);
    a_b_0 empty(doc);
    a_b any(doc, &empty);
    memo m(doc, &t, &p, &any, &c);
    // The setter keeps its own copy: the caller's buffer may change afterwards.
    char version[] = "1.0";
    m.setversion((DOMString)version);
    version[0] = '9';
    m.setxml_lang((DOMString) "en");
    m.addNode(&n);
    doc->appendChild(&m);
    doc->print(stdout, 0, 2);
    parser.xmlterm();
    return 0;
}
