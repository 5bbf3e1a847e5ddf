// The writers the rendering processor and the layout share: plain HTML of the page, its head and
// body, the attributes and handlers of form controls, a label's inline content and plain text,
// objects and their fallback, and the small readers of DOM attributes they all use.
#pragma once

#include "browser/render/RenderingContext.h"
#include "store/log/LogLevel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <xercesc/dom/DOMElement.hpp>

namespace browser {

class HtmlOutput;

class RenderingHelper {
public:
    // The choice a single-selection list box shows while its value names none of its items: empty,
    // chosen, not to be picked, after the items; "_xsi" -1 tells it from them.
    static constexpr const char16_t *emptyChoice =
        u"<option value=\"\" selected=\"y\" disabled=\"y\" _xsi=\"-1\"></option>";

    // The element's attribute (qualified name), or none when absent.
    static std::optional<std::u16string> attribute(const xercesc::DOMNode *element, const char16_t *name);
    // The attribute, or none when absent or empty.
    static std::optional<std::u16string> nonEmptyAttribute(const xercesc::DOMNode *element,
                                                           const char16_t *name);
    // The same without a copy: empty when absent or empty; valid while the element is unchanged.
    static std::u16string_view nonEmptyView(const xercesc::DOMNode *element, const char16_t *name);
    static std::u16string_view layoutView(const xercesc::DOMNode *element, const char16_t *localName);
    // A layout property: the attribute of the internal style namespace, none when absent or empty.
    static std::optional<std::u16string> layoutProperty(const xercesc::DOMNode *element,
                                                        const char16_t *localName);
    static std::u16string localName(const xercesc::DOMNode *node);
    static bool nameIs(const xercesc::DOMNode *node, const char16_t *name);
    static bool equalsNoCase(std::u16string_view a, std::u16string_view b);
    // Not marked for a medium other than the screen ("mxml:media" absent or naming "screen").
    static bool isForScreen(const xercesc::DOMNode *node);
    // The ASCII decimal number of the text (blanks around it and a sign allowed), or none.
    static std::optional<int64_t> parseInteger(std::u16string_view text);
    static void log(store::LogLevel level, const std::u16string &text);

    // Decides how a node without a controllable node is written; true when its children are visited.
    static bool renderPlainNode(NormalIERenderingContext &ctx, HtmlOutput &out);
    static void writeHead(NormalIERenderingContext &ctx, HtmlOutput &out);
    static void writeBody(NormalIERenderingContext &ctx, HtmlOutput &out);
    static void writeStartTag(const xercesc::DOMNode *element, HtmlOutput &out);
    static void writeEndTag(const xercesc::DOMNode *element, HtmlOutput &out);
    static void writeAttributes(const xercesc::DOMNode *element, HtmlOutput &out,
                                const char16_t *skip = nullptr);
    static void writeText(const xercesc::DOMNode *text, HtmlOutput &out);
    // An element whole, with its content, inside a grid cell.
    // A form control of a kind the engine does not run (range, upload).
    static bool isUnavailableControl(const xercesc::DOMNode *node);
    // Such a control's label with a note that the page cannot show it; logged.
    static void writeUnavailableControl(const xercesc::DOMNode *element, HtmlOutput &out);
    static void outputContent(NormalIERenderingContext &ctx, const xercesc::DOMNode *element,
                              HtmlOutput &out);

    static void writeControlAttributes(NormalIERenderingContext &ctx, HtmlOutput &out);
    static void writeClassIdStyle(NormalIERenderingContext &ctx, HtmlOutput &out,
                                  RenderingFrame *frame = nullptr);
    static void writeHintHandlers(NormalIERenderingContext &ctx, HtmlOutput &out);
    // The content of the label the context names.
    static void outputInlineSubtreeHTML(NormalIERenderingContext &ctx, HtmlOutput &out);
    // The label's text, escaped for an attribute value.
    static std::u16string obtainTextFromInlineSubtree(NormalIERenderingContext &ctx,
                                                      const xercesc::DOMNode *label);
    static void outputObject(NormalIERenderingContext &ctx, const xercesc::DOMNode *element, HtmlOutput &out);
    // Without the characters up to U+0014 at either end.
    static std::u16string trimValue(std::u16string_view value);
};

} // namespace browser
