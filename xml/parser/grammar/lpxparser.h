// The parser: one template over the code unit it reads, instantiated for bytes (single-byte data
// encodings and UTF-8) and for UTF-16 units (UTF-16 and the other multibyte data encodings). The
// scanner, the prolog, elements and text, and the DTD subsets are its members, defined in their own
// files; the parse position is held here and handed back to the context whenever inputs change.
#pragma once

#include "quillxml/lpxerr.h"
#include "quillxml/lpxmlist.h"
#include "quillxml/lpxparse.h"
#include "xml/parser/base/lpxhash.h"
#include "xml/parser/base/lpxint.h"
#include "xml/parser/base/lpxnames.h"
#include "xml/parser/input/lpxbuf.h"

#include <cstring>
#include <functional>
#include <type_traits>

namespace quillxml {

// Bits of the parser's class table.
enum : uint8_t {
    kNameStart = 0x01,
    kNameChar = 0x02,
    kSpace = 0x04,     // space, tab, line feed, carriage return
    kTextStop = 0x08,  // ends a run of character data: "<", "&", "]", ">", line feed, the terminator
    kAttrStop = 0x10,  // ends a run of an attribute value: quotes, "<", "&", tab, line feed, terminator
    kHigh = 0x20,      // UTF-8: the first byte of a character of more bytes, classified after decoding
    kDelimStop = 0x40, // ends a run of comment, PI or CDATA text: "-", "?", "]", line feed, terminator
};

// A token in the parser's units: in place in the chunk (terminated there when it is kept), or in
// the parser's work buffer.
template <class U> struct Token {
    const U *text = nullptr;
    size_t len = 0;
    bool inPlace = false;
};

// A growable buffer of units in the context's memory.
template <class U> class Scratch {
public:
    explicit Scratch(xmlctx *ctx) : ctx_(ctx) {}
    // Starts in the caller's store of n units (kept for as long as the buffer) and moves to the
    // context's memory only once that is full.
    Scratch(xmlctx *ctx, U *store, size_t n) : ctx_(ctx), buf_(store), cap_(n), store_(store) {}
    ~Scratch() {
        if (buf_ != store_)
            LpxmemFree(ctx_, buf_);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    void clear() { len_ = 0; }
    size_t size() const { return len_; }
    size_t capacity() const { return cap_; }
    U *data() { return buf_; }
    void reserve(size_t n) {
        if (n <= cap_)
            return;
        // Records (the open elements) start at a few, units at a line's worth.
        size_t cap = cap_ ? cap_ : sizeof(U) > 8 ? 8 : 256;
        while (cap < n)
            cap *= 2;
        if (buf_ && buf_ == store_) {
            auto *grown = static_cast<U *>(LpxmemAlloc(ctx_, LPXMEM_CHAR, cap * sizeof(U), 0));
            std::memcpy(grown, buf_, len_ * sizeof(U));
            buf_ = grown;
        } else {
            buf_ = static_cast<U *>(LpxmemGrow(ctx_, buf_, LPXMEM_CHAR, cap * sizeof(U)));
        }
        cap_ = cap;
    }
    void push(U u) {
        if (len_ + 1 >= cap_)
            reserve(len_ + 2);
        buf_[len_++] = u;
    }
    void append(const U *s, size_t n) {
        if (len_ + n + 1 > cap_)
            reserve(len_ + n + 1);
        std::memcpy(buf_ + len_, s, n * sizeof(U));
        len_ += n;
    }
    void resize(size_t n) { len_ = n; }
    // The units with a terminator after them.
    const U *terminated() {
        reserve(len_ + 1);
        buf_[len_] = 0;
        return buf_;
    }

private:
    xmlctx *ctx_;
    U *buf_ = nullptr;
    size_t len_ = 0, cap_ = 0;
    U *const store_ = nullptr;
};

// Text written back over what was read while it stays in one chunk (references are shorter than
// what they stand for, so the text only shrinks), and moved to a buffer once it cannot.
template <class U> struct Place {
    U *base, *w;
    bool inPlace;
    Scratch<U> &buf;
    Place(U *at, Scratch<U> &b) : base(at), w(at), inPlace(at != nullptr), buf(b) { buf.clear(); }
    void run(const U *from, size_t n) {
        if (!n)
            return;
        if (inPlace) {
            if (w != from)
                std::memmove(w, from, n * sizeof(U));
            w += n;
        } else {
            buf.append(from, n);
        }
    }
    void put(U c) {
        if (inPlace)
            *w++ = c;
        else
            buf.push(c);
    }
    void leave() {
        if (inPlace) {
            buf.append(base, static_cast<size_t>(w - base));
            inPlace = false;
        }
    }
    U *text() { return inPlace ? base : buf.data(); }
    size_t size() const { return inPlace ? static_cast<size_t>(w - base) : buf.size(); }
};

// One open element.
struct Frame {
    xmlnode *node;       // tree mode
    const lpxtext *name; // in the data encoding
    size_t rawAt;        // the name in the parser's units, in the name stack (converting contexts)
    size_t rawLen;       // the name's length in the parser's units
    lpxinput *input;     // where the start tag began
    lpxelem *decl;
    lpxstate *state; // validation: the content-model automaton's state after the children so far
    uint8_t nsFlags;
    bool strip, preserve, checking;
    bool elements; // a child element was read
};

template <class U> class Parser {
public:
    static constexpr bool kBytes = sizeof(U) == 1;

    explicit Parser(xmlctx *ctx);
    ~Parser();
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    // The document grammar (lpxparse.cpp).
    int document();
    // An XML (document 1) or text declaration at the current position (lpxprolog.cpp).
    int externalDecl(int document);

    // ---- Reading (lpxscan.cpp) ----

    // The next unit, or 0 at the end of the last input (or of an input that ends visibly).
    U get() {
        if (cur_ < end_) {
            U c = *cur_++;
            if (c == lf_)
                ++ctx_->line;
            return c;
        }
        return refill();
    }
    // Gives back the unit get returned last.
    void unget() {
        if (atEnd_) {
            atEnd_ = false;
            return;
        }
        --cur_;
        if (*cur_ == lf_)
            --ctx_->line;
    }
    U refill();
    // Hands the parse position to the context (before inputs change) and takes it back.
    void store() {
        if constexpr (kBytes) {
            ctx_->cur8 = cur_;
            ctx_->end8 = end_;
        } else {
            ctx_->cur16 = cur_;
            ctx_->end16 = end_;
        }
    }
    void load() {
        if constexpr (kBytes) {
            cur_ = ctx_->cur8;
            end_ = ctx_->end8;
        } else {
            cur_ = ctx_->cur16;
            end_ = ctx_->end16;
        }
        atEnd_ = false;
    }

    struct Mark {
        lpxinput *input;
        uint64_t pos;
    };
    Mark mark() const;
    // Steps back to a mark within the same input; false when that is no longer possible.
    bool rewind(const Mark &m);

    bool space(U c) const { return c < 0x80 && (cls_[c] & kSpace); }
    // Skips white space; returns the first other unit (consumed), 0 at the end.
    U skipSpace() {
        U c;
        do
            c = get();
        while (space(c));
        return c;
    }
    // Whether the unit (with what follows it at p on the byte path) starts or continues a name.
    bool nameStart(U c, const U *at) const;
    bool nameChar(U c, const U *at) const;
    // The units of the character at p (UTF-8 sequences; UTF-16 units are single).
    size_t charLen(const U *p) const;

    // The character a message shows for the unit c just read: the code point of the UTF-8 sequence
    // or surrogate pair it begins, never a lone lead unit (a byte of a single-byte data encoding is
    // shown as it is).
    uint32_t shown(U c) const;
    // Errors 230/231 for a unit that cannot start a name.
    int badNameStart(U c);
    // The rest of a name from its first unit at start (checked), in place or spilled.
    void nameRun(const U *start, Scratch<U> &spill, Token<U> &tok);
    // Reads a Name whose first unit c was read; leaves the position at the unit after it.
    int scanName(U c, Token<U> &tok);
    // The same for a qualified name: colon checks (110), the prefix length.
    int scanQName(U c, Token<U> &tok, size_t &prefixLen);
    // The name of a reference after "&" up to its ";" (consumed).
    int scanRefName(Token<U> &tok);
    // A character reference after "&#" up to its ";": the code point.
    int scanCharRef(uint32_t &cp);
    // 1 when the input continues with the keyword (consumed), else 0 with nothing consumed.
    int matchKeyword(int index);
    // White space, "=", white space; c receives the unit after them.
    int scanEq(U &c);
    // A quoted literal (system identifier, or public identifier with its character check).
    int scanSystemLiteral(U first, const lpxtext *&out);
    int scanPubidLiteral(const lpxtext *&out);
    // Text up to the terminator a b (c 0) or a b c; 7 at the end of the input.
    // A text up to the terminator a b (c): the token, in place or in the work buffer. With piece,
    // a text that runs over several chunks is handed to it in pieces of about kScanPiece units as
    // it is read, and tok holds the rest.
    using Piece = std::function<void(const Token<U> &)>;
    static constexpr size_t kScanPiece = 64 * 1024;
    int scanDelimited(U a, U b, U c, Token<U> &tok, const Piece &piece = {});
    // scanDelimited (two terminating units) for a SAX parse, whose callback takes the token whole: a
    // token that runs over several chunks is gathered apart as it is read, so that each chunk can go
    // once it is read, and tok is then the gathered units.
    int scanGathered(U a, U b, Token<U> &tok, bool &gathered);
    // The text of a token scanGathered read: gathered units in place, without a copy.
    const lpxtext *keepGathered(const Token<U> &tok, bool gathered);

    // ---- Tokens into strings of the data encoding ----

    // A token kept: terminated in place (it ended inside the chunk and needs no conversion), or
    // copied into the string pool (tree mode) or the SAX buffer (SAX mode).
    const lpxtext *keep(const Token<U> &tok);
    // A token as a name: interned in SAX mode.
    const lpxtext *keepName(const Token<U> &tok);
    // A copy of units in the string pool or the SAX buffer, converted when needed.
    const lpxtext *copyOut(const U *s, size_t n, bool intern);
    // Appends a code point to the work buffer in the parser's units; false when the data encoding
    // has no single character for it.
    bool putChar(Scratch<U> &out, uint32_t cp);
    // Room in the SAX buffer, valid until the event is over.
    uint8_t *saxAlloc(size_t bytes);
    // Frees what SAX mode held for the last event: its text buffer and the older chunks.
    void saxReset();

    // ---- Prolog (lpxprolog.cpp) ----
    int prolog();
    int pseudoValue(U &q);
    int misc(xmlnode *parent);
    int doctype();
    int comment(xmlnode *parent);
    int pi(xmlnode *parent);
    int loadExternalSubset(const lpxtext *systemId);

    // ---- DTD subsets (lpxsubset.cpp) ----
    int internalSubset();
    int externalSubset();
    // The declarations of a subset: up to "]" (internal) or the end of its input.
    int subset(bool internal);
    // Whether a parameter-entity reference may stand inside a declaration here: in an external
    // subset or in the text of an external parameter entity.
    bool peInDecl() const;
    // Skips white space and, where they may stand, parameter-entity references (their text is read
    // on, with a blank on each side); returns the first other unit (consumed).
    U declSpace(bool &spaced);
    U declSpace() {
        bool spaced;
        return declSpace(spaced);
    }
    // A parameter-entity reference after its "%", pushed (with its blanks when pad).
    int peRef(bool pad);
    // A copy in the string pool, in the data encoding, whatever the mode.
    const lpxtext *poolOut(const U *s, size_t n);
    // A string of the data encoding (kept in place or in a transient buffer) copied into the pool.
    const lpxtext *dataCopy(const lpxtext *s);
    const lpxtext *pubidCopy(const lpxtext *s);
    bool tokenIs(const Token<U> &t, int keywordIndex) const;
    int spacedName(int noSpace, const lpxtext *&name);
    int markupDecl(U first);
    int entityDecl();
    int notationDecl();
    int elementDecl();
    int attlistDecl();
    int condSection(int &open);
    int entityValue(U quote, bool parameter, const lpxtext *&value);
    int externalId(const lpxtext *&systemId, const lpxtext *&publicId, bool systemOptional);
    int quotedLiteral(U quote, const lpxtext *&out);
    // A content model's group after its "(", depth groups deep, of the element declared (named in
    // messages).
    int contentModel(const lpxtext *element, xmlnode *&tree, int depth);
    int mixedModel(xmlnode *&tree, uint32_t began); // began: the input of its "("
    xmlnode *particle(uint8_t type, const lpxtext *name, xmlnode *left, xmlnode *right);
    int particleSuffix(xmlnode *&part);
    // A declaration or group that ends in another input than it began in (a validity error).
    int nesting(uint32_t began);
    uint32_t inputId() const;
    int noColon(const lpxtext *name, const char *what);
    int enumeration(bool names, lpxlist *&values);

    // ---- Elements and text (lpxelem.cpp) ----
    int rootElement();
    // The element whose name starts with c, with everything in it, under parent.
    int element(U c, xmlnode *parent);
    int startTag(U c, Frame &f, bool &empty, bool parentPreserve);
    // A prefix of a qualified name as a string of the data encoding.
    const lpxtext *prefixOf(const U *s, size_t n);
    const lpxtext *localOf(const lpxtext *qname, size_t plen) const;
    // An attribute value; with alone, nothing read before it needs the chunks it is read from, which
    // then go as the value moves on (the first value of a start tag in a SAX parse).
    int attValue(U quote, bool collapse, const lpxtext *&value, bool alone = false);
    int charData(Frame &f);
    int textPiece(Frame &f, Place<U> &out, U *p, bool &reported, bool &whiteSent, bool refText);
    void saxText(const lpxtext *text, size_t length, bool white);
    int cdata(Frame &f);
    int endTag(Frame &f);
    // Entity references in text and values: the character of a predefined entity or of a
    // character reference, or the entity pushed as an input.
    int reference(Scratch<U> &out, bool &pushed);
    int referenceInto(Place<U> &out, U *&p);
    int nextChunk(Place<U> &out, U *&p);
    void appendChild(xmlnode *parent, xmlnode *child) {
        if (!parent)
            return;
        linkChild(parent, child);
        if (parent->type == LPX_DOCUMENT_NODE && child->type == LPX_ELEMENT_NODE)
            ctx_->root = child;
    }
    // The child last in the parent's list of children (made with the first one).
    void linkChild(xmlnode *parent, xmlnode *child) {
        if (!parent->value)
            parent->value = blockList(ctx_, parent);
        appendNode(static_cast<lpxlist *>(parent->value), child);
        child->parent = parent;
    }
    // Whether the string p (terminated) is the n units at s: a prefix in scope against one read.
    static bool sameName(const lpxtext *p, const U *s, size_t n) {
        if (!p)
            return false;
        const U *u = reinterpret_cast<const U *>(p);
        size_t k = 0;
        while (k < n && u[k] && u[k] == s[k])
            ++k;
        return k == n && u[n] == 0;
    }
    // Validation while elements are read: a child of the given kind (an element's name) in f, and
    // the end of f. Both return a validity message's number only when such messages stop the parse.
    enum { kElement, kText, kWhite, kOther };
    int validContent(Frame &f, const lpxtext *name, int kind);
    int validEnd(Frame &f);
    int standaloneUses(const lpxtext *name);
    xmlnode *saxAttr();
    void recycleAttrs();

    // ---- The common case (lpxquick.cpp) ----
    // A start tag (its name's first unit read), an end tag (its "</" read) or a text that the
    // quick readers can take whole:
    // true when they made its nodes and moved on, false with nothing changed, for the general
    // readers above to read it instead.
    [[gnu::always_inline]] inline bool quickTag(Frame &f, bool &empty, bool parentPreserve, U *&at,
                                                int32_t &line);
    // The same for the outermost element's start tag, called from the general loop.
    bool quickRoot(Frame &f, bool &empty);
    // Reads the content of the open elements for as long as the quick readers take it, below the
    // outermost one: true when it read anything (the position and the stack moved on as the general
    // loop would have moved them), false when the next part is for the general readers.
    bool quickRun();
    // The quick readers and their scanners are built into the loop that runs them (lpxquick.cpp):
    // a call per token costs more than the scan of most tokens.
    [[gnu::always_inline]] inline bool quickText(Frame &f, U *&at, int32_t &line);
    [[gnu::always_inline]] inline bool quickPrefix(const lpxlist *scope, const U *s, size_t n,
                                                   const lpxtext *&prefix, const lpxtext *&uri) const;
    [[gnu::always_inline]] inline bool quickEnd(Frame &f, U *&at, int32_t &line);
    [[gnu::noinline]] bool quickComment(Frame &f, U *&at, int32_t &line);
    [[gnu::always_inline]] inline U *quickName(U *s, size_t &plen) const;
    [[gnu::always_inline]] inline U *quickTextEnd(U *p, int32_t &line) const;
    [[gnu::always_inline]] inline U *quickValueEnd(U *p, U quote) const;
    [[gnu::always_inline]] inline U *quickDashEnd(U *p, int32_t &line) const;
    // White space at p skipped, its line feeds counted; true when there was any.
    [[gnu::always_inline]] inline bool quickSpace(U *&p, int32_t &line) const;
    // What the quick readers keep while they run: the input's location, the text cap and the scopes.
    void quickStart();
    // The scope of prefixes and the default namespace in force (taken again wherever a tag declares
    // or an end tag takes declarations back).
    void quickScopes();
    const lpxlist *quickScope_ = nullptr;
    const lpxtext *quickDefault_ = nullptr;
    lpxinloc *quickLoc_ = nullptr;
    xmlnode *quickDocument_ = nullptr; // the parent of the outermost element
    size_t quickMaxText_ = 0;
    // A tree parse of UTF-8 into UTF-8 without a DTD: the quick readers may be tried.
    bool quick_ = false;
    // The message number of a start tag the quick reader took and the element maker refused.
    int quickError_ = 0;

    xmlctx *ctx() const { return ctx_; }

    xmlctx *ctx_;
    U *cur_ = nullptr, *end_ = nullptr;
    bool atEnd_ = false;
    const bool sax_, utf8_, wide_, convert_;
    // Syntax characters in the parser's units.
    U lf_, lt_, gt_, amp_, quot_, apos_, semi_, hash_, excl_, question_, slash_, minus_, lbracket_, rbracket_,
        eq_, colon_, space_, tab_, cr_, x_, percent_;
    uint8_t cls_[256];
    static const uint8_t *wideNameClasses();
    // The class table of this context's data encoding.
    void classes(uint8_t out[256]) const;
    Scratch<U> work_;     // tokens being assembled
    Scratch<U> names_;    // element names of converting contexts, as read
    Scratch<U> refs_;     // the name of a reference
    Scratch<U> ref_;      // what a reference stands for
    Scratch<U> value_;    // an entity value being read
    Scratch<U> gathered_; // a long comment or processing instruction of a SAX parse
    // The open elements: most documents nest no deeper than the first store, which the parser
    // carries so that they take no block.
    Frame openStore_[8];
    Scratch<Frame> open_;
    lpxlist saxAttrs_{};                                 // the attribute list of the start tag in SAX mode
    NameSet attrNames_{0, DataKey{ctx_}, DataKey{ctx_}}; // the names of a start tag with many attributes
    bool sawLt_ = false;                                 // character data ended at a "<" that was read
    bool normalised_ = false; // the last attribute value read was changed by its type's normalisation
    const lpxtext *rootName_ = nullptr;
    const lpxtext *doctypePublic_ = nullptr, *doctypeSystem_ = nullptr;
};

// The form of a keyword the parser compares (kw indices 29 to 61).
template <class U> inline const U *keyword(const xmlctx *ctx, int index) {
    return static_cast<const U *>(ctx->kw[index]);
}

} // namespace quillxml
