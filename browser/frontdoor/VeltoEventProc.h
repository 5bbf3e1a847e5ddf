// The scriptable event object every rendered page carries: the page's onload binds it to its window
// and runtime state, the controls' handlers hand it their events, which it records or forwards to
// the browser controller as the control's events mask asks; it also shows hints and the help menu.
// It works only through the page DOM interfaces, so any page DOM implementation can stand behind it.
#pragma once

#include "browser/frontdoor/CsarnetModule.h"
#include "browser/live/BrowserController.h"
#include "browser/live/NormalIEDOMManipulator.h"
#include "platform/com/Site.h"
#include "platform/dom/BrowserObjects.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace browser {

struct IVeltoEventProc : com::IDispatch {
    static constexpr com::Guid IID = com::Guid::parse("{F19E9D41-6F56-4DBC-81A2-93976343F9FB}");
    using Base = com::IDispatch;

    // The page's element (an IPageElement); the first call binds the object to its page.
    virtual com::HRESULT process(com::IUnknown *eventSinkElement) = 0;
    virtual com::HRESULT processHint() = 0;
    virtual com::HRESULT processCalendarInput(const std::u16string &pickedDate) = 0;

protected:
    ~IVeltoEventProc() = default;
};

// What the object knows of the element its events come from.
struct EventSourceState {
    int32_t sourceId = 0;
    int32_t pendingEvents = 0;
    int32_t eventsMask = 0;
    std::optional<std::u16string> pendingValue;
    bool internalFocus = false;
    std::vector<int32_t> blockedFocusIds;
    int32_t hintSourceId = 0;
    uint16_t hintFlags = 0; // 1 reports DOM_HINT, 2 reports DOM_HELP, 4 the help menu is shown
    std::optional<std::u16string> hintText, helpText;
    int32_t calendarField = 0;
    bool calendarFlag = false;
    std::u16string calendarFormat;
};

class CVeltoEventProc
    : public com::Object<IVeltoEventProc, com::IObjectWithSite, com::IObjectSafety, com::IProvideClassInfo> {
public:
    // The hint flags.
    static constexpr uint16_t HINT_REPORTED = 1, HELP_REPORTED = 2, HELP_MENU_SHOWN = 4;

    explicit CVeltoEventProc(BrowserController &controller = BrowserController::instance())
        : controller_(controller) {}

    com::HRESULT GetIDsOfNames(const char16_t *name, int32_t *dispid) override;
    com::HRESULT Invoke(int32_t dispid, const std::vector<com::Variant> &arguments,
                        com::Variant *result) override;
    com::HRESULT GetClassInfo(const com::CoClassInfo **info) override;
    com::HRESULT SetSite(com::IUnknown *site) override;
    com::HRESULT GetSite(const com::Guid &iid, void **site) override;
    com::HRESULT GetInterfaceSafetyOptions(const com::Guid &iid, uint32_t *supported,
                                           uint32_t *enabled) override;
    com::HRESULT SetInterfaceSafetyOptions(const com::Guid &iid, uint32_t mask, uint32_t enabled) override;

    com::HRESULT process(com::IUnknown *eventSinkElement) override;
    com::HRESULT processHint() override;
    com::HRESULT processCalendarInput(const std::u16string &) override { return com::S_OK; }

    // Binds to the window and the page (the page's onload calls process first).
    virtual com::HRESULT attachToBrowser();
    // Handles the window's current event raised by the element.
    virtual com::HRESULT trapEvent(platform::dom::Element *element);
    // The selection of a select, radio button or check-box group after the page changed it.
    virtual com::HRESULT getUpdatedValue(platform::dom::Element *element, SelectValue &selection);
    // Sends the window to the address written as the element's first child's text.
    virtual com::HRESULT navigateToBodyText(platform::dom::Element *element);

    // One event for the controller; value none or the control's text.
    com::HRESULT processEvent(int32_t id, const std::u16string *value, int32_t mask);

    int32_t getBrowserId() const { return browserId_; }
    const EventSourceState &getEventState() const { return state_; }
    bool isPageReplaced() const { return pageReplaced_; }

protected:
    ~CVeltoEventProc() override;

    // What an event object of another build adds its own page parts with.
    EventSourceState &eventState() { return state_; }
    platform::dom::Window *pageWindow() const { return window_; }
    platform::dom::Element *pageBody() const { return body_; }
    NormalIEDOMManipulator *manipulator() const { return manipulator_; }
    // The manipulator a page gets when it first binds; another build's event object makes its own.
    virtual std::unique_ptr<NormalIEDOMManipulator> makeManipulator(platform::dom::IWebBrowser2 *browser,
                                                                    platform::dom::Window &window,
                                                                    platform::dom::Document *document,
                                                                    platform::dom::Element *body);

private:
    void selectSource(int32_t id, platform::dom::Element *element);
    void loadHintInformation(int32_t id, platform::dom::Element *element);
    void cancelHint();
    com::HRESULT handle(const platform::dom::Event &event, const std::u16string &type, int32_t id,
                        platform::dom::Element *element);

    BrowserController &controller_;
    com::ComPtr<com::IUnknown> site_;
    uint32_t safety_ = 0;
    int32_t browserId_ = 0;
    int32_t hintTimer_ = -1;
    bool pageReplaced_ = false;
    EventSourceState state_;
    com::ComPtr<platform::dom::IWebBrowser2> browser_;
    platform::dom::Window *window_ = nullptr;
    platform::dom::Document *document_ = nullptr;
    platform::dom::Element *body_ = nullptr;
    platform::dom::Style *helpMenuStyle_ = nullptr;
    std::optional<std::u16string> savedCursor_;
    SelectValue selection_;
    // Whether the source element is a secret's field: its values never reach a log line.
    bool secretSource_ = false;
    NormalIEDOMManipulator *manipulator_ = nullptr;
};

} // namespace browser
