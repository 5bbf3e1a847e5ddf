// The XPath rule for writing a number as text, used wherever a computed number becomes instance
// data: integers without a decimal point, other values in plain decimal notation with as many
// digits as it takes to tell the number from every other double, never an exponent.
#pragma once

#include <string>

namespace xforms {

// "NaN", "Infinity", "-Infinity"; negative zero is "0".
std::u16string formatXPathNumber(double value);

} // namespace xforms
