// The lexical pieces of XPath text that the engine's own scanners of expressions share: NCNames with
// the XML name character classes (surrogate pairs included), white space and digits; and the
// nesting depth of an expression, measured before anything parses it.
#pragma once

#include <string_view>

#include <xercesc/util/XMLChar.hpp>

namespace xforms {

inline bool isXPathSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

inline bool isXPathDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Length (1 or 2 units) of the name character at i, or 0 when there is none.
inline size_t xpathNameCharAt(std::u16string_view text, size_t i, bool first) {
    using xercesc::XMLChar1_0;
    if (i >= text.size())
        return 0;
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (i + 1 >= text.size())
            return 0;
        const bool ok =
            first ? XMLChar1_0::isFirstNCNameChar(c, text[i + 1]) : XMLChar1_0::isNCNameChar(c, text[i + 1]);
        return ok ? 2 : 0;
    }
    return (first ? XMLChar1_0::isFirstNCNameChar(c) : XMLChar1_0::isNCNameChar(c)) ? 1 : 0;
}

// End of the NCName starting at i (i itself when none starts there).
inline size_t scanXPathNCName(std::u16string_view text, size_t i) {
    size_t len = xpathNameCharAt(text, i, true);
    if (len == 0)
        return i;
    i += len;
    while ((len = xpathNameCharAt(text, i, false)) != 0)
        i += len;
    return i;
}

// An upper bound of how deep the expression's parse nests, found in one pass without parsing:
// every bracket, argument list and predicate opens a level, and every operator, path step and
// minus adds one to its level (a chain of n operators nests n deep in the grammar). Arguments
// separated by commas do not add up. Text that does not lex is measured as far as it goes; the
// compilation then reports it.
size_t xpathNestingDepth(std::u16string_view text);

} // namespace xforms
