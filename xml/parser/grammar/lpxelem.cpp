// Elements and everything in them: start tags with their attributes and attribute-value
// normalisation, end tags, character data with references, CDATA sections, and the decision which
// white space is kept. Elements nest on a stack of their own, so depth costs no call stack.
#include "xml/parser/grammar/lpxparser.h"

#include "quillxml/lpxdom.h"

namespace quillxml {

// A SAX parse reports text longer than this many units in pieces of about this size.
constexpr size_t kSaxPiece = 64 * 1024;

template <class U> xmlnode *Parser<U>::saxAttr() {
    xmlnode *a = ctx_->sax_spare_attrs;
    if (a) {
        ctx_->sax_spare_attrs = a->next;
        std::memset(static_cast<void *>(a), 0, sizeof *a);
        a->ctx = ctx_;
        a->type = LPX_ATTRIBUTE_NODE;
        a->flags = LPXNODE_IN_BLOCK;
        return a;
    }
    return blockNode(ctx_, LPX_ATTRIBUTE_NODE);
}

// SAX mode reuses the attribute nodes of one start tag for the next, so that memory stays flat.
template <class U> void Parser<U>::recycleAttrs() {
    for (lpxlink *i = saxAttrs_.first; i;) {
        lpxlink *next = i->next;
        auto *a = reinterpret_cast<xmlnode *>(i);
        if (a->flags & LPXNODE_IN_BLOCK) {
            a->next = ctx_->sax_spare_attrs;
            ctx_->sax_spare_attrs = a;
        }
        i = next;
    }
    saxAttrs_ = lpxlist{};
}

template <class U> const lpxtext *Parser<U>::prefixOf(const U *s, size_t n) {
    if (sax_ || convert_)
        return copyOut(s, n, true);
    // Tree mode: a prefix in scope lends its string; so do "xmlns" and "xml".
    auto same = [&](const lpxtext *p) { return sameName(p, s, n); };
    if (same(kw(ctx_, LPXKW_XMLNS)))
        return kw(ctx_, LPXKW_XMLNS);
    if (same(kw(ctx_, LPXKW_XML)))
        return kw(ctx_, LPXKW_XML);
    if (ctx_->ns_scopes && ctx_->ns_scopes->last) {
        auto *top = static_cast<const lpxlist *>(LpxmListObject(ctx_->ns_scopes->last));
        for (const lpxlink *i = top ? top->first : nullptr; i; i = i->next) {
            auto *d = static_cast<const lpxpfns *>(LpxmListObject(i));
            if (same(d->prefix))
                return d->prefix;
        }
    }
    return copyOut(s, n, false);
}

template <class U> int Parser<U>::reference(Scratch<U> &out, bool &pushed) {
    out.clear();
    pushed = false;
    // A reference begins and ends in one entity.
    lpxinput *began = ctx_->input;
    U c = get();
    if (c == hash_) {
        uint32_t cp;
        if (int err = scanCharRef(cp))
            return err;
        if (ctx_->input != began)
            return LpxErrMsg(ctx_, 252);
        if (!putChar(out, cp)) {
            bool shown = cp < 0x80 && (ctx_->data_cs->flags & LXHF_ASCII);
            return LpxErrMsg(ctx_, shown ? LPXERR_NOT_CHAR_PRINTABLE : LPXERR_NOT_CHAR, cp, cp);
        }
        return 0;
    }
    if (c == 0)
        return LpxErrMsg(ctx_, LPXERR_END_OF_INPUT);
    if (!nameStart(c, cur_ - 1))
        return LpxErrMsg(ctx_, 242);
    unget();
    Token<U> t;
    if (int err = scanRefName(t))
        return err;
    if (ctx_->input != began)
        return LpxErrMsg(ctx_, 252);
    // The five predefined entities stand for one character each; they cannot be redeclared.
    static constexpr int kNames[5] = {LPXKW_LT, LPXKW_GT, LPXKW_AMP, LPXKW_APOS, LPXKW_QUOT};
    const U chars[5] = {lt_, gt_, amp_, apos_, quot_};
    for (int i = 0; i < 5; ++i) {
        bool same;
        if (convert_) {
            static const char *const ascii[5] = {"lt", "gt", "amp", "apos", "quot"};
            size_t n = std::strlen(ascii[i]);
            same = t.len == n;
            for (size_t k = 0; same && k < n; ++k)
                same = t.text[k] == static_cast<U>(ascii[i][k]);
        } else {
            const U *k = reinterpret_cast<const U *>(kw(ctx_, kNames[i]));
            size_t n = 0;
            while (k[n])
                ++n;
            same = n == t.len && std::memcmp(k, t.text, n * sizeof(U)) == 0;
        }
        if (same) {
            out.push(chars[i]);
            return 0;
        }
    }
    const lpxtext *name = copyOut(t.text, t.len, sax_);
    store();
    lpxinput *before = ctx_->input;
    int err = LpxmGERefToText(ctx_, name);
    load();
    pushed = ctx_->input != before;
    return err;
}

// The units that follow the end of a run in place: a refill, or the input below.
template <class U> int Parser<U>::nextChunk(Place<U> &out, U *&p) {
    out.leave();
    cur_ = p;
    if (get() == 0)
        return LpxErrMsg(ctx_, LPXERR_END_OF_INPUT);
    unget();
    p = cur_;
    return 0;
}

// A reference at p (after its "&") into out; p moves on past it.
template <class U> int Parser<U>::referenceInto(Place<U> &out, U *&p) {
    cur_ = p;
    U *chunkEnd = end_;
    bool pushed;
    if (int err = reference(ref_, pushed))
        return err;
    if (pushed || end_ != chunkEnd)
        out.leave();
    for (size_t i = 0; i < ref_.size(); ++i)
        out.put(ref_.data()[i]);
    p = cur_;
    return 0;
}

template <class U> int Parser<U>::attValue(U quote, bool collapse, const lpxtext *&value, bool alone) {
    lpxinput *in = ctx_->input;
    U *p = cur_;
    Place<U> out(p, work_);
    auto stop = [&](U c) {
        if constexpr (kBytes)
            return (cls_[c] & kAttrStop) != 0;
        else
            return c < 256 && (cls_[c] & kAttrStop);
    };
    for (;;) {
        if (!p || *p == 0) {
            // The end of the chunk: the value goes on in the next one, or in the input below.
            if (int err = nextChunk(out, p))
                return err;
            if (alone)
                LpxbufTrim(ctx_);
            continue;
        }
        U *run = p;
        while (!stop(*p))
            ++p;
        out.run(run, static_cast<size_t>(p - run));
        U c = *p;
        if (c == 0)
            continue;
        ++p;
        if (c == quote && ctx_->input == in) {
            cur_ = p;
            break;
        }
        if (c == quot_ || c == apos_) {
            out.put(c);
        } else if (c == lt_) {
            cur_ = p;
            return LpxErrMsg(ctx_, 244);
        } else if (c == amp_) {
            if (int err = referenceInto(out, p))
                return err;
        } else {
            if (c == lf_)
                ++ctx_->line;
            out.put(space_); // tab, line feed and carriage return read as a blank
        }
    }
    U *text = out.text();
    size_t len = out.size();
    if (collapse) {
        // Values of other types than CDATA: no leading or trailing blanks, runs of blanks as one.
        size_t o = 0;
        bool pending = false;
        for (size_t i = 0; i < len; ++i) {
            if (text[i] == space_) {
                pending = o > 0;
                continue;
            }
            if (pending)
                text[o++] = space_;
            pending = false;
            text[o++] = text[i];
        }
        normalised_ = o != len;
        len = o;
    } else {
        normalised_ = false;
    }
    value = keep(Token<U>{text, len, out.inPlace});
    return 0;
}

template <class U> void Parser<U>::saxText(const lpxtext *text, size_t length, bool white) {
    const xmlsaxcb *cb = ctx_->sax_cb;
    int (*fn)(void *, const lpxtext *, size_t) = white ? cb->whitespace : cb->characters;
    if (fn && fn(ctx_->sax_ctx, text, length))
        LPX_RAISE(ctx_, LPXERR_SAX);
}

template <class U> int Parser<U>::charData(Frame &f) {
    if (f.strip) {
        U c = skipSpace();
        if (c == lt_) {
            sawLt_ = true;
            return 0;
        }
        if (c == 0)
            return LpxErrMsg(ctx_, LPXERR_END_OF_INPUT);
        unget();
    }
    U *p = cur_;
    Place<U> out(p, work_);
    auto plain = [&](U c) {
        if constexpr (kBytes)
            return !(cls_[c] & kTextStop);
        else
            return c >= 256 || !(cls_[c] & kTextStop);
    };
    const U lf = lf_;
    int brackets = 0;
    bool refText = false;
    // A SAX parse reports long text in pieces, at chunk ends, so that memory stays flat: white
    // space through the white-space callback while the text holds nothing else, the rest (once
    // other text came) as characters.
    bool reported = false, whiteSent = false;
    const size_t maxText = ctx_->max_text ? ctx_->max_text : LPX_DEFAULT_MAX_TEXT;
    for (;;) {
        U *run = p;
        for (;;) {
            while (plain(*p))
                ++p;
            if (*p == lf) {
                ++ctx_->line;
                ++p;
                continue;
            }
            break;
        }
        if (p != run) {
            brackets = 0;
            out.run(run, static_cast<size_t>(p - run));
        }
        U c = *p;
        if (c == lt_) {
            cur_ = p + 1;
            sawLt_ = true;
            break;
        }
        if (c == 0) {
            if (sax_ && out.size() >= kSaxPiece) {
                if (int err = textPiece(f, out, p, reported, whiteSent, refText))
                    return err;
            } else if (!sax_ && out.size() > maxText) {
                return LpxErrMsg(ctx_, LPXERR_TEXT_TOO_LONG, static_cast<uint32_t>(maxText));
            }
            if (int err = nextChunk(out, p))
                return err;
            continue;
        }
        ++p;
        if (c == amp_) {
            // A reference is content, even one to an empty entity; characters it writes are text,
            // never ignorable white space.
            if (f.checking && f.decl->content == LPXELEM_EMPTY)
                if (int err = validContent(f, nullptr, kOther))
                    return err;
            if (int err = referenceInto(out, p))
                return err;
            if (ref_.size())
                refText = true;
            brackets = 0;
            continue;
        }
        // "]]>" may not stand in character data: count the brackets written as such before a ">".
        if (c == rbracket_) {
            ++brackets;
        } else {
            if (brackets >= 2)
                return LpxErrMsg(ctx_, LPXERR_CDATA_END_IN_TEXT);
            brackets = 0;
        }
        out.put(c);
    }
    U *text = out.text();
    size_t len = out.size();
    if (!len)
        return whiteSent && f.checking ? validContent(f, nullptr, kWhite) : 0;
    if (!sax_ && len > maxText)
        return LpxErrMsg(ctx_, LPXERR_TEXT_TOO_LONG, static_cast<uint32_t>(maxText));
    bool white = !reported;
    for (size_t i = 0; i < len && white; ++i)
        white = space(text[i]);
    if (f.checking && !reported)
        if (int err = validContent(f, nullptr, white && !refText ? kWhite : kText))
            return err;
    // White space beside a child element, where the caller does without it: after one, or before
    // the start tag that follows (seen when it stands in the same chunk).
    if (white && !refText && !sax_ && ctx_->drop_beside && !f.preserve &&
        (f.elements ||
         (cur_ < end_ && *cur_ != slash_ && *cur_ != excl_ && *cur_ != question_ && *cur_ != 0)))
        return 0;
    const lpxtext *value = keep(Token<U>{text, len, out.inPlace});
    if (sax_) {
        saxText(value, convert_ ? dataLength(ctx_, value) : len, white);
        saxReset();
        return 0;
    }
    xmlnode *t = blockNode(ctx_, LPX_TEXT_NODE);
    t->name = kw(ctx_, LPXKW_TEXT);
    t->value = const_cast<lpxtext *>(value);
    if (white)
        t->flags |= LPXNODE_WHITESPACE;
    t->line = ctx_->line;
    t->loc = ctx_->input ? ctx_->input->loc : nullptr;
    appendChild(f.node, t);
    return 0;
}

// Reports the text read so far as one piece of a long text and starts the next piece at p (the
// end of a chunk). Until other text comes, a piece of white space alone goes through the white-space
// callback (the content check of white space waits for the text's end, as for short text).
template <class U>
int Parser<U>::textPiece(Frame &f, Place<U> &out, U *p, bool &reported, bool &whiteSent, bool refText) {
    U *text = out.text();
    size_t len = out.size();
    bool white = !reported && !refText;
    if (!reported) {
        for (size_t i = 0; i < len && white; ++i)
            white = space(text[i]);
        if (!white) {
            if (f.checking)
                if (int err = validContent(f, nullptr, kText))
                    return err;
            reported = true;
        }
    }
    whiteSent = whiteSent || white;
    const lpxtext *value = keep(Token<U>{text, len, out.inPlace});
    saxText(value, convert_ ? dataLength(ctx_, value) : len, white);
    saxReset();
    out.buf.clear();
    out.base = out.w = p;
    return 0;
}

template <class U> int Parser<U>::cdata(Frame &f) {
    if (!matchKeyword(LPXKW_IN_CDATA_OPEN))
        return LpxErrMsg(ctx_, 206);
    lpxinput *in = ctx_->input;
    Token<U> tok;
    // A SAX parse reports a long section in pieces as it reads it, as it does long text; its content
    // is checked before the first piece goes.
    bool checked = false;
    if (sax_ && f.checking && cur_) {
        if (int verr = validContent(f, nullptr, kText))
            return verr;
        checked = true;
    }
    auto piece = [&](const Token<U> &t) {
        const lpxtext *text = keep(t);
        saxText(text, convert_ ? dataLength(ctx_, text) : t.len, false);
        saxReset();
    };
    int err = !cur_  ? LPXERR_END_OF_INPUT
              : sax_ ? scanDelimited(rbracket_, rbracket_, gt_, tok, piece)
                     : scanDelimited(rbracket_, rbracket_, gt_, tok);
    if (err == LPXERR_END_OF_INPUT)
        return LpxErrMsg(ctx_, 214);
    if (err)
        return err;
    if (ctx_->input != in)
        return LpxErrMsg(ctx_, 252);
    if (!sax_ && tok.len > (ctx_->max_text ? ctx_->max_text : LPX_DEFAULT_MAX_TEXT))
        return LpxErrMsg(ctx_, LPXERR_TEXT_TOO_LONG,
                         static_cast<uint32_t>(ctx_->max_text ? ctx_->max_text : LPX_DEFAULT_MAX_TEXT));
    if (f.checking && !checked)
        if (int verr = validContent(f, nullptr, kText))
            return verr;
    const lpxtext *text = keep(tok);
    if (sax_) {
        saxText(text, convert_ ? dataLength(ctx_, text) : tok.len, false);
        saxReset();
        return 0;
    }
    xmlnode *n = blockNode(ctx_, LPX_CDATA_NODE);
    n->name = kw(ctx_, LPXKW_CDATA);
    n->value = const_cast<lpxtext *>(text);
    n->line = ctx_->line;
    n->loc = ctx_->input ? ctx_->input->loc : nullptr;
    appendChild(f.node, n);
    return 0;
}

// The local part of a qualified name of the data encoding whose prefix has plen units.
template <class U> const lpxtext *Parser<U>::localOf(const lpxtext *qname, size_t plen) const {
    if (!plen)
        return qname;
    if (!convert_)
        return qname + (plen + 1) * sizeof(U);
    const char *colon = std::strchr(reinterpret_cast<const char *>(qname), ctx_->ch[LPXCH_COLON]);
    return colon ? reinterpret_cast<const lpxtext *>(colon + 1) : qname;
}

template <class U> int Parser<U>::startTag(U c, Frame &f, bool &empty, bool parentPreserve) {
    f = Frame{};
    f.input = ctx_->input;
    int32_t line = ctx_->line;
    Token<U> qt;
    size_t plen = 0;
    if (int err = scanQName(c, qt, plen))
        return err;
    f.rawLen = qt.len;
    if (convert_) {
        f.rawAt = names_.size();
        names_.append(qt.text, qt.len);
    }
    U d = get();
    const lpxtext *qname = keepName(qt);
    const lpxtext *prefix = nullptr;
    if (plen)
        prefix = prefixOf(qt.text, plen);
    lpxelem *decl = nullptr;
    if (ctx_->dtd) {
        decl = static_cast<lpxelem *>(
            ctx_->wide ? LpxhashFind2(ctx_->dtd->elements, reinterpret_cast<const lxuchar *>(qname))
                       : LpxhashFind(ctx_->dtd->elements, qname));
        if (decl && decl->number && kBytes)
            qname = decl->name;
        if (ctx_->validate) {
            // An element type without declaration (a record that only holds attribute
            // declarations has no number) is a validity error; its content is not checked.
            if (!decl || !decl->number) {
                if (int err = validityResult(ctx_, LpxErrMsg(ctx_, 104, DataText{qname})))
                    return err;
            } else {
                f.checking = true;
                if (decl->content >= LPXELEM_MIXED) {
                    f.state = LpxvStart(ctx_, decl);
                    if (!f.state) {
                        f.checking = false;
                        if (int err = validityResult(ctx_, LpxErrMsg(ctx_, 103, DataText{qname})))
                            return err;
                    }
                }
            }
        }
    }
    const lpxtext *local = localOf(qname, plen);

    lpxlist *attrs = nullptr;
    bool preserve = false;
    // The names given so far, once there are too many to compare one by one.
    uint32_t given = 0;
    if (!attrNames_.empty())
        attrNames_.clear();
    bool spaced = space(d);
    if (spaced)
        d = skipSpace();
    while (d != 0 && d != gt_ && d != slash_) {
        if (!spaced || !nameStart(d, cur_ - 1))
            return LpxErrMsg(ctx_, 240);
        Token<U> at;
        size_t aplen = 0;
        if (int err = scanQName(d, at, aplen))
            return err;
        U e = get();
        const lpxtext *aname = keepName(at);
        const lpxtext *aprefix = aplen ? prefixOf(at.text, aplen) : nullptr;
        const lpxtext *alocal = localOf(aname, aplen);
        lpxeattr *adecl = decl ? LpxmAttrFind(ctx_, decl, aname) : nullptr;
        bool collapse = adecl && adecl->type != 0;
        if (space(e))
            e = skipSpace();
        if (e != eq_)
            return LpxErrMsg(ctx_, LPXERR_EXPECTED, 61, shown(e));
        U q = skipSpace();
        if (q != quot_ && q != apos_)
            return LpxErrMsg(ctx_, 243);
        const lpxtext *value;
        ctx_->in_attr = 1;
        // In a SAX parse the names are copies: only the values read before stay in the chunks.
        int verr = attValue(q, collapse, value, sax_ && !saxAttrs_.first);
        ctx_->in_attr = 0;
        if (verr)
            return verr;
        if (normalised_ && adecl->outside)
            if (int err = standaloneUses(adecl->name))
                return err;
        lpxlist *current = sax_ ? (saxAttrs_.first ? &saxAttrs_ : nullptr) : attrs;
        if (given < kLinearNames) {
            if (current)
                if (int err = LpxmDupAttr(ctx_, current, aname))
                    return err;
            if (given + 1 == kLinearNames) {
                for (lpxlink *i = current ? current->first : nullptr; i; i = i->next)
                    attrNames_.insert(static_cast<xmlnode *>(LpxmListObject(i))->name);
                attrNames_.insert(aname);
            }
        } else if (!attrNames_.insert(aname).second) {
            return LpxErrMsg(ctx_, LPXERR_DUP_ATTR, DataText{aname});
        }
        ++given;
        if (dataEqual(ctx_, aname, kw(ctx_, LPXKW_XMLSPACE)) &&
            dataEqual(ctx_, value, kw(ctx_, LPXKW_PRESERVE)))
            preserve = true;
        xmlnode *a = sax_ ? saxAttr() : blockNode(ctx_, LPX_ATTRIBUTE_NODE);
        a->name = aname;
        a->prefix = aprefix;
        a->local = alocal;
        a->value = const_cast<lpxtext *>(value);
        a->decl = adecl;
        a->flags |= LPXNODE_SPECIFIED;
        a->line = ctx_->line;
        a->loc = ctx_->input ? ctx_->input->loc : nullptr;
        if (sax_) {
            saxAttrs_.owner = ctx_;
            appendNode(&saxAttrs_, a);
        } else {
            if (!attrs)
                attrs = blockList(ctx_, nullptr);
            appendNode(attrs, a);
        }
        d = get();
        spaced = space(d);
        if (spaced)
            d = skipSpace();
    }
    if (d == slash_) {
        if (get() != gt_)
            return LpxErrMsg(ctx_, 240);
        empty = true;
    } else if (d == gt_) {
        empty = false;
    } else {
        return LpxErrMsg(ctx_, LPXERR_END_OF_INPUT);
    }
    if (sax_ && saxAttrs_.first)
        attrs = &saxAttrs_;
    if (decl) {
        const NameSet *names = given >= kLinearNames ? &attrNames_ : nullptr;
        if (sax_) {
            // Defaults in SAX mode come from the recycled attribute nodes, and go with them when
            // the start tag has been reported: memory stays flat over any number of elements.
            auto recycled = [](void *self, const lpxeattr *) {
                auto *p = static_cast<Parser<U> *>(self);
                xmlnode *a = p->saxAttr();
                a->line = p->ctx_->line;
                a->loc = p->ctx_->input ? p->ctx_->input->loc : nullptr;
                return a;
            };
            saxAttrs_.owner = ctx_;
            addDefaults(ctx_, decl, &saxAttrs_, names, recycled, this);
            attrs = saxAttrs_.first ? &saxAttrs_ : nullptr;
        } else {
            // Tree mode: the defaults live in the node and list blocks with the element, which
            // LpxClean releases whole.
            auto inBlock = [](void *c, const lpxeattr *) {
                auto *x = static_cast<xmlctx *>(c);
                xmlnode *a = blockNode(x, LPX_ATTRIBUTE_NODE);
                a->line = x->line;
                a->loc = x->input ? x->input->loc : nullptr;
                return a;
            };
            lpxlist added{};
            added.owner = ctx_;
            addDefaults(ctx_, decl, attrs ? attrs : &added, names, inBlock, ctx_);
            if (!attrs && added.first) {
                attrs = blockList(ctx_, nullptr);
                *attrs = added;
            }
        }
        // A defaulted xml:space applies as if it were written.
        for (lpxlink *i = attrs ? attrs->first : nullptr; i; i = i->next) {
            auto *a = static_cast<xmlnode *>(LpxmListObject(i));
            if (a->flags & LPXNODE_SPECIFIED)
                continue;
            if (dataEqual(ctx_, a->name, kw(ctx_, LPXKW_XMLSPACE)))
                preserve = dataEqual(ctx_, a->value, kw(ctx_, LPXKW_PRESERVE));
            if (static_cast<lpxeattr *>(a->decl)->outside)
                if (int err = standaloneUses(a->name))
                    return err;
        }
    }
    uint8_t nsFlags = 0;
    xmlnode *node = nullptr;
    int err = LpxmCreateElement(ctx_, qname, prefix, local, attrs, &node, &nsFlags);
    f.nsFlags = nsFlags;
    f.name = qname;
    f.decl = decl;
    f.preserve = preserve || parentPreserve;
    f.strip = !f.preserve && !ctx_->keep_space &&
              (!decl || decl->content == LPXELEM_EMPTY || decl->content == LPXELEM_CHILDREN);
    if (err) {
        LpxmPopScopes(ctx_, nsFlags);
        f.nsFlags = 0;
        return err;
    }
    if (f.checking) {
        if (int err2 = validityResult(ctx_, LpxvAttrs(ctx_, decl, attrs)))
            return err2;
        if (empty)
            if (int err2 = validEnd(f))
                return err2;
    }
    if (sax_) {
        recycleAttrs();
        saxReset();
        if (empty) {
            LpxmPopScopes(ctx_, nsFlags);
            if (ctx_->sax_cb->endElement && ctx_->sax_cb->endElement(ctx_->sax_ctx, qname))
                return LpxErrMsg(ctx_, LPXERR_SAX);
        }
        return 0;
    }
    node->line = line;
    node->decl = decl;
    if (f.preserve)
        node->flags |= LPXNODE_PRESERVE;
    f.node = node;
    if (empty)
        LpxmPopScopes(ctx_, nsFlags);
    return 0;
}

template <class U> int Parser<U>::endTag(Frame &f) {
    const U *name;
    size_t len;
    if (convert_) {
        name = names_.data() + f.rawAt;
        len = f.rawLen;
    } else {
        name = reinterpret_cast<const U *>(f.name);
        len = f.rawLen;
    }
    Mark m = mark();
    bool same;
    if (cur_ && static_cast<size_t>(end_ - cur_) > len) {
        same = std::memcmp(cur_, name, len * sizeof(U)) == 0;
        if (same)
            cur_ += len;
    } else {
        same = true;
        for (size_t i = 0; i < len && same; ++i)
            same = get() == name[i];
    }
    U c = same ? get() : 0;
    if (!same || (c != 0 && nameChar(c, cur_ - 1))) {
        // Another name stands here: read it for the message.
        rewind(m);
        U first = get();
        Token<U> t;
        if (int err = scanName(first, t))
            return err;
        const lpxtext *found = copyOut(t.text, t.len, false);
        return LpxErrMsg(ctx_, LPXERR_END_TAG, DataText{found}, DataText{f.name});
    }
    if (!atEnd_ && ctx_->input != f.input)
        return LpxErrMsg(ctx_, 252);
    if (space(c))
        c = skipSpace();
    if (c != gt_)
        return LpxErrMsg(ctx_, LPXERR_EXPECTED, 62, shown(c));
    LpxmPopScopes(ctx_, f.nsFlags);
    if (convert_)
        names_.resize(f.rawAt);
    if (sax_ && ctx_->sax_cb->endElement && ctx_->sax_cb->endElement(ctx_->sax_ctx, f.name))
        return LpxErrMsg(ctx_, LPXERR_SAX);
    return 0;
}

template <class U> int Parser<U>::element(U c, xmlnode *parent) {
    open_.clear();
    const uint32_t maxDepth = ctx_->max_depth ? ctx_->max_depth : LPX_DEFAULT_MAX_DEPTH;
    Frame f;
    bool empty = false;
    quick_ = kBytes && utf8_ && !sax_ && !convert_ && !ctx_->dtd && !ctx_->general_only;
    quickDocument_ = parent;
    if (!(quick_ && quickRoot(f, empty)))
        if (int err = startTag(c, f, empty, false))
            return err;
    if (quickError_)
        return quickError_;
    rootName_ = f.name;
    if (empty) {
        if (!sax_)
            appendChild(parent, f.node);
        return 0;
    }
    open_.push(f);
    sawLt_ = false;
    while (open_.size()) {
        if (quick_ && quickRun()) {
            if (quickError_)
                return quickError_;
            continue;
        }
        Frame &top = open_.data()[open_.size() - 1];
        U d;
        if (sawLt_) {
            d = lt_;
            sawLt_ = false;
        } else {
            d = get();
        }
        if (d == lt_) {
            U e = get();
            if (e == slash_) {
                if (int err = endTag(top))
                    return err;
                if (top.checking)
                    if (int err = validEnd(top))
                        return err;
                Frame done = top;
                open_.resize(open_.size() - 1);
                if (!sax_)
                    appendChild(open_.size() ? open_.data()[open_.size() - 1].node : parent, done.node);
                continue;
            }
            if (e == question_) {
                if (int err = pi(top.node))
                    return err;
                if (top.checking)
                    if (int err = validContent(top, nullptr, kOther))
                        return err;
                continue;
            }
            if (e == excl_) {
                U g = get();
                if (g == lbracket_) {
                    if (int err = cdata(top))
                        return err;
                } else if (g == minus_) {
                    if (int err = comment(top.node))
                        return err;
                    if (top.checking)
                        if (int err = validContent(top, nullptr, kOther))
                            return err;
                } else {
                    return LpxErrMsg(ctx_, 204);
                }
                continue;
            }
            if (e == 0 || !nameStart(e, cur_ - 1))
                return badNameStart(e);
            Frame child;
            bool preserve = top.preserve;
            xmlnode *host = top.node;
            if (int err = startTag(e, child, empty, preserve))
                return err;
            // startTag may have grown the stack's buffer: the parent is found again.
            Frame &parentFrame = open_.data()[open_.size() - 1];
            parentFrame.elements = true;
            if (parentFrame.checking)
                if (int err = validContent(parentFrame, child.name, kElement))
                    return err;
            if (empty) {
                if (!sax_)
                    appendChild(host, child.node);
                continue;
            }
            if (open_.size() >= maxDepth)
                return LpxErrMsg(ctx_, LPXERR_TOO_DEEP, maxDepth);
            open_.push(child);
            continue;
        }
        if (d == 0)
            return LpxErrMsg(ctx_, LPXERR_END_OF_INPUT);
        unget();
        if (int err = charData(top))
            return err;
    }
    return 0;
}

template <class U> int Parser<U>::validContent(Frame &f, const lpxtext *name, int kind) {
    const lpxelem *d = f.decl;
    int err = 0;
    if (d->content == LPXELEM_EMPTY) {
        // EMPTY means no content at all: no comment, processing instruction or white space either.
        err = LpxErrMsg(ctx_, 105, DataText{f.name});
    } else if (kind == kWhite && d->content == LPXELEM_CHILDREN && d->outside) {
        return standaloneUses(f.name);
    } else if (d->content == LPXELEM_ANY || kind == kOther ||
               (kind == kWhite && d->content == LPXELEM_CHILDREN)) {
        return 0;
    } else {
        f.state = LpxvStep(ctx_, f.state, kind == kElement ? name : nullptr);
        if (!f.state)
            err = LpxErrMsg(ctx_, 103, DataText{f.name});
    }
    // One message for an element's content.
    if (err)
        f.checking = false;
    return validityResult(ctx_, err);
}

// A standalone document may not depend on declarations outside its internal subset: a default
// taken from one, a value that one's type normalises, white space in element content declared there.
template <class U> int Parser<U>::standaloneUses(const lpxtext *name) {
    if (!ctx_->standalone || !ctx_->validate)
        return 0;
    return validityResult(ctx_, LpxErrMsg(ctx_, 108, DataText{name}));
}

template <class U> int Parser<U>::validEnd(Frame &f) {
    if (f.decl->content < LPXELEM_MIXED || !f.state || f.state->accepting)
        return 0;
    f.checking = false;
    return validityResult(ctx_, LpxErrMsg(ctx_, 103, DataText{f.name}));
}

template <class U> int Parser<U>::rootElement() {
    if (!ctx_->input)
        return LpxErrMsg(ctx_, LPXERR_END_OF_INPUT);
    U c = skipSpace();
    if (c == 0)
        return LpxErrMsg(ctx_, LPXERR_END_OF_INPUT);
    if (c != lt_)
        return LpxErrMsg(ctx_, LPXERR_EXPECTED, 60, shown(c));
    U d = get();
    if (d == 0 || !nameStart(d, cur_ - 1))
        return badNameStart(d);
    return element(d, ctx_->document);
}

template class Parser<uint8_t>;
template class Parser<lxuchar>;

} // namespace quillxml
