// Shortest round-trip digits from std::to_chars, laid out without an exponent.
#include "xforms/xpath/XPathNumber.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace xforms {

std::u16string formatXPathNumber(double value) {
    if (std::isnan(value))
        return u"NaN";
    if (std::isinf(value))
        return value > 0 ? u"Infinity" : u"-Infinity";
    if (value == 0)
        return u"0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string text(buf, res.ptr);
    // text is "[-]d[.ddd]e[+-]xx": split into sign, significant digits and decimal exponent.
    bool negative = text[0] == '-';
    size_t e = text.find('e');
    std::string mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    int exponent = std::atoi(text.c_str() + e + 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // The decimal point falls after pointPos digits (may be <= 0 or beyond the digits).
    int pointPos = exponent + 1;
    std::string out = negative ? "-" : "";
    int n = static_cast<int>(digits.size());
    if (pointPos <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-pointPos), '0');
        out += digits;
    } else if (pointPos >= n) {
        out += digits;
        out.append(static_cast<size_t>(pointPos - n), '0');
    } else {
        out += digits.substr(0, pointPos);
        out += '.';
        out += digits.substr(pointPos);
    }
    return std::u16string(out.begin(), out.end());
}

} // namespace xforms
