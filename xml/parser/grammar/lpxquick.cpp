// Start tags and text of the common case, each read in one pass over the chunk: a tree parse of UTF-8
// into UTF-8 without a DTD (so no declaration, default, ID or validity check can apply), where a
// start tag holds ASCII names and at most eight attributes, its values hold no reference, tab or
// line break (which normalisation would change), and a text holds no reference and no "]". Such a
// tag or text is scanned first and only then terminated in place and made nodes, exactly as the
// general readers make them (a tag that declares namespaces goes to their element maker once it is
// clear that nothing in it can be refused); anything else, and anything that reaches the end of the
// chunk, is left untouched for the general readers, which read the same units again from the same
// place. So the tree, the messages and the line numbers are those of the general readers; the quick
// ones only skip their per-unit calls, tokens and list walks.
#include "xml/parser/grammar/lpxparser.h"

#include "quillxml/lpxdom.h"

namespace quillxml {

namespace {

// A start tag with more attributes than this goes to the general reader.
constexpr size_t kQuickAttrs = 8;

// The ASCII characters of names without a colon, as UTF-8 contexts classify them: 1 those that may
// start one, 2 those that may stand in one.
constexpr struct NcNames {
    uint8_t c[256] = {};
    constexpr NcNames() {
        for (int b = 0; b < 128; ++b) {
            bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
            bool other = (b >= '0' && b <= '9') || b == '-' || b == '.';
            c[b] = static_cast<uint8_t>((letter ? 3 : 0) | (other ? 2 : 0));
        }
    }
} kNcNames;

// The bits set in a mask of line feeds: a text holds few, so a loop costs less than a call.
int32_t feedsIn(unsigned mask) {
    int32_t n = 0;
    for (; mask; mask &= mask - 1)
        ++n;
    return n;
}

// Whether the n units at a and b are the same: names are short, so a few loads of whole words, each
// within both, cost less than a call.
inline bool sameUnits(const uint8_t *a, const uint8_t *b, size_t n) {
    auto word4 = [](const uint8_t *p) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    auto word8 = [](const uint8_t *p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    if (n >= 8) {
        for (size_t i = 0; i + 8 <= n; i += 8)
            if (word8(a + i) != word8(b + i))
                return false;
        return word8(a + n - 8) == word8(b + n - 8);
    }
    if (n >= 4)
        return word4(a) == word4(b) && word4(a + n - 4) == word4(b + n - 4);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Whether the n bytes at s are the literal (its length known where it is compiled, so that the
// comparison is a few loads, not a call).
template <size_t N> bool sameAscii(const uint8_t *s, size_t n, const char (&lit)[N]) {
    if (n != N - 1)
        return false;
    for (size_t i = 0; i + 1 < N; ++i)
        if (s[i] != static_cast<uint8_t>(lit[i]))
            return false;
    return true;
}

} // namespace

template <class U> bool Parser<U>::quickSpace(U *&p, int32_t &line) const {
    // Blanks are the most common white space, and every other unit above them is none.
    U *const from = p;
    for (;;) {
        U c = *p;
        if (c == ' ') {
            ++p;
            continue;
        }
        if (c > ' ' || !(cls_[c] & kSpace))
            break;
        if (c == '\n')
            ++line;
        ++p;
    }
    return p != from;
}

// The rest of a qualified name whose first unit at s was read and found a name start: the unit
// after it, with its prefix length (0 without a colon); null when it is not all ASCII or not well
// formed as a qualified name (one colon at most, neither first nor last, a name start after it),
// for the general reader to take or report.
template <class U> U *Parser<U>::quickName(U *s, size_t &plen) const {
    plen = 0;
    if constexpr (!kBytes) {
        return nullptr;
    } else {
        if (*s == ':')
            return nullptr;
        U *p = s + 1;
        while (kNcNames.c[*p] & 2)
            ++p;
        if (*p == ':') {
            plen = static_cast<size_t>(p - s);
            ++p;
            if (!(kNcNames.c[*p] & 1))
                return nullptr;
            ++p;
            while (kNcNames.c[*p] & 2)
                ++p;
            if (*p == ':')
                return nullptr;
        }
        return *p >= 0x80 ? nullptr : p;
    }
}

// The end of an attribute value at p in the chunk: its quote, or the first "<", "&", control
// character (a tab or line break, which normalisation changes, or the terminator) before it. The
// other quote is plain here.
template <class U> U *Parser<U>::quickValueEnd(U *p, U quote) const {
    if constexpr (kBytes) {
#if defined(__SSE2__)
        const __m128i q = _mm_set1_epi8(static_cast<char>(quote)), lt = _mm_set1_epi8('<'),
                      amp = _mm_set1_epi8('&'), low = _mm_set1_epi8(0x1F);
        while (end_ - p >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            __m128i hit =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, lt)),
                             _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(_mm_max_epu8(v, low), low)));
            if (auto stops = static_cast<unsigned>(_mm_movemask_epi8(hit)))
                return p + __builtin_ctz(stops);
            p += 16;
        }
#endif
        for (;;) {
            while (!(cls_[*p] & kAttrStop))
                ++p;
            if (*p == quote || (*p != '"' && *p != '\''))
                return p;
            ++p;
        }
    } else {
        (void)quote;
        return p;
    }
}

#if defined(__SSE2__)
// Steps over blocks of sixteen units at p that lie within the chunk, counting their line feeds,
// until one holds a unit that stopsOf marks (it gives the mask of a block's stops): that unit, or
// where less than a block is left, with found saying which.
template <class StopsOf>
[[gnu::always_inline]] inline uint8_t *blocksUntil(uint8_t *p, const uint8_t *end, int32_t &line, bool &found,
                                                   StopsOf stopsOf) {
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        unsigned stops = stopsOf(v);
        auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        if (stops) {
            unsigned k = static_cast<unsigned>(__builtin_ctz(stops));
            line += feedsIn(feeds & ((1u << k) - 1));
            found = true;
            return p + k;
        }
        line += feedsIn(feeds);
        p += 16;
    }
    found = false;
    return p;
}
#endif

// The first "<", "&", "]" or terminator at or after p in the chunk, with the line feeds before it
// counted. A ">" is plain here, since no "]" came before it.
template <class U> U *Parser<U>::quickTextEnd(U *p, int32_t &line) const {
    if constexpr (kBytes) {
#if defined(__SSE2__)
        bool found;
        p = blocksUntil(p, end_, line, found, [](__m128i v) {
            __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(']')), _mm_cmpeq_epi8(v, _mm_setzero_si128())));
            return static_cast<unsigned>(_mm_movemask_epi8(hit));
        });
        if (found)
            return p;
#endif
        for (;;) {
            while (!(cls_[*p] & kTextStop))
                ++p;
            if (*p == '\n')
                ++line;
            else if (*p != '>')
                return p;
            ++p;
        }
    } else {
        (void)line;
        return p;
    }
}

// The first "-" or terminator at or after p in the chunk, with the line feeds before it counted.
template <class U> U *Parser<U>::quickDashEnd(U *p, int32_t &line) const {
    if constexpr (kBytes) {
#if defined(__SSE2__)
        bool found;
        p = blocksUntil(p, end_, line, found, [](__m128i v) {
            return static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')), _mm_cmpeq_epi8(v, _mm_setzero_si128()))));
        });
        if (found)
            return p;
#endif
        for (;;) {
            while (!(cls_[*p] & kDelimStop))
                ++p;
            if (*p == '-' || *p == 0)
                return p;
            if (*p == '\n')
                ++line;
            ++p;
        }
    } else {
        (void)line;
        return p;
    }
}

template <class U> bool Parser<U>::quickText(Frame &f, U *&at, int32_t &atLine) {
    if constexpr (!kBytes) {
        return false;
    } else {
        // White space first: a text of white space only ends at the "<" after it.
        U *const begin = at;
        U *p = begin;
        int32_t line = atLine;
        quickSpace(p, line);
        const bool white = *p == '<';
        // Where white space is stripped, the text begins after it (a text of white space only is none).
        U *const text = f.strip ? p : begin;
        if (!white) {
            p = quickTextEnd(p, line);
            if (*p != '<')
                return false; // a reference, "]", or the chunk's end
        }
        const size_t len = static_cast<size_t>(p - text);
        if (len > quickMaxText_)
            return false;
        atLine = line;
        at = p + 1;
        if (!len)
            return true;
        // White space only (kept here): marked so, or dropped beside a child element where the
        // caller does without it.
        if (white && ctx_->drop_beside && !f.preserve &&
            (f.elements || (at < end_ && *at != '/' && *at != '!' && *at != '?' && *at != 0)))
            return true;
        *p = 0;
        xmlnode *t = blockNode(ctx_, LPX_TEXT_NODE);
        t->name = kw(ctx_, LPXKW_TEXT);
        t->value = text;
        if (white)
            t->flags |= LPXNODE_WHITESPACE;
        t->line = line;
        t->loc = quickLoc_;
        linkChild(f.node, t);
        return true;
    }
}

// A comment after its "<" (the position at its "!") that ends within the chunk and holds no "--"
// before its end: made a node as the general reader makes it.
template <class U> bool Parser<U>::quickComment(Frame &f, U *&at, int32_t &atLine) {
    if constexpr (!kBytes) {
        return false;
    } else {
        if (at[1] != '-' || at[2] != '-')
            return false;
        U *const text = at + 3;
        U *p = text;
        int32_t line = atLine;
        for (;;) {
            p = quickDashEnd(p, line);
            if (*p == 0)
                return false; // the chunk's end
            if (p[1] == '-')
                break;
            ++p;
        }
        if (p[2] != '>')
            return false; // "--" inside, which the general reader reports
        *p = 0;
        xmlnode *n = blockNode(ctx_, LPX_COMMENT_NODE);
        n->name = kw(ctx_, LPXKW_COMMENT);
        n->value = text;
        n->line = line;
        n->loc = quickLoc_;
        linkChild(f.node, n);
        atLine = line;
        at = p + 3;
        return true;
    }
}

template <class U> bool Parser<U>::quickEnd(Frame &f, U *&at, int32_t &atLine) {
    if constexpr (!kBytes) {
        return false;
    } else {
        if (ctx_->input != f.input)
            return false;
        const U *name = reinterpret_cast<const U *>(f.name);
        const size_t len = f.rawLen;
        U *p = at;
        if (static_cast<size_t>(end_ - p) <= len)
            return false;
        if (!sameUnits(p, name, len))
            return false;
        p += len;
        if (*p >= 0x80 || (cls_[*p] & kNameChar))
            return false; // a longer name, which the general reader reports
        int32_t line = atLine;
        quickSpace(p, line);
        if (*p != '>')
            return false;
        atLine = line;
        at = p + 1;
        if (f.nsFlags)
            LpxmPopScopes(ctx_, f.nsFlags);
        return true;
    }
}

// A prefix resolved in the scope around an element that declares none itself, as the general
// readers resolve it: the declaration in scope, else the XML namespace for "xml". The prefix's
// string is the keyword for "xml" and the declaration's own otherwise. False when it is undeclared
// (the general reader reports it).
template <class U>
bool Parser<U>::quickPrefix(const lpxlist *scope, const U *s, size_t n, const lpxtext *&prefix,
                            const lpxtext *&uri) const {
    const lpxpfns *found = nullptr;
    for (const lpxlink *i = scope ? scope->first : nullptr; i && !found; i = i->next) {
        auto *d = static_cast<const lpxpfns *>(LpxmListObject(i));
        if (sameName(d->prefix, s, n))
            found = d;
    }
    bool xml = sameAscii(reinterpret_cast<const uint8_t *>(s), n * sizeof(U), "xml");
    if (!found && !xml)
        return false;
    prefix = xml ? kw(ctx_, LPXKW_XML) : found->prefix;
    uri = found ? found->uri : kw(ctx_, LPXKW_XMLNS_URI);
    return true;
}

template <class U>
bool Parser<U>::quickTag(Frame &f, bool &empty, bool parentPreserve, U *&pos, int32_t &atLine) {
    if constexpr (!kBytes) {
        return false;
    } else {
        U *const start = pos - 1; // the name's first unit, read and checked by the caller
        if (*start >= 0x80)
            return false;
        struct Attr {
            U *name, *value;
            size_t len, plen, vlen;
            int32_t line;
            const lpxtext *prefix, *uri;
            bool declares; // xmlns or xmlns:prefix
        };
        Attr at[kQuickAttrs];
        size_t count = 0;
        int32_t line = atLine;
        const int32_t startLine = line;
        size_t plen;
        U *p = quickName(start, plen);
        if (!p)
            return false;
        const size_t qlen = static_cast<size_t>(p - start);
        bool declares = false;
        for (;;) {
            bool spaced = quickSpace(p, line);
            U c = *p;
            if (c == '>') {
                empty = false;
                ++p;
                break;
            }
            if (c == '/') {
                if (p[1] != '>')
                    return false;
                empty = true;
                p += 2;
                break;
            }
            if (!spaced || c >= 0x80 || !(cls_[c] & kNameStart) || count == kQuickAttrs)
                return false;
            Attr &a = at[count];
            a.name = p;
            p = quickName(p, a.plen);
            if (!p)
                return false;
            a.len = static_cast<size_t>(p - a.name);
            a.declares = a.plen ? sameAscii(a.name, a.plen, "xmlns") : sameAscii(a.name, a.len, "xmlns");
            quickSpace(p, line);
            if (*p != '=')
                return false;
            ++p;
            quickSpace(p, line);
            U q = *p;
            if (q != '"' && q != '\'')
                return false;
            a.value = ++p;
            p = quickValueEnd(p, q);
            if (*p != q)
                return false; // a reference, "<", a tab or line break, or the chunk's end
            a.vlen = static_cast<size_t>(p - a.value);
            ++p;
            a.line = line;
            for (size_t k = 0; k < count; ++k)
                if (at[k].len == a.len && std::memcmp(at[k].name, a.name, a.len) == 0)
                    return false;
            if (a.declares) {
                // Only declarations that cannot be refused: a prefix other than "xml" and "xmlns"
                // for a name that is not empty, and neither reserved name.
                bool reserved = sameAscii(a.value, a.vlen, "http://www.w3.org/XML/1998/namespace") ||
                                sameAscii(a.value, a.vlen, "http://www.w3.org/2000/xmlns/");
                const U *declared = a.name + a.plen + 1;
                size_t dlen = a.len - a.plen - 1;
                if (reserved || (a.plen && (!a.vlen || sameAscii(declared, dlen, "xml") ||
                                            sameAscii(declared, dlen, "xmlns"))))
                    return false;
                declares = true;
            }
            ++count;
        }

        // Every prefix resolved, and no two attributes of one namespace and local name.
        const lpxlist *scope = quickScope_;
        const lpxtext *prefix = nullptr, *uri = nullptr;
        if (declares) {
            // The element maker of the general readers takes the declarations; all it could refuse
            // is checked first: every prefix declared here or in scope, at most one prefixed
            // attribute (so no two of one namespace and local name).
            auto resolvable = [&](const U *s, size_t n) {
                for (size_t k = 0; k < count; ++k)
                    if (at[k].declares && at[k].plen && at[k].len - at[k].plen - 1 == n &&
                        std::memcmp(at[k].name + at[k].plen + 1, s, n) == 0)
                        return true;
                const lpxtext *pp, *uu;
                return quickPrefix(scope, s, n, pp, uu);
            };
            size_t prefixed = 0;
            if (plen && !resolvable(start, plen))
                return false;
            for (size_t i = 0; i < count; ++i) {
                Attr &a = at[i];
                if (a.plen && !a.declares && (++prefixed > 1 || !resolvable(a.name, a.plen)))
                    return false;
            }
            // Prefixes as the general reader gives them: in scope, the keywords, or copies.
            if (plen)
                prefix = prefixOf(start, plen);
            for (size_t i = 0; i < count; ++i)
                at[i].prefix = at[i].plen ? prefixOf(at[i].name, at[i].plen) : nullptr;
        } else {
            if (plen) {
                if (!quickPrefix(scope, start, plen, prefix, uri))
                    return false;
            } else {
                uri = quickDefault_;
            }
            for (size_t i = 0; i < count; ++i) {
                Attr &a = at[i];
                a.prefix = a.uri = nullptr;
                if (!a.plen)
                    continue;
                if (!quickPrefix(scope, a.name, a.plen, a.prefix, a.uri))
                    return false;
                for (size_t k = 0; k < i; ++k) {
                    const Attr &b = at[k];
                    if (b.uri &&
                        std::strcmp(reinterpret_cast<const char *>(b.uri),
                                    reinterpret_cast<const char *>(a.uri)) == 0 &&
                        b.len - b.plen == a.len - a.plen &&
                        std::memcmp(b.name + b.plen, a.name + a.plen, a.len - a.plen) == 0)
                        return false;
                }
            }
        }

        // The tag is read: its strings are terminated in place and its nodes made, attributes
        // first, as the general reader makes them.
        start[qlen] = 0;
        for (size_t i = 0; i < count; ++i) {
            at[i].name[at[i].len] = 0;
            at[i].value[at[i].vlen] = 0;
        }
        auto *loc = quickLoc_;
        lpxlist *attrs = nullptr;
        xmlnode *nodes[kQuickAttrs];
        bool preserve = false;
        if (count) {
            attrs = blockList(ctx_, nullptr);
            xmlnode *before = nullptr;
            for (size_t i = 0; i < count; ++i) {
                Attr &a = at[i];
                if (sameAscii(a.name, a.len, "xml:space") && sameAscii(a.value, a.vlen, "preserve"))
                    preserve = true;
                xmlnode *n = blockNode(ctx_, LPX_ATTRIBUTE_NODE);
                n->name = a.name;
                n->prefix = a.prefix;
                n->local = a.name + (a.plen ? a.plen + 1 : 0);
                n->value = a.value;
                n->flags |= LPXNODE_SPECIFIED;
                n->line = a.line;
                n->loc = loc;
                if (!declares)
                    n->uri = a.uri;
                // Linked as appendNode links them, the list's count set once.
                n->prev = before;
                if (before)
                    before->next = n;
                else
                    attrs->first = reinterpret_cast<lpxlink *>(n);
                before = n;
                nodes[i] = n;
            }
            attrs->last = reinterpret_cast<lpxlink *>(before);
            attrs->count = static_cast<uint32_t>(count);
        }
        xmlnode *e = nullptr;
        uint8_t nsFlags = 0;
        if (declares) {
            // The element maker and its messages take the line where the tag began.
            ctx_->line = startLine;
            if (int err = LpxmCreateElement(ctx_, start, prefix, start + (plen ? plen + 1 : 0), attrs, &e,
                                            &nsFlags)) {
                // Not expected after the checks above; reported as the general reader reports it.
                LpxmPopScopes(ctx_, nsFlags);
                quickError_ = err;
                return true;
            }
        } else {
            e = blockNode(ctx_, LPX_ELEMENT_NODE);
            e->name = start;
            e->prefix = prefix;
            e->local = start + (plen ? plen + 1 : 0);
            e->uri = uri;
            e->attrs = attrs;
            e->ns_decls = const_cast<lpxlist *>(scope);
            e->loc = loc;
            if (attrs) {
                attrs->owner = e;
                attrs->count |= LPXLIST_NODE_OWNER;
                for (size_t i = 0; i < count; ++i)
                    nodes[i]->parent = e;
            }
        }
        e->line = startLine;
        const bool kept = preserve || parentPreserve;
        if (kept)
            e->flags |= LPXNODE_PRESERVE;
        f = Frame{};
        f.input = ctx_->input;
        f.node = e;
        f.name = start;
        f.rawLen = qlen;
        f.nsFlags = nsFlags;
        f.preserve = kept;
        f.strip = !kept && !ctx_->keep_space;
        if (empty && nsFlags)
            LpxmPopScopes(ctx_, nsFlags);
        atLine = line;
        pos = p;
        return true;
    }
}

template <class U> bool Parser<U>::quickRoot(Frame &f, bool &empty) {
    if (atEnd_ || !cur_)
        return false;
    quickStart();
    U *p = cur_;
    int32_t line = ctx_->line;
    if (!quickTag(f, empty, false, p, line))
        return false;
    cur_ = p;
    ctx_->line = line;
    return true;
}

template <class U> void Parser<U>::quickStart() {
    // What the quick readers read is in one input, whose location every node takes.
    quickLoc_ = ctx_->input ? ctx_->input->loc : nullptr;
    quickMaxText_ = ctx_->max_text ? ctx_->max_text : LPX_DEFAULT_MAX_TEXT;
    quickScopes();
}

template <class U> void Parser<U>::quickScopes() {
    quickScope_ = ctx_->ns_scopes && ctx_->ns_scopes->last
                      ? static_cast<const lpxlist *>(LpxmListObject(ctx_->ns_scopes->last))
                      : nullptr;
    quickDefault_ = nullptr;
    if (ctx_->default_ns && ctx_->default_ns->last) {
        quickDefault_ = static_cast<const lpxtext *>(LpxmListObject(ctx_->default_ns->last));
        if (!*quickDefault_)
            quickDefault_ = nullptr;
    }
}

template <class U> bool Parser<U>::quickRun() {
    if constexpr (!kBytes) {
        return false;
    } else {
        // The quick readers read within the chunk, never past its end: the position stays in it.
        if (atEnd_ || !cur_)
            return false;
        quickStart();
        const uint32_t maxDepth = ctx_->max_depth ? ctx_->max_depth : LPX_DEFAULT_MAX_DEPTH;
        // The position, the line and the stack of open elements are kept here while the loop runs
        // and handed back when it stops, with whether a "<" was read: the text terminated in place
        // is written through byte pointers, which could otherwise stand for any of them. The loop
        // stands after a "<"; the text up to the next one is read after each part.
        U *p = cur_;
        U *const from = p;
        int32_t line = ctx_->line;
        size_t depth = open_.size();
        Frame *stack = open_.data();
        auto leave = [&](bool lt) {
            cur_ = p;
            ctx_->line = line;
            sawLt_ = lt;
            open_.resize(depth);
            return p != from;
        };
        if (!sawLt_) {
            if (*p == '<')
                ++p;
            else if (!quickText(stack[depth - 1], p, line))
                return leave(false);
        }
        for (;;) {
            Frame *top = stack + depth - 1;
            // An end tag, a comment, or a start tag with a name of ASCII; everything else goes to the
            // general loop.
            U e = *p;
            if (e == '/') {
                U *at = p + 1;
                if (!quickEnd(*top, at, line))
                    return leave(true);
                p = at;
                xmlnode *done = top->node;
                if (top->nsFlags)
                    quickScopes();
                if (!--depth) {
                    // The outermost element ends: it goes to the document.
                    appendChild(quickDocument_, done);
                    leave(false);
                    return true;
                }
                linkChild(stack[depth - 1].node, done);
            } else if (e == '!') {
                // Comments are few: the reader is called, with copies of the position and the line,
                // which then stay in registers here.
                U *at = p;
                int32_t atLine = line;
                if (!quickComment(*top, at, atLine))
                    return leave(true);
                p = at;
                line = atLine;
            } else if (e < 0x80 && (kNcNames.c[e] & 1) && depth < maxDepth) {
                // The child's frame is made in its place on the stack (past its end until it is
                // pushed), so that it is not copied there just after it was written. A stack that
                // must grow is first given its length, for the frames the growth moves.
                if (depth + 2 > open_.capacity()) {
                    open_.resize(depth);
                    open_.reserve(depth + 2);
                    stack = open_.data();
                    top = stack + depth - 1;
                }
                Frame &child = stack[depth];
                bool empty = false;
                U *at = p + 1;
                if (!quickTag(child, empty, top->preserve, at, line))
                    return leave(true);
                p = at;
                if (quickError_) {
                    leave(true);
                    return true;
                }
                if (child.nsFlags)
                    quickScopes();
                top->elements = true;
                if (empty)
                    linkChild(top->node, child.node);
                else
                    ++depth;
            } else {
                return leave(true);
            }
            // The text up to the next "<".
            if (*p == '<')
                ++p;
            else if (!quickText(stack[depth - 1], p, line))
                return leave(false);
        }
    }
}

template class Parser<uint8_t>;
template class Parser<lxuchar>;

} // namespace quillxml
