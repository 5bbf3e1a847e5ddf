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

// markup (HTML, or XHTML and SVG written as XML) with rewrite applied to the values of its link
// attributes and to the content of its script and style elements; everything else unchanged.
std::string rewriteMarkupLinks(const std::string &markup,
                               const std::function<std::string(const std::string &)> &rewrite);

} // namespace gateway
