// The markup writer: turns the result, as streaming construction releases it, into xml, html or
// text in the output encoding, through one 1,024-byte buffer handed to the caller's stream. It
// decides an open method from the first element, escapes text and attribute values, writes the
// prolog and document type declaration, indents, splits CDATA sections, and gives an HTML head the
// META element that names the encoding.
#include "xml/parser/base/lpxctx.h"
#include "xml/xslt/xsl/lpxxslout.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace quillxml::xslt {

namespace {

enum Method { Undecided = 0, Xml = 1, Text = 2, Html = 3 };

constexpr size_t BufferSize = 1024; // the last byte is never filled
constexpr const char *IndentUnit = "   ";

const char *const HtmlEmpty[] = {"area", "base",  "basefont", "br",   "col",  "frame", "hr",
                                 "img",  "input", "isindex",  "link", "meta", "param"};
const char *const HtmlBoolean[] = {"checked", "compact",  "declare", "defer",    "disabled",
                                   "ismap",   "multiple", "nohref",  "noresize", "noshade",
                                   "nowrap",  "readonly", "selected"};

// Attributes of HTML whose values are URIs, where characters outside ASCII are written %-escaped.
const char *const HtmlUri[] = {"action",  "archive", "background", "cite",    "classid", "codebase", "data",
                               "datasrc", "href",    "longdesc",   "profile", "src",     "usemap"};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool oneOf(const std::string &name, const char *const *list, size_t n) {
    return std::any_of(list, list + n, [&](const char *s) { return name == s; });
}

// Whether an element is the HTML element of a name (in lower case): no namespace, any case.
bool isHtml(const OpenElement &e, const char *name) {
    return e.node.type == LPX_ELEMENT_NODE && e.uri.empty() && lower(e.local()) == name;
}

bool isHtmlEmpty(const OpenElement &e) {
    return e.uri.empty() && oneOf(lower(e.local()), HtmlEmpty, std::size(HtmlEmpty));
}

bool whitespace(std::string_view s) {
    return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The code point of the UTF-8 sequence at s[i], and its length; a broken sequence is one byte.
uint32_t decode(std::string_view s, size_t i, size_t &len) {
    auto b = static_cast<unsigned char>(s[i]);
    len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (i + len > s.size() || len == 1)
        return len = 1, b;
    uint32_t cp = b & (0x3F >> (len - 1));
    for (size_t k = 1; k < len; ++k)
        cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

class MarkupWriter final : public OutputSink {
public:
    MarkupWriter(const WriterSettings &s, xmlostream *stream, xmlctx *data) : stream_(stream) {
        const OutputSettings &o = s.output;
        method_ = o.method;
        indent_ = s.noOutputElement || o.indent;
        omitDeclaration_ = s.noOutputElement || o.omitDeclaration;
        standalone_ = o.standalone;
        doctypePublic_ = o.doctypePublic;
        doctypeSystem_ = o.doctypeSystem;
        mediaType_ = o.mediaType;
        cdata_ = o.cdataElements;
        declared_ = s.encoding;
        endLine_ = s.endLine;
        glo_ = data->nls_ctx;
        utf8Data_ = data->utf8 || !data->narrow;
        dataCs_ = data->data_cs;
        const std::string name = s.encoding.empty() ? "UTF8" : s.encoding;
        // An encoding of xsl:output that no character set is known by gives way to UTF-8, which the
        // declaration then names, as XSLT lets a processor recover.
        if (!LpxFindCharset(data, name.c_str(), &target_)) {
            report(s.messages, "warning: the output encoding " + name + " is not known; UTF-8 is written");
            declared_ = "UTF-8";
            if (!LpxFindCharset(data, "UTF8", &target_))
                fail(ErrUnknownEncoding, "no UTF-8 character set");
        }
        if (!LpxFindCharset(data, "UTF8", &utf8_))
            fail(ErrUnknownEncoding, "no UTF-8 character set");
        conv_ = target_.csid == LXH_UTF16_ID  ? Conv::Utf16
                : (target_.flags & LXHF_UTF8) ? Conv::None
                                              : Conv::Other;
        if (stream_->open) {
            if (int r = stream_->open(stream_, nullptr))
                failCallback(r, "the output stream's open callback returned " + std::to_string(r));
        }
        opened_ = true;
    }

    void start(const OpenElement &e, int depth, const OpenElement &parent, bool empty) override {
        if (method_ == Undecided)
            decide(depth == 1 && e.uri.empty() && lower(e.local()) == "html" ? Html : Xml);
        if (method_ == Text)
            return;
        closeCdata();
        prolog();
        if (depth == 1)
            doctype(e);
        if (indent_ && !parent.hasText)
            lineAndIndent(depth);
        put('<');
        name(e.qname);
        for (const auto &[prefix, uri] : e.declared) {
            put(prefix.empty() ? " xmlns" : " xmlns:");
            name(prefix);
            put("=\"");
            attributeValue(uri);
            put('"');
        }
        for (const OpenElement::Attr &a : e.attrs) {
            put(' ');
            name(a.qname);
            if (method_ == Html && e.uri.empty() && a.uri.empty() &&
                oneOf(lower(a.qname), HtmlBoolean, std::size(HtmlBoolean)) &&
                lower(a.value) == lower(a.qname))
                continue; // a boolean attribute of HTML, minimised
            put("=\"");
            if (method_ == Html && e.uri.empty() && a.uri.empty() &&
                (oneOf(lower(a.qname), HtmlUri, std::size(HtmlUri)) ||
                 (isHtml(e, "a") && lower(a.qname) == "name")))
                attributeValue(uriEscaped(a.value));
            else
                attributeValue(a.value);
            put('"');
        }
        put('>');
        if (method_ == Html && isHtml(e, "head")) {
            // The head of an HTML document says which encoding its bytes are in.
            if (indent_)
                lineAndIndent(depth + 1);
            put("<meta http-equiv=\"Content-Type\" content=\"");
            attributeValue(mediaType_.empty() ? "text/html" : mediaType_);
            put("; charset=");
            attributeValue(declared_.empty() ? "UTF-8" : declared_);
            put("\">");
        }
        if (empty)
            endTag(e, depth);
    }

    void end(const OpenElement &e, int depth) override {
        if (method_ == Text)
            return;
        closeCdata();
        endTag(e, depth);
    }

    void text(const OpenElement &parent, int depth, std::string_view s, bool raw) override {
        std::string converted;
        if (!utf8Data_)
            s = converted = toUtf8(s);
        if (method_ == Undecided) {
            // Text before the first element decides nothing while it is whitespace: the element
            // that follows may still make the output html.
            if (depth == 0 && whitespace(s)) {
                deferred_.push_back({Deferred::Text, std::string(s), {}, raw});
                return;
            }
            decide(Xml);
        }
        prolog();
        if (method_ == Text) {
            plain(s, "text");
            return;
        }
        if (parent.node.type == LPX_ELEMENT_NODE && isCdataElement(parent)) {
            cdata(parent, s);
            return;
        }
        closeCdata();
        if (raw || (method_ == Html && (isHtml(parent, "script") || isHtml(parent, "style")))) {
            plain(s, "text written without escaping");
            return;
        }
        escaped(s, false);
    }

    void comment(const OpenElement &parent, int depth, std::string_view s) override {
        std::string converted;
        if (!utf8Data_)
            s = converted = toUtf8(s);
        if (!beginNode({Deferred::Comment, std::string(s), {}, false}, parent, depth))
            return;
        put("<!--");
        plain(s, "a comment");
        put("-->");
    }

    void pi(const OpenElement &parent, int depth, std::string_view target, std::string_view data) override {
        std::string t(target), d(data);
        if (!utf8Data_)
            t = toUtf8(t), d = toUtf8(d);
        if (!beginNode({Deferred::Pi, t, d, false}, parent, depth))
            return;
        put("<?");
        name(t);
        if (!d.empty()) {
            put(' ');
            plain(d, "a processing instruction");
        }
        put(method_ == Html ? ">" : "?>");
    }

    void finish() override {
        if (method_ == Undecided)
            decide(Xml);
        closeCdata();
        prolog();
        // The line feed that ends a result for a reader of lines, in the output encoding like the
        // rest; a text result is what the stylesheet makes, and an empty one stays empty.
        if (endLine_ && method_ != Text && flushed_ + fill_ > mark_ && last_ != '\n')
            put('\n');
        flush();
        closed_ = true;
        if (stream_->close)
            if (int r = stream_->close(stream_, nullptr))
                failCallback(r, "the output stream's close callback returned " + std::to_string(r));
    }

    void abandon() noexcept override {
        if (!opened_ || closed_)
            return;
        closed_ = true;
        try {
            if (!broken_)
                flush();
        } catch (...) {
            // The run has failed already; its own error is the one reported.
        }
        if (stream_->close)
            stream_->close(stream_, nullptr);
    }

private:
    struct Deferred {
        enum Kind { Text, Comment, Pi } kind;
        std::string a, b;
        bool raw;
    };
    enum class Conv { None, Utf16, Other };

    // What a comment or processing instruction writes first: false when it writes nothing now (held
    // while the method is open, or left out of text output).
    bool beginNode(Deferred held, const OpenElement &parent, int depth) {
        if (method_ == Undecided) {
            deferred_.push_back(std::move(held));
            return false;
        }
        if (method_ == Text)
            return false;
        closeCdata();
        prolog();
        if (indent_ && !parent.hasText)
            lineAndIndent(depth);
        return true;
    }

    void decide(int method) {
        method_ = method;
        std::vector<Deferred> held;
        held.swap(deferred_);
        OpenElement root;
        root.node.type = LPX_FRAGMENT_NODE;
        for (const Deferred &d : held) {
            if (d.kind == Deferred::Text)
                text(root, 0, d.a, d.raw);
            else if (d.kind == Deferred::Comment)
                comment(root, 1, d.a);
            else
                pi(root, 1, d.a, d.b);
        }
    }

    // The CDATA section elements of xsl:output, which only the xml method writes as such.
    bool isCdataElement(const OpenElement &e) const {
        if (cdata_.empty() || method_ != Xml)
            return false;
        std::string key = e.uri.empty() ? std::string(e.local()) : e.uri + ":" + std::string(e.local());
        return std::find(cdata_.begin(), cdata_.end(), key) != cdata_.end();
    }

    // The byte-order mark and XML declaration, once, before anything else.
    void prolog() {
        if (prologDone_)
            return;
        prologDone_ = true;
        if (conv_ == Conv::Utf16) {
            put("\xEF\xBB\xBF"); // U+FEFF, which the conversion turns into the mark
            // The mark is no content: what follows it begins the first line.
            mark_ = 3;
            last_ = '\n';
        }
        if (method_ != Xml || omitDeclaration_)
            return;
        put("<?xml version=\"1.0\"");
        if (!declared_.empty()) {
            put(" encoding=\"");
            put(declared_);
            put('"');
        }
        if (standalone_)
            put(standalone_ == 2 ? " standalone=\"yes\"" : " standalone=\"no\"");
        put("?>\n");
    }

    void doctype(const OpenElement &e) {
        if (doctypeDone_)
            return;
        doctypeDone_ = true;
        // An xml document type needs a system identifier; a public one alone would be ill-formed.
        if (doctypeSystem_.empty() && (method_ == Xml || doctypePublic_.empty()))
            return;
        // An html document type names html, whatever the first element is called.
        put("<!DOCTYPE ");
        if (method_ == Html)
            put("html");
        else
            name(e.qname);
        if (!doctypePublic_.empty()) {
            put(" PUBLIC \"");
            put(doctypePublic_);
            put('"');
            if (!doctypeSystem_.empty()) {
                put(" \"");
                put(doctypeSystem_);
                put('"');
            }
        } else {
            put(" SYSTEM \"");
            put(doctypeSystem_);
            put('"');
        }
        put(">\n");
    }

    void endTag(const OpenElement &e, int depth) {
        if (method_ == Html && isHtmlEmpty(e))
            return;
        if (indent_ && e.hasOther && !e.hasText)
            lineAndIndent(depth);
        put("</");
        name(e.qname);
        put('>');
    }

    // A line feed (unless at the start of a line) and the indentation of a node at depth.
    void lineAndIndent(int depth) {
        if (last_ != '\n')
            put('\n');
        for (int i = 1; i < depth; ++i)
            put(IndentUnit);
    }

    void cdata(const OpenElement &parent, std::string_view s) {
        if (cdataOpen_ != &parent) {
            closeCdata();
            put("<![CDATA[");
            cdataOpen_ = &parent;
            cdataTail_ = 0;
        }
        for (size_t i = 0; i < s.size();) {
            size_t len = 1;
            uint32_t cp = decode(s, i, len);
            if (!representable(cp))
                fail(ErrUnrepresentable, "character " + std::to_string(cp) + " in a CDATA section");
            // "]]>" would end the section: the ">" goes into a section of its own.
            if (cp == '>' && cdataTail_ == 2)
                put("]]><![CDATA[");
            cdataTail_ = cp == ']' ? std::min(cdataTail_ + 1, 2) : 0;
            bytes(s.data() + i, len);
            i += len;
        }
    }

    void closeCdata() {
        if (!cdataOpen_)
            return;
        cdataOpen_ = nullptr;
        put("]]>");
    }

    // Text with the escapes of xml or html content, or of an attribute value.
    void escaped(std::string_view s, bool attribute) {
        size_t run = 0; // start of the bytes not yet written
        auto through = [&](size_t i) {
            if (i > run)
                bytes(s.data() + run, i - run);
        };
        bool html = method_ == Html;
        for (size_t i = 0; i < s.size();) {
            auto b = static_cast<unsigned char>(s[i]);
            const char *rep = nullptr;
            size_t len = 1;
            if (b < 0x80) {
                switch (b) {
                case '&':
                    // html leaves "&{" in an attribute value as it is, for the browsers that read it
                    // as the start of a script entity.
                    if (!(attribute && html && i + 1 < s.size() && s[i + 1] == '{'))
                        rep = "&#38;";
                    break;
                case '<':
                    if (!(attribute && html))
                        rep = "&#60;";
                    break;
                case '>':
                    // In xml content only "]]>" needs it; html escapes every one.
                    if (!attribute &&
                        (html || (i >= 2 ? s[i - 1] == ']' && s[i - 2] == ']' : textTail(i, s))))
                        rep = html ? "&gt;" : "&#62;";
                    break;
                case '"':
                    if (attribute)
                        rep = "&#34;";
                    break;
                case '\'':
                    if (attribute)
                        rep = "&#39;";
                    break;
                case '\t':
                    if (attribute && !html)
                        rep = "&#9;";
                    break;
                case '\n':
                    if (attribute && !html)
                        rep = "&#10;";
                    break;
                case '\r':
                    // Read back, a carriage return in xml would become a line feed.
                    if (!html)
                        rep = "&#13;";
                    break;
                default:
                    break;
                }
                if (!rep) {
                    ++i;
                    continue;
                }
                through(i);
                put(rep);
                run = ++i;
                continue;
            }
            if (conv_ != Conv::Other && !html) {
                ++i; // every character is representable: the bytes go through as they are
                continue;
            }
            uint32_t cp = decode(s, i, len);
            if (html && cp == 0xA0 && !attribute) {
                through(i);
                put("&nbsp;");
                run = i += len;
            } else if (!representable(cp)) {
                through(i);
                put("&#" + std::to_string(cp) + ";");
                run = i += len;
            } else {
                i += len;
            }
        }
        through(s.size());
        if (!attribute)
            tailFrom(s);
    }

    // Whether the ">" at i of s follows "]]", counting the text written just before s.
    bool textTail(size_t i, std::string_view s) const {
        char a = i >= 1 ? s[i - 1] : tail_[1];
        char b = i >= 2 ? s[i - 2] : i == 1 ? tail_[1] : tail_[0];
        return a == ']' && b == ']';
    }
    void tailFrom(std::string_view s) {
        if (s.size() >= 2) {
            tail_[0] = s[s.size() - 2], tail_[1] = s[s.size() - 1];
        } else if (s.size() == 1) {
            tail_[0] = tail_[1], tail_[1] = s[0];
        }
    }

    void attributeValue(std::string_view s) {
        std::string converted;
        if (!utf8Data_)
            s = converted = toUtf8(s);
        escaped(s, true);
    }

    // Characters written as they are, where no reference can stand for one the encoding lacks.
    void plain(std::string_view s, const char *where) {
        if (conv_ == Conv::Other)
            for (size_t i = 0; i < s.size();) {
                size_t len = 1;
                uint32_t cp = decode(s, i, len);
                if (!representable(cp))
                    fail(ErrUnrepresentable, "character " + std::to_string(cp) + " in " + where);
                i += len;
            }
        bytes(s.data(), s.size());
        tail_[0] = tail_[1] = 0;
    }

    void name(std::string_view s) {
        std::string converted;
        if (!utf8Data_)
            s = converted = toUtf8(s);
        plain(s, "a name");
    }

    bool representable(uint32_t cp) {
        if (conv_ != Conv::Other || (cp < 0x80 && (target_.flags & LXHF_ASCII)))
            return true;
        auto it = representable_.find(cp);
        if (it != representable_.end())
            return it->second;
        char in[4];
        size_t n = 0;
        if (cp < 0x80) {
            in[n++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            in[n++] = static_cast<char>(0xC0 | cp >> 6);
            in[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            in[n++] = static_cast<char>(0xE0 | cp >> 12);
            in[n++] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            in[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            in[n++] = static_cast<char>(0xF0 | cp >> 18);
            in[n++] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            in[n++] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            in[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        uint8_t out[16];
        glo_->status = LXG_OK;
        size_t made = lxgcnv(out, &target_, sizeof out, in, &utf8_, n, glo_);
        bool ok = made > 0 && glo_->status != LXG_NO_MAPPING;
        representable_.emplace(cp, ok);
        return ok;
    }

    // A URI value with its bytes outside ASCII as %HH.
    static std::string uriEscaped(const std::string &v) {
        std::string out;
        for (char c : v) {
            auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                out += c;
            } else {
                const char *hex = "0123456789ABCDEF";
                out += '%';
                out += hex[b >> 4];
                out += hex[b & 15];
            }
        }
        return out;
    }

    std::string toUtf8(std::string_view s) const {
        std::string out;
        for (char c : s) {
            auto b = static_cast<unsigned char>(c);
            uint32_t cp = b < 0x80 || !dataCs_ ? b : dataCs_->uni[b];
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                out += static_cast<char>(0xC0 | cp >> 6);
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | cp >> 12);
                out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        return out;
    }

    void put(char c) {
        if (fill_ + 1 > BufferSize - 1)
            flush();
        buffer_[fill_++] = c;
        last_ = c;
    }
    void put(std::string_view s) { bytes(s.data(), s.size()); }

    // UTF-8 bytes into the buffer, never splitting a character between two flushes.
    void bytes(const char *p, size_t n) {
        while (n > 0) {
            size_t room = BufferSize - 1 - fill_;
            size_t take = std::min(n, room);
            if (take < n)
                while (take > 0 && (static_cast<unsigned char>(p[take]) & 0xC0) == 0x80)
                    --take;
            if (take == 0) {
                flush();
                continue;
            }
            std::memcpy(buffer_ + fill_, p, take);
            fill_ += take;
            last_ = p[take - 1];
            p += take;
            n -= take;
        }
    }

    // Hands the buffer to the stream, converted to the output encoding.
    void flush() {
        if (fill_ == 0)
            return;
        const uint8_t *out = reinterpret_cast<const uint8_t *>(buffer_);
        size_t count = fill_;
        if (conv_ == Conv::Utf16) {
            converted_.resize(2 * fill_ + 2);
            size_t units = lxgt2u(reinterpret_cast<lxuchar *>(converted_.data()), fill_ + 1, buffer_, &utf8_,
                                  fill_, 0, glo_);
            out = converted_.data();
            count = 2 * units;
        } else if (conv_ == Conv::Other) {
            size_t room = fill_ * std::max<size_t>(target_.maxbytes, 4) + 16;
            converted_.resize(room);
            count = lxgcnv(converted_.data(), &target_, room, buffer_, &utf8_, fill_, glo_);
            out = converted_.data();
        }
        flushed_ += fill_;
        fill_ = 0;
        if (int r = stream_->write(stream_, count, out, nullptr, nullptr)) {
            broken_ = true;
            failCallback(r, "the output stream's write callback returned " + std::to_string(r));
        }
    }

    xmlostream *stream_;
    int method_ = Undecided;
    bool indent_ = false, omitDeclaration_ = false;
    int standalone_ = 0;
    std::string doctypePublic_, doctypeSystem_, mediaType_, declared_;
    std::vector<std::string> cdata_;
    lxhnd target_{}, utf8_{};
    lxglo *glo_ = nullptr;
    bool utf8Data_ = true;
    const lxhnd *dataCs_ = nullptr;
    Conv conv_ = Conv::None;
    std::unordered_map<uint32_t, bool> representable_;
    bool opened_ = false, closed_ = false, broken_ = false;
    bool endLine_ = false;
    size_t flushed_ = 0; // bytes of the buffer handed on before the ones it holds
    size_t mark_ = 0;    // bytes of the byte-order mark at the start
    bool prologDone_ = false, doctypeDone_ = false;
    std::vector<Deferred> deferred_;
    const OpenElement *cdataOpen_ = nullptr;
    int cdataTail_ = 0; // "]" characters just written in the open CDATA section (0 to 2)
    char tail_[2] = {}; // the last two characters of escaped text, for "]]>" across writes
    char last_ = '\n';  // the last byte written; a line feed at the start
    char buffer_[BufferSize];
    size_t fill_ = 0;
    std::vector<uint8_t> converted_;
};

} // namespace

std::unique_ptr<OutputSink> makeMarkupWriter(const WriterSettings &settings, xmlostream *stream,
                                             xmlctx *data) {
    return std::make_unique<MarkupWriter>(settings, stream, data);
}

} // namespace quillxml::xslt
