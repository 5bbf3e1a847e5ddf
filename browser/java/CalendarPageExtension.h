// What the Java-engine build adds to the pages it renders: the calendar box (its style in the head
// and the box itself, the body's third child, holding the month view) and a calendar icon after
// every text input that names a date format.
#pragma once

#include "browser/render/RenderingExtension.h"

#include <string>

namespace browser {

class CalendarPageExtension : public RenderingExtension {
public:
    // The class id of the month view the calendar box holds.
    static constexpr const char16_t *MONTH_VIEW_CLASSID = u"CLSID:232E456A-87C3-11D1-8BE3-0000F8754DA1";

    void writeHead(NormalIERenderingContext &ctx, HtmlOutput &out) const override;
    void writeBody(NormalIERenderingContext &ctx, HtmlOutput &out) const override;
    // The icon, when the input's element has a "format" attribute.
    void writeAfterInput(NormalIERenderingContext &ctx, HtmlOutput &out) const override;

    // The icon's address: the install folder's html/xcalIcon.gif as a file address.
    static std::u16string iconAddress();
};

} // namespace browser
