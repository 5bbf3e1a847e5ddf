// A browser for tests and tools over the in-process page DOM: it shows a page in a scripted window,
// makes the page's embedded objects (given their site), runs the body's onload and fires user
// events (focus, typing, blur, keys, clicks, right clicks, mouse-over and timers) with the window's
// event set, the way a browser reports them to the page's handlers.
//
// It interprets only the fixed handler shapes the renderer writes: "process(this)",
// "this._xhd=setTimeout('processHint()',N)", "this.className='X'" and "return false", and the
// timer code "processHint()"; every other statement (a page's own script, such as init()) is
// ignored and listed in ignoredStatements().
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/dom/BrowserObjects.h"
#include "platform/dom/ScriptedWindow.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform::dom {

class FakeBrowser {
public:
    // Makes the object of an <object classid="CLSID:..."> element (the class id without "CLSID:");
    // none for a class the browser cannot make.
    using ObjectFactory = std::function<com::ComPtr<com::IDispatch>(const std::u16string &classId)>;

    explicit FakeBrowser(ObjectFactory factory);
    ~FakeBrowser();
    FakeBrowser(const FakeBrowser &) = delete;
    FakeBrowser &operator=(const FakeBrowser &) = delete;

    // Shows the page as the address url: its objects are made and its onload runs.
    void load(std::u16string_view html, const std::u16string &url);

    ScriptedWindow &window() { return window_; }
    HtmlDocument &page() { return window_.page(); }
    const std::u16string &url() const { return url_; }
    // Each time the window got a whole new document written into it.
    int32_t pagesWritten() const { return pagesWritten_; }

    // The user's actions. Focus moves from the focused element first (its change and blur).
    void focus(Element *element);
    void blur(Element *element);
    // Focuses the element, then each character as its key-down followed by the new value.
    void type(Element *element, std::u16string_view text);
    // One key-down (9 is Tab, which then leaves the field).
    void key(Element *element, int32_t keyCode, bool shift = false);
    // Left button down and up, the element's default action (a check box toggles, a radio button is
    // checked), then the click.
    void click(Element *element);
    // Right button down at the pointer, and up on what lies under the pointer then (the help menu,
    // when it opened there).
    void rightClick(Element *element, int32_t x = 10, int32_t y = 10);
    void mouseOver(Element *element, int32_t x = 10, int32_t y = 10);
    void mouseOut(Element *element);
    // Selects the options at the positions of a select (the others unselected), then its change.
    void choose(Element *select, const std::vector<int32_t> &positions);
    // Picks the day of the month shown by the page's month view of that id, then runs the page's
    // "dateclick" scripts for it; false (nothing run) when the page has no such month view or its
    // month no such day.
    bool pickDate(const std::u16string &monthViewId, int32_t day);
    // Moves the clock on and runs the timers that came due.
    void advance(int64_t milliseconds);

    // Handler statements that were not interpreted.
    const std::vector<std::u16string> &ignoredStatements() const { return ignored_; }

private:
    void makeObjects();
    void releaseObjects();
    void fire(Element *element, Event event, std::u16string_view handler);
    void run(Element *element, std::u16string_view code);
    void call(const std::u16string &object, const std::u16string &method, Element *element);
    // After each event: a new document starts again, a focus the page moved is reported.
    void settle();

    ScriptedWindow window_;
    ObjectFactory factory_;
    std::u16string url_;
    com::ComPtr<BrowserSite> site_;
    std::map<std::u16string, com::ComPtr<com::IDispatch>> objects_;
    // A page script function that forwards to an object: the object, its method and the property of
    // the function's argument it passes ("this" when the argument itself, an element, is passed).
    struct Forwarder {
        std::u16string object;
        std::u16string method;
        std::u16string property;
    };
    std::map<std::u16string, Forwarder> forwarders_;
    std::vector<std::u16string> ignored_;
    Element *focused_ = nullptr;
    std::u16string valueAtFocus_;
    Element *shownBody_ = nullptr;
    int32_t pagesWritten_ = 0;
    int32_t depth_ = 0;
};

} // namespace platform::dom
