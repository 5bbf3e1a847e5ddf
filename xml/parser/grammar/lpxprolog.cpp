// The prolog: XML and text declarations, comments and processing instructions wherever they stand,
// the misc items between them, and the document type declaration up to its subsets.
#include "xml/parser/grammar/lpxparser.h"

#include "quillxml/lpxdom.h"

#include <cctype>
#include <string>
#include <vector>

namespace quillxml {

namespace {

constexpr int kNoDoctype = 9000;

} // namespace

// "=" and the opening quote of a pseudo-attribute of a declaration; q receives the quote.
template <class U> int Parser<U>::pseudoValue(U &q) {
    if (int err = scanEq(q))
        return err;
    if (q != quot_ && q != apos_)
        return LpxErrMsg(ctx_, LPXERR_EXPECTED, 34, shown(q));
    return 0;
}

template <class U> int Parser<U>::externalDecl(int document) {
    if (!ctx_->input)
        return LpxErrMsg(ctx_, LPXERR_END_OF_INPUT);
    if (!cur_)
        return 0;
    Mark start = mark();
    if (!matchKeyword(LPXKW_IN_XMLDECL))
        return 0;
    U c = get();
    if (!space(c)) {
        // "<?xml-stylesheet ...": a processing instruction, not a declaration.
        rewind(start);
        return 0;
    }
    c = skipSpace();
    unget();
    // What is wrong with the declaration, or that the input ends inside it (at is the character
    // found, 0 at the end).
    auto bad = [&](const char *what, U at = 1) {
        return LpxErrMsg(ctx_, LPXERR_BAD_DECL, at == 0 ? "the input ends inside it" : what);
    };
    const lpxtext *version = nullptr;
    bool spaced = true;
    if (matchKeyword(LPXKW_IN_VERSION)) {
        U q;
        if (int err = pseudoValue(q))
            return err;
        // XML 1.0 is the one version read; any other (1.1, 2.0 ...) is named in the refusal.
        Mark value = mark();
        if (matchKeyword(LPXKW_IN_V10)) {
            c = get();
            if (c == q)
                version = kw(ctx_, LPXKW_V10);
            else if (c == quot_ || c == apos_)
                return LpxErrMsg(ctx_, LPXERR_EXPECTED, static_cast<uint32_t>(q), shown(c));
        }
        if (!version) {
            rewind(value);
            std::vector<U> shown;
            for (c = get(); c != quot_ && c != apos_ && c != 0 && shown.size() < 32; c = get())
                shown.push_back(c);
            if (c == 0)
                return bad("", c);
            return LpxErrMsg(ctx_, LPXERR_BAD_VERSION, DataText{copyOut(shown.data(), shown.size(), false)});
        }
        c = get();
        if (!space(c) && c != question_)
            return bad("white space or \"?>\" expected after the version", c);
        spaced = space(c);
        if (spaced)
            c = skipSpace();
        unget();
    } else if (document) {
        return LpxErrMsg(ctx_, 253);
    }
    bool encoding = false;
    if (matchKeyword(LPXKW_IN_ENCODING)) {
        // The pseudo-attributes stand apart by white space.
        if (!spaced)
            return bad("white space expected before encoding");
        U q;
        if (int err = pseudoValue(q))
            return err;
        // The value was read when the input's encoding was detected; here its form is checked,
        // and that it agrees with a byte-order mark (the name is only kept for that).
        std::string name;
        bool ascii = !kBytes || (ctx_->data_cs->flags & LXHF_ASCII);
        const bool keep = ascii && ctx_->input->bom;
        bool empty = true;
        for (size_t n = 0;; ++n) {
            c = get();
            if (c == q)
                break;
            if (c == 0)
                return LpxErrMsg(ctx_, LPXERR_UNTERMINATED);
            bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            bool other = (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
            if (ascii) {
                if (!(letter || (n && other)))
                    return bad("the encoding name holds a character that is not allowed there");
                if (keep)
                    name += static_cast<char>(std::toupper(static_cast<int>(c)));
            }
            empty = false;
        }
        if (empty)
            return bad("the encoding name is empty");
        if (keep) {
            bool agrees = ctx_->input->bom == 8 ? name == "UTF-8" || name == "UTF8"
                                                : name.rfind("UTF-16", 0) == 0 || name == "UTF16" ||
                                                      name == "ISO-10646-UCS-2" || name == "UCS-2";
            if (!agrees)
                return LpxErrMsg(ctx_, LPXERR_BOM_CONFLICT, name.c_str());
        }
        encoding = true;
        c = get();
        spaced = space(c);
        if (spaced)
            c = skipSpace();
        unget();
    }
    if (document && matchKeyword(LPXKW_IN_STANDALONE)) {
        if (!spaced)
            return bad("white space expected before standalone");
        U q;
        if (int err = pseudoValue(q))
            return err;
        if (matchKeyword(LPXKW_IN_YES))
            ctx_->standalone = 1;
        else if (matchKeyword(LPXKW_IN_NO))
            ctx_->standalone = 0;
        else
            return LpxErrMsg(ctx_, 255);
        c = get();
        if (c != q)
            return LpxErrMsg(ctx_, LPXERR_EXPECTED, static_cast<uint32_t>(q), shown(c));
        c = skipSpace();
        unget();
    }
    if (!document && !encoding)
        return bad("a text declaration names its encoding");
    if ((c = get()) != question_ || (c = get()) != gt_)
        return bad("\"?>\" expected", c);
    if (document && sax_ && ctx_->sax_cb->xmlDecl && ctx_->sax_cb->xmlDecl(ctx_->sax_ctx, version, encoding))
        return LpxErrMsg(ctx_, LPXERR_SAX);
    return 0;
}

template <class U> int Parser<U>::prolog() {
    if (int err = externalDecl(1))
        return err;
    if (int err = misc(ctx_->document))
        return err;
    int err = doctype();
    if (err == kNoDoctype)
        return 0;
    if (err)
        return err;
    return misc(ctx_->document);
}

template <class U> int Parser<U>::misc(xmlnode *parent) {
    for (;;) {
        U c = skipSpace();
        if (c == 0)
            return 0;
        unget();
        if (c != lt_)
            return 0;
        Mark m = mark();
        get();
        U d = get();
        if (d == question_) {
            if (int err = pi(parent))
                return err;
            continue;
        }
        if (d == excl_) {
            if (get() == minus_) {
                if (int err = comment(parent))
                    return err;
                continue;
            }
        }
        // A "<" that ends the input leaves nothing to step back into: after the document element
        // it is markup that may not follow there.
        if (!rewind(m) && rootName_)
            return LpxErrMsg(ctx_, 245);
        return 0;
    }
}

template <class U> int Parser<U>::comment(xmlnode *parent) {
    if (get() != minus_)
        return LpxErrMsg(ctx_, 205);
    lpxinput *in = ctx_->input;
    Token<U> tok;
    bool gathered = false;
    int err = !cur_  ? LPXERR_END_OF_INPUT
              : sax_ ? scanGathered(minus_, minus_, tok, gathered)
                     : scanDelimited(minus_, minus_, 0, tok);
    if (err == LPXERR_END_OF_INPUT)
        return LpxErrMsg(ctx_, 213);
    if (err)
        return err;
    if (get() != gt_)
        return LpxErrMsg(ctx_, 212);
    if (ctx_->input != in)
        return LpxErrMsg(ctx_, 252);
    if (sax_) {
        const lpxtext *text = keepGathered(tok, gathered);
        if (ctx_->sax_cb->comment && ctx_->sax_cb->comment(ctx_->sax_ctx, text))
            return LpxErrMsg(ctx_, LPXERR_SAX);
        saxReset();
        return 0;
    }
    xmlnode *n = blockNode(ctx_, LPX_COMMENT_NODE);
    n->name = kw(ctx_, LPXKW_COMMENT);
    n->value = const_cast<lpxtext *>(keep(tok));
    n->line = ctx_->line;
    n->loc = ctx_->input ? ctx_->input->loc : nullptr;
    appendChild(parent, n);
    return 0;
}

template <class U> int Parser<U>::pi(xmlnode *parent) {
    U c = get();
    Token<U> t;
    if (int err = scanName(c, t))
        return err;
    // "xml" in any case is reserved: a declaration where none may stand.
    if (t.len == 3) {
        auto fold = [](U u) { return u < 0x80 ? static_cast<U>(std::tolower(static_cast<int>(u))) : u; };
        const U *x = keyword<U>(ctx_, LPXKW_IN_XMLDECL) + 2; // "xml" of "<?xml"
        bool ascii = !kBytes || (ctx_->data_cs->flags & LXHF_ASCII);
        bool same = ascii ? fold(t.text[0]) == x[0] && fold(t.text[1]) == x[1] && fold(t.text[2]) == x[2]
                          : t.text[0] == x[0] && t.text[1] == x[1] && t.text[2] == x[2];
        if (same)
            return LpxErrMsg(ctx_, 209);
    }
    // Names of processing-instruction targets may hold no colon in a namespace-aware parse.
    for (size_t i = 0; i < t.len; ++i)
        if (t.text[i] == colon_)
            return fatalMsg(ctx_, LPXERR_BAD_NAME, "processing-instruction target",
                            DataText{copyOut(t.text, t.len, false)});
    U d = get();
    const lpxtext *target;
    const lpxtext *data = nullptr;
    if (!space(d)) {
        // Without white space only the end may follow the target: any other character stands
        // where the target should end.
        U e = d == question_ ? get() : d;
        if (e == 0)
            return LpxErrMsg(ctx_, 215);
        if (d != question_ || e != gt_)
            return LpxErrMsg(ctx_, LPXERR_PI_TARGET_END, DataText{copyOut(t.text, t.len, false)}, shown(d));
        target = keepName(t);
    } else {
        target = keepName(t);
        skipSpace();
        unget();
        Token<U> body;
        bool gathered = false;
        int err = !cur_  ? LPXERR_END_OF_INPUT
                  : sax_ ? scanGathered(question_, gt_, body, gathered)
                         : scanDelimited(question_, gt_, 0, body);
        if (err == LPXERR_END_OF_INPUT)
            return LpxErrMsg(ctx_, 215);
        if (err)
            return err;
        if (body.len)
            data = sax_ ? keepGathered(body, gathered) : keep(body);
    }
    if (sax_) {
        if (ctx_->sax_cb->processingInstruction &&
            ctx_->sax_cb->processingInstruction(ctx_->sax_ctx, target, data))
            return LpxErrMsg(ctx_, LPXERR_SAX);
        saxReset();
        return 0;
    }
    xmlnode *n = blockNode(ctx_, LPX_PI_NODE);
    n->name = target;
    n->value = const_cast<lpxtext *>(data);
    n->line = ctx_->line;
    n->loc = ctx_->input ? ctx_->input->loc : nullptr;
    appendChild(parent, n);
    return 0;
}

template <class U> int Parser<U>::doctype() {
    if (!cur_)
        return kNoDoctype;
    Mark m = mark();
    U c = get();
    if (c != lt_ || get() != excl_) {
        rewind(m);
        return kNoDoctype;
    }
    c = get();
    if (atEnd_ || !nameStart(c, cur_ - 1)) {
        rewind(m);
        return kNoDoctype;
    }
    Token<U> t;
    if (int err = scanName(c, t))
        return err;
    const U *dt = keyword<U>(ctx_, LPXKW_IN_DOCTYPE);
    if (t.len != 7 || std::memcmp(t.text, dt, 7 * sizeof(U)) != 0)
        return LpxErrMsg(ctx_, 247);
    if (ctx_->dtd_shared)
        return LpxErrMsg(ctx_, 282);
    // The root element's name stands apart from the keyword.
    c = get();
    if (!space(c))
        return LpxErrMsg(ctx_, LPXERR_EXPECTED, 32, shown(c));
    c = skipSpace();
    Token<U> nt;
    if (int err = scanName(c, nt))
        return err;
    // The DTD keeps a copy of the name; the unit after it is given back below, so it stays.
    const lpxtext *name = copyOut(nt.text, nt.len, false);
    if (int err = LpxmDTDInit(ctx_, nullptr, name))
        return err;
    skipSpace();
    unget();
    doctypePublic_ = doctypeSystem_ = nullptr;
    // An external identifier is SYSTEM and a system literal, or PUBLIC, a public literal and a
    // system literal, each after white space.
    if (matchKeyword(LPXKW_IN_SYSTEM)) {
        if (!space(get()))
            return LpxErrMsg(ctx_, LPXERR_BAD_EXTERNAL_ID, "white space expected after SYSTEM");
        if (int err = scanSystemLiteral(0, doctypeSystem_))
            return err;
    } else if (matchKeyword(LPXKW_IN_PUBLIC)) {
        if (int err = scanPubidLiteral(doctypePublic_))
            return err;
        c = get();
        bool spaced = space(c);
        if (spaced)
            c = skipSpace();
        if (c != quot_ && c != apos_)
            return LpxErrMsg(ctx_, 246);
        if (!spaced)
            return LpxErrMsg(ctx_, LPXERR_BAD_EXTERNAL_ID,
                             "white space expected between the public and the system literal");
        if (int err = scanSystemLiteral(c, doctypeSystem_))
            return err;
    }
    // Declarations in an external subset may go unread: an undeclared entity is then no longer a
    // well-formedness error.
    if (doctypeSystem_)
        ctx_->ext_pe_seen = 1;
    c = skipSpace();
    if (c == lbracket_) {
        if (int err = internalSubset())
            return err;
        c = skipSpace();
    }
    if (c != gt_)
        return LpxErrMsg(ctx_, 247);
    if (doctypeSystem_ && (ctx_->validate || ctx_->read_subset)) {
        if (int err = loadExternalSubset(doctypeSystem_))
            return err;
    }
    LpxmDTDEnd(ctx_);
    return 0;
}

template <class U> int Parser<U>::loadExternalSubset(const lpxtext *systemId) {
    // A subset that is refused or cannot be read is named in a warning, and the parse goes on
    // without it; a validating parse reports it as a validity message, which ends the parse when
    // validity messages do. Either way a reference to an entity that only the subset could have
    // declared is then an error (LpxmGERefToText), so that nothing it declared is lost unseen.
    auto unread = [&](int number) {
        const lpxtext *shown = systemId;
        if (ctx_->wide)
            shown = reinterpret_cast<const lpxtext *>(
                LpxmU2TF(ctx_, reinterpret_cast<const lxuchar *>(systemId)));
        ctx_->subset_unread = 1;
        int err = LpxErrMsg(ctx_, number, reinterpret_cast<const char *>(shown));
        return ctx_->validate ? validityResult(ctx_, err) : 0;
    };
    if (ctx_->ext_refused)
        return unread(LPXERR_SUBSET_REFUSED);
    store();
    const lpxinput *below = ctx_->input;
    int err = ctx_->wide ? LpxbufPushURL16(ctx_, systemId, nullptr, nullptr, nullptr, 1, 0)
                         : LpxbufPushURL(ctx_, systemId, nullptr, nullptr, nullptr, 1, 0);
    // Whether the subset's input was opened: a failure before that (a refusal, a file that cannot
    // be opened, a host that cannot be reached) leaves it unread; one after it is the subset's own.
    bool opened = ctx_->input != below;
    if (err && opened)
        LpxbufPop(ctx_);
    load();
    if (err == LPXERR_EMPTY_INPUT)
        return 0; // an empty subset declares nothing
    if (err == LPXERR_SUBSET_REFUSED)
        return unread(LPXERR_SUBSET_REFUSED);
    // A file that cannot be opened, a server that does not answer or answers with a failure, a system
    // identifier too long to be opened leave it unread; one that is no URL at all stays an error of
    // the document.
    bool malformed = err == LPXERR_URL_PARSE || err == LPXERR_URL_RESOLVE;
    if (err && ((!opened && !malformed) || err == 263 || err == 265 || err == 280 || err == LPXERR_TOO_LONG))
        return unread(LPXERR_SUBSET_UNREAD);
    if (err)
        return err;
    ctx_->in_dtd = 1;
    err = externalSubset();
    ctx_->in_dtd = 0;
    return err;
}

template class Parser<uint8_t>;
template class Parser<lxuchar>;

} // namespace quillxml
