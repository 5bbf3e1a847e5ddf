// tarv-sprintf: each conversion is parsed into flags, width and precision, checked, and formatted on
// its own; numbers go through snprintf with a format string built here from the checked parts only.
#include "xforms/xpath/XPathTarvSprintfFunction.h"

#include <cstdio>

namespace xforms {

namespace {

// Expands a format by scanning for percent signs and taking the run of specification characters
// after each, up to the letter that ends it. That run is parsed into a Conversion with bounded
// numbers, and the two formatters work from this struct instead of the caller's text. execute
// first copies the call's arguments into plain Values, so format needs no XPath context. A refused
// conversion comes back as an empty optional, which execute turns into fail.
bool isSpecChar(char16_t c) {
    return (c >= u'0' && c <= u'9') || c == u' ' || c == u'#' || c == u'%' || c == u'\'' || c == u'+' ||
           c == u'-' || c == u'.' || c == u'h' || c == u'l' || c == u'L';
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

struct Conversion {
    std::string flags; // of "-+ #0", each at most once
    int width = -1;
    int precision = -1;
};

// Reads a run of digits as a bounded number; false when it exceeds the bound.
bool readNumber(std::u16string_view conv, size_t &i, int bound, int &out) {
    long value = 0;
    while (i < conv.size() && isDigit(conv[i])) {
        value = value * 10 + (conv[i] - u'0');
        // Checked after each digit, so value cannot overflow on long input: with a bound of 1000
        // it reaches at most 10009 before the refusal.
        if (value > bound)
            return false;
        ++i;
    }
    // Without any digit this stores 0, so %.f gets precision 0.
    out = int(value);
    return true;
}

// flags* width? ('.' digits*)? [hlL]* and nothing else.
bool parseConversion(std::u16string_view conv, Conversion &out) {
    size_t i = 0;
    for (; i < conv.size(); ++i) {
        char16_t c = conv[i];
        if (c == u'\'')
            continue; // digit grouping: the C locale has none
        // A zero met here is a flag: 05 gives flag 0 and width 5, while in 10 the 1 ends the flags
        // and the width is 10.
        if (c != u'-' && c != u'+' && c != u' ' && c != u'#' && c != u'0')
            break;
        if (out.flags.find(char(c)) == std::string::npos)
            out.flags.push_back(char(c));
    }
    if (i < conv.size() && isDigit(conv[i]) &&
        !readNumber(conv, i, XPathTarvSprintfFunction::MAX_WIDTH, out.width))
        return false;
    if (i < conv.size() && conv[i] == u'.') {
        ++i;
        if (!readNumber(conv, i, XPathTarvSprintfFunction::MAX_PRECISION, out.precision))
            return false;
    }
    // Length modifiers are accepted but not kept, since the value is passed as a double whatever
    // they say.
    while (i < conv.size() && (conv[i] == u'h' || conv[i] == u'l' || conv[i] == u'L'))
        ++i;
    // Leftover characters mean the parts were out of order: for "5-" the width stops at the minus,
    // leaving i at 1 of 2.
    return i == conv.size();
}

std::u16string formatNumber(const Conversion &c, double value) {
    std::string conv = "%";
    conv += c.flags;
    if (c.width >= 0)
        conv += std::to_string(c.width);
    if (c.precision >= 0) {
        conv += '.';
        conv += std::to_string(c.precision);
    }
    conv += "f";
    // The first call only measures, so that the buffer fits any width and precision allowed.
    int n = std::snprintf(nullptr, 0, conv.c_str(), value);
    if (n <= 0)
        return {};
    // The extra char takes the terminating null that snprintf writes; the resize below cuts it
    // off.
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), conv.c_str(), value);
    out.resize(size_t(n));
    return std::u16string(out.begin(), out.end());
}

// Code points, so that a precision never splits a surrogate pair.
size_t codePointEnd(std::u16string_view s, size_t count) {
    size_t i = 0;
    for (size_t k = 0; k < count && i < s.size(); ++k)
        i += (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size()) ? 2 : 1;
    return i;
}

// Steps by the same rule as codePointEnd, so width and precision agree on what one character is.
size_t codePoints(std::u16string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n)
        i += (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size()) ? 2 : 1;
    return n;
}

// Precision cuts the text before width pads it. Padding is spaces, on the right with the minus
// flag and otherwise on the left; the other flags have no effect here.
std::u16string formatString(const Conversion &c, std::u16string_view text) {
    if (c.precision >= 0)
        text = text.substr(0, codePointEnd(text, size_t(c.precision)));
    std::u16string out(text);
    size_t length = codePoints(text);
    if (c.width > 0 && length < size_t(c.width)) {
        std::u16string pad(size_t(c.width) - length, u' ');
        out = c.flags.find('-') != std::string::npos ? out + pad : pad + out;
    }
    return out;
}

} // namespace

const char16_t *XPathTarvSprintfFunction::usage() {
    return u"The tarv-sprintf() function takes arguments in the form: 'string tarv-sprintf(format-string, "
           u"arg(s)...)'";
}

std::optional<std::u16string> XPathTarvSprintfFunction::format(std::u16string_view fmt,
                                                               const std::vector<Value> &values) {
    std::u16string out;
    size_t counted = 0;
    size_t i = 0;
    while (i < fmt.size()) {
        if (fmt[i] != u'%') {
            out.push_back(fmt[i++]);
            continue;
        }
        if (i + 1 < fmt.size() && fmt[i + 1] == u'%') {
            out.push_back(u'%');
            i += 2;
            continue;
        }
        size_t start = i++;
        // A percent sign also belongs to the run, so %5%f is one conversion with the specification
        // "5%", which the parse refuses.
        while (i < fmt.size() && isSpecChar(fmt[i]))
            ++i;
        std::u16string_view conv = fmt.substr(start + 1, i - start - 1);
        char16_t letter = i < fmt.size() ? fmt[i] : u'\0';
        // Tested before the parse, so an overlong width is refused only in a conversion that would
        // expand: %1001d is copied.
        if ((letter != u'f' && letter != u'S') || counted >= 2) {
            // Not a conversion of this function, or beyond the two it expands: copied as written.
            size_t end = letter ? i + 1 : i;
            out.append(fmt.substr(start, end - start));
            i = end;
            continue;
        }
        ++i;
        Conversion c;
        if (!parseConversion(conv, c))
            return std::nullopt;
        const Value *v = counted < values.size() ? &values[counted] : nullptr;
        // Counts even when the value is missing or of the wrong type, so the next conversion takes
        // the next value and not this one.
        ++counted;
        if (letter == u'f')
            out += formatNumber(c, v && v->type == xalanc::XObject::eTypeNumber ? v->number : 0.0);
        else
            out += formatString(c, v && v->type == xalanc::XObject::eTypeString ? std::u16string_view(v->text)
                                                                                : std::u16string_view());
    }
    return out;
}

xalanc::XObjectPtr XPathTarvSprintfFunction::execute(xalanc::XPathExecutionContext &ec,
                                                     xalanc::XalanNode *context, const Args &args,
                                                     const xalanc::Locator *locator) const {
    if (args.size() < 2 || args[0]->getType() != xalanc::XObject::eTypeString)
        fail(ec, context, locator);
    std::vector<Value> values;
    for (size_t k = 1; k < args.size(); ++k) {
        // Values of other types are added with their type alone, which keeps values[n] in step
        // with the argument positions.
        Value v;
        v.type = args[k]->getType();
        if (v.type == xalanc::XObject::eTypeNumber)
            v.number = args[k]->num(ec);
        else if (v.type == xalanc::XObject::eTypeString)
            v.text.assign(args[k]->str(ec).c_str(), args[k]->str(ec).length());
        values.push_back(std::move(v));
    }
    const xalanc::XalanDOMString &f = args[0]->str(ec);
    std::optional<std::u16string> result = format(std::u16string_view(f.c_str(), f.length()), values);
    // The result is dereferenced below, so this relies on fail not returning.
    if (!result)
        fail(ec, context, locator);
    return ec.getXObjectFactory().createString(
        xalanc::XalanDOMString(result->c_str(), ec.getMemoryManager(), result->size()));
}

} // namespace xforms
