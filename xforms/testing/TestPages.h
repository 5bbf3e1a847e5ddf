// Small form pages shared by the engine's tests.
#pragma once

#include <string>

namespace xforms::testing {

inline const char16_t *PAGE_URL = u"http://forms.test/app/form.xhtml";

// Opening of a page: XHTML with the XForms and XML Events prefixes declared.
inline std::string pageHead() {
    return "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'"
           " xmlns:ev='http://www.w3.org/2001/xml-events'>";
}

// A model with an inline instance, an input with a label inside an HTML div, an unsupported upload.
inline std::string basicPage() {
    return pageHead() +
           "<head><xf:model id='m'><xf:instance id='data'><data "
           "xmlns=''><name>Ann</name></data></xf:instance>"
           "</xf:model></head>"
           "<body><div><xf:input ref='name' id='in'><xf:label id='lab'>Name</xf:label></xf:input></div>"
           "<xf:upload ref='file' id='up'/></body></html>";
}

// A page with the given body and one model.
inline std::string pageWithBody(const std::string &body) {
    return pageHead() +
           "<head><xf:model id='m'><xf:instance><data xmlns=''><a/></data></xf:instance></xf:model>" +
           "</head><body>" + body + "</body></html>";
}

} // namespace xforms::testing

namespace xforms::testing {

// The order form: total = qty * price (typed decimal), grand = total + 1, note relevant when qty > 3.
inline std::string orderFormModel(const std::string &extraBinds = "") {
    return "<xf:model id='m'><xf:instance id='order'><order xmlns=''><qty>2</qty><price>3</price>"
           "<total/><grand/><note/></order></xf:instance>"
           "<xf:bind nodeset='total' type='xs:decimal' calculate='../qty * ../price'/>"
           "<xf:bind nodeset='grand' calculate='../total + 1'/>"
           "<xf:bind nodeset='note' relevant='../qty &gt; 3'/>" +
           extraBinds + "</xf:model>";
}

// A page around one or more models; the XML Schema prefix xs is declared for bind types.
inline std::string modelPage(const std::string &models) {
    return "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'"
           " xmlns:ev='http://www.w3.org/2001/xml-events' xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
           "<head>" +
           models + "</head><body/></html>";
}

// A model whose data holds `items` items, each amount = q * p, and (withTotal) one total summing all
// amounts.
inline std::string itemsModel(int items, bool withTotal = true) {
    std::string data = "<order xmlns=''>";
    for (int i = 0; i < items; ++i)
        data += "<item><q>" + std::to_string(i % 7 + 1) + "</q><p>2</p><amount/></item>";
    data += "<total/></order>";
    return "<xf:model id='m'><xf:instance id='order'>" + data + "</xf:instance>" +
           "<xf:bind nodeset='item/amount' calculate='../q * ../p'/>" +
           (withTotal ? "<xf:bind nodeset='total' calculate='sum(../item/amount)'/>" : "") + "</xf:model>";
}

} // namespace xforms::testing

namespace xforms::testing {

// The order form with controls: qty (an integer) and note as inputs, total as output, a shipping
// select1, an extras select, a switch and a submit for the submission "send".
inline std::string orderFormControlsPage() {
    return "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'"
           " xmlns:ev='http://www.w3.org/2001/xml-events' xmlns:xs='http://www.w3.org/2001/XMLSchema'>"
           "<head><xf:model id='m'><xf:instance id='order'><order xmlns=''><qty>2</qty><price>3</price>"
           "<total/><grand/><note/><ship>sea</ship><extras>gift</extras><pin>1234</pin></order></xf:instance>"
           "<xf:bind nodeset='qty' type='xs:integer'/>"
           "<xf:bind nodeset='total' type='xs:decimal' calculate='../qty * ../price'/>"
           "<xf:bind nodeset='grand' calculate='../total + 1'/>"
           "<xf:bind nodeset='note' relevant='../qty &gt; 3'/>"
           "<xf:submission id='send' action='http://forms.test/post' method='post'/></xf:model></head><body>"
           "<xf:input ref='qty' id='qty'><xf:label id='qtyLabel'>Quantity</xf:label></xf:input>"
           "<xf:output ref='total' id='total'/>"
           "<xf:input ref='note' id='note'/>"
           "<xf:secret ref='pin' id='pin'/>"
           "<xf:select1 ref='ship' id='ship'>"
           "<xf:item id='air'><xf:label>Air</xf:label><xf:value>air</xf:value></xf:item>"
           "<xf:item id='sea'><xf:label>Sea</xf:label><xf:value>sea</xf:value></xf:item></xf:select1>"
           "<xf:select ref='extras' id='extras'>"
           "<xf:item id='gift'><xf:value>gift</xf:value></xf:item>"
           "<xf:item id='wrap'><xf:value>wrap</xf:value></xf:item></xf:select>"
           "<xf:switch id='sw'><xf:case id='edit'/><xf:case id='review'/></xf:switch>"
           "<xf:submit submission='send' id='go'><xf:label>Send</xf:label></xf:submit>"
           "</body></html>";
}

} // namespace xforms::testing
