// The fake browser: objects, onload, user events and the handler shapes it interprets.
#include "platform/dom/FakeBrowser.h"

#include "platform/Text.h"
#include "platform/dom/MonthView.h"

#include <regex>

namespace platform::dom {

namespace {

std::u16string trim(std::u16string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end &&
           (text[begin] == u' ' || text[begin] == u'\t' || text[begin] == u'\n' || text[begin] == u'\r'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t' || text[end - 1] == u'\n' ||
                           text[end - 1] == u'\r'))
        --end;
    return std::u16string(text.substr(begin, end - begin));
}

// Splits handler code at semicolons outside quotes: this.t = setTimeout('a(); b()', 200); c()
// gives two statements, with the timer one whole. Quotes stay in the output because the shapes in
// run look for them, and empty statements are dropped.
std::vector<std::u16string> statements(std::u16string_view code) {
    std::vector<std::u16string> out;
    std::u16string current;
    char16_t quote = 0;
    for (char16_t c : code) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            if (auto s = trim(current); !s.empty())
                out.push_back(s);
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    if (auto s = trim(current); !s.empty())
        out.push_back(s);
    return out;
}

// The page's forwarding functions: "function NAME(ARG) {OBJECT.METHOD(ARG)" or, passing a property
// of the argument, "{OBJECT.METHOD(ARG.PROPERTY)", in its scripts.
template <class Forwarder> std::map<std::u16string, Forwarder> forwarders(HtmlDocument &page) {
    std::map<std::u16string, Forwarder> out;
    static const std::regex shape(
        R"(function\s+(\w+)\s*\(\s*(\w*)\s*\)\s*\{\s*(\w+)\.(\w+)\s*\(\s*(\w*)(?:\.(\w+))?)");
    for (Element *script : page.documentElement()->getElementsByTagName(u"script")) {
        const std::string text = toUtf8(script->innerText());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), shape); it != std::sregex_iterator();
             ++it) {
            const auto &m = *it;
            // For function f(a) {Obj.Go(a.Value) the forwarded property is Value. A plain a, no
            // argument, or a name other than the parameter is recorded as "this". A function
            // defined twice keeps its later form.
            const bool property = m[6].matched && !m[2].str().empty() && m[5].str() == m[2].str();
            out[toUtf16(m[1].str())] = {toUtf16(m[3].str()), toUtf16(m[4].str()),
                                        property ? toUtf16(m[6].str()) : u"this"};
        }
    }
    return out;
}

} // namespace

FakeBrowser::FakeBrowser(ObjectFactory factory) : factory_(std::move(factory)) {}

FakeBrowser::~FakeBrowser() {
    releaseObjects();
}

// Each object that takes a site is told to let go of it while the browser still holds the object.
// The site refers to this browser's window, so an object kept alive by some other reference must
// not go on using it.
void FakeBrowser::releaseObjects() {
    for (auto &[id, object] : objects_)
        if (auto withSite = object.as<com::IObjectWithSite>())
            withSite->SetSite(nullptr);
    objects_.clear();
    site_.reset();
}

void FakeBrowser::load(std::u16string_view html, const std::u16string &url) {
    releaseObjects();
    url_ = url;
    window_.page().load(html);
    focused_ = nullptr;
    makeObjects();
}

void FakeBrowser::makeObjects() {
    // The body element marks which page has been prepared. A different body later means that page
    // code wrote a new document, which is what run and settle test for.
    shownBody_ = page().body();
    forwarders_ = forwarders<Forwarder>(page());
    site_ = com::ComPtr<BrowserSite>(new BrowserSite(window_, url_));
    for (Element *e : page().documentElement()->getElementsByTagName(u"object")) {
        std::u16string classId = e->getAttribute(u"classid").value_or(u"");
        // Drops the 6-character prefix, so clsid:ABC reaches the factory as ABC. A bare prefix or
        // mixed case such as Clsid: is passed on unchanged.
        if (classId.size() > 6 &&
            (classId.compare(0, 6, u"CLSID:") == 0 || classId.compare(0, 6, u"clsid:") == 0))
            classId = classId.substr(6);
        auto object = factory_ ? factory_(classId) : com::ComPtr<com::IDispatch>();
        if (!object)
            continue;
        if (auto withSite = object.as<com::IObjectWithSite>())
            withSite->SetSite(static_cast<com::IServiceProvider *>(site_.get()));
        objects_[e->getAttribute(u"id").value_or(u"")] = object;
    }
    // onload comes last because its code may call the page's objects, which must be registered and
    // have their site by then. If it writes another document, settle runs this method again for
    // that one.
    if (Element *body = page().body())
        if (auto onload = body->getAttribute(u"onload"))
            fire(body, Event{u"load"}, *onload);
}

// Carries one call in a handler through the page's forwarding function to a method of an embedded
// object. An unknown function is noted in ignored_, while a missing object or method name ends the
// call without a record.
void FakeBrowser::call(const std::u16string &function, const std::u16string &argument, Element *element) {
    auto it = forwarders_.find(function);
    if (it == forwarders_.end()) {
        ignored_.push_back(function + u"(" + argument + u")");
        return;
    }
    const Forwarder &forwarder = it->second;
    auto object = objects_.find(forwarder.object);
    if (object == objects_.end())
        return;
    int32_t dispid = 0;
    if (object->second->GetIDsOfNames(forwarder.method.c_str(), &dispid) < 0)
        return;
    std::vector<com::Variant> arguments;
    if (argument == u"this") {
        arguments.emplace_back(
            com::ComPtr<com::IUnknown>(static_cast<com::IUnknown *>(new ElementReference(element))));
    } else if (!argument.empty()) {
        // Another of the page's objects by its id: the forwarded property of it.
        auto passed = objects_.find(argument);
        // If the page has function pick(v) {Form.SetDate(v.Value), then pick(Cal) reads the
        // property Value of the object Cal and passes the result to SetDate of Form.
        int32_t property = 0;
        com::Variant value;
        if (passed == objects_.end() || forwarder.property == u"this" ||
            passed->second->GetIDsOfNames(forwarder.property.c_str(), &property) < 0 ||
            passed->second->Invoke(property, {}, &value) < 0) {
            ignored_.push_back(function + u"(" + argument + u")");
            return;
        }
        arguments.push_back(std::move(value));
    }
    com::Variant result;
    object->second->Invoke(dispid, arguments, &result);
}

// Returns true once the view accepts the day, whether or not a script listens for it. An id that
// belongs to another kind of object makes the cast give null, and so returns false.
bool FakeBrowser::pickDate(const std::u16string &monthViewId, int32_t day) {
    auto object = objects_.find(monthViewId);
    auto *view = object == objects_.end() ? nullptr : dynamic_cast<MonthView *>(object->second.get());
    if (!view || !view->pick(day))
        return false;
    for (Element *script : page().documentElement()->getElementsByTagName(u"script"))
        if (script->getAttribute(u"for") == monthViewId && script->getAttribute(u"event") == u"dateclick") {
            fire(script, Event{u"dateclick"}, script->innerText());
            if (page().body() != shownBody_)
                break;
        }
    return true;
}

// Handler code is matched, not parsed: a statement must fit one of three shapes in full. Anything
// else goes to ignored_, except return false, which has no effect and does not stop the statements
// after it.
void FakeBrowser::run(Element *element, std::u16string_view code) {
    static const std::regex callShape(R"(^(\w+)\((\w+)?\)$)");
    static const std::regex timerShape(R"(^this\.(\w+)\s*=\s*setTimeout\(\s*'([^']*)'\s*,\s*(\d+)\s*\)$)");
    static const std::regex classShape(R"(^this\.className\s*=\s*'([^']*)'$)");
    for (const std::u16string &statement : statements(code)) {
        const std::string s = toUtf8(statement);
        std::smatch m;
        if (std::regex_match(s, m, callShape)) {
            call(toUtf16(m[1].str()), toUtf16(m[2].str()), element);
        } else if (std::regex_match(s, m, timerShape)) {
            // this.t = setTimeout('hide()', 300) queues the code hide() for 300 milliseconds and
            // stores the timer's id in the element's attribute t.
            const int32_t id = window_.setTimeout(toUtf16(m[2].str()), std::stoi(m[3].str()));
            element->setAttribute(toUtf16(m[1].str()), widenLatin1(std::to_string(id)));
        } else if (std::regex_match(s, m, classShape)) {
            element->setClassName(toUtf16(m[1].str()));
        } else if (s != "return false") {
            ignored_.push_back(statement);
        }
        // A handler that wrote a new page stops there.
        if (page().body() != shownBody_)
            return;
    }
}

void FakeBrowser::fire(Element *element, Event event, std::u16string_view handler) {
    event.srcElement = element;
    // depth_ counts the handlers now running, so that settle waits for the outermost one. Settling
    // earlier could release the embedded objects while one of them is still inside the call that
    // wrote the new page.
    ++depth_;
    window_.setEvent(event);
    run(element, handler);
    window_.setEvent(std::nullopt);
    --depth_;
    if (depth_ == 0)
        settle();
}

void FakeBrowser::settle() {
    if (page().body() != shownBody_) {
        // A document was written into the window: the new page's objects and onload.
        ++pagesWritten_;
        releaseObjects();
        focused_ = nullptr;
        makeObjects();
        return;
    }
    // A focus the page gave an element is reported to that element as the browser would.
    Element *now = page().focused();
    // focused_ is the last focus reported to the page, page().focused() the present one. They
    // differ after page code has moved the focus.
    if (now && now != focused_)
        focus(now);
}

void FakeBrowser::focus(Element *element) {
    if (!element || element == focused_)
        return;
    if (focused_)
        blur(focused_);
    if (page().body() != shownBody_)
        return;
    // Both records are set before onfocus fires, so the settle after that handler finds them equal
    // and does not report the same focus again. The value kept here is what blur compares with to
    // decide on onchange.
    focused_ = element;
    page().setFocused(element);
    valueAtFocus_ = element->value().value_or(u"");
    if (auto handler = element->getAttribute(u"onfocus"))
        fire(element, Event{u"focus"}, *handler);
}

void FakeBrowser::blur(Element *element) {
    if (!element)
        return;
    // Cleared before a handler fires. When page code moved the focus, the page already names the
    // new element, and the settle after onchange would otherwise start focusing it in the middle
    // of this blur. focus sets it again afterwards.
    if (focused_ == element) {
        focused_ = nullptr;
        page().setFocused(nullptr);
    }
    if (element->value().value_or(u"") != valueAtFocus_) {
        valueAtFocus_ = element->value().value_or(u"");
        if (auto handler = element->getAttribute(u"onchange"))
            fire(element, Event{u"change"}, *handler);
        if (page().body() != shownBody_)
            return;
    }
    if (auto handler = element->getAttribute(u"onblur"))
        fire(element, Event{u"blur"}, *handler);
}

// The typed text replaces the field's old value instead of extending it: typing 12 into a field
// that holds 7 leaves 12. Each onkeydown runs before its character is in the field.
void FakeBrowser::type(Element *element, std::u16string_view text) {
    focus(element);
    std::u16string value;
    for (char16_t c : text) {
        Event down{u"keydown"};
        // Letters report the code of their capital, as a keyboard does: b is 98 - 97 + 65 = 66.
        // Other characters report their own code.
        down.keyCode = c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c;
        if (auto handler = element->getAttribute(u"onkeydown"))
            fire(element, down, *handler);
        if (page().body() != shownBody_)
            return;
        value.push_back(c);
        element->setValue(value);
    }
}

void FakeBrowser::key(Element *element, int32_t keyCode, bool shift) {
    focus(element);
    Event down{u"keydown"};
    down.keyCode = keyCode;
    down.shiftKey = shift;
    if (auto handler = element->getAttribute(u"onkeydown"))
        fire(element, down, *handler);
    // Key code 9 is Tab, which leaves the field and so may fire onchange and onblur. Other keys
    // only run the handler; they put no text into the field.
    if (keyCode == 9 && page().body() == shownBody_)
        blur(element);
}

void FakeBrowser::click(Element *element) {
    if (!element)
        return;
    Event down{u"mousedown"};
    down.button = 1;
    if (auto handler = element->getAttribute(u"onmousedown"))
        fire(element, down, *handler);
    focus(element);
    if (page().body() != shownBody_)
        return;
    Event up{u"mouseup"};
    up.button = 1;
    if (auto handler = element->getAttribute(u"onmouseup"))
        fire(element, up, *handler);
    const std::u16string type = element->inputType();
    // The state changes before onclick fires, so that handler sees the box or button as it is
    // after the click.
    if (type == u"checkbox") {
        element->setChecked(!element->checked());
    } else if (type == u"radio") {
        const auto name = element->getAttribute(u"name");
        // The group is every radio button on the page with the same name, whatever form it is in.
        // Buttons without a name count as one group, because two absent names compare equal.
        for (Element *other : page().documentElement()->getElementsByTagName(u"input"))
            if (other != element && other->inputType() == u"radio" && other->getAttribute(u"name") == name)
                other->setChecked(false);
        element->setChecked(true);
    }
    if (auto handler = element->getAttribute(u"onclick"))
        fire(element, Event{u"click"}, *handler);
}

void FakeBrowser::rightClick(Element *element, int32_t x, int32_t y) {
    if (!element)
        return;
    Event down{u"mousedown"};
    down.button = 2;
    down.clientX = x;
    down.clientY = y;
    if (auto handler = element->getAttribute(u"onmousedown"))
        fire(element, down, *handler);
    if (page().body() != shownBody_)
        return;
    // The release lands on what lies under the pointer: a menu shown at the pointer takes it.
    Element *target = element;
    // The styles are compared as text: for a click at 40, 25 the first element with visibility
    // visible, left 40px and top 25px is taken as the menu. Its first child receives the release,
    // or the menu itself when it has no children.
    for (Element *e : page().documentElement()->all()) {
        Style &style = e->style();
        if (style.get(u"visibility") == u"visible" &&
            style.get(u"left") == widenLatin1(std::to_string(x)) + u"px" &&
            style.get(u"top") == widenLatin1(std::to_string(y)) + u"px") {
            const auto inside = e->children();
            target = inside.empty() ? e : inside[0];
            break;
        }
    }
    Event up{u"mouseup"};
    up.button = 2;
    up.clientX = x;
    up.clientY = y;
    if (auto handler = target->getAttribute(u"onmouseup"))
        fire(target, up, *handler);
    if (page().body() != shownBody_)
        return;
    if (auto handler = element->getAttribute(u"oncontextmenu"))
        fire(element, Event{u"contextmenu"}, *handler);
}

void FakeBrowser::mouseOver(Element *element, int32_t x, int32_t y) {
    if (!element)
        return;
    Event over{u"mouseover"};
    over.clientX = x;
    over.clientY = y;
    if (auto handler = element->getAttribute(u"onmouseover"))
        fire(element, over, *handler);
}

void FakeBrowser::mouseOut(Element *element) {
    if (element)
        if (auto handler = element->getAttribute(u"onmouseout"))
            fire(element, Event{u"mouseout"}, *handler);
}

// positions, counted from 0, is the whole selection: options not listed are deselected, an empty
// list clears them all and positions past the end have no effect. onchange fires even when the
// selection stays as it was.
void FakeBrowser::choose(Element *select, const std::vector<int32_t> &positions) {
    if (!select)
        return;
    focus(select);
    for (int32_t i = 0; i < select->length(); ++i) {
        const bool chosen = std::find(positions.begin(), positions.end(), i) != positions.end();
        if (Element *option = select->item(i))
            option->setSelected(chosen);
    }
    if (auto handler = select->getAttribute(u"onchange"))
        fire(select, Event{u"change"}, *handler);
}

// Timer code runs with the body as its element and without a window event, which is why it calls
// run directly and keeps depth_ itself. Settling after each timer gives a page written by one its
// objects before the next runs.
void FakeBrowser::advance(int64_t milliseconds) {
    for (const ScriptedWindow::Timer &timer : window_.advance(milliseconds)) {
        ++depth_;
        run(page().body(), timer.code);
        --depth_;
        settle();
    }
}

} // namespace platform::dom
