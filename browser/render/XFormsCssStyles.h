// The form's pseudo-class style sheet: one declaration text per control state (enabled, disabled,
// read-only ...), with defaults, replaced by the rules of the page's form style sheet; turns a
// control's state bits and its own style into the style text it is written with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace browser {

class XFormsCssStyles {
public:
    XFormsCssStyles();

    // Reads the sheet's rules; rules for other selectors and malformed rules change nothing.
    void parse(std::string_view sheet);
    // The element's own style and the declarations of the set states; none when that is empty or
    // the state bits are 0.
    std::optional<std::u16string> styleFor(uint32_t state, std::u16string_view ownStyle) const;
    // The declarations of one state bit; none when it has none.
    const std::optional<std::u16string> &declarations(uint32_t stateBit) const;

private:
    static constexpr int COUNT = 10;
    std::optional<std::u16string> declarations_[COUNT];
};

} // namespace browser
