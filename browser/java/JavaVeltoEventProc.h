// The scriptable event object of the Java-engine build: the event object of the native build with
// the page's calendar box. A click on a date input's calendar icon opens the box at the click, any
// other page event while it is open only closes it, and the date picked in it goes into the input.
// It does not answer IObjectSafety: it makes no claim to be safe for scripting.
#pragma once

#include "browser/frontdoor/VeltoEventProc.h"

namespace browser {

class CJavaVeltoEventProc : public CVeltoEventProc {
public:
    // The page id of the calendar box, the body's third child.
    static constexpr std::u16string_view CALENDAR_BOX_ID = u"tarv_cal";

    explicit CJavaVeltoEventProc(BrowserController &controller = BrowserController::instance())
        : CVeltoEventProc(controller) {}

    com::HRESULT QueryInterface(const com::Guid &iid, void **object) override;
    com::HRESULT attachToBrowser() override;
    com::HRESULT trapEvent(platform::dom::Element *element) override;
    // pickedDate: the month view's "month/day/year" text.
    com::HRESULT processCalendarInput(const std::u16string &pickedDate) override;

    bool isCalendarShown() const;

protected:
    ~CJavaVeltoEventProc() override = default;
    // The build's manipulator, through which its controller applies the Java engine's kinds.
    std::unique_ptr<NormalIEDOMManipulator> makeManipulator(platform::dom::IWebBrowser2 *browser,
                                                            platform::dom::Window &window,
                                                            platform::dom::Document *document,
                                                            platform::dom::Element *body) override;

private:
    com::HRESULT openCalendar(platform::dom::Element *icon);

    platform::dom::Style *calendarStyle_ = nullptr;
};

} // namespace browser
