// The scriptable event object: binding to its page, the event table, hints and the help menu.
#include "browser/frontdoor/VeltoEventProc.h"

#include "browser/common/EngineLock.h"
#include "platform/Text.h"
#include "store/log/Log.h"

namespace browser {

using com::E_FAIL;
using com::HRESULT;
using com::S_OK;
using platform::dom::Element;
using platform::dom::Event;

namespace {

const std::u16string PE = u"BC::CVeltoEventProc->processEvent: ";

// The level is checked before the prefix is joined on, but the caller has already built its text.
// That is why processEvent, with its longer lines, asks for the level itself first.
void log(const std::u16string &text) {
    store::Log &log = store::Log::instance();
    if (log.isEnabled(store::LogLevel::DEBUG3))
        log.write(store::LogLevel::DEBUG3, PE + text);
}

std::u16string number(int64_t n) {
    return platform::widenLatin1(std::to_string(n));
}

// An attribute read as a number of the page (ids, masks and timers fit an int); none when missing,
// not a number or too large.
std::optional<int32_t> numberAttribute(const Element *element, std::u16string_view name) {
    // 2147483647 is the largest number let through. 2147483648 gives nothing, where the cast would
    // have made a negative id or mask of it.
    const auto value = NormalIEDOMManipulator::numberAttribute(element, name);
    if (!value || *value > static_cast<uint32_t>(INT32_MAX))
        return std::nullopt;
    return static_cast<int32_t>(*value);
}

// The value of an input or text area; empty for any other element.
std::u16string textOf(const Element *element) {
    const std::u16string tag = element->tagName();
    if (tag == u"INPUT" || tag == u"TEXTAREA")
        return element->value().value_or(u"");
    return {};
}

bool isPlfPage(const std::u16string &url) {
    std::u16string scheme;
    for (char16_t c : url) {
        if (c == u':')
            break;
        scheme.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c);
    }
    return url.find(u':') != std::u16string::npos && (scheme == u"plf" || scheme == u"plfs");
}

} // namespace

CVeltoEventProc::~CVeltoEventProc() {
    // Removing the runtime state changes what other pages' events use, so it takes the same lock
    // as process does. An id of 0 means that the object never attached and has nothing to remove.
    const auto engine = lockEngine();
    // A page this object replaced by a written document keeps its runtime state for the new page.
    if (browserId_ != 0 && !pageReplaced_)
        controller_.removeBrowser(browserId_);
}

// ---- automation, site and safety

HRESULT CVeltoEventProc::GetIDsOfNames(const char16_t *name, int32_t *dispid) {
    return dispatchIdIn(classInfoVeltoEventProc(), name, dispid);
}

// A missing argument or one of the wrong type is passed on as null or as empty text, and the
// called method decides what that means. For the three known ids the result is set to empty even
// when the call failed; an unknown id leaves it untouched.
HRESULT CVeltoEventProc::Invoke(int32_t dispid, const std::vector<com::Variant> &arguments,
                                com::Variant *result) {
    HRESULT hr = com::DISP_E_MEMBERNOTFOUND;
    switch (dispid) {
    case DISPID_PROCESS: {
        com::IUnknown *element = nullptr;
        if (!arguments.empty())
            if (auto *held = std::get_if<com::ComPtr<com::IUnknown>>(&arguments[0]))
                element = held->get();
        hr = process(element);
        break;
    }
    case DISPID_PROCESS_HINT:
        hr = processHint();
        break;
    case DISPID_PROCESS_CALENDAR_INPUT: {
        std::u16string picked;
        if (!arguments.empty())
            if (auto *text = std::get_if<std::u16string>(&arguments[0]))
                picked = *text;
        hr = processCalendarInput(picked);
        break;
    }
    default:
        return hr;
    }
    if (result)
        *result = std::monostate{};
    return hr;
}

HRESULT CVeltoEventProc::GetClassInfo(const com::CoClassInfo **info) {
    return provideClassInfo(classInfoVeltoEventProc(), info);
}

HRESULT CVeltoEventProc::SetSite(com::IUnknown *site) {
    site_ = site;
    return S_OK;
}

// The output is cleared before anything can fail, so a caller never reads a stale pointer after an
// error.
HRESULT CVeltoEventProc::GetSite(const com::Guid &iid, void **site) {
    if (!site)
        return com::E_POINTER;
    *site = nullptr;
    if (!site_)
        return E_FAIL;
    return site_->QueryInterface(iid, site);
}

// The interface is queried only to learn whether this object has it. The enabled options are one
// value for the whole object, not one for each interface.
HRESULT CVeltoEventProc::GetInterfaceSafetyOptions(const com::Guid &iid, uint32_t *supported,
                                                   uint32_t *enabled) {
    if (!supported || !enabled)
        return com::E_POINTER;
    com::ComPtr<com::IUnknown> probe;
    const HRESULT hr = QueryInterface(iid, probe.put());
    if (hr < 0) {
        *supported = *enabled = 0;
        return hr;
    }
    *supported = com::INTERFACESAFE_FOR_UNTRUSTED_CALLER | com::INTERFACESAFE_FOR_UNTRUSTED_DATA;
    *enabled = safety_;
    return S_OK;
}

HRESULT CVeltoEventProc::SetInterfaceSafetyOptions(const com::Guid &iid, uint32_t mask, uint32_t enabled) {
    com::ComPtr<com::IUnknown> probe;
    const HRESULT hr = QueryInterface(iid, probe.put());
    if (hr < 0)
        return hr;
    const uint32_t all = com::INTERFACESAFE_FOR_UNTRUSTED_CALLER | com::INTERFACESAFE_FOR_UNTRUSTED_DATA;
    if (mask & ~all)
        return E_FAIL;
    // Only the bits named in mask change; the others keep their state. With 1 stored, a mask of 2
    // and enabled at 3, the result is (1 & ~2) | (3 & 2) = 3.
    safety_ = (safety_ & ~mask) | (enabled & mask);
    return S_OK;
}

// ---- the page's calls

HRESULT CVeltoEventProc::process(com::IUnknown *eventSinkElement) {
    // The engine's pages are the process's: one page's event at a time, and none during a rendering.
    const auto engine = lockEngine();
    try {
        // The first call attaches the object to its page and needs no element. An attachment that
        // ends before browserId_ is set leaves it at 0, so the next call tries again; after that
        // every call is taken as an event.
        if (browserId_ == 0)
            return attachToBrowser();
        com::ComPtr<platform::dom::IPageElement> element;
        if (!eventSinkElement ||
            eventSinkElement->QueryInterface(platform::dom::IPageElement::IID, element.put()) < 0 || !element)
            return com::E_INVALIDARG;
        return trapEvent(element->element());
    } catch (...) {
        // Nothing leaves the object: the page script ignores results.
        return E_FAIL;
    }
}

// Goes from the site to the browser, its document and the body, whose _xid names the runtime state
// to join. browserId_ is set only once that state is found, so an object that failed earlier
// removes nothing when it is destroyed.
HRESULT CVeltoEventProc::attachToBrowser() {
    if (!site_)
        return E_FAIL;
    com::ComPtr<com::IServiceProvider> services = site_.as<com::IServiceProvider>();
    if (!services)
        return com::E_NOINTERFACE;
    com::ComPtr<platform::dom::IWebBrowser2> browser;
    HRESULT hr = services->QueryService(platform::dom::SID_SWebBrowserApp, platform::dom::IWebBrowser2::IID,
                                        browser.put());
    if (hr < 0 || !browser)
        return hr < 0 ? hr : E_FAIL;
    // Only the client's own pages drive the engine: a page from anywhere else could make the
    // object act on whatever runtime state its body names.
    std::u16string location;
    if (browser->get_LocationURL(&location) < 0 || !isPlfPage(location))
        return com::E_ACCESSDENIED;
    platform::dom::Document *document = nullptr;
    hr = browser->get_Document(&document);
    if (hr < 0 || !document)
        return hr < 0 ? hr : E_FAIL;
    Element *body = document->body();
    if (!body)
        return E_FAIL;
    const auto id = numberAttribute(body, u"_xid");
    if (!id)
        return E_FAIL;
    browser_ = browser;
    window_ = &document->parentWindow();
    document_ = document;
    body_ = body;
    // Id 0 has no runtime state behind it: the body carries an address as text, and the window is
    // sent there. browserId_ stays 0.
    if (*id == 0)
        return navigateToBodyText(body);
    Element *menu = NormalIEDOMManipulator::helpMenuOf(body);
    helpMenuStyle_ = menu ? &menu->style() : nullptr;

    RuntimeState *state = controller_.getRuntimeState(*id);
    if (!state)
        return E_FAIL;
    browserId_ = *id;
    // A state that already has a manipulator comes from a page that was replaced by a written
    // document. The manipulator is kept and only pointed at the new document and body.
    if (auto *existing = dynamic_cast<NormalIEDOMManipulator *>(state->manipulator.get())) {
        manipulator_ = existing;
        existing->setDocument(document);
        existing->setBody(body);
    } else {
        std::unique_ptr<NormalIEDOMManipulator> made =
            makeManipulator(browser.get(), *window_, document, body);
        // The runtime state owns the manipulator; this object only borrows the pointer, which is
        // valid as long as the state exists.
        manipulator_ = made.get();
        state->manipulator = std::move(made);
    }
    hr = manipulator_->attachBody(body, true);
    // Instructions left over from the rendering act on the page, so they wait until the body is
    // attached. If they fail, the error is returned but the object stays attached, and the next
    // call is handled as an event.
    if (hr >= 0 && !state->pendingInstructions.empty()) {
        InstructionOutcome outcome;
        try {
            hr = controller_.processInstructions(state->pendingInstructions, state->renderingProcessor.get(),
                                                 manipulator_, outcome);
        } catch (...) {
            hr = E_FAIL;
        }
    }
    return hr;
}

std::unique_ptr<NormalIEDOMManipulator> CVeltoEventProc::makeManipulator(platform::dom::IWebBrowser2 *browser,
                                                                         platform::dom::Window &window,
                                                                         platform::dom::Document *document,
                                                                         Element *body) {
    return std::make_unique<NormalIEDOMManipulator>(browser, window, document, body);
}

HRESULT CVeltoEventProc::navigateToBodyText(Element *element) {
    Element *first = nullptr;
    // Steps over text and other nodes that are not elements until the first child element, whose
    // text is the address.
    for (platform::dom::Node *n = element ? element->firstChild() : nullptr; n && !first;
         n = n->nextSibling())
        first = n->asElement();
    if (!first || !window_)
        return E_FAIL;
    window_->navigate(first->innerText());
    return S_OK;
}

// Makes the element the current event source. Calls for the same id return at once, which is what
// lets a value noted at change or a Tab noted at keydown survive until blur; a call for another id
// drops whatever was pending.
void CVeltoEventProc::selectSource(int32_t id, Element *element) {
    if (state_.sourceId == id)
        return;
    state_.pendingValue.reset();
    state_.pendingEvents = 0;
    state_.eventsMask = 0;
    state_.internalFocus = false;
    state_.blockedFocusIds.clear();
    state_.sourceId = id;
    // An element without _xev has a mask of 0, so the steps that test the mask report nothing for
    // it.
    state_.eventsMask = numberAttribute(element, u"_xev").value_or(0);
    // Read by processEvent, which then writes asterisks in place of the value in the trace.
    secretSource_ = element->inputType() == u"password";
}

// Loads the hint and help of one element and remembers its id, so that moving over the same
// element again does not ask the controller a second time. Clearing the flags also forgets a help
// menu that was showing.
void CVeltoEventProc::loadHintInformation(int32_t id, Element *element) {
    state_.hintFlags = 0;
    state_.hintText.reset();
    state_.helpText.reset();
    state_.hintSourceId = id;
    const int32_t mask = numberAttribute(element, u"_xev").value_or(0);
    if (mask & DOM_HINT)
        state_.hintFlags |= HINT_REPORTED;
    if (mask & DOM_HELP)
        state_.hintFlags |= HELP_REPORTED;
    std::optional<std::u16string> alert;
    controller_.getNodeTexts(browserId_, id, state_.hintText, state_.helpText, alert);
    // The annotation keeps them as HTML; they are shown as text.
    if (state_.hintText)
        state_.hintText = NormalIEDOMManipulator::textOfHtml(*state_.hintText);
    if (state_.helpText)
        state_.helpText = NormalIEDOMManipulator::textOfHtml(*state_.helpText);
}

// A timer of -1 means that no hint is waiting. The hint box is hidden in either case, because its
// timer may already have run and shown it.
void CVeltoEventProc::cancelHint() {
    if (hintTimer_ != -1) {
        window_->clearTimeout(hintTimer_);
        hintTimer_ = -1;
    }
    if (platform::dom::Style *hint = manipulator_ ? manipulator_->getHintStyle() : nullptr)
        hint->set(u"visibility", u"hidden");
}

// Sorts out the calls that are no ordinary event before handle sees them: no current event, an
// element without an id, the open help menu and the calendar button. The last two carry text ids,
// so they must be caught before the id is read as a number.
HRESULT CVeltoEventProc::trapEvent(Element *element) {
    if (!element || !window_)
        return com::E_INVALIDARG;
    const Event *event = window_->event();
    if (!event)
        return S_OK;
    const auto xid = element->getAttribute(u"_xid");
    if (!xid || xid->empty()) {
        log(u"Fail to get event source id for tag: " + element->tagName() + u" Current event is ignored.");
        return S_OK;
    }
    log(u"xid string: " + *xid);
    if ((state_.hintFlags & HELP_MENU_SHOWN) && *xid == u"_xpm") {
        if (helpMenuStyle_)
            helpMenuStyle_->set(u"visibility", u"hidden");
        state_.hintFlags &= ~HELP_MENU_SHOWN;
        if (state_.helpText) {
            log(u"Display help content: " + *state_.helpText);
            return manipulator_ ? manipulator_->showMessage(nullptr, ActionCode::HELP_MSG, &*state_.helpText)
                                : E_FAIL;
        }
    } else if (!(state_.hintFlags & HELP_MENU_SHOWN) && *xid == u"_xci") {
        const auto field = numberAttribute(element, u"_xcf");
        if (!field)
            return E_FAIL;
        state_.calendarField = *field;
        // A missing _xev counts as 1 here, so the flag is false only when the attribute gives 0.
        // Nothing is sent to the controller on this path.
        state_.calendarFlag = numberAttribute(element, u"_xev").value_or(1) != 0;
        state_.calendarFormat = element->getAttribute(u"_xfm").value_or(u"");
        return S_OK;
    }
    const auto id = numberAttribute(element, u"_xid");
    if (!id)
        return com::E_INVALIDARG;
    const std::u16string type = event->type;
    log(u"Trapped Event Type: " + type);
    const HRESULT hr = handle(*event, type, *id, element);
    if (hr == 1) // an early end: neither line
        return S_OK;
    log(hr >= 0 ? u"Finish event trapping processing ok." : u"Finish event trapping processing with error.");
    return hr;
}

// Answers 1 for the early ends that write no closing line.
HRESULT CVeltoEventProc::handle(const Event &event, const std::u16string &type, int32_t id,
                                Element *element) {
    // Keydown and change mostly collect bits in pendingEvents, and blur delivers them. Leaving an
    // edited text field with Tab notes DOM_NEXT at keydown and DOM_VALUE_CHANGED at change; blur
    // then sends the value, DOM_BLUR if the mask asks for it, and DOM_NEXT last.
    HRESULT hr = S_OK;
    if (type == u"focus") {
        // processEvent lists the ids whose focus was set by instructions, and the focus event that
        // follows must not be reported as the user's. With 12 listed, a focus on 12 removes it; a
        // focus on 15 empties the list and is skipped too.
        if (!state_.blockedFocusIds.empty()) {
            auto &blocked = state_.blockedFocusIds;
            auto it = std::find(blocked.begin(), blocked.end(), id);
            if (it != blocked.end()) {
                log(u"Current focus event is blocked.");
                blocked.erase(it);
            } else {
                // The focus the instruction set went elsewhere: nothing more is waited for.
                log(u"Try to block focus event but failed, so current focus event is skipped.");
                blocked.clear();
            }
            return 1;
        }
        selectSource(id, element);
        if (state_.eventsMask & DOM_FOCUS)
            hr = processEvent(id, nullptr, DOM_FOCUS);
        return hr < 0 ? hr : S_OK;
    }
    if (type == u"keydown") {
        cancelHint();
        // Key 9 is Tab. Only the direction is noted here, because the field still has to report
        // its value and its blur first.
        if (event.keyCode == 9) {
            selectSource(id, element);
            const int32_t bit = event.shiftKey ? DOM_PREV : DOM_NEXT;
            if (state_.eventsMask & bit)
                state_.pendingEvents |= bit;
        } else if (event.keyCode != 14 && event.keyCode != 15 && event.keyCode != 2) {
            selectSource(id, element);
            if (state_.eventsMask & DOM_VALUE_CHANGING) {
                const std::u16string text = textOf(element);
                hr = processEvent(id, &text, DOM_VALUE_CHANGING);
            }
        }
        return hr;
    }
    if (type == u"change") {
        selectSource(id, element);
        cancelHint();
        // A selection is complete at the change and is reported at once, while a text value waits
        // for the blur.
        if (element->tagName() == u"SELECT") {
            getUpdatedValue(element, selection_);
            return processEvent(id, nullptr, DOM_SELECT);
        }
        state_.pendingEvents |= DOM_VALUE_CHANGED;
        state_.pendingValue = textOf(element);
        return S_OK;
    }
    if (type == u"click") {
        cancelHint();
        // An earlier event's instructions changed the page, so one click is swallowed and the flag
        // is cleared. The test has to come before selectSource, which resets the flag when the id
        // is a new one.
        if (state_.internalFocus) {
            log(u"Skip activate event due to internal focus change for event source id: " + number(id));
            state_.internalFocus = false;
            return S_OK;
        }
        selectSource(id, element);
        const std::u16string inputType = element->inputType();
        if (inputType == u"checkbox" || inputType == u"radio") {
            getUpdatedValue(element, selection_);
            return processEvent(id, nullptr, DOM_SELECT);
        }
        // A link reports its focus from the click, ahead of the activation. If that already
        // replaced the page, the element belongs to the old document and must not be touched
        // again.
        if (element->tagName() == u"A" && (state_.eventsMask & DOM_FOCUS)) {
            hr = processEvent(id, nullptr, DOM_FOCUS);
            if (hr < 0 || pageReplaced_)
                return hr;
        }
        hr = processEvent(id, nullptr, DOM_ACTIVATE);
        if (!pageReplaced_) {
            // Undoes the wait cursor that mousedown set. Without a saved cursor the element gets
            // the default one.
            element->style().set(u"cursor", savedCursor_ ? *savedCursor_ : u"default");
            savedCursor_.reset();
        }
        return hr;
    }
    if (type == u"blur") {
        selectSource(id, element);
        if (state_.pendingEvents & DOM_VALUE_CHANGED) {
            // The value is copied out because processEvent receives a pointer to it and the
            // pending one is cleared before the call.
            const std::u16string value = state_.pendingValue.value_or(u"");
            state_.pendingValue.reset();
            hr = processEvent(id, &value, DOM_VALUE_CHANGED);
            // The checks after each step end the sequence once a step has failed or replaced the
            // page, so no later event is sent for a field that is gone.
            if (hr < 0 || pageReplaced_)
                return hr;
        }
        if (state_.eventsMask & DOM_BLUR) {
            hr = processEvent(id, nullptr, DOM_BLUR);
            if (hr < 0 || pageReplaced_)
                return hr;
        }
        // If both directions were noted while the field had the focus, DOM_NEXT wins and only one
        // of them is sent.
        if (state_.pendingEvents & DOM_NEXT)
            hr = processEvent(id, nullptr, DOM_NEXT);
        else if (state_.pendingEvents & DOM_PREV)
            hr = processEvent(id, nullptr, DOM_PREV);
        return hr;
    }
    if (type == u"mouseover") {
        cancelHint();
        if (state_.hintSourceId != id)
            loadHintInformation(id, element);
        if (state_.hintText || (state_.hintFlags & HINT_REPORTED)) {
            if (platform::dom::Style *hint = manipulator_ ? manipulator_->getHintStyle() : nullptr) {
                // The pointer position is relative to the window, so the scroll offset is added,
                // and the box sits 10 pixels lower. With scrollTop at 200 and clientY at 50, top
                // becomes 260px.
                hint->set(u"left", number(body_->scrollLeft() + event.clientX) + u"px");
                hint->set(u"top", number(body_->scrollTop() + event.clientY + 10) + u"px");
            }
            // The timer's number is read from the element. Without it the field is -1, and
            // processHint will then do nothing.
            hintTimer_ = numberAttribute(element, u"_xhd").value_or(-1);
        }
        return S_OK;
    }
    if (type == u"mouseout") {
        cancelHint();
        return S_OK;
    }
    if (type == u"mousedown") {
        cancelHint();
        if (event.button == 1) {
            selectSource(id, element);
            // The wait cursor is shown only where a click will be reported; the old cursor is kept
            // for the click branch to restore.
            if (state_.eventsMask & DOM_ACTIVATE) {
                savedCursor_ = element->style().get(u"cursor");
                element->style().set(u"cursor", u"wait");
            }
            return 1;
        }
        if (event.button == 2) {
            if (state_.hintSourceId != id)
                loadHintInformation(id, element);
            // The menu opens only when the help text is known here. The flag is set even if the
            // page has no menu element, and the report to the controller below depends on its own
            // flag, so either can happen without the other.
            if (state_.helpText) {
                log(u"Help content is detected and help menu popuped.");
                if (helpMenuStyle_) {
                    helpMenuStyle_->set(u"left", number(event.clientX) + u"px");
                    helpMenuStyle_->set(u"top", number(event.clientY) + u"px");
                    helpMenuStyle_->set(u"visibility", u"visible");
                }
                state_.hintFlags |= HELP_MENU_SHOWN;
            }
            if (state_.hintFlags & HELP_REPORTED)
                hr = processEvent(id, nullptr, DOM_HELP);
            return hr;
        }
        return 1;
    }
    if (type == u"mouseup") {
        // An event on the menu itself is taken earlier, by trapEvent, which shows the help text. A
        // button released over another element only closes the menu.
        if (state_.hintFlags & HELP_MENU_SHOWN) {
            if (helpMenuStyle_)
                helpMenuStyle_->set(u"visibility", u"hidden");
            state_.hintFlags &= ~HELP_MENU_SHOWN;
        }
        return S_OK;
    }
    return S_OK;
}

// Sends one event to the controller and applies its outcome to this object's state. For DOM_SELECT
// the caller must have filled selection_ first. Callers check pageReplaced_ afterwards before they
// touch the element.
HRESULT CVeltoEventProc::processEvent(int32_t id, const std::u16string *value, int32_t mask) {
    if (store::Log::instance().isEnabled(store::LogLevel::DEBUG3)) {
        // A value is trace output, and a secret's field never shows one.
        if (value)
            log(u"Handling event with updated value for event source id: " + number(id) +
                u", updated value: " + (secretSource_ ? u"********" : *value) + u", event mask: " +
                number(mask));
        else
            log(u"Handling event with NULL value for event source id: " + number(id) + u", event mask: " +
                number(mask));
    }
    InstructionOutcome outcome;
    const HRESULT hr = controller_.handleEvent(browserId_, id, mask, value,
                                               (mask & DOM_SELECT) ? &selection_ : nullptr, outcome);
    // The bit is cleared even when the call failed, so a failed event is not sent again at the
    // next blur.
    state_.pendingEvents &= ~mask;
    if (hr >= 0) {
        // A change with no focused element means that the page is gone. Closing the document ends
        // the writing, and the flag makes the destructor leave the runtime state to the new page.
        if (outcome.changed && outcome.focusedId == 0) {
            // A whole new document was written into the window.
            pageReplaced_ = true;
            if (document_)
                document_->close();
            return hr;
        }
        if (outcome.changed)
            state_.internalFocus = true;
        if (outcome.focusEventPending)
            state_.blockedFocusIds.push_back(outcome.focusedId);
    }
    return hr;
}

HRESULT CVeltoEventProc::processHint() {
    const auto engine = lockEngine();
    try {
        // The hint was cancelled before the page's call arrived, so it must not appear any more.
        if (hintTimer_ == -1)
            return S_OK;
        if (state_.hintText && manipulator_)
            manipulator_->showMessage(nullptr, ActionCode::HINT_MSG, &*state_.hintText);
        if (state_.hintFlags & HINT_REPORTED) {
            const HRESULT hr = processEvent(state_.hintSourceId, nullptr, DOM_HINT);
            // An error leaves the timer number set; it is reset only after the hint was shown and
            // reported without failure.
            if (hr < 0)
                return hr;
        }
        hintTimer_ = -1;
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

// Reads the choice from the page. In a single choice count holds the chosen index, or -1 for none;
// in a multiple choice it holds how many are chosen, and indices lists them. The object is reused
// between events, so it is emptied first.
HRESULT CVeltoEventProc::getUpdatedValue(Element *element, SelectValue &selection) {
    selection.count = 0;
    selection.indices.clear();
    const std::u16string tag = element->tagName();
    if (tag == u"INPUT") {
        const std::u16string type = element->inputType();
        Element *parent = element->parentElement();
        if (type == u"radio") {
            if (element->checked())
                selection.count = numberAttribute(element, u"_xsi").value_or(0);
            return S_OK;
        }
        if (type != u"checkbox")
            return E_FAIL;
        if (!parent) {
            selection.count = numberAttribute(element, u"_xsi").value_or(0);
            return S_OK;
        }
        std::vector<Element *> boxes;
        for (Element *c : parent->all())
            if (c->tagName() == u"INPUT")
                boxes.push_back(c);
        // The mere presence of _xmu on the parent makes its boxes a multiple choice. Indices count
        // the inputs below the parent from 0: with the first and third of three checked, indices
        // is {0, 2} and count is 2.
        if (parent->getAttribute(u"_xmu")) {
            for (size_t i = 0; i < boxes.size(); ++i)
                if (boxes[i]->checked())
                    selection.indices.push_back(static_cast<int32_t>(i));
            selection.count = static_cast<int32_t>(selection.indices.size());
            return S_OK;
        }
        if (!element->checked()) {
            // Unchecking a box of a single choice leaves nothing chosen.
            selection.count = -1;
            return S_OK;
        }
        const auto at = numberAttribute(element, u"_xsi");
        if (!at)
            return E_FAIL;
        selection.count = *at;
        // These boxes act as a single choice, so checking one unchecks the other. The loop stops
        // at the first it finds, since this rule leaves at most one other box checked.
        for (Element *box : boxes)
            if (box != element && box->checked()) {
                box->setChecked(false);
                break;
            }
        return S_OK;
    }
    if (tag == u"SELECT") {
        if (element->multiple()) {
            // Counts options only, so other items do not shift the numbers. For an option, another
            // item and a selected option, the index recorded is 1, not 2.
            int32_t n = 0;
            for (int32_t i = 0; i < element->length(); ++i) {
                Element *option = element->item(i);
                if (!option || option->tagName() != u"OPTION")
                    continue;
                if (option->selected())
                    selection.indices.push_back(n);
                ++n;
            }
            selection.count = static_cast<int32_t>(selection.indices.size());
            return S_OK;
        }
        // A negative index means that nothing is selected, which is answered as an error with
        // count still holding that index.
        selection.count = element->selectedIndex();
        return selection.count < 0 ? E_FAIL : S_OK;
    }
    // Other elements have no selection; they answer success with count 0 and no indices.
    return S_OK;
}

} // namespace browser
