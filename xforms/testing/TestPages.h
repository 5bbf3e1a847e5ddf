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
