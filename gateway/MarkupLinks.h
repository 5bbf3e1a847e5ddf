// The links and resources of a page's markup, told apart from its data: addresses in the
// attributes that name a link or resource, in scripts, styles and event handlers are the page's
// own; text, form values and every other attribute are data, sent as they stand.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace gateway {

// Whether an attribute's value is (or holds) an address the page follows or loads: href, src,
// action and the like, an event handler, a style.
bool isLinkAttribute(std::string_view name);

// Where "plf", with which every plf and plfs address begins, occurs first in text at from or later;
// npos when it does not.
size_t findPlf(std::string_view text, size_t from);

// markup (HTML, or XHTML and SVG written as XML) with rewrite applied to the values of its link
// attributes and to the content of its script and style elements and its processing instructions;
// everything else unchanged. rewrite is asked only about text that holds "plf", with which every
// address it rewrites begins: other text goes as it stands, and markup without a rewritten part
// comes back as it came, without a copy.
std::string rewriteMarkupLinks(std::string markup,
                               const std::function<std::string(const std::string &)> &rewrite);

} // namespace gateway
