// The remote page DOM: reads from the copy, changes applied to the copy and recorded for the page.
// A change that leaves the copy as it was is not sent: the page is already in that state.
#include "gateway/RemotePage.h"

#include "gateway/MarkupLinks.h"
#include "platform/Text.h"

namespace gateway {

using platform::dom::Element;
using platform::dom::HtmlNode;
using platform::dom::Node;
using platform::dom::NodeType;

namespace {

std::string utf8(std::u16string_view text) {
    return platform::toUtf8(std::u16string(text));
}

// The cast is unchecked, so only nodes of the copy may come here. wrap meets this by returning
// early for null and for anything that is already a RemoteNode.
HtmlNode *html(Node *node) {
    return static_cast<HtmlNode *>(node);
}

} // namespace

// An element's inline style: set on the copy and on the page.
class RemoteStyle : public platform::dom::Style {
public:
    RemoteStyle(RemotePage &page, HtmlNode &node) : page_(page), node_(node) {}
    std::u16string get(std::u16string_view property) const override { return node_.style().get(property); }
    void set(std::u16string_view property, std::u16string_view value) override {
        // Both sides of the comparison are read back from the copy, so a value the copy refuses or
        // already holds sends nothing. When there is a difference, the page gets the value as the
        // caller gave it, not as the copy stored it.
        const std::u16string before = node_.style().get(property);
        node_.style().set(property, value);
        if (node_.style().get(property) != before)
            page_.emit(Json::array({"style", page_.ref(&node_), utf8(property), utf8(value)}));
    }
    std::u16string cssText() const override { return node_.style().cssText(); }
    void setCssText(std::u16string_view text) override {
        // Compared as whole text before and after, so a rewrite that leaves the same declarations
        // in the copy is not sent.
        const std::u16string before = node_.style().cssText();
        node_.style().setCssText(text);
        if (node_.style().cssText() != before)
            page_.emit(Json::array({"css", page_.ref(&node_), utf8(text)}));
    }

private:
    RemotePage &page_;
    HtmlNode &node_;
};

// The stand-in of one node of the copy.
class RemoteNode : public Element {
public:
    // Holds references only: the copy owns the node and the page owns this object. style_ is bound
    // to the same pair, so style changes are recorded in the same place as the node's other
    // changes.
    RemoteNode(RemotePage &page, HtmlNode &node) : page_(page), node_(node), style_(page, node) {}

    NodeType nodeType() const override { return node_.nodeType(); }
    Node *parentNode() const override { return wrap(node_.parentNode()); }
    Node *firstChild() const override { return wrap(node_.firstChild()); }
    Node *lastChild() const override { return wrap(node_.lastChild()); }
    Node *nextSibling() const override { return wrap(node_.nextSibling()); }
    Node *previousSibling() const override { return wrap(node_.previousSibling()); }
    std::u16string nodeValue() const override { return node_.nodeValue(); }
    // Answers with this object, not the copy's element; handing out the latter would let changes
    // reach the copy without being recorded.
    Element *asElement() override { return node_.asElement() ? this : nullptr; }

    Node *appendChild(Node *child) override {
        HtmlNode *c = of(child);
        if (!c)
            return nullptr;
        // The operation is built before the change because ref gives positions in the tree as the
        // page still has it. Moving the first of body's two children to the end must name it
        // [1,0]; after the append it would be [1,1]. It is emitted only once the copy has accepted
        // the change.
        const Json op = Json::array({"append", page_.ref(&node_), page_.ref(c)});
        if (!node_.appendChild(c))
            return nullptr;
        page_.emit(op);
        return child;
    }
    Node *insertBefore(Node *child, Node *reference) override {
        HtmlNode *c = of(child), *r = of(reference);
        if (!c)
            return nullptr;
        const Json op = Json::array({"insert", page_.ref(&node_), page_.ref(c), r ? page_.ref(r) : Json()});
        if (!node_.insertBefore(c, r))
            return nullptr;
        page_.emit(op);
        return child;
    }
    Node *removeChild(Node *child) override {
        HtmlNode *c = of(child);
        if (!c || c->parentNode() != &node_)
            return nullptr;
        // The child is named by its path while it is still in the tree, and its handle is added
        // after the removal. With handle 5, removing body's third child gives remove, {p:[1]},
        // {p:[1,2]}, 5; a later operation on that child while it is out of the tree says {d:5}.
        const Json op = Json::array({"remove", page_.ref(&node_), page_.ref(c)});
        node_.removeChild(c);
        Json recorded = op;
        recorded.push_back(page_.detach(c));
        page_.emit(recorded);
        return child;
    }
    Node *replaceChild(Node *replacement, Node *old) override {
        HtmlNode *n = of(replacement), *o = of(old);
        if (!n || !o || o->parentNode() != &node_)
            return nullptr;
        // All three references are taken before the swap, when old still has a path. The handle
        // added below belongs to old, so that it can be put back later.
        Json op = Json::array({"replace", page_.ref(&node_), page_.ref(n), page_.ref(o)});
        if (!node_.replaceChild(n, o))
            return nullptr;
        op.push_back(page_.detach(o));
        page_.emit(op);
        return old;
    }

    std::u16string tagName() const override { return node_.tagName(); }
    std::optional<std::u16string> getAttribute(std::u16string_view name) const override {
        return node_.getAttribute(name);
    }
    void setAttribute(std::u16string_view name, std::u16string_view value) override {
        // A missing attribute compares unequal to any text, so setting an absent attribute to an
        // empty value is still sent.
        if (node_.getAttribute(name) == value)
            return;
        // A link's address is the gateway's; any other value is data and goes as it is.
        page_.emit(Json::array({"attr", page_.ref(&node_), utf8(name),
                                isLinkAttribute(utf8(name)) ? page_.sent(value) : utf8(value)}));
        // The copy keeps the address as the caller wrote it while the page gets the rewritten one,
        // so getAttribute returns what was set here.
        node_.setAttribute(name, value);
    }
    platform::dom::Style &style() override { return style_; }
    std::u16string className() const override { return node_.className(); }
    void setClassName(std::u16string_view name) override {
        if (node_.className() == name)
            return;
        page_.emit(Json::array({"class", page_.ref(&node_), utf8(name)}));
        node_.setClassName(name);
    }
    std::u16string innerText() const override { return node_.innerText(); }
    void setInnerText(std::u16string_view text) override {
        // Checks the child nodes rather than innerText: an element holding a bold "x" reads as "x"
        // too, but setting plain "x" must still replace the bold element.
        if (holdsOnly(text))
            return;
        page_.emit(Json::array({"text", page_.ref(&node_), utf8(text)}));
        node_.setInnerText(text);
    }
    void setInnerHTML(std::u16string_view text) override {
        // The copy parses the same rewritten markup that the page receives, so both build their
        // children from one text and the child indexes in later paths agree. No comparison is made
        // first; each call is sent.
        const std::string sent = page_.sentMarkup(text);
        page_.emit(Json::array({"html", page_.ref(&node_), sent}));
        node_.setInnerHTML(platform::toUtf16(sent));
    }
    bool insertAdjacentHTML(std::u16string_view where, std::u16string_view text) override {
        // Built before the insertion because markup placed in front of the node moves the node
        // itself: at [1,2], one new sibling before it makes it [1,3]. The rewritten markup is then
        // read back from op[3], so the copy parses exactly what is sent.
        const Json op = Json::array({"adjacent", page_.ref(&node_), utf8(where), page_.sentMarkup(text)});
        if (!node_.insertAdjacentHTML(where, platform::toUtf16(op[3].get<std::string>())))
            return false;
        page_.emit(op);
        return true;
    }
    Element *parentElement() const override { return elementOf(node_.parentElement()); }
    std::vector<Element *> children() const override { return elements(node_.children()); }
    std::vector<Element *> all() const override { return elements(node_.all()); }
    std::vector<Element *> getElementsByTagName(std::u16string_view name) const override {
        return elements(node_.getElementsByTagName(name));
    }
    bool hasFocusHandler() const override { return node_.hasFocusHandler(); }
    void focus() override {
        page_.emit(Json::array({"focus", page_.ref(&node_)}));
        node_.focus();
    }

    std::optional<std::u16string> value() const override { return node_.value(); }
    bool setValue(std::u16string_view value) override {
        // Read before the change, since afterwards the copy can no longer tell whether the value
        // was new. Setting the same value again returns true but sends nothing; a refusal by the
        // copy returns false and sends nothing. setChecked and setSelected work the same way.
        const std::optional<std::u16string> before = node_.value();
        if (!node_.setValue(value))
            return false;
        if (before != value)
            page_.emit(Json::array({"value", page_.ref(&node_), utf8(value)}));
        return true;
    }
    std::u16string inputType() const override { return node_.inputType(); }
    bool checked() const override { return node_.checked(); }
    bool setChecked(bool checked) override {
        const bool before = node_.checked();
        if (!node_.setChecked(checked))
            return false;
        if (before != checked)
            page_.emit(Json::array({"checked", page_.ref(&node_), checked}));
        return true;
    }
    bool setReadOnly(bool readOnly) override {
        // The earlier state is the presence of the attribute, whatever its value, because an empty
        // readonly attribute also makes a field read-only.
        const bool before = node_.getAttribute(u"readonly").has_value();
        if (!node_.setReadOnly(readOnly))
            return false;
        if (before != readOnly)
            page_.emit(Json::array({"readonly", page_.ref(&node_), readOnly}));
        return true;
    }
    bool multiple() const override { return node_.multiple(); }
    int32_t selectedIndex() const override { return node_.selectedIndex(); }
    int32_t length() const override { return node_.length(); }
    Element *item(int32_t index) const override { return elementOf(node_.item(index)); }
    bool selected() const override { return node_.selected(); }
    bool setSelected(bool selected) override {
        const bool before = node_.selected();
        if (!node_.setSelected(selected))
            return false;
        if (before != selected)
            page_.emit(Json::array({"selected", page_.ref(&node_), selected}));
        return true;
    }
    int32_t rowCount() const override { return node_.rowCount(); }
    bool deleteRow(int32_t index) override {
        const Json op = Json::array({"deleteRow", page_.ref(&node_), index});
        if (!node_.deleteRow(index))
            return false;
        page_.emit(op);
        return true;
    }
    // Only the body reports the page's scroll offsets; every other element answers 0, as does
    // scrollTop.
    int32_t scrollLeft() const override { return isBody() ? page_.scrollLeft() : 0; }
    int32_t scrollTop() const override { return isBody() ? page_.scrollTop() : 0; }

    HtmlNode &node() const { return node_; }

private:
    bool isBody() const { return page_.copy().body() == &node_; }
    // Whether the node's content is exactly text already (no children for no text).
    bool holdsOnly(std::u16string_view text) const {
        // For empty text even an empty text node counts as content. Otherwise there must be a
        // single text node: "ab" split into "a" and "b" does not match "ab" and is replaced.
        const Node *first = node_.firstChild();
        if (text.empty())
            return !first;
        return first && first->nodeType() == NodeType::TEXT && !first->nextSibling() &&
               first->nodeValue() == text;
    }
    RemoteNode *wrap(Node *node) const { return page_.wrap(node); }
    Element *elementOf(Element *element) const {
        return element ? page_.wrap(element)->asElement() : nullptr;
    }
    std::vector<Element *> elements(const std::vector<Element *> &list) const {
        std::vector<Element *> out;
        out.reserve(list.size());
        for (Element *e : list)
            out.push_back(elementOf(e));
        return out;
    }
    // The node of the copy behind a stand-in; none for a node that is not one.
    static HtmlNode *of(Node *node) {
        // The cast gives null both for a null argument and for a node of another kind, so callers
        // need one check for either case.
        auto *remote = dynamic_cast<RemoteNode *>(node);
        return remote ? &remote->node_ : nullptr;
    }

    RemotePage &page_;
    HtmlNode &node_;
    RemoteStyle style_;
};

class RemotePage::RemoteDocument : public platform::dom::Document {
public:
    // Keeps the page, not the copy: this object is made in the page's constructor, while the copy
    // comes into being only in prepare.
    explicit RemoteDocument(RemotePage &page) : page_(page) {}
    Element *documentElement() const override { return element(page_.copy().documentElement()); }
    Element *body() const override { return element(page_.copy().body()); }
    platform::dom::Window &parentWindow() override { return page_; }
    void write(std::u16string_view text) override {
        // As with setInnerHTML, the page and the copy are given the same rewritten markup, so that
        // their trees stay alike.
        const std::string sent = page_.sentMarkup(text);
        page_.emit(Json::array({"write", sent}));
        page_.copy().write(platform::toUtf16(sent));
    }
    void close() override {
        page_.emit(Json::array({"close"}));
        page_.copy().close();
    }

private:
    Element *element(Element *e) const { return e ? page_.wrap(e)->asElement() : nullptr; }
    RemotePage &page_;
};

// A dialog window the page opened: the page owns it; the objects only give it the focus.
class RemotePage::DialogWindow : public platform::dom::Window {
public:
    void alert(std::u16string_view) override {}
    bool confirm(std::u16string_view) override { return false; }
    std::optional<std::u16string> prompt(std::u16string_view, std::u16string_view) override {
        return std::nullopt;
    }
    // Nothing is scheduled and the code is not run, so the same id serves every call and
    // clearTimeout has nothing to undo.
    int32_t setTimeout(std::u16string_view, int32_t) override { return 1; }
    void clearTimeout(int32_t) override {}
    Window *showModelessDialog(std::u16string_view, std::u16string_view, std::u16string_view) override {
        return nullptr;
    }
    std::u16string showModalDialog(std::u16string_view, std::u16string_view, std::u16string_view) override {
        return u"";
    }
    void focus() override {}
    void navigate(std::u16string_view) override {}
    const platform::dom::Event *event() const override { return nullptr; }
    platform::dom::Document *document() override { return nullptr; }
};

// Only stores the text and makes the two small objects. The document takes a reference to a page
// still under construction, which is fine because its constructor does not use it.
RemotePage::RemotePage(std::shared_ptr<const std::string> page,
                       std::function<std::string(const std::string &)> rewrite)
    : html_(std::move(page)), document_(std::make_unique<RemoteDocument>(*this)),
      dialog_(std::make_unique<DialogWindow>()), rewrite_(std::move(rewrite)) {}

void RemotePage::prepare() {
    // The parser thread and a call may arrive together: one parses, the other waits here until the
    // copy is complete. If parsing throws, the flag stays unset and html_ is still held, so the
    // next caller tries again.
    std::call_once(parsed_, [this] {
        // Made here, not with the page: a document starts as an empty page parsed, which the
        // gateway's answer need not wait for either.
        copy_ = std::make_unique<platform::dom::HtmlDocument>(*this);
        copy_->loadUtf8(*html_);
        // Must come after loadUtf8, which reads the text. This drops the page's share of it; the
        // memory goes once the last other holder lets go as well.
        html_.reset();
    });
}

// Defined here because the members' unique pointers need the complete node, document and dialog
// types, which only this file has.
RemotePage::~RemotePage() = default;

platform::dom::Document *RemotePage::document() {
    return document_.get();
}

RemoteNode *RemotePage::wrap(Node *node) {
    if (!node)
        return nullptr;
    if (auto *remote = dynamic_cast<RemoteNode *>(node))
        return remote;
    std::unique_ptr<RemoteNode> &slot = nodes_[node];
    if (!slot)
        slot = std::make_unique<RemoteNode>(*this, *html(node));
    return slot.get();
}

// Names a node for the page: {p: path} when it hangs under the document element, else {d: handle}.
// A path counts children of every type from the root down, text nodes included: body after head is
// [1], its third child [1,2], and the root itself is []. It holds only for the tree at this
// moment, so operations must be replayed in the order they were recorded.
Json RemotePage::ref(Node *node) {
    if (auto *remote = dynamic_cast<RemoteNode *>(node))
        node = &remote->node();
    Json path = Json::array();
    Node *root = copy().documentElement();
    Node *at = node;
    while (at && at != root) {
        Node *parent = at->parentNode();
        if (!parent)
            break;
        int64_t index = 0;
        for (Node *sibling = parent->firstChild(); sibling && sibling != at; sibling = sibling->nextSibling())
            ++index;
        // The walk goes upwards, so each index is put in front to leave the path reading from the
        // root down.
        path.insert(path.begin(), index);
        at = parent;
    }
    if (at == root)
        return Json{{"p", path}};
    // The walk ended at a node without a parent, so the partial path is of no use. The node's
    // earlier handle is used, or a new one is given out.
    auto handle = handles_.find(node);
    return Json{{"d", handle == handles_.end() ? detach(node) : handle->second}};
}

int64_t RemotePage::detach(Node *node) {
    auto found = handles_.find(node);
    if (found != handles_.end())
        return found->second;
    const int64_t handle = nextHandle_++;
    handles_[node] = handle;
    return handle;
}

void RemotePage::emit(Json op) {
    // Without a conversation there is nobody to replay the operation, so it is dropped, although
    // the change to the copy still stands.
    if (conversation_)
        conversation_->operation(std::move(op));
}

std::string RemotePage::sent(std::u16string_view text) const {
    return rewrite_(utf8(text));
}

std::string RemotePage::sentMarkup(std::u16string_view markup) const {
    return rewriteMarkupLinks(utf8(markup), rewrite_);
}

Element *RemotePage::elementAt(const Json &path) {
    Element *at = copyElementAt(path);
    return at ? wrap(at)->asElement() : nullptr;
}

// The reverse of ref's path: [1,2] takes the root's second child, then that one's third, and an
// empty path gives the root. An index past the last child, a step that is not an integer or a path
// ending at a text node gives null. The result is the copy's own element, so changes made to it
// are not recorded.
Element *RemotePage::copyElementAt(const Json &path) {
    if (!path.is_array())
        return nullptr;
    Node *at = copy().documentElement();
    for (const Json &step : path) {
        if (!at || !step.is_number_integer())
            return nullptr;
        int64_t index = step.get<int64_t>();
        Node *child = at->firstChild();
        while (child && index-- > 0)
            child = child->nextSibling();
        at = child;
    }
    return at ? at->asElement() : nullptr;
}

void RemotePage::applyState(const Json &controls) {
    if (!controls.is_array())
        return;
    Element *root = copy().documentElement();
    if (!root)
        return;
    // Every element in document order, made only for entries that name elements by their index.
    std::vector<Element *> every;
    for (const Json &entry : controls) {
        // An entry is the element, then its value, checked and selected states. A part of another
        // type is skipped: [[1,0],"abc",null,null] sets just the value of body's first child.
        if (!entry.is_array() || entry.size() < 4)
            continue;
        Element *element = nullptr;
        if (entry[0].is_array()) {
            element = copyElementAt(entry[0]);
        } else if (entry[0].is_number_integer()) {
            // Built at most once per call, since it walks the whole tree. The root is put in
            // front, so index 0 is the document element and 1 is its first descendant.
            if (every.empty()) {
                every = root->all();
                every.insert(every.begin(), root);
            }
            const int64_t index = entry[0].get<int64_t>();
            // The sign is checked before the cast; a negative index would otherwise turn into a
            // huge unsigned one.
            if (index >= 0 && static_cast<size_t>(index) < every.size())
                element = every[static_cast<size_t>(index)];
        }
        if (!element)
            continue;
        if (entry[1].is_string())
            element->setValue(platform::toUtf16(entry[1].get<std::string>()));
        if (entry[2].is_boolean())
            element->setChecked(entry[2].get<bool>());
        if (entry[3].is_boolean())
            element->setSelected(entry[3].get<bool>());
    }
}

void RemotePage::setExpandos(Element *element, const Json &expandos) {
    auto *remote = dynamic_cast<RemoteNode *>(element);
    if (!remote || !expandos.is_object())
        return;
    for (const auto &[name, value] : expandos.items()) {
        // Only the page's own properties the objects read; anything else is ignored.
        if (name != "_xhd")
            continue;
        // Kept as attribute text, so 7 is read back as "7"; a value that is not an integer leaves
        // the attribute as it was.
        if (value.is_number_integer())
            remote->node().setAttribute(platform::toUtf16(name),
                                        platform::toUtf16(std::to_string(value.get<int64_t>())));
    }
}

void RemotePage::alert(std::u16string_view message) {
    // Recorded like any other operation: the event object goes on without waiting for the user to
    // close the message.
    emit(Json::array({"alert", utf8(message)}));
}

bool RemotePage::confirm(std::u16string_view question) {
    if (!conversation_)
        return false;
    // Waits until the page answers or the wait is given up. Only a JSON true counts as yes; no
    // answer, or one of another type, means no.
    const std::optional<Json> answer =
        conversation_->ask(Json{{"kind", "confirm"}, {"text", utf8(question)}});
    return answer && answer->is_boolean() && answer->get<bool>();
}

std::optional<std::u16string> RemotePage::prompt(std::u16string_view question,
                                                 std::u16string_view defaultAnswer) {
    if (!conversation_)
        return std::nullopt;
    const std::optional<Json> answer = conversation_->ask(
        Json{{"kind", "prompt"}, {"text", utf8(question)}, {"default", utf8(defaultAnswer)}});
    // An empty string is a real answer and is returned as such; only a missing answer or one that
    // is not a string counts as cancelled.
    if (!answer || !answer->is_string())
        return std::nullopt;
    return platform::toUtf16(answer->get<std::string>());
}

int32_t RemotePage::setTimeout(std::u16string_view code, int32_t delay) {
    // The id is counted here because the browser starts its timer only when it replays the
    // operation, too late to supply one. The page has to match this number to its own timer for
    // clearTimeout to work.
    const int32_t id = nextTimer_++;
    emit(Json::array({"timeout", id, utf8(code), delay}));
    return id;
}

void RemotePage::clearTimeout(int32_t id) {
    emit(Json::array({"cleartimeout", id}));
}

platform::dom::Window *RemotePage::showModelessDialog(std::u16string_view url, std::u16string_view,
                                                      std::u16string_view options) {
    // The address is rewritten for the gateway and the middle argument is not sent. Every call
    // returns the same dialog_ object, which the page keeps; callers must not delete it.
    emit(Json::array({"open", sent(url), utf8(options)}));
    return dialog_.get();
}

std::u16string RemotePage::showModalDialog(std::u16string_view, std::u16string_view, std::u16string_view) {
    // The browser has no modal dialog windows; the calendar they served is not offered.
    return u"";
}

void RemotePage::focus() {
    emit(Json::array({"winfocus"}));
}

void RemotePage::navigate(std::u16string_view url) {
    // Only the request is recorded; the copy stays as it is, and the event object can go on using
    // it until its call ends.
    emit(Json::array({"navigate", sent(url)}));
}

} // namespace gateway
