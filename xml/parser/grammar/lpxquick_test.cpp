// The quick readers of the common case against the general readers: each document is parsed twice,
// once as usual and once with the quick readers off, and both parses must end alike (code and
// messages) and build the same tree, field by field: names, prefixes, namespaces, values, flags,
// lines, the attribute lists and the scopes in force. The table holds what the quick readers take
// and everything that sends them back to the general readers; the conformance suite's documents,
// where it is present, are read the same way.
#include "quillxml/lpx.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/testing/testctx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using lpxtest::Context;

std::string str(const lpxtext *s) {
    return s ? "'" + std::string(reinterpret_cast<const char *>(s)) + "'" : "-";
}

// Every field of a node and of what hangs from it, with the numbers that identify nodes (parents,
// list owners) given as their places in document order.
class Dump {
public:
    std::string of(xmlctx *ctx) {
        out_.clear();
        places_.clear();
        xmlnode *doc = LpxGetDocument(ctx);
        number(doc);
        node(doc);
        out_ += "root " + place(LpxGetDocumentElement(ctx)) + "\n";
        return out_;
    }

private:
    void number(xmlnode *n) {
        places_[n] = static_cast<int>(places_.size());
        for (lpxlink *i = attrsOf(n); i; i = i->next)
            number(static_cast<xmlnode *>(LpxmListObject(i)));
        for (xmlnode *c = LpxGetFirstChild(n); c; c = LpxGetNextSibling(c))
            number(c);
    }
    static lpxlink *attrsOf(xmlnode *n) {
        return n->type == LPX_ELEMENT_NODE && n->attrs ? n->attrs->first : nullptr;
    }
    std::string place(const void *n) {
        if (!n)
            return "-";
        auto it = places_.find(n);
        return it == places_.end() ? "?" : std::to_string(it->second);
    }
    void fields(xmlnode *n, int depth) {
        out_ += std::string(static_cast<size_t>(depth) * 2, ' ');
        out_ += std::to_string(n->type) + " flags " + std::to_string(n->flags) + " " + str(n->name) +
                " prefix " + str(n->prefix) + " local " + str(n->local) + " uri " + str(n->uri) + " line " +
                std::to_string(n->line) + " loc " + str(n->loc ? n->loc->name : nullptr) + " parent " +
                place(n->parent) + " decl " + (n->decl ? "set" : "-");
        bool text = n->type == LPX_ATTRIBUTE_NODE || n->type == LPX_TEXT_NODE || n->type == LPX_CDATA_NODE ||
                    n->type == LPX_COMMENT_NODE || n->type == LPX_PI_NODE;
        if (text)
            out_ += " value " + str(static_cast<const lpxtext *>(n->value));
        out_ += " scope";
        for (lpxlink *i = n->type == LPX_ELEMENT_NODE && n->ns_decls ? n->ns_decls->first : nullptr; i;
             i = i->next) {
            auto *d = static_cast<lpxpfns *>(LpxmListObject(i));
            out_ += " " + str(d->prefix) + "=" + str(d->uri);
        }
        out_ += "\n";
    }
    void node(xmlnode *n, int depth = 0) {
        fields(n, depth);
        if (lpxlist *a = n->type == LPX_ELEMENT_NODE ? n->attrs : nullptr) {
            out_ += std::string(static_cast<size_t>(depth) * 2 + 1, ' ') + "attrs " +
                    std::to_string(LpxmListCount(a)) + " owner " + place(a->owner) + " flags " +
                    std::to_string(a->count & LPXLIST_FLAGS) + links(a) + "\n";
            for (lpxlink *i = a->first; i; i = i->next)
                fields(static_cast<xmlnode *>(LpxmListObject(i)), depth + 1);
        }
        if (n->type == LPX_ELEMENT_NODE && n->value)
            out_ += std::string(static_cast<size_t>(depth) * 2 + 1, ' ') + "children" +
                    links(static_cast<lpxlist *>(n->value)) + "\n";
        for (xmlnode *c = LpxGetFirstChild(n); c; c = LpxGetNextSibling(c))
            node(c, depth + 1);
    }
    // Whether a list's links agree: walked back from its last item, it holds the same items as walked
    // forward, and its count is theirs.
    static std::string links(const lpxlist *l) {
        std::vector<const lpxlink *> forward, back;
        for (const lpxlink *i = l->first; i; i = i->next)
            forward.push_back(i);
        for (const lpxlink *i = l->last; i; i = i->prev)
            back.insert(back.begin(), i);
        return forward == back && forward.size() == LpxmListCount(l) ? "" : " links broken";
    }
    std::string out_;
    std::map<const void *, int> places_;
};

struct Outcome {
    uint32_t code;
    std::string messages, tree;
};

Outcome read(const std::string &doc, bool quick, uint32_t flags, const char *encoding, uint32_t maxText) {
    Context ctx(encoding);
    ctx->general_only = !quick;
    ctx->max_text = maxText;
    Outcome o;
    o.code = lpxtest::parse(ctx, doc, flags);
    for (const auto &[number, text] : ctx.messages.got)
        o.messages += std::to_string(number) + " " + text + "\n";
    if (!o.code)
        o.tree = Dump().of(ctx);
    return o;
}

void expectSame(const std::string &doc, uint32_t flags = 0, const char *encoding = "UTF8",
                const std::string &label = {}, uint32_t maxText = 0) {
    Outcome q = read(doc, true, flags, encoding, maxText), g = read(doc, false, flags, encoding, maxText);
    EXPECT_EQ(q.code, g.code) << label << doc;
    EXPECT_EQ(q.messages, g.messages) << label << doc;
    EXPECT_EQ(q.tree, g.tree) << label << doc;
}

TEST(LpxquickTest, QuickAndGeneralReadersBuildTheSameTree) {
    const std::vector<std::string> docs = {
        // What the quick readers take: plain tags, attributes in both quotes, the other quote in a
        // value, empty elements, text with ">" and characters beyond ASCII, white space and line
        // breaks between attributes, prefixes declared on an ancestor, xml:space, and the default
        // namespace (declared on the root, taken back by xmlns="").
        "<r/>",
        "<?xml version='1.0'?>\n<r a='1' b=\"x'y\" c='q\"'>t &gt; u > v</r>",
        "<m xmlns='urn:m' t='x'>\n  <c>Zoo archive</c>\n  <c xml:lang='zh_TW'>Zoo "
        "\xe5\xb0\x81\xe5\xad\x98</c>\n"
        "  <e\n   a='1'\n\tb='2'/>\n  <d xmlns=''><c/></d>\n</m>",
        "<r xmlns:p='urn:p' xmlns:q='urn:q'><p:e p:a='1' q:a='2' a='3'><q:f/>x</p:e></r>",
        "<r xmlns:xml='http://www.w3.org/XML/1998/namespace'><e xml:lang='en' xml:space='preserve'> a "
        "<f> </f></e><g xml:space='default'> b </g></r>",
        "<r xml:space='preserve'>\n <e>\n</e> x <f/></r>",
        "<a:b xmlns:a='urn:a'><a:c/></a:b>",
        // Namespace declarations, taken where nothing in them can be refused.
        "<r xmlns='urn:d' xmlns:p='urn:p' p:a='1' b='2'><p:e/><e xmlns=''/><f xmlns='urn:f'><g/></f><h/></r>",
        "<r xmlns:p='urn:p'><p:e xmlns:p='urn:q' p:a='1'><p:f/></p:e><p:g/></r>",
        "<p:r xmlns:p='urn:p' p:a='1'/>",
        "<r><e xmlns='urn:e' xmlns:p='urn:p'/><f/><p:g xmlns:p='urn:g'/></r>",
        "<r><e xmlns:p='urn:p' p:a='1' p:b='2'/><e xmlns:p='urn:p' xmlns:q='urn:p' p:a='1' q:a='2'/></r>",
        "<r xmlns:p=''/>",
        "<r xmlns:xml='http://www.w3.org/XML/1998/namespace' xml:lang='en'/>",
        "<r xmlns:x='http://www.w3.org/XML/1998/namespace'/>",
        "<r xmlns='http://www.w3.org/2000/xmlns/'/>",
        "<r xmlns='http://www.w3.org/XML/1998/namespace'/>",
        "<r xmlns:xmlns='urn:x'/>",
        "<q:r xmlns:p='urn:p'/>",
        "<r xmlns:p='urn:p' q:a='1'/>",
        "<xmlns:r xmlns:p='urn:p'/>",
        // What goes back to the general readers: references, CDATA and "]", tabs and line breaks
        // in values, names beyond ASCII, many attributes, namespace declarations below the root,
        // comments and processing instructions between the quick parts.
        "<r a='&lt;' b='x&#65;y'>a&amp;b</r>",
        "<r>a ]] b<![CDATA[c]]>d]e</r>",
        "<r a='x\ty' b='1\n2'/>",
        "<r \xc3\xa9='1'><\xc3\xa9l\xc3\xa9ment/></r>",
        "<r a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' a7='7' a8='8' a9='9' a10='10'/>",
        "<r><e xmlns:p='urn:p' p:a='1'><p:f/></e><g xmlns='urn:g'/></r>",
        "<r><!-- c -->t<?pi d?>u<e/>\n</r>",
        "<r>\n<!--\nline\n--><e/><!----><!-- - a - --></r>\n<!-- after -->",
        "<r><!-- a -- b --></r>",
        "<r><!-- a --->x</r>",
        "<r><!-x--></r>",
        "<r><!--a</r>",
        "<r><!-- a -</r>",
        "<r>x</r >",
        "<r>x</rr>",
        "<r>x</r",
        // Errors the quick readers leave to the general ones to report.
        "<r a='1' a='2'/>",
        "<r xmlns:p='urn:p' xmlns:q='urn:p'><e p:a='1' q:a='2'/></r>",
        "<r><p:e/></r>",
        "<r p:a='1'/>",
        "<r><e a:b:c='1'/></r>",
        "<r><:e/></r>",
        "<r><e a='1'b='2'/></r>",
        "<r><e a='<'/></r>",
        "<r><e a=1/></r>",
        "<r><e/ ></r>",
        "<r>a]]>b</r>",
        "<r><e></r>",
        "<r><e></e\n ></r>",
        "<r><ee></e></r>",
        "<r><e></ee></r>",
        "<r><e></e x></r>",
        "<r><e></e",
        "<r>\xe4\xb8\x80\xed\x9f\xbf \xef\xbf\xbd \xf0\x9f\x98\x80 \xc2\x80</r>",
        "<r>\xef\xbf\xbe</r>",
        "<r>\xed\xa0\x80</r>",
        "<r>\xe0\x9f\xbf</r>",
        "<r>\xc3</r>",
        "<r><e>text",
        "<r><e a='1",
        "<r><e ",
    };
    // End tags of names of every length up to two words, alike or differing in one unit anywhere.
    std::vector<std::string> all = docs;
    for (size_t n = 1; n <= 17; ++n) {
        const std::string name = std::string("abcdefghijklmnopq").substr(0, n);
        all.push_back("<r><" + name + ">x</" + name + "></r>");
        for (size_t k = 0; k < n; ++k) {
            std::string other = name;
            other[k] = 'z';
            all.push_back("<r><" + name + ">x</" + other + "></r>");
        }
    }
    // Elements open to depths on either side of the first store of open elements and past twice
    // it, reached by the quick readers alone and with the general ones taking a part midway.
    for (size_t depth : {7u, 8u, 9u, 16u, 17u, 40u}) {
        std::string quick = "<r>", mixed = "<r>", ends;
        for (size_t i = 0; i < depth; ++i) {
            quick += "<e a='" + std::to_string(i) + "'>x";
            mixed += i == depth / 2 ? "<?p?><e>&amp;" : "<e>y";
            ends += "</e>";
        }
        all.push_back(quick + ends + "</r>");
        all.push_back(mixed + ends + "<f/></r>");
    }
    // Comments longer than a block of sixteen, with a line feed, a single "-" or a "--" at every place
    // of the first two blocks, ended or cut off by the end of the input.
    for (size_t k = 0; k < 34; ++k) {
        const std::string before(k, 'c'), after(40 - k, 'd');
        for (const char *mark : {"\n", "-", "--", "\n-\n"}) {
            all.push_back("<r><!--" + before + mark + after + "-->\n<e/></r>");
            all.push_back("<r><!--" + before + mark + after);
        }
    }
    // White space kept (the default), dropped in element content, dropped beside child elements; and
    // a validating parse, which without a DTD declares nothing to check against.
    for (const std::string &doc : all)
        for (uint32_t flags : {0u, unsigned{LPX_PARSE_DROP_SPACE}, unsigned{LPX_PARSE_DROP_ELEMENT_SPACE},
                               unsigned{LPX_PARSE_VALIDATE | LPX_PARSE_STOP_ON_WARNING}})
            expectSame(doc, flags, "UTF8", "flags " + std::to_string(flags) + "\n");
}

// Documents that go through other paths than the quick readers' still build one tree: a DTD, a
// data encoding other than UTF-8, text longer than the parse's cap.
TEST(LpxquickTest, OtherPathsAreUnchanged) {
    const std::string doc = "<!DOCTYPE r [<!ATTLIST e a CDATA 'd'>]><r><e/> x </r>";
    expectSame(doc);
    expectSame("<r a='1'><e>t</e></r>", 0, "ISO-8859-1");
    expectSame("<r a='1'><e>t</e></r>", 0, "UTF16");
    // A text over the cap is refused alike; one at the cap is taken.
    expectSame("<r><e>abcdef</e></r>", 0, "UTF8", {}, 4);
    expectSame("<r><e>abcd</e></r>", 0, "UTF8", {}, 4);
}

// The conformance suite's documents, where the suite is present, each read both ways.
TEST(LpxquickTest, ConformanceDocumentsReadAlike) {
    const char *env = std::getenv("TVX_XMLCONF_DIR");
    std::filesystem::path dir =
        env ? std::filesystem::path(env) / "package" : std::filesystem::path(XMLCONF_DIR);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        GTEST_SKIP() << "the conformance suite is not at " << dir;
    size_t files = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file() || it->path().extension() != ".xml")
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        expectSame(bytes.str(), 0, "UTF8", it->path().string() + "\n");
        ++files;
    }
    EXPECT_GT(files, 0u);
}

} // namespace
