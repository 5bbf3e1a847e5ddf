// A transformation's result as it is made, for the stream and SAX outputs: only the open path of
// elements is kept, each start tag goes out when the element's first content (or its end) arrives,
// and everything finished is handed to a sink at once, so that a result of any size streams in
// little memory. The sinks are the markup writer (xml, html and text into a caller's stream) and the
// SAX reporter.
#pragma once

#include "quillxml/lpxxsl.h"
#include "xml/xslt/xsl/lpxxslint.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillxml::xslt {

inline constexpr const char *XmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Ends the run with the non-zero result of a caller's callback as its number.
[[noreturn]] void failCallback(int number, std::string detail);

// One element of the open path. The handle the run holds is node: a free-standing record of type
// element (document fragment for the result's root) that no DOM owns.
struct OpenElement {
    xmlnode node{};
    std::string uri, qname;
    std::vector<std::pair<std::string, std::string>> declared; // namespace declarations: prefix, URI
    struct Attr {
        std::string uri, qname, value;
    };
    std::vector<Attr> attrs;
    bool started = false; // the start tag went out: no attribute can be added any more
    bool hasText = false, hasOther = false;
    std::string_view local() const;
};

// Receives the result in document order. depth is 1 for the result's top-level nodes.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // The start of an element; empty when the element ends before any content.
    virtual void start(const OpenElement &e, int depth, const OpenElement &parent, bool empty) = 0;
    virtual void end(const OpenElement &e, int depth) = 0;
    virtual void text(const OpenElement &parent, int depth, std::string_view s, bool raw) = 0;
    virtual void comment(const OpenElement &parent, int depth, std::string_view s) = 0;
    virtual void pi(const OpenElement &parent, int depth, std::string_view target, std::string_view data) = 0;
    // The run ended well: what is held goes out and the stream is closed; failures are raised.
    virtual void finish() = 0;
    // The run failed: what is buffered goes out as far as it can and the stream is closed, without
    // raising (the run's own error is the one reported).
    virtual void abandon() noexcept = 0;
};

// The settings a markup writer works with: the stylesheet's xsl:output (or the defaults of a
// stylesheet without one), the method a caller set, and the output encoding.
struct WriterSettings {
    OutputSettings output;
    bool noOutputElement = false;    // the stylesheet has no xsl:output: indent, no declaration
    std::string encoding;            // the name of the output encoding; empty for UTF-8
    bool endLine = false;            // an xml or html result ends with a line feed (LpxXSLSetOutputLineFeed)
    std::string *messages = nullptr; // where warnings go (see report)
};

// A markup writer into a caller's stream; data is the context whose data encoding the result's
// texts are in.
std::unique_ptr<OutputSink> makeMarkupWriter(const WriterSettings &settings, xmlostream *stream,
                                             xmlctx *data);
// A SAX reporter: every event goes to the callbacks with sax as their first argument.
// The SAX reporter's texts are in the data encoding of mode (see dataModeOf).
std::unique_ptr<OutputSink> makeSaxReporter(const xmlsaxcb *callbacks, void *sax, const lpxxpctx &mode);

class Output {
public:
    explicit Output(std::unique_ptr<OutputSink> sink);
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // The handle of the result's root: a document fragment.
    xmlnode *root() { return &path_[0]->node; }
    // Whether a node is one of this output's handles (else it belongs to a temporary tree).
    bool owns(const xmlnode *n) const;

    xmlnode *element(xmlnode *parent, const std::string &uri, const std::string &qname);
    // Adds or replaces an attribute; false when the element's content has started and the attribute
    // was left out.
    bool attribute(xmlnode *element, const std::string &uri, const std::string &qname,
                   const std::string &value);
    // A namespace declaration on an element whose start tag has not gone out; "" for the default.
    void declare(xmlnode *element, const std::string &prefix, const std::string &uri);
    // The namespace a prefix has at an element of the open path ("" when none).
    std::string namespaceOf(xmlnode *element, const std::string &prefix) const;
    bool started(xmlnode *element) const;
    void text(xmlnode *parent, std::string_view s, bool raw);
    void comment(xmlnode *parent, std::string_view s);
    void pi(xmlnode *parent, std::string_view target, std::string_view data);
    // A DOM node and its subtree, with the namespaces in scope at it declared where the result lacks
    // them; the text nodes in raw are written without escaping.
    void copy(xmlnode *parent, xmlnode *node, const std::unordered_set<const xmlnode *> &raw);

    // Ends every open element and the sink.
    void finish();
    void abandon() noexcept { sink_->abandon(); }

private:
    // The record of a handle, after every element below it has ended.
    OpenElement &at(xmlnode *handle);
    void startTag(size_t depth, bool empty);
    void closeAbove(size_t depth);

    std::unique_ptr<OutputSink> sink_;
    // Records are kept by depth and reused, so that nothing is allocated per written node.
    std::vector<std::unique_ptr<OpenElement>> path_;
    size_t open_ = 1; // records in use, the root included
};

// The namespaces in scope at a source node, the nearest declaration of each prefix first, with
// ("", "") when no default namespace is declared; "xml" is left out.
std::vector<std::pair<std::string, std::string>> namespacesInScope(xmlnode *node);

} // namespace quillxml::xslt
