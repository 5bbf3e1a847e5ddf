// The page DOM the browser integration reads and writes: the document a browser shows, its window
// and its elements, cut down to exactly the calls the event object and the DOM manipulator make.
// Element shapes follow the browser's HTML parsing (table sections, select content, fragments).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dom {

class Document;
class Element;
class Window;

enum class NodeType : int32_t { ELEMENT = 1, TEXT = 3, COMMENT = 8, DOCUMENT = 9 };

// An element's inline style: its declarations by property name ("display", "cursor", "left",
// "top", "visibility", "background-color" ...), and the whole text as cssText.
class Style {
public:
    virtual ~Style() = default;
    // The value of the property, empty when it is not set.
    virtual std::u16string get(std::u16string_view property) const = 0;
    // An empty value removes the declaration.
    virtual void set(std::u16string_view property, std::u16string_view value) = 0;
    virtual std::u16string cssText() const = 0;
    // Replaces every declaration by those of the text.
    virtual void setCssText(std::u16string_view text) = 0;
};

// A node of the page. The document owns every node it ever made, so a node taken out of the tree
// stays valid (and may be inserted again) for as long as the document lives.
class Node {
public:
    virtual ~Node() = default;
    virtual NodeType nodeType() const = 0;
    virtual Node *parentNode() const = 0;
    virtual Node *firstChild() const = 0;
    virtual Node *lastChild() const = 0;
    virtual Node *nextSibling() const = 0;
    virtual Node *previousSibling() const = 0;
    // The text of a text or comment node; empty for the others.
    virtual std::u16string nodeValue() const = 0;
    // This node as an element, or none.
    virtual Element *asElement() = 0;

    // Each answers the node it moved, or none when the change is not allowed (a reference or old
    // child that is not a child of this node, a node inserted into itself or its own subtree).
    virtual Node *appendChild(Node *child) = 0;
    virtual Node *insertBefore(Node *child, Node *reference) = 0;
    virtual Node *removeChild(Node *child) = 0;
    virtual Node *replaceChild(Node *replacement, Node *old) = 0;

protected:
    Node() = default;
};

class Element : public Node {
public:
    // The tag name in capitals, as the browser reports it ("INPUT", "TBODY").
    virtual std::u16string tagName() const = 0;
    // Attribute names are compared without case; script properties set on the element (expandos
    // such as a stored timer id) are attributes here too.
    virtual std::optional<std::u16string> getAttribute(std::u16string_view name) const = 0;
    virtual void setAttribute(std::u16string_view name, std::u16string_view value) = 0;
    virtual Style &style() = 0;
    virtual std::u16string className() const = 0;
    virtual void setClassName(std::u16string_view name) = 0;

    // The text of the subtree; setting it replaces the children by one text node.
    virtual std::u16string innerText() const = 0;
    virtual void setInnerText(std::u16string_view text) = 0;
    // Replaces the children by the fragment, parsed in the context of this element.
    virtual void setInnerHTML(std::u16string_view html) = 0;
    // where: "beforeBegin", "afterBegin", "beforeEnd" or "afterEnd" (any case); false for another
    // place, or outside the tree for the two outer places.
    virtual bool insertAdjacentHTML(std::u16string_view where, std::u16string_view html) = 0;

    virtual Element *parentElement() const = 0;
    // Element children, in order.
    virtual std::vector<Element *> children() const = 0;
    // Every element below this one, in document order.
    virtual std::vector<Element *> all() const = 0;
    // The elements below this one with the tag name (any case; "*" for all), in document order.
    virtual std::vector<Element *> getElementsByTagName(std::u16string_view name) const = 0;

    // Whether the element has its own focus handler.
    virtual bool hasFocusHandler() const = 0;
    virtual void focus() = 0;

    // Form elements. An element of another kind answers none, -1 or false, and refuses changes.
    // input and textarea: the current value.
    virtual std::optional<std::u16string> value() const = 0;
    virtual bool setValue(std::u16string_view value) = 0;
    // input: its type ("text", "checkbox", "radio", "button" ...), lower case.
    virtual std::u16string inputType() const = 0;
    virtual bool checked() const = 0;
    virtual bool setChecked(bool checked) = 0;
    virtual bool setReadOnly(bool readOnly) = 0;
    // select: its options (inside option groups too), in order.
    virtual bool multiple() const = 0;
    virtual int32_t selectedIndex() const = 0;
    virtual int32_t length() const = 0;
    virtual Element *item(int32_t index) const = 0;
    // option.
    virtual bool selected() const = 0;
    virtual bool setSelected(bool selected) = 0;
    // Table sections: their rows.
    virtual int32_t rowCount() const = 0;
    virtual bool deleteRow(int32_t index) = 0;
    // body: how far the page is scrolled.
    virtual int32_t scrollLeft() const = 0;
    virtual int32_t scrollTop() const = 0;
};

// The event the window is handling, as the page's handlers see it.
struct Event {
    std::u16string type; // "click", "blur", "keydown", "mouseover" ...
    int32_t keyCode = 0;
    bool shiftKey = false;
    int32_t button = 0; // 1 left, 2 right
    int32_t clientX = 0;
    int32_t clientY = 0;
    Element *srcElement = nullptr;
};

class Window {
public:
    virtual ~Window() = default;
    virtual void alert(std::u16string_view message) = 0;
    virtual bool confirm(std::u16string_view question) = 0;
    // The answer, or none when the user cancelled.
    virtual std::optional<std::u16string> prompt(std::u16string_view question,
                                                 std::u16string_view defaultAnswer) = 0;
    // A timer running code once after delay milliseconds; its id is never 0.
    virtual int32_t setTimeout(std::u16string_view code, int32_t delay) = 0;
    virtual void clearTimeout(int32_t id) = 0;
    // A window of its own for the address; none when it cannot be opened.
    virtual Window *showModelessDialog(std::u16string_view url, std::u16string_view arguments,
                                       std::u16string_view options) = 0;
    // Blocks until the dialog closes and answers what it returned.
    virtual std::u16string showModalDialog(std::u16string_view url, std::u16string_view arguments,
                                           std::u16string_view options) = 0;
    virtual void focus() = 0;
    // location.assign.
    virtual void navigate(std::u16string_view url) = 0;
    // The event being handled, or none between events.
    virtual const Event *event() const = 0;
    // The document shown in the window; none for a window without one.
    virtual Document *document() = 0;
};

class Document {
public:
    virtual ~Document() = default;
    virtual Element *documentElement() const = 0;
    virtual Element *body() const = 0;
    virtual Window &parentWindow() = 0;
    // The first write after the page was shown starts a new page; later writes add to it.
    virtual void write(std::u16string_view html) = 0;
    // Ends the written page.
    virtual void close() = 0;
};

} // namespace platform::dom
