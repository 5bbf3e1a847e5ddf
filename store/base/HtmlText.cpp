// Escaping text for HTML through the platform's escaper.
#include "store/base/HtmlText.h"

#include "platform/Text.h"

namespace store {

std::u16string escapeHtml(const std::u16string &text) {
    std::u16string out;
    out.reserve(text.size());
    platform::appendEscapedHtml(out, text);
    return out;
}

} // namespace store
