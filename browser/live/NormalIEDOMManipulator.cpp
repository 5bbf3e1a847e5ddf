// The DOM manipulator's operations: the id index, values and states, repeat items and their window,
// switch cases in block and table layout, and the texts shown to the user.
#include "browser/live/NormalIEDOMManipulator.h"

#include "browser/render/BrowserInstruction.h"
#include "browser/render/ControllableNode.h"
#include "browser/render/RenderingHelper.h"
#include "platform/Text.h"
#include "store/cache/NamedStream.h"
#include "store/log/Log.h"
#include "store/registry/InstallPath.h"
#include "store/xmlio/SecureXml.h"

#include <atomic>
#include <memory>
#include <unistd.h>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLString.hpp>

namespace browser {

using platform::com::E_FAIL;
using platform::com::S_OK;
using platform::dom::Element;
using platform::dom::Node;
using HRESULT = platform::com::HRESULT;

namespace {

// A message page is published under this prefix, then the process id, a hyphen, a running number
// and ".html", so the third page of process 812 ends in "812-3.html".
const std::u16string TEMPLATE_URL_PREFIX = u"plf://.xpage/message/";

// The level is tested before the prefix is joined on, but the caller has already built its text by
// then. Callers with costly texts, such as setValue, therefore ask for the level themselves first.
void trace(const std::u16string &text) {
    store::Log &log = store::Log::instance();
    if (log.isEnabled(store::LogLevel::DEBUG3))
        log.write(store::LogLevel::DEBUG3, u"BC::NormalIEDOMManipulator->" + text);
}

// The _xid of an element as an unsigned number; none when missing or not a number.
std::optional<uint32_t> pageId(const Element *element) {
    return NormalIEDOMManipulator::numberAttribute(element, u"_xid");
}

// Gives null both for a null annotation and for one of another kind. Callers must test the result;
// they treat null as nothing to do, or handle the first element alone.
NormalIEAnnotationInfo *normal(AnnotationInfo *annotation) {
    return dynamic_cast<NormalIEAnnotationInfo *>(annotation);
}

// A null element answers false, so callers need no check of their own. The comparison is exact,
// and the tags here are written in upper case.
bool isTag(const Element *element, std::u16string_view tag) {
    return element && element->tagName() == tag;
}

// The node as an element, or none.
Element *asElementOf(Node *node) {
    return node ? node->asElement() : nullptr;
}

// Only the letters a to z change. This serves to compare attribute names and flag values
// regardless of case, not to convert text for the user.
std::u16string upper(std::u16string text) {
    for (char16_t &c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// Where a hidden element keeps the display its own markup gave it, to have it back when shown.
const char16_t *const OWN_DISPLAY = u"_xdsp";

// Hiding writes "none"; showing gives the element back the display it had before it was hidden:
// the one its markup set inline, or else none of its own, so that the page's style sheet and the
// element's kind decide. Writing "inline" instead would turn a shown table row or section, or a
// row the form lays out as a flex box, into an inline box: its cells would flow as text does.
void setDisplay(Element *element, bool show) {
    if (!element)
        return;
    platform::dom::Style &style = element->style();
    const std::u16string current = style.get(u"display");
    if (!show) {
        // Hiding twice must not save "none" as the element's own display, or it could not be shown
        // again. A row with "flex" saves "flex" on the first hide and keeps it on the second.
        if (!current.empty() && current != u"none")
            element->setAttribute(OWN_DISPLAY, current);
        style.set(u"display", u"none");
    } else if (current == u"none") {
        // Without a saved display the inline value becomes empty. An element whose inline display
        // is anything but "none" counts as shown already and is left as it is.
        style.set(u"display", element->getAttribute(OWN_DISPLAY).value_or(u""));
    }
}

// The value as trace output.
std::u16string logged(const std::u16string *value) {
    return value ? *value : std::u16string();
}

const char16_t *const SKIPPED = u"setValue: Set new value is skipped due to null pointer to new value.";

} // namespace

// Accepts plain decimal digits: no sign, no blank, no hexadecimal. A null element, a missing
// attribute and an empty one all give no number, so callers need not tell these cases apart.
std::optional<uint32_t> NormalIEDOMManipulator::numberAttribute(const Element *element,
                                                                std::u16string_view name) {
    const auto text = element ? element->getAttribute(name) : std::nullopt;
    // Ten digits are enough for the largest 32-bit value, and the limit keeps the 64-bit sum below
    // from overflowing.
    if (!text || text->empty() || text->size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char16_t c : *text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - u'0');
    }
    // Ten digits can still be too much: 4294967295 passes, 4294967296 is refused instead of
    // wrapping round to 0.
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

NormalIEDOMManipulator::NormalIEDOMManipulator(platform::dom::IWebBrowser2 *browser,
                                               platform::dom::Window &window,
                                               platform::dom::Document *document, Element *body)
    : browser_(browser), window_(window), document_(document), body_(body) {
    calendarUrl_ = u"plf://.xpage/html/calendar.html";
}

// Takes back the message pages this manipulator published. Each entry has its own try block, so
// one that fails does not keep the others from being removed, and no exception leaves the
// destructor.
NormalIEDOMManipulator::~NormalIEDOMManipulator() {
    index_.clear();
    for (const std::u16string &url : published_) {
        try {
            store::NamedStream entry(url);
            entry.remove();
        } catch (...) {
            // A store that cannot be reached any more keeps the entry until it expires.
        }
    }
}

Element *NormalIEDOMManipulator::elementOf(uint32_t id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : it->second;
}

// The sign is tested before the cast, since an id of -1 would otherwise be looked up as
// 4294967295. A null result means that the page has no element for the annotation, which the
// operations mostly answer with S_OK.
Element *NormalIEDOMManipulator::lookup(const AnnotationInfo *annotation) const {
    return annotation && annotation->id >= 0 ? elementOf(static_cast<uint32_t>(annotation->id)) : nullptr;
}

// The first element registered for an id wins, and removal goes by id without looking at the
// element. Whoever replaces markup must therefore unregister the old ids before registering the
// new ones, or the index keeps pointing at the old elements.
void NormalIEDOMManipulator::registerId(uint32_t id, Element *element, bool registering) {
    if (registering)
        index_.emplace(id, element); // an id present keeps its element
    else
        index_.erase(id);
}

// Registers the ids of root and of what lies beneath it, or takes them out again when registering
// is false. Call it with false while the old elements are still in place, because it finds the ids
// by walking them.
HRESULT NormalIEDOMManipulator::attachBody(Element *root, bool registering) {
    if (!root)
        return E_FAIL;
    if (!isTag(root, u"BODY"))
        if (auto id = pageId(root))
            registerId(*id, root, registering);
    uint32_t last = 0;
    // Only the id met last is remembered. The ids 7, 7, 0, 8 register 7 and 8: the second 7 equals
    // the last one, and 0 is passed over.
    for (Element *e : root->all()) {
        auto id = pageId(e);
        if (!id || *id == last)
            continue;
        // A control and its label in a row may carry one id: only the first counts. Id 0 is no id.
        if (*id != 0)
            registerId(*id, e, registering);
        last = *id;
    }
    return S_OK;
}

// The index and the hint element point into the page that is going away. Once the hint is cleared,
// getHintStyle searches the new page for it.
void NormalIEDOMManipulator::resetPage() {
    index_.clear();
    hintElement_ = nullptr;
}

// ---- values and states

HRESULT NormalIEDOMManipulator::setValue(AnnotationInfo *annotation, const std::u16string *value) {
    // A null value means that there is nothing to set, not that the field is to be emptied; an
    // empty string does that.
    if (!annotation || !value) {
        trace(SKIPPED);
        return S_OK;
    }
    Element *element = lookup(annotation);
    if (!element)
        return S_OK;
    const std::u16string tag = element->tagName();
    // Asked once, so that the trace texts below, and the lookup of the input type they need, cost
    // nothing when tracing is off.
    const bool tracing = store::Log::instance().isEnabled(store::LogLevel::DEBUG3);
    // A secret's field shows its value to nobody, the log included.
    const auto shown = [&] { return element->inputType() == u"password" ? u"********" : logged(value); };
    if (tag == u"INPUT" || tag == u"TEXTAREA") {
        // A value the field shows already is left as it is: the engine reports every value of a
        // repeat row it binds again.
        const bool ok = element->value() == *value || element->setValue(*value);
        if (tracing)
            trace(std::u16string(ok ? u"setValue: Set new value = " : u"setValue: Fail to set new value = ") +
                  shown() + u" to " + (tag == u"INPUT" ? u"inputtext" : u"textarea") + u" element.");
        // A field that refuses the value is the one failure reported here; labels and unknown tags
        // answer S_OK.
        return ok ? S_OK : E_FAIL;
    }
    if (tag == u"LABEL" || tag == u"A") {
        // Instance data is text: it never becomes markup on the page.
        element->setInnerText(*value);
        if (tracing)
            trace(u"setValue: Set new value = " + shown() + u" to label element.");
        return S_OK;
    }
    if (tracing)
        trace(u"setValue: Fail to set new value = " + shown() + u" to unknown element type.");
    return S_OK;
}

// Selects items in a list box or in a group of inputs. For a single choice, selection->count is
// the position of the chosen item, negative for none. For a multiple choice it is the number of
// entries in indices, with -1 for none.
HRESULT NormalIEDOMManipulator::setListValue(AnnotationInfo *annotation, const SelectValue *selection) {
    if (!annotation || !selection) {
        trace(SKIPPED);
        return S_OK;
    }
    Element *element = lookup(annotation);
    if (!element)
        return S_OK;
    // Walks the indices alongside the items, moving the cursor on at each match, so indices must
    // be in ascending order. With indices 1 and 3, items 0 to 3 give false, true, false, true;
    // with 3 before 1, item 1 would be missed.
    const auto selectedAt = [selection](size_t &cursor, int32_t n) {
        if (selection->count == -1 || cursor >= static_cast<size_t>(selection->count) ||
            cursor >= selection->indices.size() || selection->indices[cursor] != n)
            return false;
        ++cursor;
        return true;
    };
    const std::u16string tag = element->tagName();
    if (tag == u"SELECT") {
        const bool multiple = element->multiple();
        const int32_t length = element->length();
        // Counts the real items, while i counts all entries of the list. If the empty choice comes
        // first, the option at i = 1 is item 0, which is how the selection numbers it.
        int32_t n = 0;
        size_t cursor = 0;
        bool emptyChoice = false;
        for (int32_t i = 0; i < length; ++i) {
            Element *option = element->item(i);
            if (!isTag(option, u"OPTION"))
                continue;
            if (!multiple && option->getAttribute(u"_xsi") == u"-1") {
                // The empty choice of a value that names no item.
                emptyChoice = true;
                // The empty choice takes no number, hence the continue before n is raised. It is
                // selected when the value names no item and deselected as soon as one is named.
                option->setSelected(selection->count < 0);
                continue;
            }
            option->setSelected(multiple ? selectedAt(cursor, n) : n == selection->count);
            ++n;
        }
        // A list box shows its first item when nothing is chosen: a value that names no item gets
        // the empty choice, so that the screen never shows an item the data does not hold.
        if (!multiple && selection->count < 0 && !emptyChoice)
            element->insertAdjacentHTML(u"beforeEnd", RenderingHelper::emptyChoice);
        trace(u"setValue: Set new value =  to list select element.");
        return S_OK;
    }
    if (tag == u"DIV") {
        // A group of radio buttons or checkboxes is a division whose direct INPUT children are the
        // items; inputs nested deeper are not seen.
        std::vector<Element *> inputs;
        for (Element *c : element->children())
            if (isTag(c, u"INPUT"))
                inputs.push_back(c);
        // The first radio button or checkbox decides the kind for the whole group. Without one the
        // division is no select control, and nothing is changed.
        std::u16string kind;
        for (Element *c : inputs) {
            const std::u16string type = c->inputType();
            if (type == u"radio" || type == u"checkbox") {
                kind = type;
                break;
            }
        }
        if (kind.empty()) {
            trace(u"setValue: Fail to set new value =  due to being unable to determine either checkbox or "
                  u"radio button select element.");
            return S_OK;
        }
        // Checkboxes take several choices only when the division carries _xmu. Without it they
        // behave like radio buttons, and the one at position selection->count is checked.
        const bool several = kind == u"checkbox" && element->getAttribute(u"_xmu").has_value();
        size_t cursor = 0;
        // Every input is set, not just the chosen one, so earlier choices are cleared. The
        // position counts all INPUT children, whatever their type.
        for (size_t n = 0; n < inputs.size(); ++n) {
            const int32_t at = static_cast<int32_t>(n);
            inputs[n]->setChecked(several ? selectedAt(cursor, at) : at == selection->count);
        }
        trace(kind == u"radio" ? u"setValue: Set new value =  to radio button select element."
                               : u"setValue: Set new value =  to checkbox select element.");
        return S_OK;
    }
    trace(u"setValue: Fail to set new value =  to unknown element type.");
    return S_OK;
}

// Applies the names in order, pairing each with the value at the same position. A failure in the
// middle leaves the attributes before it changed.
HRESULT NormalIEDOMManipulator::changeAttributes(AnnotationInfo *annotation, const StringList *names,
                                                 const StringList *values) {
    if (!names || names->empty())
        return S_OK;
    Element *element = lookup(annotation);
    if (!element)
        return S_OK;
    for (size_t i = 0; i < names->size(); ++i) {
        // A list of values that is missing or shorter than the names gives an empty string for the
        // rest.
        const std::u16string value = values && i < values->size() ? (*values)[i] : std::u16string();
        // READONLY is recognised in any case and goes through setReadOnly instead of being written
        // as an attribute. Every value but "N" or "n" turns it on, the empty one included;
        // elements other than INPUT are skipped.
        if (upper((*names)[i]) == u"READONLY") {
            if (!isTag(element, u"INPUT"))
                continue;
            const bool readOnly = upper(value) != u"N";
            if (!element->setReadOnly(readOnly))
                return E_FAIL;
            // The background shows the user whether the field can be edited. The method
            // setReadOnly below changes the state without touching the colour.
            element->style().set(u"background-color", readOnly ? u"#dddddd" : u"transparent");
        } else {
            element->setAttribute((*names)[i], value);
        }
    }
    return S_OK;
}

// A missing element fails the tag test as well, so it is answered with S_OK just like an element
// that is no input.
HRESULT NormalIEDOMManipulator::setReadOnly(AnnotationInfo *annotation, bool readOnly) {
    Element *element = lookup(annotation);
    if (!isTag(element, u"INPUT"))
        return S_OK;
    return element->setReadOnly(readOnly) ? S_OK : E_FAIL;
}

// The text replaces the inline style as a whole rather than adding to it; a null style counts as
// an empty text.
HRESULT NormalIEDOMManipulator::setStyle(AnnotationInfo *annotation, const std::u16string *style) {
    Element *element = lookup(annotation);
    if (!element)
        return S_OK;
    const std::u16string text = style ? *style : std::u16string();
    element->style().setCssText(text);
    // The annotation needs no null check here, because lookup finds no element for a null one.
    if (annotation->kind & AnnotationInfo::KIND_CONTAINER) {
        // Every section of a container gets the style.
        auto *n = normal(annotation);
        Node *next = element->nextSibling();
        // Starts at 1 because the element itself is the first section. The inner loop steps over
        // text between sections, so with sections = 3 the next two element siblings are styled,
        // and fewer if the siblings run out.
        for (int32_t s = 1; n && s < n->sections && next; ++s, next = next->nextSibling()) {
            while (next && !next->asElement())
                next = next->nextSibling();
            if (!next)
                break;
            next->asElement()->style().setCssText(text);
        }
    }
    return S_OK;
}

// A container is shown or hidden with all its sections, a control together with its label. An
// annotation that is neither is left alone.
HRESULT NormalIEDOMManipulator::setVisible(AnnotationInfo *annotation, bool show) {
    Element *element = lookup(annotation);
    if (!element)
        return S_OK;
    if (annotation->kind & AnnotationInfo::KIND_CONTAINER) {
        auto *n = normal(annotation);
        setDisplay(element, show);
        Node *next = element->nextSibling();
        for (int32_t s = 1; n && s < n->sections && next; ++s, next = next->nextSibling()) {
            while (next && !next->asElement())
                next = next->nextSibling();
            // Next may have become null in the inner loop. Both asElementOf and setDisplay accept
            // that, so the check can follow.
            setDisplay(asElementOf(next), show);
            if (!next)
                break;
        }
    } else if (annotation->kind & AnnotationInfo::KIND_CONTROL) {
        setDisplay(element, show);
        // A label id of 0 means that the control has no label. A label that is not on the page is
        // ignored by setDisplay.
        if (annotation->labelId != 0)
            setDisplay(elementOf(static_cast<uint32_t>(annotation->labelId)), show);
    }
    return S_OK;
}

// The out parameter is cleared first, so it is false when the element is not found. Otherwise it
// tells the caller whether the element has a focus handler of its own.
HRESULT NormalIEDOMManipulator::setFocus(AnnotationInfo *annotation, bool &focusHandler) {
    focusHandler = false;
    Element *element = lookup(annotation);
    if (!element)
        return S_OK;
    focusHandler = element->hasFocusHandler();
    element->focus();
    return S_OK;
}

HRESULT NormalIEDOMManipulator::updateElement(AnnotationInfo *annotation, const std::u16string *first,
                                              const std::u16string *) {
    Element *element = lookup(annotation);
    if (!element || !first)
        return S_OK;
    // The element keeps its own id; the inputs of a group carry that id too and must not take it away.
    const std::optional<uint32_t> own = pageId(element);
    // The ids must go while the old content can still be listed. Otherwise registerId would keep
    // them on elements that the new markup has replaced, and later values would go there.
    for (Element *e : element->all())
        if (const auto id = pageId(e); id && id != own)
            registerId(*id, e, false);
    element->setInnerHTML(*first);
    return attachBody(element, true);
}

// ---- the window

HRESULT NormalIEDOMManipulator::writeDocument(const std::u16string &html) {
    if (!document_)
        return E_FAIL;
    document_->write(html);
    return S_OK;
}

HRESULT NormalIEDOMManipulator::navigate(const std::u16string &url) {
    window_.navigate(url);
    return S_OK;
}

HRESULT NormalIEDOMManipulator::confirm(const std::u16string &question, bool &answer) {
    answer = window_.confirm(question);
    return S_OK;
}

// The text goes in as the proposal and comes back as the answer. It is assigned only when there is
// an answer, and an empty answer is not a cancel.
HRESULT NormalIEDOMManipulator::prompt(const std::u16string &question, std::u16string &text,
                                       bool &cancelled) {
    auto answer = window_.prompt(question, text);
    cancelled = !answer;
    if (answer)
        text = *answer;
    return S_OK;
}

HRESULT NormalIEDOMManipulator::showCalendar(bool show) {
    if (!show)
        return S_OK;
    const std::u16string result =
        window_.showModalDialog(calendarUrl_, u"", u"dialogHeight:184px;dialogWidth:194px");
    trace(result.empty() ? u"showCalendar: Coming here for empty type"
                         : u"showCalendar: Coming here for non-empty type");
    return S_OK;
}

// ---- repeats

Element *NormalIEDOMManipulator::itemElement(const ItemLayout &layout, uint32_t position,
                                             uint32_t part) const {
    // The children are read again at each call, so the position refers to the page as it is now,
    // after any insertion or removal just made.
    const auto children = layout.container->children();
    // Items lie one behind the other from offset on, each perItem elements long. With offset 4 and
    // perItem 2, part 1 of item 3 is child 4 + 3 * 2 + 1 = 11. Past the last child the result is
    // null.
    const size_t at =
        static_cast<size_t>(layout.offset) + static_cast<size_t>(position) * layout.perItem + part;
    return at < children.size() ? children[at] : nullptr;
}

// Finds out where a repeat's items lie: the element that holds them, the index of the first one
// and the number of elements per item. An item size not known yet is worked out from the page and
// kept in the annotation, so this can change repeat.
HRESULT NormalIEDOMManipulator::itemLayout(NormalIEAnnotationInfo &repeat, Element *element,
                                           ItemLayout &layout) {
    layout = ItemLayout();
    if (repeat.kind & AnnotationInfo::ROWS_END_GRID_ROWS) {
        layout.container = element;
        layout.offset = 0;
        // Twelve rows for four items give three rows each. The size must be taken while rowCount
        // matches the page. An empty repeat keeps 0, and insertHTML then learns the size from the
        // first item written.
        if (repeat.itemSize == 0 && repeat.rowCount > 0)
            repeat.itemSize =
                static_cast<int32_t>(element->children().size() / static_cast<size_t>(repeat.rowCount));
        layout.perItem = static_cast<uint32_t>(repeat.itemSize);
        return S_OK;
    }
    if (repeat.kind & AnnotationInfo::ROWS_HOLD_SECTIONS) {
        Element *parent = element->parentElement();
        if (!parent)
            return E_FAIL;
        const auto children = parent->children();
        size_t at = 0;
        // The items are siblings that follow the repeat's element, so its own index in the parent
        // is needed; the first item comes right after it.
        while (at < children.size() && children[at] != element)
            ++at;
        if (at == children.size())
            return E_FAIL;
        layout.container = parent;
        layout.offset = static_cast<uint32_t>(at + 1);
        // The repeat's sections are the marker before it, its own and its items'.
        if (repeat.itemSize == 0 && repeat.rowCount > 0 && repeat.sections >= 2)
            repeat.itemSize = (repeat.sections - 2) / repeat.rowCount;
        layout.perItem = static_cast<uint32_t>(repeat.itemSize);
        return S_OK;
    }
    layout.container = element;
    // No known item structure: with perItem 0 the loops of showItem and showItemLabels do nothing,
    // and insertHTML works out its own place for the item.
    layout.perItem = 0;
    return S_OK;
}

// Takes rowCount as a parameter because insertHTML and deleteRepeatItem call it before they store
// the new count in the annotation.
void NormalIEDOMManipulator::showItem(const ItemLayout &layout, uint32_t position, bool show,
                                      int32_t rowCount) {
    // Positions past the end are ignored, so callers may ask for an item that does not exist. A
    // negative position cast to unsigned is a huge number and ends here too.
    if (static_cast<int64_t>(position) >= rowCount)
        return;
    for (uint32_t part = 0; part < layout.perItem; ++part)
        setDisplay(itemElement(layout, position, part), show);
}

// Shows or hides every SPAN at any depth within the item. It is used for repeats whose labels
// appear only with the first item of the window.
void NormalIEDOMManipulator::showItemLabels(const ItemLayout &layout, uint32_t position, bool show,
                                            int32_t rowCount) {
    if (static_cast<int64_t>(position) >= rowCount)
        return;
    for (uint32_t part = 0; part < layout.perItem; ++part)
        if (Element *e = itemElement(layout, position, part))
            for (Element *span : e->getElementsByTagName(u"SPAN"))
                setDisplay(span, show);
}

// Inserts one item before position a, or at the end. The markup is first parsed into a carrier at
// the end of the body, then its rows or sections are moved to their place and the window is
// adjusted so that it still shows the same positions.
HRESULT NormalIEDOMManipulator::insertHTML(AnnotationInfo *annotation, uint32_t a,
                                           const std::u16string *html) {
    auto *repeat = normal(annotation);
    if (!repeat || !html || !body_)
        return S_OK;
    Element *element = lookup(repeat);
    if (!element)
        return S_OK;
    if (!body_->insertAdjacentHTML(u"beforeEnd", *html))
        return E_FAIL;
    // The markup was added at the very end, so the body's last child is the carrier. Nothing may
    // be added to the body between these two steps.
    Element *carrier = asElementOf(body_->lastChild());
    if (!carrier)
        return E_FAIL;
    // Has to run on every way out from here on, or the rest of the markup would stay at the end of
    // the page.
    const auto dropCarrier = [&] { body_->removeChild(carrier); };

    if (repeat->kind & AnnotationInfo::ROWS_SHARE_GRID_ROWS) {
        // The whole repeat written again: its rows replace the old ones, whose ids go first.
        Element *section = carrier->children().empty() ? nullptr : carrier->children()[0];
        // The markup may wrap its rows in a whole table; then the table's first section is the one
        // that holds them.
        if (section && isTag(section, u"TABLE") && !section->children().empty())
            section = section->children()[0];
        if (!section) {
            dropCarrier();
            return E_FAIL;
        }
        for (Element *row : element->children())
            attachBody(row, false);
        // The rows go after their ids, since attachBody needs the rows to find the ids. The item
        // count and the window in the annotation are not changed on this path.
        while (element->rowCount() > 0)
            element->deleteRow(0);
        for (Element *row : section->children())
            element->appendChild(row);
        attachBody(element, true);
        dropCarrier();
        return S_OK;
    }

    // C is the number of items before the insertion, S the first position shown, W how many are
    // shown and L the last one. Positions start at 0: S = 2 and W = 3 give L = 4. With W = 0
    // nothing is shown, which is why W is tested separately below.
    const int32_t C = repeat->rowCount;
    const int32_t S = repeat->firstIndex;
    const int32_t W = repeat->shownCount;
    const int32_t L = S + W - 1;
    const bool once = repeat->repeatLabels == u'1';

    ItemLayout layout;
    std::vector<Element *> added;
    if (repeat->kind & AnnotationInfo::ROWS_END_GRID_ROWS) {
        if (itemLayout(*repeat, element, layout) < 0) {
            dropCarrier();
            return E_FAIL;
        }
        Element *rows = carrier->children().empty() ? nullptr : carrier->children()[0];
        added = rows ? rows->children() : std::vector<Element *>();
        // The first item of an empty repeat has no others to be measured by, so its own number of
        // rows becomes the item size for all that follow.
        if (layout.perItem == 0)
            layout.perItem = static_cast<uint32_t>(added.size());
        if (repeat->itemSize == 0)
            repeat->itemSize = static_cast<int32_t>(layout.perItem);
    } else {
        const HRESULT hr = itemLayout(*repeat, element, layout);
        if (hr < 0 || !layout.container) {
            dropCarrier();
            return E_FAIL;
        }
        if (!(repeat->kind & AnnotationInfo::ROWS_HOLD_SECTIONS)) {
            // No item structure of its own: placed like sections after the repeat's element.
            Element *parent = element->parentElement();
            const auto children = parent ? parent->children() : std::vector<Element *>();
            size_t at = 0;
            while (at < children.size() && children[at] != element)
                ++at;
            if (!parent || at == children.size()) {
                dropCarrier();
                return E_FAIL;
            }
            layout.container = parent;
            layout.offset = static_cast<uint32_t>(at + 1);
        }
        // The carrier is either the table itself or an element around it.
        Element *table = carrier;
        if (!isTag(table, u"TABLE") && !carrier->children().empty())
            table = carrier->children()[0];
        const auto sections = table->children();
        if (sections.empty()) {
            dropCarrier();
            return S_OK;
        }
        // The row written alone is its item's sections, each row's first one included, as on the page.
        if (layout.perItem == 0) {
            layout.perItem = static_cast<uint32_t>(sections.size());
            repeat->itemSize = static_cast<int32_t>(layout.perItem);
        }
        // No more than one item's sections are taken; what is left over disappears with the
        // carrier.
        for (size_t i = 0; i < layout.perItem && i < sections.size(); ++i)
            added.push_back(sections[i]);
    }
    if (added.empty()) {
        dropCarrier();
        return S_OK;
    }
    // Ids are registered while the new elements are still in the carrier. The index holds pointers
    // to elements, and these stay valid when the elements are moved.
    attachBody(carrier, true);

    const bool end = repeat->kind & AnnotationInfo::ROWS_END_GRID_ROWS;
    Element *reference = nullptr;
    // The first element of the item now at position a. Items that are sections share their parent
    // with other content, so even an item added last needs the sibling behind it as reference:
    // with offset 1, perItem 2 and C = a = 3 that is child 7, just past items 1 to 6.
    if (!end || static_cast<int32_t>(a) < C)
        reference = itemElement(layout, a, 0);
    const int32_t ai = static_cast<int32_t>(a);
    bool show = false;
    // With a reference the new item takes position a; without one it goes to the end and gets
    // position C. With S = 0, W = 3 and C = 2 it lands on position 2 and is shown.
    if (reference)
        show = W != 0 && S <= ai && ai <= L;
    else
        show = W != 0 && S <= C && C <= L;
    // Each element goes before the same reference, which keeps the order they had in the markup.
    for (Element *e : added) {
        if (reference)
            layout.container->insertBefore(e, reference);
        else
            layout.container->appendChild(e);
        setDisplay(e, show);
    }
    // The positions below include the new item, while rowCount still holds the old number; hence
    // count is passed along.
    const int32_t count = C + 1;
    // Label and window changes after the moves: hiding first, then showing.
    if (reference && W != 0) {
        if (show) {
            // The item that was last in the window has been pushed to L + 1 and must be hidden.
            // With S = 0, W = 3, C = 5 and a = 1, the old item 2 is now item 3.
            if (count >= L + 2)
                showItem(layout, static_cast<uint32_t>(L + 1), false, count);
            // The new item is now the first shown, so the labels pass to it from the former first,
            // which has moved to S + 1.
            if (once && ai == S) {
                showItemLabels(layout, static_cast<uint32_t>(S + 1), false, count);
                showItemLabels(layout, static_cast<uint32_t>(S), true, count);
            }
        } else if (ai < S) {
            // An insertion above the window shifts all of it by one. With S = 2, W = 2, C = 5 and
            // a = 0, item 4 leaves the window and item 2, formerly item 1, enters it.
            if (count >= L + 2)
                showItem(layout, static_cast<uint32_t>(L + 1), false, count);
            // Position S exists after the insertion only if there were at least S items before.
            if (C >= S) {
                if (once)
                    showItemLabels(layout, static_cast<uint32_t>(S + 1), false, count);
                showItem(layout, static_cast<uint32_t>(S), true, count);
                if (once)
                    showItemLabels(layout, static_cast<uint32_t>(S), true, count);
            }
        }
    } else if (!reference && show && once && S == C) {
        showItemLabels(layout, static_cast<uint32_t>(S), true, count);
    }
    dropCarrier();
    repeat->rowCount = count;
    if (repeat->kind & AnnotationInfo::ROWS_HOLD_SECTIONS) {
        // itemLayout divides this count by the number of items and setVisible walks by it, so it
        // must grow with the page.
        repeat->sections += static_cast<int32_t>(layout.perItem);
        repeat->addSections(static_cast<int32_t>(layout.perItem));
    }
    return S_OK;
}

// Removes the item at position a with its ids and moves the window's edges, so that the same
// positions stay shown. A position past the last item is answered with S_OK and changes nothing.
HRESULT NormalIEDOMManipulator::deleteRepeatItem(AnnotationInfo *annotation, uint32_t a) {
    auto *repeat = normal(annotation);
    if (!repeat)
        return S_OK;
    const int32_t C = repeat->rowCount;
    const int32_t ai = static_cast<int32_t>(a);
    if (C == 0 || ai >= C)
        return S_OK;
    Element *element = lookup(repeat);
    if (!element)
        return S_OK;
    const int32_t S = repeat->firstIndex;
    const int32_t W = repeat->shownCount;
    const int32_t L = S + W - 1;
    const bool once = repeat->repeatLabels == u'1';
    ItemLayout layout;
    if (repeat->kind & AnnotationInfo::ROWS_SHARE_GRID_ROWS) {
        layout.container = element;
    } else if (itemLayout(*repeat, element, layout) < 0) {
        return E_FAIL;
    }
    for (uint32_t part = 0; part < layout.perItem; ++part) {
        // Part 0 each time: once an element is removed, the next one of the item moves into its
        // place. Asking for part 1 in the second round would skip one and reach into the following
        // item.
        Element *e = itemElement(layout, a, 0);
        if (!e)
            return E_FAIL;
        // The ids go before the element does, so that the index holds no pointer to an element
        // taken off the page.
        attachBody(e, false);
        layout.container->removeChild(e);
    }
    const int32_t count = C - 1;
    if (W != 0 && layout.perItem != 0) {
        // Positions below are of the items left.
        if (ai < S) {
            if (S < C) {
                // An item above the window was removed, so the former first item now stands at S -
                // 1 and is hidden, while the one after the window has moved to L and is shown.
                // With S = 2, W = 2, C = 6 and a = 0, these are positions 1 and 3.
                showItem(layout, static_cast<uint32_t>(S - 1), false, count);
                if (once)
                    showItemLabels(layout, static_cast<uint32_t>(S - 1), false, count);
                if (once && S + 1 < C)
                    showItemLabels(layout, static_cast<uint32_t>(S), true, count);
            }
            if (L + 1 < C)
                showItem(layout, static_cast<uint32_t>(L), true, count);
        } else if (ai <= L) {
            // An item within the window was removed, which leaves a gap at its end. The item from
            // L + 1 is now at L and fills it; with S = 0, W = 3 and C = 5, the old item 3 appears
            // at position 2. Removing an item behind the window needs no change.
            if (L + 1 < C)
                showItem(layout, static_cast<uint32_t>(L), true, count);
            if (once && ai == S && S < C - 1)
                showItemLabels(layout, static_cast<uint32_t>(S), true, count);
        }
    }
    repeat->rowCount = count;
    if (repeat->kind & AnnotationInfo::ROWS_HOLD_SECTIONS) {
        repeat->sections -= static_cast<int32_t>(layout.perItem);
        repeat->addSections(-static_cast<int32_t>(layout.perItem));
    }
    return S_OK;
}

// Moves the window to W1 items from S1 on, touching only the items whose state changes where the
// old and the new window overlap.
HRESULT NormalIEDOMManipulator::showChildRange(AnnotationInfo *annotation, int32_t S1, int32_t W1) {
    auto *repeat = normal(annotation);
    if (!repeat)
        return S_OK;
    const int32_t S0 = repeat->firstIndex;
    const int32_t W0 = repeat->shownCount;
    if (S0 == S1 && W0 == W1)
        return S_OK;
    // The window is recorded before the early returns below. A repeat without items, or one not on
    // the page, must still know it when insertHTML decides whether a new item is shown.
    repeat->firstIndex = S1;
    repeat->shownCount = W1;
    const int32_t C = repeat->rowCount;
    if (C == 0 || (W0 == 0 && W1 == 0))
        return S_OK;
    if (repeat->kind & AnnotationInfo::ROWS_SHARE_GRID_ROWS)
        return S_OK;
    Element *element = lookup(repeat);
    if (!element)
        return S_OK;
    ItemLayout layout;
    if (itemLayout(*repeat, element, layout) < 0)
        return E_FAIL;
    if (layout.perItem == 0)
        return S_OK;
    const bool once = repeat->repeatLabels == u'1';
    const int32_t L0 = S0 + W0 - 1;
    const int32_t L1 = S1 + W1 - 1;
    // Both ends belong to the range. It is cut to the existing items, so a window reaching past
    // the last one is allowed.
    const auto range = [&](int32_t from, int32_t to, bool show) {
        for (int32_t p = std::max(from, 0); p <= to && p < C; ++p)
            showItem(layout, static_cast<uint32_t>(p), show, C);
    };
    // True when the windows share a position: 0 to 4 and 3 to 7 do, 0 to 2 and 3 to 5 do not. An
    // empty new window counts as no overlap, so the old one is hidden as a whole.
    const bool overlap = W1 != 0 && L1 >= S0 && L0 >= S1;
    if (!overlap) {
        range(S0, L0, false);
        if (once && S0 >= 0)
            showItemLabels(layout, static_cast<uint32_t>(S0), false, C);
        if (W1 == 0)
            return S_OK;
    }
    // An old window of size 0 can pass the overlap test although it showed nothing: S0 = 3 and W0
    // = 0 give L0 = 2, which lies within a new window 0 to 4. It must go to the last branch, which
    // shows the whole new window.
    if (W0 != 0 && overlap) {
        if (S1 < S0) {
            range(S1, S0 - 1, true);
            if (once) {
                showItemLabels(layout, static_cast<uint32_t>(S0), false, C);
                showItemLabels(layout, static_cast<uint32_t>(S1), true, C);
            }
        } else if (S0 < S1) {
            // Going from 0 to 4 to 3 to 7 hides items 0 to 2 here and shows 5 to 7 below; items 3
            // and 4 are not touched. The labels pass from item 0 to item 3.
            range(S0, S1 - 1, false);
            if (once) {
                showItemLabels(layout, static_cast<uint32_t>(S0), false, C);
                showItemLabels(layout, static_cast<uint32_t>(S1), true, C);
            }
        }
        // The lower edge is handled apart from the upper one, since a window may change its start,
        // its size or both.
        if (L1 < L0)
            range(L1 + 1, L0, false);
        else if (L0 < L1)
            range(L0 + 1, L1, true);
    } else {
        range(S1, L1, true);
        if (once && S1 >= 0)
            showItemLabels(layout, static_cast<uint32_t>(S1), true, C);
    }
    return S_OK;
}

// ---- switch cases

Element *NormalIEDOMManipulator::createHoldingTable(int32_t id) {
    // Makes a hidden table at the end of the body, where the sections of a case are kept while
    // another case is shown.
    if (!body_)
        return nullptr;
    const std::u16string html = u"<SPAN style=\"display:none\"><TABLE id=\"" +
                                platform::widenLatin1(std::to_string(id)) +
                                u"\"><TBODY></TBODY></TABLE></SPAN>";
    if (!body_->insertAdjacentHTML(u"beforeEnd", html))
        return nullptr;
    Element *span = asElementOf(body_->lastChild());
    Element *table = span ? asElementOf(span->firstChild()) : nullptr;
    if (!table)
        return nullptr;
    // Assigned rather than registered, so that the table takes the id even if the index already
    // has an entry for it. Later calls of replaceCase find the table by this id.
    index_[static_cast<uint32_t>(id)] = table;
    return table;
}

// Swaps one case of a switch for another. With show the outgoing case stays on the page, hidden,
// to come back later; without it the case is removed. The html is the markup of an incoming case
// not yet on the page, null when it is there already.
HRESULT NormalIEDOMManipulator::replaceCase(AnnotationInfo *outgoingInfo, AnnotationInfo *incomingInfo,
                                            bool show, const std::u16string *html) {
    auto *outgoing = normal(outgoingInfo);
    auto *incoming = normal(incomingInfo);
    if (!outgoing || !incoming)
        return S_OK;
    if (incoming->kind & 0x04) {
        // Block layout: the cases are divisions of the switch's division.
        Element *old = lookup(outgoing);
        if (!old)
            return S_OK;
        if (show)
            setDisplay(old, false);
        if (html) {
            Element *container = elementOf(static_cast<uint32_t>(outgoing->groupId));
            if (!container)
                return S_OK;
            if (!container->insertAdjacentHTML(u"beforeEnd", *html))
                return E_FAIL;
            // The markup was inserted at the container's end, so its last child is the new case.
            Element *added = asElementOf(container->lastChild());
            if (!added)
                return E_FAIL;
            if (!show) {
                // The old ids go before the new register: a new element never loses its id.
                attachBody(old, false);
                // Moves the new case from the container's end to the place of the old one, which
                // leaves the page.
                container->replaceChild(added, old);
            }
            attachBody(added, true);
            return S_OK;
        }
        // Without markup, and with the old case not to be kept, block layout has nothing to bring
        // in.
        if (!show)
            return E_FAIL;
        setDisplay(lookup(incoming), true);
        return S_OK;
    }

    // Table layout: a case is a run of sections of the enclosing table.
    Element *first = lookup(outgoing);
    if (!first)
        return S_OK;
    Element *holder = elementOf(static_cast<uint32_t>(outgoing->groupId));
    if (!holder)
        holder = createHoldingTable(outgoing->groupId);
    if (!holder)
        return E_FAIL;
    Element *parent = first->parentElement();
    if (!parent)
        return E_FAIL;
    // Collects the first section and the element siblings after it, up to the number the case has.
    // Text nodes between them are neither counted nor moved.
    std::vector<Element *> sections{first};
    for (Node *n = first->nextSibling(); n && static_cast<int32_t>(sections.size()) < outgoing->sections;
         n = n->nextSibling())
        if (Element *e = n->asElement())
            sections.push_back(e);
    // Marks the place for the incoming sections and must be read before the outgoing ones are
    // moved. Null means that they stood at the end of the table.
    Node *reference = sections.back()->nextSibling();
    for (Element *e : sections) {
        if (!show) {
            attachBody(e, false);
            parent->removeChild(e);
        } else if (e == first && holder->firstChild()) {
            // The first section takes the place of the holder's present first child, such as the
            // empty TBODY written by createHoldingTable; the others are appended behind it.
            holder->replaceChild(e, holder->firstChild());
        } else {
            holder->appendChild(e);
        }
    }
    // The outgoing case is no longer in the visible table. Its id is set again below when it comes
    // back as the incoming case.
    index_.erase(static_cast<uint32_t>(outgoing->id));

    Element *source = nullptr;
    if (html) {
        // New markup is parsed next to the holding table. In a holder made by createHoldingTable
        // that is inside the hidden SPAN, so nothing is seen until the sections are moved.
        Element *holderParent = holder->parentElement();
        if (!holderParent || !holderParent->insertAdjacentHTML(u"beforeEnd", *html))
            return E_FAIL;
        source = asElementOf(holderParent->lastChild());
        if (!source)
            return E_FAIL;
        attachBody(source, true);
    } else if (show) {
        // An incoming case that was shown before waits in the table held under its own group id.
        source = elementOf(static_cast<uint32_t>(incoming->groupId));
        if (!source)
            return S_OK;
    } else {
        return S_OK;
    }
    // A case's own table gives its sections; a holding table holds them directly.
    const auto moved = source->children();
    int32_t m = 0;
    for (Element *e : moved) {
        // Sections beyond the number the case declares stay behind in source.
        if (m >= incoming->sections)
            break;
        if (reference)
            parent->insertBefore(e, reference);
        else
            parent->appendChild(e);
        // The shown case's first section is found under that case's own id when it is left again.
        if (m == 0)
            index_[static_cast<uint32_t>(incoming->id)] = e;
        ++m;
    }
    // The enclosing containers count these sections as their own, and setStyle, setVisible and
    // itemLayout rely on that count. If a case of two sections gives way to one of three, each
    // ancestor gains one.
    for (NormalIEAnnotationInfo *a : incoming->ancestors)
        a->sections += m - outgoing->sections;
    return S_OK;
}

// ---- messages, help and hints

std::u16string NormalIEDOMManipulator::textOfHtml(const std::u16string &html) {
    // Turns markup into plain text by dropping tags and resolving character references. The texts
    // kept with an annotation go through this before they are shown, since alerts and the hint
    // element take text.
    std::u16string text;
    text.reserve(html.size());
    for (size_t i = 0; i < html.size(); ++i) {
        const char16_t c = html[i];
        if (c == u'<') {
            // A tag ends at the next ">", even one inside an attribute value. If none follows, the
            // text ends here: "a<b" gives "a".
            const size_t close = html.find(u'>', i);
            if (close == std::u16string::npos)
                break;
            i = close;
            continue;
        }
        if (c != u'&') {
            text.push_back(c);
            continue;
        }
        const size_t semi = html.find(u';', i);
        // An ampersand without a semicolon within ten characters is ordinary text and is kept.
        if (semi == std::u16string::npos || semi - i > 10) {
            text.push_back(c);
            continue;
        }
        const std::u16string name = html.substr(i + 1, semi - i - 1);
        char32_t code = 0;
        if (name == u"lt")
            code = u'<';
        else if (name == u"gt")
            code = u'>';
        else if (name == u"amp")
            code = u'&';
        else if (name == u"quot")
            code = u'"';
        else if (name == u"apos")
            code = u'\'';
        else if (name == u"nbsp")
            code = 0xA0;
        else if (name.size() > 1 && name[0] == u'#') {
            const bool hex = name[1] == u'x' || name[1] == u'X';
            // Decimal and hexadecimal references give the same code: "#65" and "#x41" are both 65,
            // the letter A. The loop stops as soon as the code exceeds the Unicode range, so a
            // long number cannot overflow.
            for (size_t k = hex ? 2 : 1; k < name.size() && code <= 0x10FFFF; ++k) {
                const char16_t d = name[k];
                const int v = d >= u'0' && d <= u'9'          ? d - u'0'
                              : hex && d >= u'a' && d <= u'f' ? d - u'a' + 10
                              : hex && d >= u'A' && d <= u'F' ? d - u'A' + 10
                                                              : -1;
                // A character that is no digit makes the whole reference invalid; the 0 set here
                // is refused below.
                if (v < 0) {
                    code = 0;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<char32_t>(v);
            }
        }
        // An unknown name, a zero, a surrogate or a code out of range is not resolved. The
        // ampersand alone is put out and the scan goes on behind it, so the reference appears as
        // it was written.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            text.push_back(c);
            continue;
        }
        // Codes above 0xFFFF need two UTF-16 units. For 0x1F600 the remainder is 0xF600, whose
        // upper bits give 0xD83D and whose lower ten give 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(code));
        }
        // Jumps to the semicolon; the loop's own increment then steps past it.
        i = semi;
    }
    return text;
}

Element *NormalIEDOMManipulator::helpMenuOf(Element *body) {
    // Takes the body's first child element that is not one of the listed tags, which show nothing
    // of their own or are not part of the menu. The page must therefore have its help menu before
    // any other visible element.
    for (Node *n = body ? body->firstChild() : nullptr; n; n = n->nextSibling()) {
        Element *e = n->asElement();
        if (!e)
            continue;
        const std::u16string tag = e->tagName();
        if (tag != u"OBJECT" && tag != u"SCRIPT" && tag != u"STYLE" && tag != u"LINK" && tag != u"META" &&
            tag != u"TITLE" && tag != u"BASE")
            return e;
    }
    return nullptr;
}

platform::dom::Style *NormalIEDOMManipulator::getHintStyle() {
    if (!hintElement_) {
        Element *menu = helpMenuOf(body_);
        // The hint must be the node directly after the help menu; text between the two would make
        // this null. A hint once found is kept until resetPage, while a failed search is repeated
        // at the next call.
        hintElement_ = menu ? asElementOf(menu->nextSibling()) : nullptr;
    }
    return hintElement_ ? &hintElement_->style() : nullptr;
}

// A message given by the caller takes precedence and is shown as it stands. The annotation's own
// texts are markup and go through textOfHtml first. With neither, an alert or a hint does nothing
// and answers S_OK.
HRESULT NormalIEDOMManipulator::showMessage(AnnotationInfo *annotation, ActionCode kind,
                                            const std::u16string *message) {
    switch (kind) {
    case ActionCode::MOD_MSG:
    case ActionCode::ALERT_MSG: {
        if (message) {
            window_.alert(*message);
        } else if (annotation && annotation->alert) {
            window_.alert(textOfHtml(*annotation->alert));
        }
        return S_OK;
    }
    case ActionCode::MODLESS_MSG:
    case ActionCode::HELP_MSG:
        return showMessageWindow(annotation, kind, message);
    case ActionCode::HINT_MSG: {
        // Called for its side effect: it fills hintElement_, which is used without a check below.
        if (!getHintStyle())
            return E_FAIL;
        std::u16string text;
        if (message)
            text = *message;
        else if (annotation && annotation->hint)
            text = textOfHtml(*annotation->hint);
        else
            return S_OK;
        hintElement_->setInnerText(text);
        hintElement_->style().set(u"visibility", u"visible");
        return S_OK;
    }
    default:
        return S_OK;
    }
}

namespace {

// The first child element named name (any case).
xercesc::DOMElement *childNamed(xercesc::DOMNode *parent, const char16_t *name) {
    // A null parent gives null, so calls can be nested without checks between them. The parser
    // runs without namespaces, where elements have no local name; the node name is compared then.
    for (xercesc::DOMNode *c = parent ? parent->getFirstChild() : nullptr; c; c = c->getNextSibling())
        if (c->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
            xercesc::XMLString::compareIString(c->getLocalName() ? c->getLocalName() : c->getNodeName(),
                                               name) == 0)
            return static_cast<xercesc::DOMElement *>(c);
    return nullptr;
}

// Shared by all manipulators of the process and atomic, so that two of them cannot give the same
// number to their pages.
std::atomic<uint64_t> messageCounter{0};

} // namespace

HRESULT NormalIEDOMManipulator::showMessageWindow(AnnotationInfo *annotation, ActionCode kind,
                                                  const std::u16string *message) {
    const std::u16string failed = u"BC::NormalIEDOMManipulator->showMessage: Fail to parse message template "
                                  u"file when a message is to be "
                                  u"displayed.";
    // The template is read and filled in memory for every message: the install folder is never written.
    const std::u16string path =
        templatePath_.empty() ? store::getInstallPath(true) + u"/html/messageTemplate.html" : templatePath_;
    // Xerces has to be initialised before a parser object is created.
    store::initializeXml();
    xercesc::XercesDOMParser parser;
    parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    store::secureParser(parser);
    try {
        parser.parse(platform::toUtf8(path).c_str());
    } catch (...) {
        store::Log::instance().write(store::LogLevel::ERROR, failed);
        return E_FAIL;
    }
    xercesc::DOMDocument *document = parser.getDocument();
    xercesc::DOMElement *root = document ? document->getDocumentElement() : nullptr;
    xercesc::DOMElement *title = childNamed(childNamed(root, u"head"), u"title");
    xercesc::DOMElement *div = childNamed(childNamed(root, u"body"), u"div");
    xercesc::DOMNode *titleText = title ? title->getFirstChild() : nullptr;
    xercesc::DOMNode *divText = div ? div->getFirstChild() : nullptr;
    // The parse may return normally and still have counted errors. Title and division must also
    // begin with a text node, since the texts below replace an existing one; a template that
    // leaves either empty is refused.
    if (parser.getErrorCount() != 0 || !titleText || !divText ||
        titleText->getNodeType() != xercesc::DOMNode::TEXT_NODE ||
        divText->getNodeType() != xercesc::DOMNode::TEXT_NODE) {
        store::Log::instance().write(store::LogLevel::ERROR, failed);
        return E_FAIL;
    }
    titleText->setNodeValue(kind == ActionCode::HELP_MSG ? u"Velto Help" : u"Velto Message");
    // Shown when there is neither a message nor a help text. The annotation is consulted for
    // HELP_MSG alone, so a modeless message without a text of its own shows this sentence.
    std::u16string text = u"No message content is retrieved.";
    if (message)
        text = *message;
    else if (kind == ActionCode::HELP_MSG && annotation && annotation->help)
        text = textOfHtml(*annotation->help);
    // A text node: markup in the message shows as text.
    divText->setNodeValue(text.c_str());

    xercesc::DOMLSSerializer *writer = document->getImplementation()->createLSSerializer();
    XMLCh *serialized = nullptr;
    try {
        serialized = writer->writeToString(root);
    } catch (...) {
        serialized = nullptr; // answered below with E_FAIL: the page's script shows no message
    }
    // The serializer belongs to the caller and is released before the result is tested, so the
    // failing path gives it back too.
    writer->release();
    if (!serialized)
        return E_FAIL;
    // The page is copied first, because the serializer's buffer also belongs to the caller and is
    // released on the next line.
    const std::u16string page(serialized);
    xercesc::XMLString::release(&serialized);
    const std::u16string url = publishMessagePage(page);
    if (url.empty())
        return E_FAIL;
    platform::dom::Window *dialog = window_.showModelessDialog(url, u"", u"resizable:yes;scroll:yes");
    if (!dialog)
        return E_FAIL;
    dialog->focus();
    return S_OK;
}

std::u16string NormalIEDOMManipulator::publishMessagePage(const std::u16string &html) {
    // A publisher that has been set takes over the naming and storing. Its pages are not listed in
    // published_, so the destructor does not remove them.
    if (publisher_)
        return publisher_(html);
    // A temporary entry of the local store under a name no other page has; the dialog reads it
    // through the protocol handler, and the entry goes with this manipulator.
    const std::u16string url = TEMPLATE_URL_PREFIX + platform::widenLatin1(std::to_string(getpid())) + u"-" +
                               platform::widenLatin1(std::to_string(++messageCounter)) + u".html";
    try {
        const std::string bytes = platform::toUtf8(html);
        store::NamedStream entry(url);
        entry.open();
        // Process ids are used again, so an entry left by an earlier process may bear the same
        // name. Emptying it first keeps the end of a longer old page from following the new one.
        entry.truncate();
        uint32_t count = static_cast<uint32_t>(bytes.size());
        entry.writeFully(bytes.data(), count);
        entry.close();
        entry.setRetrieved(true);
        // The longest lifetime the type can express: the user may leave the dialog open for long.
        // The destructor ends it by removing the entry.
        entry.setTtl(UINT32_MAX);
        entry.setContentType(u"text/html");
    } catch (...) {
        return {}; // a store that cannot take the page: the caller answers E_FAIL
    }
    // Noted for the destructor, which removes the entries listed here.
    published_.push_back(url);
    return url;
}

} // namespace browser
