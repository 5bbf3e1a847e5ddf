// The prolog: XML and text declarations, comments and processing instructions wherever they stand,
// the misc items between them, and the document type declaration up to its subsets.
#include "xml/parser/grammar/lpxparser.h"

#include "quillxml/lpxdom.h"

#include <cctype>
#include <string>

namespace quillxml {

namespace {

constexpr int kNoDoctype = 9000;

} // namespace

// "=" and the opening quote of a pseudo-attribute of a declaration; q receives the quote.
template <class U> int Parser<U>::pseudoValue(U &q) {
    if (int err = scanEq(q))
        return err;
    if (q != quot_ && q != apos_)
        return LpxErrMsg(ctx_, LPXERR_EXPECTED, 34, static_cast<uint32_t>(q));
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
    const lpxtext *version = nullptr;
    bool spaced = true;
    if (matchKeyword(LPXKW_IN_VERSION)) {
        U q;
        if (int err = pseudoValue(q))
            return err;
        if (matchKeyword(LPXKW_IN_V10))
            version = kw(ctx_, LPXKW_V10);
        else if (matchKeyword(LPXKW_IN_V20))
            version = kw(ctx_, LPXKW_V20);
        else
            return LpxErrMsg(ctx_, 235);
        c = get();
        if (c != q)
            return LpxErrMsg(ctx_, LPXERR_EXPECTED, static_cast<uint32_t>(q), static_cast<uint32_t>(c));
        c = get();
        if (!space(c) && c != question_)
            return LpxErrMsg(ctx_, 254);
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
            return LpxErrMsg(ctx_, 254);
        U q;
        if (int err = pseudoValue(q))
            return err;
        // The value was read when the input's encoding was detected; here its form is checked,
        // and that it agrees with a byte-order mark (the name is only kept for that).
        std::string name;
        bool ascii = !kBytes || (ctx_->data_cs->flags & LXHF_ASCII);
        const bool keep = ascii && ctx_->input->bom;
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
                    return LpxErrMsg(ctx_, 254);
                if (keep)
                    name += static_cast<char>(std::toupper(static_cast<int>(c)));
            }
        }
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
            return LpxErrMsg(ctx_, 254);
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
            return LpxErrMsg(ctx_, LPXERR_EXPECTED, static_cast<uint32_t>(q), static_cast<uint32_t>(c));
        c = skipSpace();
        unget();
    }
    if (!document && !encoding)
        return LpxErrMsg(ctx_, 254); // a text declaration names its encoding
    if (get() != question_ || get() != gt_)
        return LpxErrMsg(ctx_, 254);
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
        // Without white space only the end may follow the target.
        if (d != question_ || get() != gt_)
            return LpxErrMsg(ctx_, 215);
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
        return LpxErrMsg(ctx_, LPXERR_EXPECTED, 32, static_cast<uint32_t>(c));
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
    if (matchKeyword(LPXKW_IN_SYSTEM)) {
        if (int err = scanSystemLiteral(0, doctypeSystem_))
            return err;
    } else if (matchKeyword(LPXKW_IN_PUBLIC)) {
        if (int err = scanPubidLiteral(doctypePublic_))
            return err;
        // The system literal stands apart from the public one.
        c = get();
        bool spaced = space(c);
        if (spaced)
            c = skipSpace();
        if ((c == quot_ || c == apos_) && !spaced)
            return LpxErrMsg(ctx_, 249);
        if (c == quot_ || c == apos_) {
            if (int err = scanSystemLiteral(c, doctypeSystem_))
                return err;
        } else {
            unget();
        }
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
    // A subset that is refused or cannot be read leaves the document's validity unknown: a validity
    // message says so. Read without validating, for what it declares, it must be read: its entities
    // and defaults would be lost unseen.
    auto unread = [&](int number) {
        const lpxtext *shown = systemId;
        if (ctx_->wide)
            shown = reinterpret_cast<const lpxtext *>(
                LpxmU2TF(ctx_, reinterpret_cast<const lxuchar *>(systemId)));
        if (!ctx_->validate)
            return fatalMsg(ctx_, number, reinterpret_cast<const char *>(shown));
        return validityResult(ctx_, LpxErrMsg(ctx_, number, reinterpret_cast<const char *>(shown)));
    };
    if (ctx_->ext_refused)
        return unread(LPXERR_SUBSET_REFUSED);
    store();
    const lpxinput *below = ctx_->input;
    int err = ctx_->wide ? LpxbufPushURL16(ctx_, systemId, nullptr, nullptr, nullptr, 1, 0)
                         : LpxbufPushURL(ctx_, systemId, nullptr, nullptr, nullptr, 1, 0);
    if (err && ctx_->input != below)
        LpxbufPop(ctx_);
    load();
    if (err == LPXERR_EMPTY_INPUT)
        return 0; // an empty subset declares nothing
    if (err == LPXERR_SUBSET_REFUSED)
        return unread(LPXERR_SUBSET_REFUSED);
    // A file that cannot be opened, a host that cannot be reached or does not answer.
    if (err == 202 || err == 263 || err == 265 || err == 280)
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
