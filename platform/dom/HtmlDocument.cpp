// The in-process page DOM over gumbo: gumbo builds the HTML5 tree of a page or fragment, which is
// copied into nodes the document owns; the calls then read and change those nodes.
#include "platform/dom/HtmlDocument.h"

#include "platform/Text.h"

#include <algorithm>

#include <gumbo.h>

namespace platform::dom {

namespace {

// Works one code unit at a time, so the length stays the same. Tag, attribute and style property
// names are stored in this form, which lets other methods compare them exactly with lower-case
// literals.
std::u16string toLower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t &c : out)
        c = asciiLower(c);
    return out;
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Returns a view into the caller's text without copying, so the result lasts no longer than that
// text. Text that is all blanks gives an empty view.
std::u16string_view trim(std::u16string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The element's tag name as gumbo knows it, lower case.
std::u16string gumboTagName(const GumboElement &element) {
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return toUtf16(gumbo_normalized_tagname(element.tag));
    // For a tag gumbo has no number for, the name exists only in the page source. The call narrows
    // the piece from the whole tag to its name: "<Widget id=1>" becomes "Widget", then "widget"
    // here. The source bytes must therefore still be alive.
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    return toLower(toUtf16(std::string_view(original.data, original.length)));
}

// Copies gumbo's tree below from into the document, as children of to. The walk keeps its own stack:
// a deeply nested page must not exhaust the call stack.
void copyChildren(HtmlDocument &document, const GumboNode *from, HtmlNode *to) {
    // One level of the walk: the child list being copied, the position of the next child in it,
    // and the node that receives the copies.
    struct Step {
        const GumboVector *children;
        unsigned next;
        HtmlNode *parent;
    };
    std::vector<Step> stack;
    // Templates keep their children in the element member of gumbo's union, as ordinary elements
    // do. Null stands for a node that has no child list.
    auto childrenOf = [](const GumboNode *node) -> const GumboVector * {
        if (node->type == GUMBO_NODE_DOCUMENT)
            return &node->v.document.children;
        return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE
                   ? &node->v.element.children
                   : nullptr;
    };
    stack.push_back({childrenOf(from), 0, to});
    while (!stack.empty()) {
        Step &step = stack.back();
        if (!step.children || step.next >= step.children->length) {
            stack.pop_back();
            continue;
        }
        // The position moves on before a deeper level is pushed, so the walk resumes at the next
        // sibling when that level is done.
        const auto *child = static_cast<const GumboNode *>(step.children->data[step.next++]);
        // Copied out of the step because the push below may reallocate the stack and leave the
        // reference dangling.
        HtmlNode *parent = step.parent;
        switch (child->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            HtmlNode *element = document.createNode(NodeType::ELEMENT, gumboTagName(child->v.element));
            const GumboVector &attributes = child->v.element.attributes;
            element->reserveParsedAttributes(attributes.length);
            for (unsigned i = 0; i < attributes.length; ++i) {
                const auto *a = static_cast<const GumboAttribute *>(attributes.data[i]);
                // Appended without looking for an earlier attribute of that name, since HTML5
                // parsing has already dropped repeated ones.
                element->addParsedAttribute(toLower(toUtf16(a->name)), toUtf16(a->value));
            }
            parent->appendChild(element);
            stack.push_back({childrenOf(child), 0, element});
            break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            parent->appendChild(document.createNode(NodeType::TEXT, toUtf16(child->v.text.text)));
            break;
        case GUMBO_NODE_COMMENT:
            parent->appendChild(document.createNode(NodeType::COMMENT, toUtf16(child->v.text.text)));
            break;
        default:
            break;
        }
    }
}

// Frees the parse tree on every way out, exceptions included. The default options also suit a tree
// parsed with the changed copy in parseFragment, because that copy keeps the same allocator
// functions.
struct GumboResult {
    GumboOutput *output;
    ~GumboResult() { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

// Expects a lower-case name. outerHTML writes neither an end tag nor children for these elements,
// even if a child was appended to one.
bool isVoidElement(std::u16string_view name) {
    static const char16_t *const voids[] = {u"area",  u"base",   u"br",    u"col",  u"embed",
                                            u"hr",    u"img",    u"input", u"link", u"meta",
                                            u"param", u"source", u"track", u"wbr"};
    return std::any_of(std::begin(voids), std::end(voids), [&](const char16_t *v) { return name == v; });
}

bool isRawTextElement(std::u16string_view name) {
    return name == u"script" || name == u"style";
}

} // namespace

// ---- style

std::u16string HtmlStyle::get(std::u16string_view property) const {
    // An empty result means the property is not set: set() erases a declaration rather than store
    // an empty value.
    for (const auto &[name, value] : declarations_)
        if (equalsAsciiNoCase(name, property))
            return value;
    return {};
}

void HtmlStyle::set(std::u16string_view property, std::u16string_view value) {
    auto it = std::find_if(declarations_.begin(), declarations_.end(),
                           [&](const auto &d) { return equalsAsciiNoCase(d.first, property); });
    if (value.empty()) {
        if (it != declarations_.end())
            declarations_.erase(it);
    } else if (it != declarations_.end()) {
        // Replacing in place keeps the declaration's position, so cssText() lists properties in
        // the order they were first set.
        it->second = value;
    } else {
        declarations_.emplace_back(toLower(property), value);
    }
}

std::u16string HtmlStyle::cssText() const {
    std::u16string text;
    for (const auto &[name, value] : declarations_) {
        if (!text.empty())
            text += u" ";
        text += name + u": " + value + u";";
    }
    return text;
}

// Replaces all declarations. "Color: red; width: 5px; color: blue" ends as color blue, then width
// 5px, because set() finds the earlier color whatever its case. A piece without a colon or without
// a name is skipped.
void HtmlStyle::setCssText(std::u16string_view text) {
    declarations_.clear();
    while (!text.empty()) {
        size_t end = text.find(u';');
        std::u16string_view declaration = text.substr(0, end);
        text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
        // Only the first colon separates name from value, so a value may contain colons itself.
        size_t colon = declaration.find(u':');
        if (colon == std::u16string_view::npos)
            continue;
        std::u16string_view name = trim(declaration.substr(0, colon));
        std::u16string_view value = trim(declaration.substr(colon + 1));
        if (!name.empty())
            set(name, value);
    }
}

// ---- nodes

HtmlNode::HtmlNode(HtmlDocument &document, NodeType type, std::u16string nameOrText)
    : document_(document), type_(type), name_(std::move(nameOrText)) {}

// name_ serves two purposes: it is the tag name of an element and the content of a text or comment
// node.
std::u16string HtmlNode::nodeValue() const {
    return type_ == NodeType::ELEMENT ? std::u16string() : name_;
}

// Climbs from this node towards the root, so it asks whether the argument is this node or lies
// above it. The insertion methods use it to refuse a move that would make a node its own
// descendant.
bool HtmlNode::isAncestorOrSelf(const HtmlNode *node) const {
    for (const HtmlNode *n = this; n; n = n->parent_)
        if (n == node)
            return true;
    return false;
}

// Takes the node out of its sibling list, with the parent's first or last pointer standing in for
// a missing neighbour. The node keeps its own children and stays owned by the document; a detached
// node is left as it is.
void HtmlNode::unlink() {
    if (!parent_)
        return;
    (previous_ ? previous_->next_ : parent_->first_) = next_;
    (next_ ? next_->previous_ : parent_->last_) = previous_;
    parent_ = next_ = previous_ = nullptr;
}

// Puts the child in front of before, or at the end when before is null. It checks nothing itself:
// before must be a child of this node and not the child being linked, and the child must not be an
// ancestor.
void HtmlNode::link(HtmlNode *child, HtmlNode *before) {
    // Must come before the neighbours are read. When A is moved before B in the list A, B,
    // unlinking first clears B's previous pointer; otherwise A would take itself as its own
    // previous sibling.
    child->unlink();
    child->parent_ = this;
    child->next_ = before;
    child->previous_ = before ? before->previous_ : last_;
    (child->previous_ ? child->previous_->next_ : first_) = child;
    (before ? before->previous_ : last_) = child;
}

Node *HtmlNode::appendChild(Node *child) {
    return insertBefore(child, nullptr);
}

Node *HtmlNode::insertBefore(Node *child, Node *reference) {
    auto *c = static_cast<HtmlNode *>(child);
    auto *r = static_cast<HtmlNode *>(reference);
    // Every refusal comes before any change, so a null result leaves both trees as they were. Text
    // and comments take no children, nodes cannot cross documents, and the reference must be
    // another child of this node.
    if (!c || type_ == NodeType::TEXT || type_ == NodeType::COMMENT || &c->document_ != &document_ ||
        isAncestorOrSelf(c) || (r && r->parent_ != this) || r == c)
        return nullptr;
    link(c, r);
    return c;
}

// The removed node stays in the document's node store, so the returned pointer remains usable and
// the node can be inserted again.
Node *HtmlNode::removeChild(Node *child) {
    auto *c = static_cast<HtmlNode *>(child);
    if (!c || c->parent_ != this)
        return nullptr;
    c->unlink();
    return c;
}

Node *HtmlNode::replaceChild(Node *replacement, Node *old) {
    auto *o = static_cast<HtmlNode *>(old);
    auto *r = static_cast<HtmlNode *>(replacement);
    // The replacement may come from anywhere but this node's own line of ancestors (a child of
    // this node, or one of its descendants, is moved).
    if (!o || !r || o->parent_ != this || &r->document_ != &document_ || isAncestorOrSelf(r))
        return nullptr;
    if (r != o) {
        // When the replacement is the next sibling, it cannot mark the place because it moves
        // itself. In A, B, C, replacing A with B links B before C and gives B, C.
        HtmlNode *before = o->next_ == r ? r->next_ : o->next_;
        o->unlink();
        link(r, before);
    }
    return o;
}

std::u16string HtmlNode::tagName() const {
    std::u16string name = name_;
    if (type_ != NodeType::ELEMENT)
        return {};
    for (char16_t &c : name)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return name;
}

std::optional<std::u16string> HtmlNode::getAttribute(std::u16string_view name) const {
    // The style attribute is not kept in attributes_ but built from the parsed declarations, so it
    // reads back in cssText() form, and as absent when there are none.
    if (equalsAsciiNoCase(name, u"style"))
        return style_.empty() ? std::nullopt : std::optional<std::u16string>(style_.cssText());
    for (const auto &[n, v] : attributes_)
        if (equalsAsciiNoCase(n, name))
            return v;
    return std::nullopt;
}

void HtmlNode::setAttribute(std::u16string_view name, std::u16string_view value) {
    if (equalsAsciiNoCase(name, u"style")) {
        style_.setCssText(value);
        return;
    }
    for (auto &[n, v] : attributes_)
        if (equalsAsciiNoCase(n, name)) {
            v = value;
            return;
        }
    attributes_.emplace_back(toLower(name), value);
}

void HtmlNode::addParsedAttribute(std::u16string name, std::u16string value) {
    if (name == u"style")
        style_.setCssText(value);
    else
        attributes_.emplace_back(std::move(name), std::move(value));
}

std::u16string HtmlNode::className() const {
    return getAttribute(u"class").value_or(u"");
}

void HtmlNode::setClassName(std::u16string_view name) {
    setAttribute(u"class", name);
}

// Joins the text nodes below this element in document order, leaving comments out. It follows the
// links instead of recursing, so deep nesting costs no call stack.
std::u16string HtmlNode::innerText() const {
    if (type_ != NodeType::ELEMENT)
        return type_ == NodeType::TEXT ? name_ : std::u16string();
    std::u16string text;
    const HtmlNode *n = first_;
    while (n && n != this) {
        if (n->type_ == NodeType::TEXT)
            text += n->name_;
        if (n->first_) {
            n = n->first_;
            continue;
        }
        // Climbs until a node has a next sibling; reaching this element again means the whole
        // subtree was visited.
        while (n != this && !n->next_)
            n = n->parent_;
        if (n != this)
            n = n->next_;
    }
    return text;
}

void HtmlNode::removeAllChildren() {
    while (first_)
        first_->unlink();
}

// The text becomes a single node and is not parsed, so "<b>" stays three literal characters. Empty
// text leaves the element without children.
void HtmlNode::setInnerText(std::u16string_view text) {
    if (type_ != NodeType::ELEMENT)
        return;
    removeAllChildren();
    if (!text.empty())
        appendChild(document_.createNode(NodeType::TEXT, std::u16string(text)));
}

// The element's own tag is the parsing context, which decides what markup survives: "<tr>" makes a
// row inside a tbody, while inside a div the parser ignores the tag.
void HtmlNode::setInnerHTML(std::u16string_view html) {
    if (type_ != NodeType::ELEMENT)
        return;
    removeAllChildren();
    for (HtmlNode *n : document_.parseFragment(html, name_))
        appendChild(n);
}

bool HtmlNode::insertAdjacentHTML(std::u16string_view where, std::u16string_view html) {
    if (type_ != NodeType::ELEMENT)
        return false;
    const bool inside = equalsAsciiNoCase(where, u"afterBegin") || equalsAsciiNoCase(where, u"beforeEnd");
    const bool outside = equalsAsciiNoCase(where, u"beforeBegin") || equalsAsciiNoCase(where, u"afterEnd");
    if (!inside && !outside)
        return false;
    // The node that will receive the markup also sets the parsing context, so the outside
    // positions use the parent. They fail for a node without a parent element, such as the html
    // root.
    HtmlNode *parent = inside ? this : parent_;
    if (!parent || parent->type_ != NodeType::ELEMENT)
        return false;
    // The insertion point is fixed once and every new node goes in front of it, which keeps their
    // order: "<i></i><b></b>" at afterBegin gives i, b, then the former first child.
    HtmlNode *before = equalsAsciiNoCase(where, u"afterBegin")    ? first_
                       : equalsAsciiNoCase(where, u"beforeEnd")   ? nullptr
                       : equalsAsciiNoCase(where, u"beforeBegin") ? this
                                                                  : next_;
    for (HtmlNode *n : document_.parseFragment(html, parent->name_))
        parent->link(n, before);
    return true;
}

Element *HtmlNode::parentElement() const {
    return parent_ && parent_->type_ == NodeType::ELEMENT ? parent_ : nullptr;
}

std::vector<Element *> HtmlNode::children() const {
    std::vector<Element *> out;
    for (HtmlNode *n = first_; n; n = n->next_)
        if (n->type_ == NodeType::ELEMENT)
            out.push_back(n);
    return out;
}

std::vector<Element *> HtmlNode::all() const {
    return getElementsByTagName(u"*");
}

// Lists matching descendants in document order, without this node itself. The name "*" matches
// every element.
std::vector<Element *> HtmlNode::getElementsByTagName(std::u16string_view name) const {
    std::vector<Element *> out;
    const bool any = name == u"*";
    HtmlNode *n = first_;
    while (n) {
        if (n->type_ == NodeType::ELEMENT && (any || equalsAsciiNoCase(n->name_, name)))
            out.push_back(n);
        if (n->first_) {
            n = n->first_;
            continue;
        }
        while (n && n != this && !n->next_)
            n = n->parent_;
        n = n && n != this ? n->next_ : nullptr;
    }
    return out;
}

bool HtmlNode::hasFocusHandler() const {
    return getAttribute(u"onfocus").has_value();
}

void HtmlNode::focus() {
    if (type_ == NodeType::ELEMENT)
        document_.setFocused(this);
}

// A value set by setValue() hides the one in the markup, even when it is empty. Nodes without a
// value of this kind give nullopt, which differs from an empty field.
std::optional<std::u16string> HtmlNode::value() const {
    if (name_ == u"input")
        return value_ ? *value_ : getAttribute(u"value").value_or(u"");
    if (name_ == u"textarea")
        return value_ ? *value_ : innerText();
    return std::nullopt;
}

bool HtmlNode::setValue(std::u16string_view value) {
    if (type_ != NodeType::ELEMENT || (name_ != u"input" && name_ != u"textarea"))
        return false;
    // The value attribute is left alone, so outerHTML still writes what the markup said.
    value_ = std::u16string(value);
    return true;
}

// Also serves as the test for an input element: it is empty for everything else, and a missing or
// empty type attribute counts as "text".
std::u16string HtmlNode::inputType() const {
    if (type_ != NodeType::ELEMENT || name_ != u"input")
        return {};
    std::u16string type = toLower(getAttribute(u"type").value_or(u"text"));
    return type.empty() ? u"text" : type;
}

bool HtmlNode::checked() const {
    if (inputType().empty())
        return false;
    return checked_ ? *checked_ : getAttribute(u"checked").has_value();
}

bool HtmlNode::setChecked(bool checked) {
    const std::u16string type = inputType();
    if (type.empty())
        return false;
    checked_ = checked;
    // Checking a radio button clears the others of its name.
    const auto name = getAttribute(u"name");
    // The others get an explicit false, because one with a checked attribute in its markup would
    // otherwise still count as checked. Radio buttons without a name attribute form no group.
    if (checked && type == u"radio" && name && document_.documentElement())
        for (Element *e : document_.documentElement()->getElementsByTagName(u"input"))
            if (e != this && e->inputType() == u"radio" && e->getAttribute(u"name") == name)
                static_cast<HtmlNode *>(e)->checked_ = false;
    return true;
}

// Only the presence of the attribute counts, so it is added with an empty value and removed to
// make the field writable. Asking for the state it already has changes nothing.
bool HtmlNode::setReadOnly(bool readOnly) {
    if (type_ != NodeType::ELEMENT || (name_ != u"input" && name_ != u"textarea"))
        return false;
    auto it = std::find_if(attributes_.begin(), attributes_.end(),
                           [](const auto &a) { return a.first == u"readonly"; });
    if (readOnly && it == attributes_.end())
        attributes_.emplace_back(u"readonly", u"");
    else if (!readOnly && it != attributes_.end())
        attributes_.erase(it);
    return true;
}

std::vector<HtmlNode *> HtmlNode::options() const {
    std::vector<HtmlNode *> out;
    for (Element *e : getElementsByTagName(u"option"))
        out.push_back(static_cast<HtmlNode *>(e));
    return out;
}

// Climbs past elements in between, such as an optgroup.
HtmlNode *HtmlNode::owningSelect() const {
    for (HtmlNode *p = parent_; p; p = p->parent_)
        if (p->name_ == u"select")
            return p;
    return nullptr;
}

bool HtmlNode::multiple() const {
    return name_ == u"select" && getAttribute(u"multiple").has_value();
}

// Gives -1 for anything but a select, and for a select with nothing selected. A single select with
// options always has one, since selected() falls back to the first.
int32_t HtmlNode::selectedIndex() const {
    if (name_ != u"select")
        return -1;
    const auto all = options();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i]->selected())
            return static_cast<int32_t>(i);
    return -1;
}

int32_t HtmlNode::length() const {
    return name_ == u"select" ? static_cast<int32_t>(options().size()) : -1;
}

Element *HtmlNode::item(int32_t index) const {
    if (name_ != u"select" || index < 0)
        return nullptr;
    const auto all = options();
    return static_cast<size_t>(index) < all.size() ? all[index] : nullptr;
}

bool HtmlNode::selected() const {
    if (type_ != NodeType::ELEMENT || name_ != u"option")
        return false;
    // A state set by script wins over the selected attribute in the markup.
    auto explicitly = [](const HtmlNode *o) {
        return o->selected_ ? *o->selected_ : o->getAttribute(u"selected").has_value();
    };
    const HtmlNode *select = owningSelect();
    if (!select || select->multiple())
        return explicitly(this);
    // A single selection shows one option: the first one marked, else the first of all.
    const auto all = select->options();
    auto marked = std::find_if(all.begin(), all.end(), explicitly);
    return marked != all.end() ? *marked == this : !all.empty() && all.front() == this;
}

bool HtmlNode::setSelected(bool selected) {
    if (type_ != NodeType::ELEMENT || name_ != u"option")
        return false;
    const HtmlNode *select = owningSelect();
    // The loop covers this option too, so its own state must be set afterwards. Clearing the only
    // marked option of a single select makes selected() report the first option instead.
    if (selected && select && !select->multiple())
        for (HtmlNode *o : select->options())
            o->selected_ = false;
    selected_ = selected;
    return true;
}

// Counts only direct tr children, so whitespace text between rows does not shift the index. A
// negative or too large index gives null.
HtmlNode *HtmlNode::rowAt(int32_t index) const {
    int32_t at = 0;
    for (HtmlNode *n = first_; n; n = n->next_)
        if (n->name_ == u"tr" && n->type_ == NodeType::ELEMENT && at++ == index)
            return n;
    return nullptr;
}

// The -1 for anything but a table section is what deleteRow() uses to reject other elements.
int32_t HtmlNode::rowCount() const {
    if (name_ != u"tbody" && name_ != u"thead" && name_ != u"tfoot")
        return -1;
    int32_t count = 0;
    for (HtmlNode *n = first_; n; n = n->next_)
        count += n->type_ == NodeType::ELEMENT && n->name_ == u"tr";
    return count;
}

bool HtmlNode::deleteRow(int32_t index) {
    if (rowCount() < 0)
        return false;
    HtmlNode *row = rowAt(index);
    if (!row)
        return false;
    row->unlink();
    return true;
}

// ---- document

HtmlDocument::HtmlDocument(Window &window) : window_(window) {
    // Parsing empty text still yields html, head and body, so a new document has a body before any
    // page is loaded.
    load(u"");
}

// The document owns each node through its own allocation, so a node's address does not change as
// the store grows. A new node belongs to no tree until it is inserted.
HtmlNode *HtmlDocument::createNode(NodeType type, std::u16string nameOrText) {
    nodes_.push_back(std::make_unique<HtmlNode>(*this, type, std::move(nameOrText)));
    return nodes_.back().get();
}

void HtmlDocument::load(std::u16string_view html) {
    // A byte-order mark only says how the page was stored, as a browser reads it.
    if (!html.empty() && html.front() == u'\uFEFF')
        html.remove_prefix(1);
    loadUtf8(toUtf8(html));
}

// The tree is copied while html is still alive, as gumbo's tree points into these bytes. Nodes of
// the previous page are not freed here, but they are no longer reachable from the root.
void HtmlDocument::loadUtf8(std::string_view html) {
    if (html.substr(0, 3) == "\xEF\xBB\xBF")
        html.remove_prefix(3);
    GumboResult result{gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size())};
    // gumbo always gives an html root with head and body.
    HtmlNode *holder = createNode(NodeType::DOCUMENT, u"");
    copyChildren(*this, result.output->document, holder);
    root_ = nullptr;
    // The holder can also have comments beside the html element, so the root is picked by type.
    for (Node *n = holder->firstChild(); n; n = n->nextSibling())
        if (n->asElement())
            root_ = static_cast<HtmlNode *>(n);
    // Detached so that the root has no parent and upward walks end at it.
    if (root_)
        holder->removeChild(root_);
    focused_ = nullptr;
}

Element *HtmlDocument::body() const {
    if (!root_)
        return nullptr;
    for (Element *e : root_->children())
        if (e->tagName() == u"BODY")
            return e;
    return nullptr;
}

// Each call parses everything written so far again, so markup may be split between calls: "<p>a"
// followed by "<b>x</b>" gives one paragraph holding both. Each call also builds new nodes, so
// elements fetched between two calls belong to the replaced tree.
void HtmlDocument::write(std::u16string_view html) {
    if (!writing_) {
        writing_ = true;
        written_.clear();
    }
    written_ += html;
    load(written_);
}

std::vector<HtmlNode *> HtmlDocument::parseFragment(std::u16string_view html,
                                                    const std::u16string &contextTag) {
    GumboOptions options = kGumboDefaultOptions;
    GumboTag context = gumbo_tag_enum(toUtf8(contextTag).c_str());
    // A tag gumbo does not know is parsed as if inside a div.
    options.fragment_context = context == GUMBO_TAG_UNKNOWN ? GUMBO_TAG_DIV : context;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    // Declared before the parse result so that it outlives it; gumboTagName() reads unknown tag
    // names from these bytes.
    const std::string bytes = toUtf8(html);
    GumboResult result{gumbo_parse_with_options(&options, bytes.data(), bytes.size())};
    HtmlNode *holder = createNode(NodeType::ELEMENT, u"html");
    // The fragment's nodes are the children of the root element gumbo makes around them.
    copyChildren(*this, result.output->root, holder);
    std::vector<HtmlNode *> nodes;
    // Taking out the first child until none is left returns the nodes in source order and without
    // a parent, ready to be linked elsewhere.
    while (Node *n = holder->firstChild())
        nodes.push_back(static_cast<HtmlNode *>(holder->removeChild(n)));
    return nodes;
}

std::u16string outerHTML(const Node &node) {
    const auto &n = static_cast<const HtmlNode &>(node);
    std::u16string out;
    // A node is either still to be written in full or, with closing set, has only its end tag
    // left.
    struct Step {
        const HtmlNode *node;
        bool closing;
    };
    std::vector<Step> stack{{&n, false}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const HtmlNode *at = step.node;
        if (step.closing) {
            out += u"</" + at->localName() + u">";
            continue;
        }
        if (at->nodeType() == NodeType::TEXT) {
            // Script and style text is written as it stands, because a parser does not decode
            // entities there; escaping would change the code.
            const auto *parent = static_cast<const HtmlNode *>(at->parentNode());
            if (parent && isRawTextElement(parent->localName()))
                out += at->nodeValue();
            else
                appendEscapedHtml(out, at->nodeValue());
            continue;
        }
        if (at->nodeType() == NodeType::COMMENT) {
            out += u"<!--" + at->nodeValue() + u"-->";
            continue;
        }
        out += u"<" + at->localName();
        // A copy, so that the style text can be added for writing without touching the element. It
        // comes after the other attributes, wherever it stood in the source.
        auto attributes = at->attributes();
        if (auto style = const_cast<HtmlNode *>(at)->getAttribute(u"style"))
            attributes.emplace_back(u"style", *style);
        for (const auto &[name, value] : attributes) {
            out += u" " + name + u"=\"";
            appendEscapedHtml(out, value);
            out += u"\"";
        }
        out += u">";
        if (isVoidElement(at->localName()))
            continue;
        // The end tag goes on the stack first and the children in reverse. For children a and b
        // the stack takes end, b, a, and gives back a, b, end.
        stack.push_back({at, true});
        std::vector<const HtmlNode *> kids;
        for (Node *c = at->firstChild(); c; c = c->nextSibling())
            kids.push_back(static_cast<const HtmlNode *>(c));
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back({*it, false});
    }
    return out;
}

} // namespace platform::dom
