// Text placed into HTML: the local pages and the log's HTML form both escape what they insert.
#pragma once

#include <string>

namespace store {

// Text made safe for HTML text and quoted attribute values: & < > " ' become character references.
std::u16string escapeHtml(const std::u16string &text);

} // namespace store
