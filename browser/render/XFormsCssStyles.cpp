// Form pseudo-class styles: defaults, the sheet's rules and the composition of a control's style.
#include "browser/render/XFormsCssStyles.h"

#include "browser/render/ControllableNode.h"
#include "browser/render/RenderingHelper.h"
#include "platform/Text.h"

namespace browser {

namespace {

// Keeps one optional declaration text per control state and joins the texts of the set states into
// a style. The constructor loads the defaults, parse replaces those whose selector a sheet names,
// and styleFor reads the result. The table and the declarations share their index, so a sheet must
// be parsed before the styles that should show its rules are composed.
struct PseudoClass {
    uint32_t bit;
    const char16_t *selector;
    const char16_t *defaults;
};

// Indexed as the declarations are stored.
const PseudoClass pseudoClasses[] = {
    {CSS_ENABLED, u"*:enabled", u"display:inline;"},
    {CSS_DISABLED, u"*:disabled", u"display:none;"},
    {CSS_READONLY, u"*:read-only", u"background-color:aquamarine;"},
    {CSS_READWRITE, u"*:read-write", nullptr},
    {CSS_VALID, u"*:valid", nullptr},
    {CSS_INVALID, u"*:invalid", u"background-color:lightsalmon;"},
    {CSS_REQUIRED, u"*:required", nullptr},
    {CSS_OPTIONAL, u"*:optional", nullptr},
    {CSS_INRANGE, u"*:in-range", nullptr},
    {CSS_OUTOFRANGE, u"*:out-of-range", nullptr},
};

// The order in which the states' declarations follow each other in a style.
const uint32_t compositionOrder[] = {CSS_ENABLED,  CSS_READWRITE, CSS_INRANGE, CSS_VALID,      CSS_OPTIONAL,
                                     CSS_REQUIRED, CSS_READONLY,  CSS_INVALID, CSS_OUTOFRANGE, CSS_DISABLED};

// Matches one whole entry, so a combination of state bits finds nothing and gives -1.
int indexOf(uint32_t bit) {
    for (int i = 0; i < 10; ++i)
        if (pseudoClasses[i].bit == bit)
            return i;
    return -1;
}

} // namespace

XFormsCssStyles::XFormsCssStyles() {
    for (int i = 0; i < COUNT; ++i)
        if (pseudoClasses[i].defaults)
            declarations_[i] = pseudoClasses[i].defaults;
}

void XFormsCssStyles::parse(std::string_view sheet) {
    std::u16string selector, body;
    bool inBody = false;
    for (size_t i = 0; i < sheet.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(sheet[i]);
        if (c == '/' && i + 1 < sheet.size() && sheet[i + 1] == '*') {
            // A comment without an end stops the reading, and a rule still open at that point is
            // not stored.
            const size_t end = sheet.find("*/", i + 2);
            if (end == std::string_view::npos)
                break;
            // Stands on the closing slash; the loop's increment then steps past it.
            i = end + 1;
            continue;
        }
        // Blanks, control bytes and bytes from 0x80 up are dropped everywhere.
        if (c < 0x21 || c >= 0x7F)
            continue;
        if (!inBody && c == '{') {
            inBody = true;
        } else if (inBody && c == '}') {
            // An empty body keeps the earlier declarations. The comparison takes the whole
            // selector text, so a list such as "*:disabled,*:enabled" matches no entry.
            if (!selector.empty() && !body.empty())
                for (int k = 0; k < COUNT; ++k)
                    if (RenderingHelper::equalsNoCase(selector, pseudoClasses[k].selector))
                        declarations_[k] = body + u";";
            selector.clear();
            body.clear();
            inBody = false;
        } else {
            (inBody ? body : selector).push_back(static_cast<char16_t>(c));
        }
    }
}

const std::optional<std::u16string> &XFormsCssStyles::declarations(uint32_t stateBit) const {
    static const std::optional<std::u16string> none;
    // Both branches below are const lvalues of one type, so the returned reference never binds to
    // a temporary.
    const int i = indexOf(stateBit);
    return i < 0 ? none : declarations_[i];
}

std::optional<std::u16string> XFormsCssStyles::styleFor(uint32_t state, std::u16string_view ownStyle) const {
    if (state == 0)
        return std::nullopt;
    std::u16string text;
    if (!ownStyle.empty()) {
        text = ownStyle;
        text += u';';
    }
    // Later declarations win in CSS: with enabled and disabled both set, "display:none;" follows
    // "display:inline;" and hides the control.
    for (uint32_t bit : compositionOrder)
        if (state & bit)
            if (const auto &d = declarations(bit))
                text += *d;
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace browser
