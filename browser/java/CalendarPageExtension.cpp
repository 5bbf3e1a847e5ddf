// The calendar box and icons of the Java-engine build's pages. The format comes from the page and
// is escaped; everything else is the build's own fixed markup.
#include "browser/java/CalendarPageExtension.h"

#include "browser/render/AnnotationInfo.h"
#include "browser/render/ControllableNode.h"
#include "browser/render/HtmlOutput.h"
#include "browser/render/RenderingContext.h"
#include "browser/render/RenderingHelper.h"
#include "store/registry/InstallPath.h"

namespace browser {

// The folder and file name are appended without a separator of their own, so the address is right
// only as long as getInstallPath(true) ends with one.
std::u16string CalendarPageExtension::iconAddress() {
    return u"file://" + store::getInstallPath(true) + u"html/xcalIcon.gif";
}

// The rule is keyed to the id tarv_cal, which must match the div that writeBody() writes. It also
// keeps the box out of sight until something on the page makes it visible.
void CalendarPageExtension::writeHead(NormalIERenderingContext &, HtmlOutput &out) const {
    out.write(u"<style>#tarv_cal{position: absolute; top: 0px; width: 194px; heigth: 184px; visibility: "
              u"hidden; background-color: lightyellow;\t border: 2px ridge}</style>");
}

// The object's id, mv, ties three places together: the object itself, the script's "for" attribute
// and the argument of processCal(). Renaming one without the others would cut the picked day off
// from the page.
void CalendarPageExtension::writeBody(NormalIERenderingContext &, HtmlOutput &out) const {
    out.write(u"<div id=\"tarv_cal\"><object id=\"mv\" classid=\"");
    out.write(MONTH_VIEW_CLASSID);
    out.write(u"\" width=\"194\" height=\"184\">\t  <param name=\"TitleBackColor\" value=\"&HCCCC99\" "
              u"/></object>\t  <script language=\"javascript\" for=\"mv\" "
              u"event=\"dateclick\">processCal(mv);</script></div>");
}

void CalendarPageExtension::writeAfterInput(NormalIERenderingContext &ctx, HtmlOutput &out) const {
    const auto format = RenderingHelper::attribute(ctx.node, u"format");
    // The control can be absent, and so can its annotation. Without an annotation there is no id
    // to link the icon to its input, so no icon is written.
    const AnnotationInfo *annotation = ctx.control ? ctx.control->getAnnotation() : nullptr;
    if (!format || !annotation)
        return;
    out.write(u"<img _xid=\"_xci\" _xcf=\"");
    out.writeNumber(annotation->id);
    out.write(u"\" _xfm=\"");
    out.writeEscaped(*format);
    // The whole mask is reduced to a flag of 1 or 0. Both texts begin with the quote that closes
    // the _xfm value before them.
    out.write((ctx.control->getEventsBitMask() & DOM_VALUE_CHANGED) ? u"\" _xev=\"1\"" : u"\" _xev=\"0\"");
    out.write(u" onclick=\"process(this)\" src=\"");
    out.writeEscaped(iconAddress());
    out.write(u"\" width=\"18\" height=\"18\" border=\"0\" alt=\"Calendar Picker\" />");
}

} // namespace browser
