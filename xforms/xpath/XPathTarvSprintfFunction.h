// The system's own formatting function tarv-sprintf(format, value...): up to two printf-style
// conversions, %f for numbers and %S for strings, parsed and checked here so that no page text ever
// reaches a C format string.
#pragma once

#include "xforms/xpath/XFormsXPathFunctions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xforms {

class XPathTarvSprintfFunction : public XFormsFunction<XPathTarvSprintfFunction> {
public:
    // One value of the call after the format: its Xalan type decides what a conversion takes.
    struct Value {
        int type = 0; // xalanc::XObject::eObjectType
        double number = 0;
        std::u16string text;
    };

    // Widths and precisions above this are refused as a malformed format.
    static constexpr int MAX_WIDTH = 1000;
    static constexpr int MAX_PRECISION = 1000;

    xalanc::XObjectPtr execute(xalanc::XPathExecutionContext &ec, xalanc::XalanNode *context,
                               const Args &args, const xalanc::Locator *locator) const override;
    static const char16_t *usage();

    // Expands %% and the first two conversions; conversion n takes values[n]. A conversion that
    // does not end in f or S is copied as written, and so are conversions after the second. None
    // when a conversion is malformed (flags out of order, width or precision too large).
    static std::optional<std::u16string> format(std::u16string_view format, const std::vector<Value> &values);
};

} // namespace xforms
