// The calendar box of the Java-engine build's event object.
#include "browser/java/JavaVeltoEventProc.h"

#include "browser/java/CalendarDate.h"
#include "browser/java/JavaNormalIEDOMManipulator.h"
#include "platform/Text.h"
#include "store/log/Log.h"

namespace browser {

using com::E_FAIL;
using com::HRESULT;
using com::S_OK;
using platform::dom::Element;

namespace {

// Takes 64 bits because callers add a scroll offset to a click coordinate, a sum that may not fit
// in 32; 30 gives "30px".
std::u16string pixels(int64_t n) {
    return platform::widenLatin1(std::to_string(n)) + u"px";
}

// An attribute read as a page id or events mask; none when missing or not a number that fits.
std::optional<int32_t> numberAttribute(const Element *element, std::u16string_view name) {
    const auto value = NormalIEDOMManipulator::numberAttribute(element, name);
    // The cast below would turn a larger value negative, 2147483648 into -2147483648, so it counts
    // as no number at all.
    if (!value || *value > static_cast<uint32_t>(INT32_MAX))
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

} // namespace

HRESULT CJavaVeltoEventProc::QueryInterface(const com::Guid &iid, void **object) {
    // Answered before the base class sees the request, so what the base supports does not matter
    // for this interface. The out pointer is cleared so the caller is not left holding a stale
    // one.
    if (iid == com::IObjectSafety::IID) {
        if (!object)
            return com::E_POINTER;
        *object = nullptr;
        return com::E_NOINTERFACE;
    }
    return CVeltoEventProc::QueryInterface(iid, object);
}

std::unique_ptr<NormalIEDOMManipulator>
CJavaVeltoEventProc::makeManipulator(platform::dom::IWebBrowser2 *browser, platform::dom::Window &window,
                                     platform::dom::Document *document, Element *body) {
    return std::make_unique<JavaNormalIEDOMManipulator>(browser, window, document, body);
}

HRESULT CJavaVeltoEventProc::attachToBrowser() {
    const HRESULT hr = CVeltoEventProc::attachToBrowser();
    // Dropped before the search, so a page without the box leaves null here and not the style of
    // an earlier page's box. A missing box does not change the result, which is the base's.
    calendarStyle_ = nullptr;
    if (Element *body = pageBody())
        for (Element *e : body->all())
            if (e->getAttribute(u"id") == CALENDAR_BOX_ID) {
                // Points into the page's element and is not owned; it is good only while that
                // element lives.
                calendarStyle_ = &e->style();
                break;
            }
    return hr;
}

bool CJavaVeltoEventProc::isCalendarShown() const {
    return calendarStyle_ && calendarStyle_->get(u"visibility") == u"visible";
}

HRESULT CJavaVeltoEventProc::trapEvent(Element *element) {
    // Tested before the icon, so a click on an icon while the box is open closes it and does not
    // reopen it for that icon.
    if (isCalendarShown()) {
        calendarStyle_->set(u"visibility", u"hidden");
        return S_OK;
    }
    if (element && element->getAttribute(u"_xid") == u"_xci")
        return openCalendar(element);
    return CVeltoEventProc::trapEvent(element);
}

HRESULT CJavaVeltoEventProc::openCalendar(Element *icon) {
    EventSourceState &state = eventState();
    state.calendarField = 0;
    // An icon without its field or format is refused whole: no field stays for a later pick.
    const auto field = numberAttribute(icon, u"_xcf");
    if (!field)
        return E_FAIL;
    const auto format = icon->getAttribute(u"_xfm");
    if (!format)
        return E_FAIL;
    state.calendarField = *field;
    // A missing or unreadable _xev counts as 1, so the change is sent; only a readable 0 turns
    // sending off.
    state.calendarFlag = numberAttribute(icon, u"_xev").value_or(1) != 0;
    state.calendarFormat = *format;
    const platform::dom::Event *event = pageWindow() ? pageWindow()->event() : nullptr;
    Element *body = pageBody();
    if (!calendarStyle_ || !event || !body)
        return E_FAIL;
    calendarStyle_->set(u"left", pixels(int64_t{body->scrollLeft()} + event->clientX));
    // Click coordinates are relative to the window, so the scroll offset is added to get a page
    // position. Unscrolled, a click at y 40 puts the top at 30px.
    calendarStyle_->set(u"top", pixels(int64_t{body->scrollTop()} + event->clientY - 10));
    calendarStyle_->set(u"visibility", u"visible");
    return S_OK;
}

HRESULT CJavaVeltoEventProc::processCalendarInput(const std::u16string &pickedDate) {
    try {
        store::Log &log = store::Log::instance();
        if (log.isEnabled(store::LogLevel::DEBUG3))
            log.write(store::LogLevel::DEBUG3, u"Coming into calendar input method....");
        if (!calendarStyle_)
            return E_FAIL;
        calendarStyle_->set(u"visibility", u"hidden");
        const EventSourceState &state = eventState();
        // The box is already hidden here, so closing it without a pick, or with no field noted by
        // an icon, counts as success and writes nothing.
        if (pickedDate.empty() || state.calendarField == 0)
            return S_OK;
        const std::u16string converted = convertPickedDate(pickedDate);
        NormalIEDOMManipulator *page = manipulator();
        if (!page)
            return E_FAIL;
        AnnotationInfo field;
        field.id = state.calendarField;
        const HRESULT hr = page->setValue(&field, &converted);
        if (!state.calendarFlag)
            return hr;
        // The input was written above in either case; here the same converted text goes on as a
        // value change, and the result is that of the event, not of the write.
        return processEvent(state.calendarField, &converted, DOM_VALUE_CHANGED);
    } catch (...) {
        // Nothing leaves the object: the page script ignores results.
        return E_FAIL;
    }
}

} // namespace browser
