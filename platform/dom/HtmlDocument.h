// The in-process page DOM: HTML parsed by an HTML5 tree builder (gumbo) into a tree of our own that
// the page DOM calls read and change, so that a page, an inserted fragment or a written document
// gets the shape a browser gives it (implied tbody, select content, fragments in their context).
#pragma once

#include "platform/dom/PageDom.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::dom {

class HtmlDocument;
class ScriptedWindow;

class HtmlStyle : public Style {
public:
    std::u16string get(std::u16string_view property) const override;
    void set(std::u16string_view property, std::u16string_view value) override;
    std::u16string cssText() const override;
    void setCssText(std::u16string_view text) override;
    bool empty() const { return declarations_.empty(); }

private:
    std::vector<std::pair<std::u16string, std::u16string>> declarations_;
};

// Every node of the tree; text and comment nodes answer no element.
class HtmlNode : public Element {
public:
    HtmlNode(HtmlDocument &document, NodeType type, std::u16string nameOrText);

    NodeType nodeType() const override { return type_; }
    Node *parentNode() const override { return parent_; }
    Node *firstChild() const override { return first_; }
    Node *lastChild() const override { return last_; }
    Node *nextSibling() const override { return next_; }
    Node *previousSibling() const override { return previous_; }
    std::u16string nodeValue() const override;
    Element *asElement() override { return type_ == NodeType::ELEMENT ? this : nullptr; }
    Node *appendChild(Node *child) override;
    Node *insertBefore(Node *child, Node *reference) override;
    Node *removeChild(Node *child) override;
    Node *replaceChild(Node *replacement, Node *old) override;

    std::u16string tagName() const override;
    std::optional<std::u16string> getAttribute(std::u16string_view name) const override;
    void setAttribute(std::u16string_view name, std::u16string_view value) override;
    Style &style() override { return style_; }
    std::u16string className() const override;
    void setClassName(std::u16string_view name) override;
    std::u16string innerText() const override;
    void setInnerText(std::u16string_view text) override;
    void setInnerHTML(std::u16string_view html) override;
    bool insertAdjacentHTML(std::u16string_view where, std::u16string_view html) override;
    Element *parentElement() const override;
    std::vector<Element *> children() const override;
    std::vector<Element *> all() const override;
    std::vector<Element *> getElementsByTagName(std::u16string_view name) const override;
    bool hasFocusHandler() const override;
    void focus() override;
    std::optional<std::u16string> value() const override;
    bool setValue(std::u16string_view value) override;
    std::u16string inputType() const override;
    bool checked() const override;
    bool setChecked(bool checked) override;
    bool setReadOnly(bool readOnly) override;
    bool multiple() const override;
    int32_t selectedIndex() const override;
    int32_t length() const override;
    Element *item(int32_t index) const override;
    bool selected() const override;
    bool setSelected(bool selected) override;
    int32_t rowCount() const override;
    bool deleteRow(int32_t index) override;
    int32_t scrollLeft() const override { return 0; }
    int32_t scrollTop() const override { return 0; }

    // The lower-case tag name; empty for text and comments.
    const std::u16string &localName() const { return name_; }
    const std::vector<std::pair<std::u16string, std::u16string>> &attributes() const { return attributes_; }
    // Attributes as parsed, the style attribute given to the style object; room for count of
    // them made first.
    void reserveParsedAttributes(size_t count) { attributes_.reserve(count); }
    void addParsedAttribute(std::u16string name, std::u16string value);

private:
    bool isAncestorOrSelf(const HtmlNode *node) const;
    void unlink();
    void link(HtmlNode *child, HtmlNode *before);
    void removeAllChildren();
    // The select element an option belongs to, or none.
    HtmlNode *owningSelect() const;
    std::vector<HtmlNode *> options() const;
    HtmlNode *rowAt(int32_t index) const;

    HtmlDocument &document_;
    NodeType type_;
    std::u16string name_; // tag name, or the text of a text or comment node
    std::vector<std::pair<std::u16string, std::u16string>> attributes_;
    HtmlStyle style_;
    HtmlNode *parent_ = nullptr;
    HtmlNode *first_ = nullptr;
    HtmlNode *last_ = nullptr;
    HtmlNode *next_ = nullptr;
    HtmlNode *previous_ = nullptr;
    // Form state once a script changed it; before that the attributes answer.
    std::optional<std::u16string> value_;
    std::optional<bool> checked_;
    std::optional<bool> selected_;
};

class HtmlDocument : public Document {
public:
    // An empty page (html, head, body) shown in the window.
    explicit HtmlDocument(Window &window);
    HtmlDocument(const HtmlDocument &) = delete;
    HtmlDocument &operator=(const HtmlDocument &) = delete;

    // Replaces the page by the parsed HTML.
    void load(std::u16string_view html);
    // The same from UTF-8 text, as a page is sent.
    void loadUtf8(std::string_view html);

    Element *documentElement() const override { return root_; }
    Element *body() const override;
    Window &parentWindow() override { return window_; }
    void write(std::u16string_view html) override;
    void close() override { writing_ = false; }

    // The nodes of a fragment parsed in the context of an element with the tag name, detached.
    std::vector<HtmlNode *> parseFragment(std::u16string_view html, const std::u16string &contextTag);
    HtmlNode *createNode(NodeType type, std::u16string nameOrText);
    // The element that took the focus last, or none.
    Element *focused() const { return focused_; }
    void setFocused(Element *element) { focused_ = element; }

private:
    Window &window_;
    std::vector<std::unique_ptr<HtmlNode>> nodes_;
    HtmlNode *root_ = nullptr;
    Element *focused_ = nullptr;
    bool writing_ = false;
    std::u16string written_;
};

// The node and its subtree as HTML, attributes in their order, text escaped.
std::u16string outerHTML(const Node &node);

} // namespace platform::dom
