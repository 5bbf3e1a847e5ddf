// The message-dropping serialiser filter and address escaping.
#include "browser/common/DocumentHelpers.h"

#include "browser/common/ProtoFilter.h"
#include "xforms/common/XFormsNamespaces.h"

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace browser {

namespace {

// Drops the tags of XForms message elements during serialisation and percent-encodes the path part
// of addresses. The filter compares names through this helper, which takes null as no match, since
// a DOM node may lack a local name or namespace.
bool equalsIgnoreCase(const XMLCh *a, const char16_t *b) {
    return a && XMLString::compareIString(a, b) == 0;
}

bool isUnsafe(unsigned char c) {
    if (c <= 0x20 || c >= 0x7f)
        return true;
    for (char u : std::string_view("\"<>[\\]^`{|}"))
        if (c == static_cast<unsigned char>(u))
            return true;
    return false;
}

} // namespace

DOMNodeFilter::FilterAction MessageWriterFilter::acceptNode(const DOMNode *node) const {
    if (node && node->getNodeType() == DOMNode::ELEMENT_NODE &&
        equalsIgnoreCase(node->getLocalName(), u"message") &&
        equalsIgnoreCase(node->getNamespaceURI(), xforms::XFORMS_NAMESPACE))
        return FILTER_SKIP;
    return FILTER_ACCEPT;
}

// The two arguments must be different strings, because escaped is cleared before url is read.
bool escapeURL(const std::u16string &url, std::u16string &escaped) {
    escaped.clear();
    if (url.empty())
        return false;
    const size_t rest = url.find_first_of(u"?#");
    std::u16string out = percentEncode(url.substr(0, rest), [](unsigned char c) { return !isUnsafe(c); });
    // Guarded because substr throws when it starts at npos.
    if (rest != std::u16string::npos)
        out += url.substr(rest);
    escaped = out;
    return true;
}

} // namespace browser
