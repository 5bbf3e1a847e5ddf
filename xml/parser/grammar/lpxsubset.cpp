// DTD subsets: the internal subset of a document type declaration, external subsets and DTDs read
// on their own, with comments, processing instructions, parameter-entity references, conditional
// sections and the markup declarations (entities, notations, elements with their content models,
// attribute lists), recorded in the DTD model (lpxdtd.cpp).
#include "xml/parser/grammar/lpxparser.h"

#include "quillxml/lpxdom.h"

#include <vector>

namespace quillxml {

namespace {

// Nested groups of one content model deeper than this are refused (291): the model parser recurses
// once per group.
constexpr int kMaxGroupDepth = 256;

} // namespace

// Returns 0 with the closing bracket already read, so the caller goes on with whatever follows it.
template <class U> int Parser<U>::internalSubset() {
    return subset(true);
}

// There is no closing bracket here: the subset ends when reading yields 0, and a stray "]" is an
// error.
template <class U> int Parser<U>::externalSubset() {
    return subset(false);
}

// Tells whether parameter-entity references may stand inside declarations. XML forbids that in the
// internal subset itself and allows it in external text, so declSpace, entityValue and the
// conditional sections ask this first.
template <class U> bool Parser<U>::peInDecl() const {
    return LpxmDeclaredOutside(ctx_) != 0;
}

// Copies n units into the pool and adds a terminator; n may be 0, which gives an empty string. The
// result is typed as lpxtext even when it holds 16-bit units, so readers must look at ctx_->wide
// before walking it.
template <class U> const lpxtext *Parser<U>::poolOut(const U *s, size_t n) {
    if (convert_) {
        const auto *u = reinterpret_cast<const lxuchar *>(s);
        // Conversion takes two passes: the first, with no output buffer, measures the bytes
        // needed, and the second writes them. Both are skipped for an empty string.
        size_t need = n ? lxgu2t(nullptr, ctx_->data_cs, 0, u, n, 0, ctx_->nls_ctx) : 0;
        uint8_t *out = LpxmemStr(ctx_, nullptr, need + 1);
        size_t made = n ? lxgu2t(out, ctx_->data_cs, need + 1, u, n, 0, ctx_->nls_ctx) : 0;
        // A character that the data encoding cannot hold raises an error instead of leaving a
        // damaged name or value in the model.
        if (ctx_->nls_ctx->status == LXG_NO_MAPPING)
            LPX_RAISE(ctx_, LPXERR_NOT_CONVERTED, "UCS2", ctx_->data_enc_name, "a character");
        out[made] = 0;
        return out;
    }
    U *out;
    if constexpr (kBytes)
        out = LpxmemStr(ctx_, nullptr, n + 1);
    else
        out = LpxmemStr16(ctx_, nullptr, n + 1);
    if (n)
        std::memcpy(out, s, n * sizeof(U));
    out[n] = 0;
    return reinterpret_cast<const lpxtext *>(out);
}

template <class U> const lpxtext *Parser<U>::dataCopy(const lpxtext *s) {
    return poolCopy(ctx_, s);
}

// A public identifier as it is compared: white space runs as one blank, none at either end.
template <class U> const lpxtext *Parser<U>::pubidCopy(const lpxtext *s) {
    auto *copy = const_cast<lpxtext *>(dataCopy(s));
    auto blank = [&](uint32_t c) {
        return ctx_->wide ? c == ' ' || c == '\t' || c == '\n' || c == '\r'
                          : c == ctx_->ch[LPXCH_SPACE] || c == ctx_->ch[LPXCH_TAB] ||
                                c == ctx_->ch[LPXCH_LF] || c == ctx_->ch[LPXCH_CR];
    };
    // Compacts in place: the write index o never overtakes the read index i, because a blank is
    // put back only after at least one was skipped. "  a \n b " becomes "a b".
    auto walk = [&](auto *u) {
        size_t o = 0;
        bool pending = false;
        for (size_t i = 0; u[i]; ++i) {
            if (blank(u[i])) {
                // Blanks seen before any other character leave o at 0 and so are dropped. Later
                // ones are only remembered, and written when another character follows, which also
                // drops those at the end.
                pending = o > 0;
                continue;
            }
            if (pending)
                u[o++] = static_cast<std::remove_reference_t<decltype(u[0])>>(
                    ctx_->wide ? ' ' : ctx_->ch[LPXCH_SPACE]);
            pending = false;
            u[o++] = u[i];
        }
        u[o] = 0;
    };
    if (ctx_->wide)
        walk(reinterpret_cast<lxuchar *>(copy));
    else
        walk(copy);
    return copy;
}

// Exact, case-sensitive comparison with a keyword stored in the parser's own unit type. Lengths
// are compared first, so a token that merely begins with the keyword does not match and memcmp
// stays within both strings.
template <class U> bool Parser<U>::tokenIs(const Token<U> &t, int index) const {
    const U *k = keyword<U>(ctx_, index);
    size_t n = 0;
    while (k[n])
        ++n;
    return n == t.len && std::memcmp(k, t.text, n * sizeof(U)) == 0;
}

// Called with "%" already read and the name next. With pad the text counts as set off by blanks,
// as XML asks between the tokens of a declaration; inside an entity value it must join its
// surroundings unchanged, so entityValue passes false.
template <class U> int Parser<U>::peRef(bool pad) {
    Token<U> t;
    if (int err = scanRefName(t))
        return err;
    const lpxtext *name = copyOut(t.text, t.len, false);
    // The cursor is stored before the call and loaded after it, whatever the result, since the
    // call can make the entity's text the current input and reading must go on there.
    store();
    int err = LpxmPERefToText(ctx_, name, pad ? 1 : 0);
    load();
    return err;
}

// Skips white space and, where allowed, parameter-entity references, then returns the first other
// character, already consumed. Callers that only wanted to look ahead call unget. The spaced flag
// tells whether anything was skipped, which is how callers enforce required white space.
template <class U> U Parser<U>::declSpace(bool &spaced) {
    spaced = false;
    for (;;) {
        U c = get();
        if (space(c)) {
            spaced = true;
            continue;
        }
        // A "%" counts as a reference only if a name starts right after it. In "<!ENTITY % x ..."
        // a blank follows, so the "%" is returned to entityDecl as an ordinary character.
        if (c == percent_ && peInDecl()) {
            U d = get();
            if (d != 0 && nameStart(d, cur_ - 1)) {
                unget();
                // The return value is a character, so there is no way to hand back an error code;
                // a failed reference is thrown instead.
                if (peRef(true))
                    LpxErrThrow(ctx_, "lpxsubset", __LINE__);
                // The padded text separates tokens by itself, so a reference satisfies a demand
                // for white space even when no blank was written around it.
                spaced = true;
                continue;
            }
            unget();
        }
        return c;
    }
}

// Entity and notation names hold no colon in a namespace-aware parse.
template <class U> int Parser<U>::noColon(const lpxtext *name, const char *what) {
    return LpxvIsNCName(ctx_, name) ? 0 : fatalMsg(ctx_, LPXERR_BAD_NAME, what, DataText{name});
}

// Identifies the input being read, or gives 0 when there is none. Callers note it where a
// construct opens and compare it where the construct closes.
template <class U> uint32_t Parser<U>::inputId() const {
    return ctx_->input ? ctx_->input->serial : 0;
}

// Checks that a construct ends in the input where it began. In XML this is a validity constraint,
// not a matter of well-formedness, so a parse without validation accepts the mismatch and a
// validating one reports it through validityResult.
template <class U> int Parser<U>::nesting(uint32_t began) {
    if (inputId() == began || !ctx_->validate)
        return 0;
    return validityResult(ctx_, LpxErrMsg(ctx_, LPXERR_PE_NESTING));
}

// Reads declarations one after another until the subset ends, and returns 0 or the first error.
// Each pass consumes one whole item: a blank, a reference, a comment, a processing instruction, a
// declaration or a section boundary.
template <class U> int Parser<U>::subset(bool internal) {
    // A DTD read on its own has no document type node yet. Comments and processing instructions
    // are attached to that node, so one is made first, named after the DTD if there is one.
    if (!ctx_->doctype) {
        xmlnode *dt = blockNode(ctx_, LPX_DOCTYPE_NODE);
        dt->name = ctx_->dtd ? ctx_->dtd->name : nullptr;
        dt->line = ctx_->line;
        dt->loc = ctx_->input ? ctx_->input->loc : nullptr;
        appendChild(ctx_->document, dt);
        ctx_->doctype = dt;
    }
    // Only a "]" read from this input ends the internal subset. One that comes out of a parameter
    // entity's text does not, and falls through to the error at the bottom.
    lpxinput *home = ctx_->input;
    // An external subset may open with a text declaration, which has to be consumed before the
    // loop, where it would be taken for a processing instruction.
    if (!internal && cur_) {
        store();
        int err = LpxParseExternalDecl(ctx_, 0);
        load();
        if (err)
            return err;
    }
    // The inputs that opened the INCLUDE sections still open: their brackets stand in one entity.
    std::vector<uint32_t> opened;
    // Kept equal to the size of opened: both grow when an INCLUDE section starts and shrink at its
    // "]]>".
    int open = 0;
    for (;;) {
        U c = get();
        if (space(c))
            continue;
        if (c == percent_) {
            // A reference between declarations: its text is read as declarations.
            if (int err = peRef(!internal || peInDecl()))
                return err;
            continue;
        }
        // The next one or two characters choose the reader: "<?" a processing instruction, "<!-" a
        // comment, "<![" a conditional section, and "<!" with a name start a markup declaration.
        if (c == lt_) {
            U d = get();
            if (d == question_) {
                if (int err = pi(ctx_->doctype))
                    return err;
                continue;
            }
            if (d != excl_)
                return LpxErrMsg(ctx_, 247);
            U e = get();
            if (e == minus_) {
                if (int err = comment(ctx_->doctype))
                    return err;
            } else if (e == lbracket_) {
                // Conditional sections belong to external text; in the internal subset itself they
                // are an error.
                if (!peInDecl())
                    return LpxErrMsg(ctx_, 251);
                uint32_t began = inputId();
                int before = open;
                if (int err = condSection(open))
                    return err;
                // Only INCLUDE raises the count, since its content is still to be read by this
                // loop. An IGNORE section has been consumed whole when condSection returns, so
                // nothing is kept for it.
                if (open > before)
                    opened.push_back(began);
            } else if (e != 0 && nameStart(e, cur_ - 1)) {
                if (int err = markupDecl(e))
                    return err;
            } else {
                return LpxErrMsg(ctx_, 247);
            }
            continue;
        }
        // Tested before the end of the internal subset, so that while a section is open a "]" can
        // only be part of its "]]>".
        if (c == rbracket_ && open > 0) {
            // "]]>" closes the innermost INCLUDE section.
            if (get() != rbracket_ || get() != gt_)
                return LpxErrMsg(ctx_, 247);
            --open;
            // The input that held the section's opening is compared with the one just read from,
            // so a section opened in one entity and closed in another is reported when validating.
            uint32_t began = opened.back();
            opened.pop_back();
            if (int err = nesting(began))
                return err;
            continue;
        }
        if (internal && c == rbracket_ && ctx_->input == home)
            return open ? LpxErrMsg(ctx_, 238) : 0;
        if (!internal && c == 0) {
            // The end of the subset was seen; what follows is read from the input below.
            atEnd_ = false;
            return open ? LpxErrMsg(ctx_, 238) : 0;
        }
        if (c == 0)
            return LpxErrMsg(ctx_, internal ? 247 : LPXERR_END_OF_INPUT);
        return LpxErrMsg(ctx_, 247);
    }
}

// Entered after "<![". For INCLUDE it stops behind the second "[" and leaves the content to the
// loop in subset; for IGNORE it reads up to and including the matching "]]>".
template <class U> int Parser<U>::condSection(int &open) {
    uint32_t began = inputId();
    bool spaced;
    // References are expanded here, so the keyword may come from an entity, as in "<![%draft;["
    // where the entity's text is INCLUDE or IGNORE. The character is then put back so that
    // matchKeyword sees the whole word.
    U c = declSpace(spaced);
    unget();
    bool include;
    if (matchKeyword(LPXKW_IN_INCLUDE))
        include = true;
    else if (matchKeyword(LPXKW_IN_IGNORE))
        include = false;
    else
        return LpxErrMsg(ctx_, 237);
    (void)c;
    if (declSpace() != lbracket_)
        return LpxErrMsg(ctx_, 207);
    if (int err = nesting(began))
        return err;
    if (include) {
        ++open;
        return 0;
    }
    // IGNORE: skipped unread, nested sections counted.
    int depth = 1;
    // The last two characters, which together with the current one make a three-character window.
    // In "]]]>" the window first holds "]]]", then "]]>", so the section still closes. Quotes and
    // comments have no meaning in here: a "]]>" inside a literal counts too.
    U a = 0, b = 0;
    for (;;) {
        U d = get();
        if (d == 0)
            return LpxErrMsg(ctx_, LPXERR_END_OF_INPUT);
        if (a == lt_ && b == excl_ && d == lbracket_) {
            ++depth;
            // Clears the window after a match, so that its last character cannot take part in
            // another one.
            d = 0;
        } else if (a == rbracket_ && b == rbracket_ && d == gt_) {
            if (--depth == 0)
                return 0;
            d = 0;
        }
        a = b;
        b = d;
    }
}

// Entered after "<!" with the first letter of the keyword in hand. The chosen reader consumes
// everything up to and including ">", after which the place where the declaration ended can be
// checked.
template <class U> int Parser<U>::markupDecl(U first) {
    uint32_t began = inputId();
    // A declaration that begins in the text of a parameter entity (referenced between
    // declarations) ends there too.
    bool inEntity = ctx_->input && ctx_->input->entity;
    Token<U> t;
    if (int err = scanName(first, t))
        return err;
    int err;
    if (tokenIs(t, LPXKW_IN_ELEMENT))
        err = elementDecl();
    else if (tokenIs(t, LPXKW_IN_ATTLIST))
        err = attlistDecl();
    else if (tokenIs(t, LPXKW_IN_ENTITY))
        err = entityDecl();
    else if (tokenIs(t, LPXKW_IN_NOTATION))
        err = notationDecl();
    else
        return LpxErrMsg(ctx_, 208, DataText{copyOut(t.text, t.len, false)});
    if (err)
        return err;
    // Leaving the entity in mid-declaration is an error even without validation. The opposite
    // case, a declaration begun outside an entity and ended in its text, is left to the validity
    // check below.
    if (inEntity && inputId() != began)
        return LpxErrMsg(ctx_, 252);
    return nesting(began);
}

// Takes the opening quote already read and copies everything up to its match, leaving "%" and "&"
// as plain characters, as system identifiers need. It reuses value_, so anything gathered there
// before is lost.
template <class U> int Parser<U>::quotedLiteral(U q, const lpxtext *&out) {
    if (q != quot_ && q != apos_)
        return LpxErrMsg(ctx_, LPXERR_EXPECTED, 34, shown(q));
    lpxinput *in = ctx_->input;
    value_.clear();
    for (;;) {
        U c = get();
        if (c == 0)
            return LpxErrMsg(ctx_, LPXERR_UNTERMINATED);
        // The other kind of quote, or the same one from a different input, is part of the literal.
        if (c == q && ctx_->input == in)
            break;
        value_.push(c);
    }
    out = poolOut(value_.data(), value_.size());
    return 0;
}

// Reads SYSTEM with one literal or PUBLIC with two, starting at the keyword's first letter, so
// callers put that letter back first. With optional set, PUBLIC may stand without a system
// literal, which XML allows for notations only.
template <class U>
int Parser<U>::externalId(const lpxtext *&systemId, const lpxtext *&publicId, bool optional) {
    // Both are cleared first, so a null tells the caller which identifier was not given.
    systemId = publicId = nullptr;
    bool spaced;
    if (matchKeyword(LPXKW_IN_SYSTEM)) {
        U q = declSpace(spaced);
        if (!spaced)
            return LpxErrMsg(ctx_, LPXERR_BAD_EXTERNAL_ID, "white space expected after SYSTEM");
        return quotedLiteral(q, systemId);
    }
    if (!matchKeyword(LPXKW_IN_PUBLIC))
        return LpxErrMsg(ctx_, LPXERR_BAD_EXTERNAL_ID, "SYSTEM or PUBLIC expected");
    const lpxtext *pub = nullptr;
    if (int err = scanPubidLiteral(pub))
        return err;
    publicId = pubidCopy(pub);
    U q = declSpace(spaced);
    if ((q == quot_ || q == apos_) && spaced)
        return quotedLiteral(q, systemId);
    if (!optional)
        return q == quot_ || q == apos_
                   ? LpxErrMsg(ctx_, LPXERR_BAD_EXTERNAL_ID,
                               "white space expected between the public and the system literal")
                   : LpxErrMsg(ctx_, 246);
    // In a notation such as PUBLIC "p"> the ">" read while looking for a second literal goes back
    // to the caller. A quote directly after the public literal is returned too, and notationDecl
    // then rejects it because it is not ">".
    unget();
    return 0;
}

// Builds the replacement text: character references are resolved at once, parameter entities are
// read in place, and general entity references are checked for form only. A parameter entity's
// text gets a blank at each end, so "a|b" is kept as " a|b ".
template <class U> int Parser<U>::entityValue(U q, bool parameter, const lpxtext *&value) {
    lpxinput *in = ctx_->input;
    Scratch<U> &b = value_;
    b.clear();
    if (parameter)
        b.push(space_);
    for (;;) {
        U c = get();
        if (c == 0)
            return LpxErrMsg(ctx_, LPXERR_UNTERMINATED);
        // A quote that comes from a parameter entity's text is data and cannot end the value.
        if (c == q && ctx_->input == in)
            break;
        if (c == amp_) {
            U d = get();
            // A character reference becomes the character itself, so "&#38;" is stored as a single
            // "&" and "&#60;" as "<".
            if (d == hash_) {
                uint32_t cp;
                if (int err = scanCharRef(cp))
                    return err;
                if (!putChar(b, cp))
                    return LpxErrMsg(ctx_, LPXERR_NOT_CHAR, cp, cp);
                continue;
            }
            // A bare "&" is refused here already, although the reference would be expanded only
            // later.
            if (d == 0 || !nameStart(d, cur_ - 1))
                return LpxErrMsg(ctx_, 242);
            unget();
            Token<U> t;
            if (int err = scanRefName(t))
                return err;
            // A reference to a general entity is kept as written, and expanded where it is used.
            b.push(amp_);
            b.append(t.text, t.len);
            b.push(semi_);
            continue;
        }
        if (c == percent_) {
            // In the internal subset itself, a "%" inside an entity value is an error, whether or
            // not a name follows.
            if (!peInDecl())
                return LpxErrMsg(ctx_, 232);
            U d = get();
            if (d == 0 || !nameStart(d, cur_ - 1))
                return LpxErrMsg(ctx_, 232);
            unget();
            // Its text is read on as part of the value; the closing quote must come from here.
            if (int err = peRef(false))
                return err;
            continue;
        }
        b.push(c);
    }
    if (parameter)
        b.push(space_);
    value = poolOut(b.data(), b.size());
    return 0;
}

// Handles general and parameter entities, each with either a literal value or an external
// identifier. Nothing is recorded until the closing ">" has been seen, so a malformed declaration
// leaves no entity behind.
template <class U> int Parser<U>::entityDecl() {
    bool spaced;
    U c = declSpace(spaced);
    if (!spaced)
        return LpxErrMsg(ctx_, LPXERR_EXPECTED, 32, shown(c));
    bool parameter = false;
    // The "%" that marks a parameter entity must be followed by white space; this is also what
    // kept declSpace from taking it for a reference.
    if (c == percent_) {
        U d = get();
        if (!space(d))
            return LpxErrMsg(ctx_, 248);
        parameter = true;
        c = declSpace();
    }
    Token<U> t;
    if (int err = scanName(c, t))
        return err;
    const lpxtext *name = poolOut(t.text, t.len);
    if (int err = noColon(name, "entity"))
        return err;
    c = declSpace(spaced);
    if (!spaced)
        return LpxErrMsg(ctx_, 248);
    const lpxtext *value = nullptr, *systemId = nullptr, *publicId = nullptr, *notation = nullptr;
    uint32_t kind;
    if (c == quot_ || c == apos_) {
        if (int err = entityValue(c, parameter, value))
            return err;
        // The kind recorded is 5 for a general and 9 for a parameter entity with a literal value;
        // the external branch uses 6 and 10 in the same way.
        kind = parameter ? 9 : 5;
        c = declSpace();
    } else {
        unget();
        if (int err = externalId(systemId, publicId, false))
            return err;
        kind = parameter ? 10 : 6;
        c = declSpace(spaced);
        if (c != gt_) {
            unget();
            // NDATA makes an unparsed entity, as in <!ENTITY pic SYSTEM "p.gif" NDATA gif>.
            // Parameter entities cannot have it, and white space must separate it from the
            // identifier. The kind stays 6, so only a non-null notation tells such an entity
            // apart.
            if (parameter || !spaced || !matchKeyword(LPXKW_IN_NDATA))
                return LpxErrMsg(ctx_, 248);
            c = declSpace(spaced);
            if (!spaced)
                return LpxErrMsg(ctx_, 248);
            Token<U> n;
            if (int err = scanName(c, n))
                return err;
            notation = poolOut(n.text, n.len);
            c = declSpace();
        }
    }
    if (c != gt_)
        return LpxErrMsg(ctx_, 248);
    store();
    // The data encoding is passed along only with a literal value; for an external entity it is
    // null.
    int err =
        LpxmAddEntity(ctx_, name, kind, value, systemId, publicId, notation, value ? ctx_->data_cs : nullptr);
    load();
    return err;
}

// White space (required unless noSpace is 0: error noSpace, or 210 with a blank when that is 210)
// and a Name, copied into the pool.
template <class U> int Parser<U>::spacedName(int noSpace, const lpxtext *&name) {
    bool spaced;
    U c = declSpace(spaced);
    if (!spaced && noSpace)
        return noSpace == LPXERR_EXPECTED ? LpxErrMsg(ctx_, LPXERR_EXPECTED, 32, shown(c))
                                          : LpxErrMsg(ctx_, noSpace);
    Token<U> t;
    if (int err = scanName(c, t))
        return err;
    name = poolOut(t.text, t.len);
    return 0;
}

template <class U> int Parser<U>::notationDecl() {
    const lpxtext *name = nullptr;
    if (int err = spacedName(259, name))
        return err;
    if (int err = noColon(name, "notation"))
        return err;
    bool spaced;
    // Only the flag matters: the character is put back for externalId, which matches the keyword
    // from its first letter.
    declSpace(spaced);
    if (!spaced)
        return LpxErrMsg(ctx_, 259);
    unget();
    const lpxtext *systemId = nullptr, *publicId = nullptr;
    // A malformed identifier is reported as a bad notation declaration, while other errors, such
    // as an unterminated literal, pass through unchanged.
    if (int err = externalId(systemId, publicId, true))
        return err == LPXERR_BAD_EXTERNAL_ID ? LpxErrMsg(ctx_, 259) : err;
    if (declSpace() != gt_)
        return LpxErrMsg(ctx_, 259);
    // The public identifier comes before the system one here, the reverse of the order in
    // LpxmAddEntity.
    return LpxmAddNotation(ctx_, name, publicId, systemId);
}

// Makes one node of a content model tree and links it both ways with its operands. A name or
// #PCDATA leaf has no operands, an occurrence mark uses only left, and sequences and choices use
// both. Line and location are those reached when the node is made.
template <class U>
xmlnode *Parser<U>::particle(uint8_t type, const lpxtext *name, xmlnode *left, xmlnode *right) {
    xmlnode *n = blockNode(ctx_, type);
    auto *cp = static_cast<lpxcp *>(LpxmemAlloc(ctx_, LPXMEM_CP, 1, 1));
    n->decl = cp;
    n->name = name;
    n->line = ctx_->line;
    n->loc = ctx_->input ? ctx_->input->loc : nullptr;
    cp->left = left;
    cp->right = right;
    if (left)
        left->parent = n;
    if (right)
        right->parent = n;
    return n;
}

// An occurrence mark after a particle wraps it.
template <class U> int Parser<U>::particleSuffix(xmlnode *&part) {
    // Read with get, not declSpace, because the mark must touch its particle: in "a *" the star is
    // not taken as one. A character that is no mark is put back.
    U o = get();
    uint8_t type = o == question_ ? LPX_CPOPT_NODE : 0;
    if constexpr (kBytes) {
        if (o == ctx_->ch[LPXCH_STAR])
            type = LPX_CPSTAR_NODE;
        else if (o == ctx_->ch[LPXCH_PLUS])
            type = LPX_CPPLUS_NODE;
    } else {
        if (o == '*')
            type = LPX_CPSTAR_NODE;
        else if (o == '+')
            type = LPX_CPPLUS_NODE;
    }
    if (type)
        part = particle(type, nullptr, part, nullptr);
    else
        unget();
    return 0;
}

// Reads one group from behind its "(" to its ")" and builds a tree leaning left: (a,b,c) gives
// SEQ(SEQ(a,b),c). A group of one particle yields that particle without a wrapper. The mark after
// ")" is left to the caller, which for nested groups is this same method.
template <class U> int Parser<U>::contentModel(const lpxtext *element, xmlnode *&tree, int depth) {
    // The outermost group has depth 1, so 256 nested groups are accepted and the 257th is refused
    // before it can recurse further.
    if (depth > kMaxGroupDepth)
        return LpxErrMsg(ctx_, LPXERR_MODEL_TOO_DEEP, DataText{element},
                         static_cast<uint32_t>(kMaxGroupDepth));
    // In a byte parse the punctuation comes from the context's character table, since the data
    // encoding need not be ASCII; 16-bit text uses the literals directly.
    const U comma = kBytes ? static_cast<U>(ctx_->ch[LPXCH_COMMA]) : static_cast<U>(',');
    const U bar = kBytes ? static_cast<U>(ctx_->ch[LPXCH_BAR]) : static_cast<U>('|');
    const U lparen = kBytes ? static_cast<U>(ctx_->ch[LPXCH_LPAREN]) : static_cast<U>('(');
    const U rparen = kBytes ? static_cast<U>(ctx_->ch[LPXCH_RPAREN]) : static_cast<U>(')');
    xmlnode *result = nullptr;
    U sep = 0;
    for (;;) {
        U c = declSpace();
        xmlnode *part;
        if (c == lparen) {
            uint32_t began = inputId();
            if (int err = contentModel(element, part, depth + 1))
                return err;
            if (int err = nesting(began))
                return err;
        } else if (c != 0 && nameStart(c, cur_ - 1)) {
            Token<U> t;
            if (int err = scanName(c, t))
                return err;
            part = particle(LPX_CPELEM_NODE, poolOut(t.text, t.len), nullptr, nullptr);
        } else {
            return LpxErrMsg(ctx_, 256);
        }
        if (int err = particleSuffix(part))
            return err;
        // At this point sep is still the separator read before this particle, which is the one
        // that joins it to the result so far.
        if (!result)
            result = part;
        else
            result = particle(sep == comma ? LPX_CPSEQ_NODE : LPX_CPCHOICE_NODE, nullptr, result, part);
        c = declSpace();
        if (c == rparen)
            break;
        if (c != comma && c != bar)
            return LpxErrMsg(ctx_, 256);
        // One group uses one separator throughout: (a,b|c) fails at the bar and has to be written
        // as (a,(b|c)) or ((a,b)|c).
        if (sep && sep != c)
            return LpxErrMsg(ctx_, 256);
        sep = c;
    }
    tree = result;
    return 0;
}

// Entered after "#PCDATA", with began taken by elementDecl behind the "(". The result has PCDATA
// innermost: (#PCDATA|a|b)* becomes STAR(CHOICE(CHOICE(PCDATA,a),b)).
template <class U> int Parser<U>::mixedModel(xmlnode *&tree, uint32_t began) {
    const U bar = kBytes ? static_cast<U>(ctx_->ch[LPXCH_BAR]) : static_cast<U>('|');
    const U rparen = kBytes ? static_cast<U>(ctx_->ch[LPXCH_RPAREN]) : static_cast<U>(')');
    const U star = kBytes ? static_cast<U>(ctx_->ch[LPXCH_STAR]) : static_cast<U>('*');
    xmlnode *t = particle(LPX_CPPCDATA_NODE, nullptr, nullptr, nullptr);
    int names = 0;
    U c = declSpace();
    while (c == bar) {
        c = declSpace();
        if (c == 0 || !nameStart(c, cur_ - 1))
            return badNameStart(c);
        Token<U> n;
        if (int err = scanName(c, n))
            return err;
        t = particle(LPX_CPCHOICE_NODE, nullptr, t,
                     particle(LPX_CPELEM_NODE, poolOut(n.text, n.len), nullptr, nullptr));
        ++names;
        c = declSpace();
    }
    if (c != rparen)
        return LpxErrMsg(ctx_, 258);
    if (int err = nesting(began))
        return err;
    U o = get();
    // The star is required as soon as an element name is listed, and optional for #PCDATA alone.
    if (o != star) {
        if (names)
            return LpxErrMsg(ctx_, 258);
        unget();
    }
    // The star node is added even when none was written, so (#PCDATA) and (#PCDATA)* give the same
    // tree.
    tree = particle(LPX_CPSTAR_NODE, nullptr, t, nullptr);
    return 0;
}

template <class U> int Parser<U>::elementDecl() {
    const lpxtext *name = nullptr;
    if (int err = spacedName(LPXERR_EXPECTED, name))
        return err;
    bool spaced;
    U c = declSpace(spaced);
    if (!spaced)
        return LpxErrMsg(ctx_, 256);
    const U lparen = kBytes ? static_cast<U>(ctx_->ch[LPXCH_LPAREN]) : static_cast<U>('(');
    uint32_t content;
    xmlnode *tree = nullptr;
    if (c == lparen) {
        uint32_t began = inputId();
        // Looks past blanks after "(" to tell mixed content from element content, then puts the
        // character back for whichever reader follows.
        U d = declSpace();
        unget();
        if (d == hash_) {
            if (!matchKeyword(LPXKW_IN_PCDATA))
                return LpxErrMsg(ctx_, 256);
            if (int err = mixedModel(tree, began))
                return err;
            content = LPXELEM_MIXED;
        } else {
            if (int err = contentModel(name, tree, 1))
                return err;
            // Checked before the occurrence mark is read, because the group ends at its ")".
            if (int err = nesting(began))
                return err;
            if (int err = particleSuffix(tree))
                return err;
            content = LPXELEM_CHILDREN;
        }
    } else {
        unget();
        if (matchKeyword(LPXKW_IN_EMPTY))
            content = LPXELEM_EMPTY;
        else if (matchKeyword(LPXKW_IN_ANY))
            content = LPXELEM_ANY;
        else
            return LpxErrMsg(ctx_, 256);
        // The keyword must end here; otherwise a word such as EMPTYX would pass as EMPTY with
        // something behind it.
        U d = get();
        if (d != 0 && nameChar(d, cur_ - 1))
            return LpxErrMsg(ctx_, 256);
        unget();
    }
    c = declSpace();
    if (c != gt_)
        return LpxErrMsg(ctx_, LPXERR_EXPECTED, 62, shown(c));
    store();
    // For EMPTY and ANY the tree is still null; only the content code describes the element.
    int err = LpxmAddElement(ctx_, name, content, tree);
    load();
    return err;
}

// Reads a list of alternatives from behind "(" to ")". With names set, as for NOTATION, each must
// be a Name; otherwise name tokens will do, so (1|2) is accepted although no Name starts with a
// digit.
template <class U> int Parser<U>::enumeration(bool names, lpxlist *&values) {
    const U bar = kBytes ? static_cast<U>(ctx_->ch[LPXCH_BAR]) : static_cast<U>('|');
    const U rparen = kBytes ? static_cast<U>(ctx_->ch[LPXCH_RPAREN]) : static_cast<U>(')');
    uint32_t began = inputId();
    values = nullptr;
    for (;;) {
        U c = declSpace();
        if (c == 0 || !(names ? nameStart(c, cur_ - 1) : nameChar(c, cur_ - 1)))
            return badNameStart(c);
        Token<U> t;
        // The run starts one unit back, since the first character has already been read.
        nameRun(cur_ - 1, work_, t);
        const lpxtext *v = poolOut(t.text, t.len);
        bool repeated = false;
        // Each new value is compared with all those before it. A repeat is only a validity error,
        // and if the parse goes on the repeated value is still added.
        for (lpxlink *i = values ? values->first : nullptr; i && !repeated; i = i->next)
            repeated = dataEqual(ctx_, LpxmListObject(i), v);
        if (repeated && ctx_->validate)
            if (int err = validityResult(ctx_, LpxErrMsg(ctx_, 129, DataText{v}, "")))
                return err;
        values = LpxmListAppendObject(ctx_, values, const_cast<lpxtext *>(v));
        c = declSpace();
        if (c == rparen)
            break;
        if (c != bar)
            return LpxErrMsg(ctx_, LPXERR_EXPECTED, 124, shown(c));
    }
    return nesting(began);
}

// Reads any number of attribute definitions, even none, up to ">". Each is recorded as soon as it
// is complete, so an error in a later one does not undo those before it.
template <class U> int Parser<U>::attlistDecl() {
    const lpxtext *element = nullptr;
    if (int err = spacedName(250, element))
        return err;
    bool spaced;
    U c;
    auto *decl = static_cast<lpxelem *>(
        ctx_->wide ? LpxhashFind2(ctx_->dtd->elements, reinterpret_cast<const lxuchar *>(element))
                   : LpxhashFind(ctx_->dtd->elements, element));
    // Declarations for an element not declared yet wait for it.
    lpxlist **list = decl ? &decl->attr_decls : &ctx_->pending_attrs;
    const U lparen = kBytes ? static_cast<U>(ctx_->ch[LPXCH_LPAREN]) : static_cast<U>('(');
    for (;;) {
        c = declSpace(spaced);
        if (c == gt_)
            return 0;
        unget();
        const lpxtext *name;
        // The white space was consumed while looking for ">", so spacedName is told not to require
        // it again; when there was none, it reports 250.
        if (int err = spacedName(spaced ? 0 : 250, name))
            return err;
        c = declSpace(spaced);
        if (!spaced)
            return LpxErrMsg(ctx_, 250);
        uint32_t type;
        lpxlist *values = nullptr;
        if (c == lparen) {
            type = 1;
            if (int err = enumeration(false, values))
                return err;
        } else {
            Token<U> tt;
            if (int err = scanName(c, tt))
                return err;
            // Maps a type keyword to its code. The order of entries does not matter, since tokenIs
            // compares whole tokens: IDREFS cannot match IDREF or ID.
            static constexpr struct {
                int kw;
                uint32_t type;
            } kTypes[] = {{LPXKW_IN_CDATA, 0},    {LPXKW_IN_IDREFS, 4},  {LPXKW_IN_IDREF, 3},
                          {LPXKW_IN_ID, 2},       {LPXKW_IN_ENTITY, 5},  {LPXKW_IN_ENTITIES, 6},
                          {LPXKW_IN_NMTOKENS, 9}, {LPXKW_IN_NMTOKEN, 8}, {LPXKW_IN_NOTATION, 7}};
            type = 99;
            for (const auto &k : kTypes)
                if (tokenIs(tt, k.kw))
                    type = k.type;
            if (type == 99)
                return LpxErrMsg(ctx_, 239, DataText{copyOut(tt.text, tt.len, false)});
            if (type == 7) {
                c = declSpace(spaced);
                if (!spaced)
                    return LpxErrMsg(ctx_, 250);
                if (c != lparen)
                    return LpxErrMsg(ctx_, LPXERR_EXPECTED, 40, shown(c));
                if (int err = enumeration(true, values))
                    return err;
            }
        }
        c = declSpace(spaced);
        if (!spaced)
            return LpxErrMsg(ctx_, 250);
        // The default kind: 0 for a plain default value, 1 for #REQUIRED, 2 for #IMPLIED and 3 for
        // #FIXED with its value.
        uint32_t kind = 0;
        if (c == hash_) {
            if (matchKeyword(LPXKW_IN_REQUIRED)) {
                kind = 1;
            } else if (matchKeyword(LPXKW_IN_IMPLIED)) {
                kind = 2;
            } else if (matchKeyword(LPXKW_IN_FIXED)) {
                kind = 3;
                // Moves c from "#" to the opening quote of the fixed value, so the check below
                // serves both this case and a plain default.
                c = declSpace(spaced);
                if (!spaced)
                    return LpxErrMsg(ctx_, LPXERR_EXPECTED, 32, shown(c));
            } else {
                return LpxErrMsg(ctx_, 211);
            }
            if (kind != 3) {
                // Makes sure that REQUIRED or IMPLIED ends here. #FIXED needs no such test,
                // because white space must follow it.
                U d = get();
                if (d != 0 && nameChar(d, cur_ - 1))
                    return LpxErrMsg(ctx_, 211);
                unget();
            }
        }
        const lpxtext *value = nullptr;
        if (kind == 0 || kind == 3) {
            // Every definition has a default part: a value when it is neither required nor implied.
            if (c != quot_ && c != apos_)
                return LpxErrMsg(ctx_, LPXERR_EXPECTED, 34, shown(c));
            ctx_->in_attr = 1;
            int err = attValue(c, type != 0, value);
            // Lowered before the error is looked at, so that a failed value does not leave the
            // flag set for later reading. The second argument of attValue is true for every type
            // but CDATA.
            ctx_->in_attr = 0;
            if (err)
                return err;
            value = dataCopy(value);
        }
        store();
        int err = LpxmAddAttrDecl(ctx_, list, element, name, type, values, kind, value);
        load();
        if (err)
            return err;
    }
}

// The method bodies live in this source file, so both unit types have to be instantiated here for
// other sources to link against them.
template class Parser<uint8_t>;
template class Parser<lxuchar>;

} // namespace quillxml
