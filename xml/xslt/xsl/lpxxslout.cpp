// Streaming result construction: the open path of elements with their deferred start tags and
// namespace scopes, copies of source subtrees written as they are walked, and the SAX reporter.
#include "xml/xslt/xsl/lpxxslout.h"

#include <algorithm>
#include <deque>

namespace quillxml::xslt {

// Builds a result tree as a stream: instead of nodes it keeps just the path of open elements, and
// passes each finished piece to an OutputSink. Adding something under a handle first closes
// whatever is open below that handle, so output must come in document order. A start tag is held
// back until the element gets content or is closed, which leaves time for declarations and
// attributes. The copy of source subtrees goes through the same calls, and SaxReporter is a sink
// that turns the events into SAX callbacks, where a non-zero result is thrown as an error.
void failCallback(int number, std::string detail) {
    XslError e{number, std::move(detail)};
    // The number is the callback's own return value, passed on by SaxReporter::check, so the flag
    // is what marks where it came from.
    e.callback = true;
    throw e;
}

// The view points into qname, so it lasts only until the slot is reused for another element. For
// "p:x" it is "x"; without a colon it is the whole name.
std::string_view OpenElement::local() const {
    size_t colon = qname.find(':');
    return colon == std::string::npos ? std::string_view(qname) : std::string_view(qname).substr(colon + 1);
}

Output::Output(std::unique_ptr<OutputSink> sink) : sink_(std::move(sink)) {
    path_.push_back(std::make_unique<OpenElement>());
    // Slot 0 stands for the result root. Marking it as started keeps startTag away from it, which
    // would otherwise look for a parent at depth - 1.
    path_[0]->node.type = LPX_FRAGMENT_NODE;
    path_[0]->started = true;
}

// A handle's line field holds its depth on the path rather than a source line. Comparing the
// address as well rejects source nodes whose line happens to be a valid depth, and the test
// against open_ rejects slots that are closed.
bool Output::owns(const xmlnode *n) const {
    return n && n->line >= 0 && static_cast<size_t>(n->line) < open_ && &path_[n->line]->node == n;
}

OpenElement &Output::at(xmlnode *handle) {
    if (!owns(handle))
        fail(ErrInternal, "a result node that is no longer open");
    size_t depth = static_cast<size_t>(handle->line);
    // This makes the handle's element the innermost open one, so right after at() the callers can
    // take open_ - 1 as its depth.
    closeAbove(depth);
    return *path_[depth];
}

void Output::startTag(size_t depth, bool empty) {
    OpenElement &e = *path_[depth];
    // Set before the sink is called. The parent passed along has always been started already,
    // because element() writes the parent's tag before it opens a child.
    e.started = true;
    sink_->start(e, static_cast<int>(depth), *path_[depth - 1], empty);
}

// Closes from the innermost element outwards and keeps the one at depth. With open_ at 4 and depth
// 1, slots 3 and 2 are closed and open_ ends at 2. Only the innermost can still lack its start
// tag; it is then written as empty, and the sink gets no separate end call for it.
void Output::closeAbove(size_t depth) {
    while (open_ > depth + 1) {
        size_t d = --open_;
        OpenElement &e = *path_[d];
        if (!e.started)
            startTag(d, true);
        else
            sink_->end(e, static_cast<int>(d));
    }
}

// A node that is not on the open path counts as started, since nothing can be added to its tag any
// more.
bool Output::started(xmlnode *element) const {
    return !owns(element) || path_[element->line]->started;
}

xmlnode *Output::element(xmlnode *parent, const std::string &uri, const std::string &qname) {
    OpenElement &p = at(parent);
    size_t depth = open_ - 1;
    if (!p.started)
        startTag(depth, false);
    p.hasOther = true;
    // Slots of closed elements are kept and reused, so the path grows only when a new greatest
    // depth is reached. Each slot is allocated separately, which keeps handles valid when the
    // vector moves its pointers.
    if (path_.size() == open_)
        path_.push_back(std::make_unique<OpenElement>());
    OpenElement &e = *path_[open_];
    e.node.type = LPX_ELEMENT_NODE;
    e.node.line = static_cast<int32_t>(open_);
    e.uri = uri;
    e.qname = qname;
    // A reused slot still holds the previous element's declarations, attributes and flags, so all
    // of them are reset here.
    e.declared.clear();
    e.attrs.clear();
    e.started = e.hasText = e.hasOther = false;
    ++open_;
    return &e.node;
}

// Returns false, changing nothing, once the start tag has been written. Attributes are the same
// when URI and local name agree, whatever the prefix: setting q:x after p:x with one URI leaves a
// single attribute, in its first position, with the new name and value.
bool Output::attribute(xmlnode *element, const std::string &uri, const std::string &qname,
                       const std::string &value) {
    OpenElement &e = at(element);
    if (e.started)
        return false;
    size_t colon = qname.find(':');
    std::string_view local =
        colon == std::string::npos ? std::string_view(qname) : std::string_view(qname).substr(colon + 1);
    for (OpenElement::Attr &a : e.attrs) {
        size_t c = a.qname.find(':');
        std::string_view l =
            c == std::string::npos ? std::string_view(a.qname) : std::string_view(a.qname).substr(c + 1);
        if (a.uri == uri && l == local) {
            a.qname = qname;
            a.value = value;
            return true;
        }
    }
    e.attrs.push_back({uri, qname, value});
    return true;
}

void Output::declare(xmlnode *element, const std::string &prefix, const std::string &uri) {
    OpenElement &e = at(element);
    if (e.started)
        fail(ErrInternal, "a namespace declaration after the element's content");
    for (auto &d : e.declared)
        if (d.first == prefix) {
            // A second declaration of a prefix on the same element replaces the first, so the tag
            // never carries the prefix twice.
            d.second = uri;
            return;
        }
    e.declared.emplace_back(prefix, uri);
}

std::string Output::namespaceOf(xmlnode *element, const std::string &prefix) const {
    if (prefix == "xml")
        return XmlNamespace;
    if (!owns(element))
        return {};
    // Searches from the element outwards, so the nearest declaration wins. The loop ends at depth
    // 1, as the root slot is no element. An unbound prefix and one bound to the empty URI both
    // give an empty string.
    for (size_t d = static_cast<size_t>(element->line) + 1; d-- > 1;)
        for (const auto &[p, uri] : path_[d]->declared)
            if (p == prefix)
                return uri;
    return {};
}

void Output::text(xmlnode *parent, std::string_view s, bool raw) {
    // Returning before at() means empty text neither closes open children nor forces the start tag
    // out: the element can still take attributes and still be written as empty.
    if (s.empty())
        return;
    OpenElement &p = at(parent);
    size_t depth = open_ - 1;
    if (!p.started)
        startTag(depth, false);
    sink_->text(p, static_cast<int>(depth), s, raw);
    // Set after the sink call, so the sink sees the flags as they were before this text.
    p.hasText = true;
}

void Output::comment(xmlnode *parent, std::string_view s) {
    OpenElement &p = at(parent);
    size_t depth = open_ - 1;
    if (!p.started)
        startTag(depth, false);
    // A comment or processing instruction is given its own depth, one below the parent, whereas
    // text is given the parent's depth.
    sink_->comment(p, static_cast<int>(depth + 1), s);
    p.hasOther = true;
}

void Output::pi(xmlnode *parent, std::string_view target, std::string_view data) {
    OpenElement &p = at(parent);
    size_t depth = open_ - 1;
    if (!p.started)
        startTag(depth, false);
    sink_->pi(p, static_cast<int>(depth + 1), target, data);
    p.hasOther = true;
}

namespace {

std::string textOf(const lpxtext *t) {
    return t ? reinterpret_cast<const char *>(t) : std::string();
}

bool isDeclaration(const std::string &name) {
    return name == "xmlns" || name.rfind("xmlns:", 0) == 0;
}

} // namespace

// Walks from the node up through its ancestors; the first declaration seen for a prefix hides
// those further out. The result always has an entry for the default namespace, with an empty URI
// if there is none, and leaves out "xml", which namespaceOf answers by itself.
std::vector<std::pair<std::string, std::string>> namespacesInScope(xmlnode *node) {
    std::vector<std::pair<std::string, std::string>> out;
    auto seen = [&](const std::string &prefix) {
        return std::any_of(out.begin(), out.end(), [&](auto &p) { return p.first == prefix; });
    };
    for (xmlnode *n = node; n; n = LpxGetParentNode(n)) {
        if (LpxGetNodeType(n) != LPX_ELEMENT_NODE)
            continue;
        lpxlist *l = LpxGetAttributes(n);
        for (uint32_t i = 0, count = l ? LpxNumAttributes(l) : 0; i < count; ++i) {
            xmlnode *a = LpxGetChildNode(l, i);
            std::string name = textOf(LpxGetNodeName(a));
            if (!isDeclaration(name))
                continue;
            // "xmlns" is 5 characters long and stands for the empty prefix; "xmlns:a" gives "a"
            // from position 6.
            std::string prefix = name.size() > 5 ? name.substr(6) : std::string();
            if (prefix != "xml" && !seen(prefix))
                out.emplace_back(prefix, textOf(LpxGetAttrValue(a)));
        }
    }
    if (!seen(""))
        out.emplace_back("", "");
    return out;
}

void Output::copy(xmlnode *parent, xmlnode *node, const std::unordered_set<const xmlnode *> &raw) {
    // A walk with a stack of its own, so that deep source trees do not deepen the C++ stack; each node
    // is added under the handle of its parent's copy, which ends the copies of earlier siblings.
    struct Step {
        xmlnode *node, *into;
        bool top; // the top of a copy, rather than inside a copied element
    };
    std::vector<Step> todo{{node, parent, true}};
    while (!todo.empty()) {
        auto [n, into, first] = todo.back();
        todo.pop_back();
        switch (LpxGetNodeType(n)) {
        case LPX_ELEMENT_NODE: {
            std::string uri = textOf(LpxGetNodeNamespace(n)), qname = textOf(LpxGetNodeName(n));
            xmlnode *e = element(into, uri, qname);
            // The copy carries the namespaces in scope at the original: all of them at the top of the
            // copy, below it those the original declares itself.
            std::vector<std::pair<std::string, std::string>> scope;
            if (first) {
                // No default namespace is no namespace node: an unprefixed element that needs
                // xmlns="" declares it for itself below.
                for (auto &ns : namespacesInScope(n))
                    if (!ns.first.empty() || !ns.second.empty())
                        scope.push_back(std::move(ns));
            } else {
                lpxlist *l = LpxGetAttributes(n);
                for (uint32_t i = 0, count = l ? LpxNumAttributes(l) : 0; i < count; ++i) {
                    std::string name = textOf(LpxGetNodeName(LpxGetChildNode(l, i)));
                    if (isDeclaration(name))
                        scope.emplace_back(name.size() > 5 ? name.substr(6) : std::string(),
                                           textOf(LpxGetAttrValue(LpxGetChildNode(l, i))));
                }
            }
            size_t colon = qname.find(':');
            // The element's own prefix comes last, so its binding prevails over an earlier entry.
            // Copying an element without a namespace into one with a default namespace finds that
            // namespace in force and declares the empty prefix with an empty URI.
            scope.emplace_back(colon == std::string::npos ? std::string() : qname.substr(0, colon), uri);
            // Bindings already in force in the result are skipped, which avoids repeating
            // declarations. This and the attributes must come before any child, since the first
            // child writes the start tag and declare() then fails.
            for (const auto &[prefix, ns] : scope)
                if (prefix != "xml" && namespaceOf(e, prefix) != ns)
                    declare(e, prefix, ns);
            lpxlist *l = LpxGetAttributes(n);
            for (uint32_t i = 0, count = l ? LpxNumAttributes(l) : 0; i < count; ++i) {
                xmlnode *a = LpxGetChildNode(l, i);
                std::string name = textOf(LpxGetNodeName(a));
                if (isDeclaration(name))
                    continue;
                std::string auri = textOf(LpxGetNodeNamespace(a));
                size_t c = name.find(':');
                // Only prefixed attributes are checked: an unprefixed one does not take the
                // default namespace.
                if (c != std::string::npos && namespaceOf(e, name.substr(0, c)) != auri)
                    declare(e, name.substr(0, c), auri);
                attribute(e, auri, name, textOf(LpxGetAttrValue(a)));
            }
            std::vector<xmlnode *> kids;
            for (xmlnode *c = LpxGetFirstChild(n); c; c = LpxGetNextSibling(c))
                kids.push_back(c);
            // Pushed in reverse so that the first child is popped first. A child's whole subtree
            // is then done before its next sibling, which the open path requires.
            for (size_t k = kids.size(); k-- > 0;)
                todo.push_back({kids[k], e, false});
            break;
        }
        case LPX_TEXT_NODE:
        case LPX_CDATA_NODE:
            text(into, textOf(LpxGetNodeValue(n)), raw.count(n) != 0);
            break;
        case LPX_COMMENT_NODE:
            comment(into, textOf(LpxGetNodeValue(n)));
            break;
        case LPX_PI_NODE:
            pi(into, textOf(LpxGetNodeName(n)), textOf(LpxGetNodeValue(n)));
            break;
        case LPX_DOCUMENT_NODE:
        case LPX_FRAGMENT_NODE: {
            std::vector<xmlnode *> kids;
            for (xmlnode *c = LpxGetFirstChild(n); c; c = LpxGetNextSibling(c))
                kids.push_back(c);
            // The document or fragment itself produces nothing. Its children go straight into the
            // target, each as a top of its own with all its namespaces in scope.
            for (size_t k = kids.size(); k-- > 0;)
                todo.push_back({kids[k], into, true});
            break;
        }
        default:
            break;
        }
    }
}

void Output::finish() {
    // Ends everything except the root slot, writing a start tag still held back, before the sink
    // is told that the result is complete.
    closeAbove(0);
    sink_->finish();
}

namespace {

// Reports the result to SAX callbacks, its texts in the data encoding of mode. The attribute lists
// it hands over are records of its own, reused from element to element.
class SaxReporter final : public OutputSink {
public:
    SaxReporter(const xmlsaxcb *cb, void *sax, const lpxxpctx &mode) : cb_(cb), sax_(sax), mode_(mode) {}

    void start(const OpenElement &e, int, const OpenElement &, bool empty) override {
        begin();
        // Sized for all declarations and attributes at once, so the records do not move while they
        // are linked together below.
        attrNodes_.assign(e.declared.size() + e.attrs.size(), xmlnode{});
        kept_.clear();
        size_t k = 0;
        auto add = [&](const std::string &uri, const std::string &qname, const std::string &value) {
            xmlnode &a = attrNodes_[k++];
            a.type = LPX_ATTRIBUTE_NODE;
            size_t colon = qname.find(':');
            a.name = keep(qname);
            a.local = keep(colon == std::string::npos ? qname : qname.substr(colon + 1));
            a.uri = uri.empty() ? nullptr : keep(uri);
            a.prefix = colon == std::string::npos ? nullptr : keep(qname.substr(0, colon));
            a.value = const_cast<lpxtext *>(keep(value));
        };
        // Declarations are reported as ordinary attributes ahead of the real ones, with names such
        // as "xmlns" or "xmlns:p".
        for (const auto &[prefix, uri] : e.declared)
            add("http://www.w3.org/2000/xmlns/", prefix.empty() ? "xmlns" : "xmlns:" + prefix, uri);
        for (const OpenElement::Attr &a : e.attrs)
            add(a.uri, a.qname, a.value);
        lpxlist list{};
        for (size_t i = 0; i < attrNodes_.size(); ++i) {
            attrNodes_[i].prev = i ? &attrNodes_[i - 1] : nullptr;
            attrNodes_[i].next = i + 1 < attrNodes_.size() ? &attrNodes_[i + 1] : nullptr;
        }
        if (!attrNodes_.empty()) {
            list.first = reinterpret_cast<lpxlink *>(&attrNodes_.front());
            list.last = reinterpret_cast<lpxlink *>(&attrNodes_.back());
            list.count = static_cast<uint32_t>(attrNodes_.size());
        }
        const lpxlist *attrs = attrNodes_.empty() ? nullptr : &list;
        std::string local(e.local());
        // Just one of the two start callbacks is used, the namespace-aware one if it is set. The
        // list is a local and is null when there are no attributes, so a callback must not keep
        // it.
        if (cb_->startElementNS)
            check(cb_->startElementNS(sax_, keep(e.qname), keep(local), e.uri.empty() ? nullptr : keep(e.uri),
                                      attrs));
        else if (cb_->startElement)
            check(cb_->startElement(sax_, keep(e.qname), attrs));
        // The texts stay valid until the callback returns.
        kept_.clear();
        // The sink gets no later end call for an empty element, so its end event is sent from
        // here.
        if (empty)
            end(e, 0);
    }
    void end(const OpenElement &e, int) override {
        if (cb_->endElement)
            check(cb_->endElement(sax_, keep(e.qname)));
        kept_.clear();
    }
    void text(const OpenElement &, int, std::string_view s, bool) override {
        begin();
        if (cb_->characters) {
            const lpxtext *t = keep(s);
            // The length counts units of the data encoding: bytes, or UTF-16 units.
            size_t units = mode_.mode == xpath::Mode::Utf16 ? (kept_.back().size() - 1) / 2 : s.size();
            check(cb_->characters(sax_, t, units));
            kept_.clear();
        }
    }
    void comment(const OpenElement &, int, std::string_view s) override {
        begin();
        if (cb_->comment) {
            check(cb_->comment(sax_, keep(s)));
            kept_.clear();
        }
    }
    void pi(const OpenElement &, int, std::string_view target, std::string_view data) override {
        begin();
        if (cb_->processingInstruction) {
            check(cb_->processingInstruction(sax_, keep(target), keep(data)));
            kept_.clear();
        }
    }
    void finish() override {
        // A result without any content still gets startDocument before endDocument.
        begin();
        if (cb_->endDocument)
            check(cb_->endDocument(sax_));
    }
    void abandon() noexcept override {}

private:
    void begin() {
        if (begun_)
            return;
        // Set before the callback runs, so startDocument is sent at most once even if it fails.
        begun_ = true;
        if (cb_->startDocument)
            check(cb_->startDocument(sax_));
    }
    // A callback's non-zero result ends the run with that number.
    static void check(int r) {
        if (r)
            failCallback(r, "a SAX callback returned " + std::to_string(r));
    }
    // The text in the data encoding, kept until the next callback has returned.
    const lpxtext *keep(std::string_view s) {
        kept_.push_back(xpath::toDataZ(mode_, std::string(s)));
        return asData(kept_.back());
    }

    const xmlsaxcb *cb_;
    void *sax_;
    // Held by reference, like the callback table held by pointer: both must outlive the reporter.
    const lpxxpctx &mode_;
    bool begun_ = false;
    std::vector<xmlnode> attrNodes_;
    std::deque<std::string> kept_; // a deque does not move its texts as it grows
};

} // namespace

std::unique_ptr<OutputSink> makeSaxReporter(const xmlsaxcb *callbacks, void *sax, const lpxxpctx &mode) {
    return std::make_unique<SaxReporter>(callbacks, sax, mode);
}

} // namespace quillxml::xslt
