// Small document helpers of the browser integration: a serialiser filter that writes an XForms
// message element's content without its tags, and the escaping of unsafe characters in addresses.
#pragma once

#include <string>

#include <xercesc/dom/DOMLSSerializerFilter.hpp>

namespace browser {

// Skips XForms message elements (their children are still written); accepts every other node.
class MessageWriterFilter : public xercesc::DOMLSSerializerFilter {
public:
    FilterAction acceptNode(const xercesc::DOMNode *node) const override;
    // Elements only.
    ShowType getWhatToShow() const override { return SHOW_ELEMENT; }
    // The filter always shows elements; the mask is not used.
    void setWhatToShow(ShowType) {}
};

// url with its unsafe characters percent-encoded (controls, space, non-ASCII as UTF-8, and
// " < > [ \ ] ^ ` { | }), up to its first "?" or "#": the query and fragment, and every "%", stay
// as written, so an address already escaped is not escaped twice. False for an empty url.
bool escapeURL(const std::u16string &url, std::u16string &escaped);

} // namespace browser
