// The nesting depth of an expression: a stack of bracket levels, each counting the operators, steps
// and minuses met at it since its last comma.
#include "xforms/xpath/XPathLexical.h"

#include <algorithm>
#include <vector>

namespace xforms {

size_t xpathNestingDepth(std::u16string_view text) {
    std::vector<size_t> items{0}; // per open level: operators, steps and minuses met at it
    size_t depth = 1;             // levels plus all their items
    size_t deepest = 1;
    auto addItem = [&] {
        ++items.back();
        deepest = std::max(deepest, ++depth);
    };
    for (size_t i = 0; i < text.size();) {
        const char16_t c = text[i];
        if (c == u'"' || c == u'\'') {
            const size_t close = text.find(c, i + 1);
            if (close == std::u16string_view::npos)
                break;
            i = close + 1;
        } else if (c == u'(' || c == u'[') {
            items.push_back(0);
            deepest = std::max(deepest, ++depth);
            ++i;
        } else if (c == u')' || c == u']') {
            if (items.size() > 1) {
                depth -= items.back() + 1;
                items.pop_back();
            }
            ++i;
        } else if (c == u',') {
            depth -= items.back();
            items.back() = 0;
            ++i;
        } else if (c == u'/' || c == u'+' || c == u'-' || c == u'*' || c == u'=' || c == u'|' || c == u'<' ||
                   c == u'>' || c == u'!') {
            addItem();
            // Two-character operators count once.
            const char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
            i += (c == u'/' && next == u'/') ||
                         (c != u'/' && c != u'+' && c != u'-' && c != u'*' && c != u'|' && next == u'=')
                     ? 2
                     : 1;
        } else if (size_t end = scanXPathNCName(text, i); end > i) {
            // Operator names count wherever they stand: a name test "div" counts one level too many.
            const std::u16string_view name = text.substr(i, end - i);
            if (name == u"and" || name == u"or" || name == u"div" || name == u"mod")
                addItem();
            i = end;
        } else {
            ++i;
        }
    }
    return deepest;
}

} // namespace xforms
