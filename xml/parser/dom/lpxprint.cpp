// The document printer: a node and its subtree written as markup in the context's data encoding to
// a C stream or a caller's buffer, or measured. Fixed markup comes from the keyword table; values
// are escaped so that what is printed parses back into the same text.
#include "quillxml/lpxprint.h"
#include "quillxml/lpxm.h"
#include "xml/parser/base/lpxint.h"

#include <vector>

namespace {

using quillxml::kw;

// Turns a node and what hangs below it into markup, sending all output through one byte sink that
// writes to a file, fills a buffer or only counts. The walk is a loop: open writes a node's front
// part and tells whether children follow, and close writes the end when the walk climbs back.
// Declarations are written whole by open from the records attached to their nodes. The entry
// points take or build an lpxdstream, whose position and count carry the progress, and a Printer
// lives for one call.
struct Printer {
    lpxdstream *s;
    xmlctx *ctx;
    // Exact mode adds no indentation or line breaks and keeps text flagged as whitespace. A
    // negative step selects it, and the single-declaration entry points set it directly.
    bool exact;
    int step;

    // A file takes precedence over a position. The meaning of count depends on the sink: in a
    // buffer it is the room left and shrinks, and with neither file nor position it is the total
    // so far and grows.
    void bytes(const void *data, size_t n) {
        if (!n)
            return;
        if (s->file) {
            auto *b = static_cast<const uint8_t *>(data);
            for (size_t i = 0; i < n; ++i)
                putc(b[i], s->file);
        } else if (s->position) {
            // With 5 bytes of room and 8 to write, the first 5 are copied and count drops to 0.
            // Later calls then copy nothing, so output that does not fit is cut without an error.
            size_t k = n < s->count ? n : s->count;
            std::memcpy(s->position, data, k);
            s->position += k;
            s->count -= static_cast<uint32_t>(k);
        } else {
            s->count += static_cast<uint32_t>(n);
        }
    }
    // Lengths in this struct count units of the data encoding, but bytes() takes bytes, so each
    // length is multiplied by this on the way out.
    size_t unit() const { return ctx->wide ? 2 : 1; }
    // A string of the data encoding (n units, or up to its terminator).
    void text(const void *t, size_t n) { bytes(t, n * unit()); }
    void text(const void *t) {
        if (t)
            text(t, quillxml::dataLength(ctx, t));
    }
    void piece(int index) { text(kw(ctx, index)); }
    // A piece that ends with a line feed, written without it in exact mode.
    void line(int index) {
        // Exact mode drops the last unit without looking at it, so an index passed here must name
        // a piece that does end with a line feed.
        const void *t = kw(ctx, index);
        size_t n = quillxml::dataLength(ctx, t);
        text(t, exact ? n - 1 : n);
    }
    void indent(int level) {
        if (exact || level <= 0)
            return;
        // A step of 12 still gives 8 units a level. The keyword is cut to k units, so it must hold
        // at least 8.
        int k = step < 8 ? step : 8;
        for (int i = 0; i < level; ++i)
            text(kw(ctx, LPXKW_P_INDENT), static_cast<size_t>(k));
    }
    void newline() {
        if (!exact)
            piece(LPXKW_P_NL);
    }

    // The code of a syntax character in the data encoding.
    uint32_t ch(int index) const {
        // The LPXCH_ constants index this string directly, so its order must stay in step with
        // them and with ctx->ch.
        if (ctx->wide)
            return static_cast<unsigned char>("\t\n\r !\"#%&'()*+,-./09:;<=>?AF[]_afx|~"[index]);
        return ctx->ch[index];
    }
    uint32_t at(const void *t, size_t i) const {
        return ctx->wide ? static_cast<const lxuchar *>(t)[i] : static_cast<const uint8_t *>(t)[i];
    }

    enum Mode { kText, kAttr, kCdata, kComment, kPi };

    // Writes a value with what would change its meaning on reading replaced: "&" and "<" always;
    // in attribute values the quote, tab, line feed and carriage return; in text a carriage return
    // and the ">" of "]]>"; in CDATA sections "]]>" closes and reopens the section; in comments a
    // blank parts "--" and a final "-"; in processing instructions a blank parts "?>".
    void value(const void *t, Mode mode) {
        if (!t)
            return;
        size_t n = quillxml::dataLength(ctx, t);
        const uint32_t amp = ch(LPXCH_AMP), lt = ch(LPXCH_LT), gt = ch(LPXCH_GT), quot = ch(LPXCH_QUOT),
                       tab = ch(LPXCH_TAB), lf = ch(LPXCH_LF), cr = ch(LPXCH_CR), rb = ch(LPXCH_RBRACKET),
                       minus = ch(LPXCH_MINUS), question = ch(LPXCH_QUESTION);
        // Units before run are already written or replaced. Unchanged stretches therefore go out
        // in one call instead of unit by unit.
        size_t run = 0;
        const size_t u = unit();
        // Writes the pending units up to i and skips i itself, because a replacement follows.
        // Cases that must keep unit i write their stretch without this helper.
        auto flush = [&](size_t i) {
            bytes(static_cast<const uint8_t *>(t) + run * u, (i - run) * u);
            run = i + 1;
        };
        for (size_t i = 0; i < n; ++i) {
            uint32_t c = at(t, i);
            switch (mode) {
            case kText:
            case kAttr:
                if (c == amp) {
                    flush(i), piece(LPXKW_E_AMP);
                } else if (c == lt) {
                    flush(i), piece(LPXKW_E_LT);
                } else if (c == cr) {
                    flush(i), piece(LPXKW_E_CR);
                } else if (mode == kAttr && c == quot) {
                    flush(i), piece(LPXKW_E_QUOT);
                } else if (mode == kAttr && c == tab) {
                    flush(i), piece(LPXKW_E_TAB);
                } else if (mode == kAttr && c == lf) {
                    // Looks back two units: in "a]]>b" the ">" at index 3 follows brackets at 1
                    // and 2, so only it is replaced. The ends of shorter text are guarded by i >=
                    // 2.
                    flush(i), piece(LPXKW_E_LF);
                } else if (mode == kText && c == gt && i >= 2 && at(t, i - 1) == rb && at(t, i - 2) == rb) {
                    flush(i), piece(LPXKW_E_GT);
                }
                break;
            case kCdata:
                if (c == gt && i >= 2 && at(t, i - 1) == rb && at(t, i - 2) == rb) {
                    // "]]" then "]]><![CDATA[" then ">": the text stays, split over two sections.
                    bytes(static_cast<const uint8_t *>(t) + run * u, (i - run) * u);
                    piece(LPXKW_X_CDATA_SPLIT);
                    // The run starts on the ">" and not after it, so nothing is lost: "x]]>y"
                    // becomes one section ending in "x]]" and a second one starting with ">y".
                    run = i;
                }
                break;
            case kComment:
                // A comment has no escapes, so a blank is added after the minus: "a--b-" is
                // written as "a- -b- ". The final minus counts because it would otherwise touch
                // the closing "-->".
                if (c == minus && (i + 1 == n || at(t, i + 1) == minus)) {
                    bytes(static_cast<const uint8_t *>(t) + run * u, (i + 1 - run) * u);
                    piece(LPXKW_P_BLANK);
                    run = i + 1;
                }
                break;
            case kPi:
                // "a?>b" becomes "a? >b". A question mark at the very end needs no blank, since
                // the first "?>" read back is still the real end.
                if (c == question && i + 1 < n && at(t, i + 1) == gt) {
                    bytes(static_cast<const uint8_t *>(t) + run * u, (i + 1 - run) * u);
                    piece(LPXKW_P_BLANK);
                    run = i + 1;
                }
                break;
            }
        }
        // Writes what follows the last replacement, or the whole value if there was none. When the
        // last unit was replaced, run equals n and nothing is left.
        if (run < n)
            bytes(static_cast<const uint8_t *>(t) + run * u, (n - run) * u);
    }

    // The data encoding's name, converted from the library's literal set.
    void encodingName() {
        const char *name = ctx->data_enc_name;
        size_t n = std::strlen(name);
        // The name must be in the same encoding as the text around it. Wide output widens each
        // character to 16 bits, up to 64 of them; a set not based on ASCII goes through lxgcnv,
        // which gives the byte count to write; an ASCII-based set takes the name as it is.
        if (ctx->wide) {
            lxuchar u[64];
            size_t k = n < 64 ? n : 64;
            for (size_t i = 0; i < k; ++i)
                u[i] = static_cast<unsigned char>(name[i]);
            bytes(u, k * 2);
        } else if (!(ctx->data_cs->flags & LXHF_ASCII)) {
            uint8_t b[256];
            size_t m = lxgcnv(b, ctx->data_cs, sizeof b, name, ctx->latin1_cs, n, ctx->nls_ctx);
            bytes(b, m);
        } else {
            bytes(name, n);
        }
    }

    static xmlnode *first(const xmlnode *n) {
        // The first link is read as the node itself, which holds only while a node begins with its
        // list link. A missing list counts as no children.
        lpxlist *l = quillxml::childList(n);
        return l ? reinterpret_cast<xmlnode *>(l->first) : nullptr;
    }

    // Writes what comes before a node's children; true when they are printed next.
    bool open(xmlnode *n, int level) {
        // An XML declaration must be the first thing in the output, so a document node gets no
        // blanks in front.
        if (n->type != LPX_DOCUMENT_NODE)
            indent(level);
        // A case may return true only if first(n) is not null, because print moves to that child
        // without checking. A case that returns false has to complete its node here, except for
        // the doctype, which print closes.
        switch (n->type) {
        case LPX_ELEMENT_NODE: {
            piece(LPXKW_P_LT);
            text(n->name);
            if (n->attrs)
                for (lpxlink *i = n->attrs->first; i; i = i->next) {
                    auto *a = static_cast<xmlnode *>(LpxmListObject(i));
                    piece(LPXKW_P_BLANK);
                    text(a->name);
                    piece(LPXKW_P_EQ_QUOTE);
                    value(a->value, kAttr);
                    piece(LPXKW_P_QUOTE);
                }
            xmlnode *c = first(n);
            if (!c) {
                line(LPXKW_P_EMPTY_NL);
                return false;
            }
            piece(LPXKW_P_GT);
            // A lone text child stays on the line of its tags, as in <a>x</a>. The end tag is
            // written here because print does not call close for an element whose open returned
            // false.
            if (!exact && !c->next && c->type == LPX_TEXT_NODE) {
                value(c->value, kText);
                piece(LPXKW_P_ENDTAG);
                text(n->name);
                line(LPXKW_P_GT_NL);
                return false;
            }
            newline();
            return true;
        }
        case LPX_ATTRIBUTE_NODE:
            text(n->name);
            piece(LPXKW_P_EQ_QUOTE);
            value(n->value, kAttr);
            line(LPXKW_P_QUOTE_NL);
            return false;
        case LPX_TEXT_NODE:
            if (!exact && (n->flags & LPXNODE_WHITESPACE))
                return false;
            value(n->value, kText);
            newline();
            return false;
        case LPX_CDATA_NODE:
            piece(LPXKW_P_CDATA_OPEN);
            value(n->value, kCdata);
            line(LPXKW_P_CDATA_END_NL);
            return false;
        // The reference is printed as a reference, and returning false keeps the walk out of any
        // children, so the entity's content is not written as well.
        case LPX_ENTREF_NODE:
            piece(LPXKW_P_AMP);
            text(n->name);
            line(LPXKW_P_SEMI_NL);
            return false;
        case LPX_PI_NODE:
            piece(LPXKW_P_PI);
            text(n->name);
            // Without data, no blank separates the target from the closing mark.
            if (n->value) {
                piece(LPXKW_P_BLANK);
                value(n->value, kPi);
            }
            line(LPXKW_P_PI_END_NL);
            return false;
        case LPX_COMMENT_NODE:
            piece(LPXKW_P_COMMENT);
            value(n->value, kComment);
            line(LPXKW_P_COMMENT_END_NL);
            return false;
        case LPX_DOCUMENT_NODE:
            if (ctx->wide) {
                // The byte-order mark in the order the units are written.
                lxuchar bom = 0xFEFF;
                bytes(&bom, 2);
            }
            piece(LPXKW_P_XMLDECL);
            piece(LPXKW_V10);
            piece(LPXKW_P_ENCODING);
            encodingName();
            piece(LPXKW_P_XMLDECL_END);
            return first(n) != nullptr;
        case LPX_DOCTYPE_NODE:
            piece(LPXKW_P_DOCTYPE);
            text(n->name);
            // The subset is opened even if it is empty. That is why print calls close for a
            // doctype without children too.
            line(LPXKW_P_SUBSET_OPEN);
            return first(n) != nullptr;
        case LPX_FRAGMENT_NODE:
            return first(n) != nullptr;
        case LPX_ENTITY_NODE:
            entityDecl(static_cast<const lpxen *>(n->decl));
            return false;
        case LPX_NOTATION_NODE:
            // A notation node keeps its public identifier in decl and its system identifier in attrs.
            piece(LPXKW_P_NOTATIONDECL);
            text(n->name);
            piece(LPXKW_P_BLANK);
            // For this node type attrs is not an attribute list, so it must not be walked as one.
            externalId(static_cast<const lpxtext *>(n->decl), reinterpret_cast<const lpxtext *>(n->attrs));
            line(LPXKW_P_GT_NL);
            return false;
        case LPX_ELEMDECL_NODE:
            piece(LPXKW_P_ELEMENTDECL);
            text(n->name);
            piece(LPXKW_P_BLANK);
            if (n->decl)
                contentModel(static_cast<const lpxelem *>(n->decl));
            line(LPXKW_P_GT_NL);
            return false;
        case LPX_ATTRDECL_NODE:
            // Each attribute gets an ATTLIST of its own, with the element name taken from the
            // record rather than from a parent node.
            if (auto *a = static_cast<const lpxeattr *>(n->decl)) {
                piece(LPXKW_P_ATTLIST);
                text(a->element);
                piece(LPXKW_P_BLANK);
                text(a->name);
                piece(LPXKW_P_BLANK);
                attrDecl(a);
                line(LPXKW_P_GT_NL);
            }
            return false;
        default:
            // Relies on the content particle types being numbered without a gap from
            // LPX_CPELEM_NODE to LPX_CPEND_NODE. children prints the whole particle, so the walk
            // must not descend into it again.
            if (n->type >= LPX_CPELEM_NODE && n->type <= LPX_CPEND_NODE)
                children(n, true);
            return false;
        }
    }

    // PUBLIC "pub" "sys", PUBLIC "pub", or SYSTEM "sys".
    void externalId(const lpxtext *pub, const lpxtext *sys) {
        if (pub) {
            // The keyword brings the opening quote with it, so only the closing one is added after
            // the identifier.
            piece(LPXKW_P_PUBLIC);
            text(pub);
            piece(LPXKW_P_QUOTE);
            if (sys) {
                piece(LPXKW_P_BLANK_QUOTE);
                text(sys);
                piece(LPXKW_P_QUOTE);
            }
        } else {
            piece(LPXKW_P_SYSTEM);
            // A null system identifier writes nothing between the quotes.
            text(sys);
            piece(LPXKW_P_QUOTE);
        }
    }

    void entityDecl(const lpxen *en) {
        if (!en)
            return;
        piece(LPXKW_P_ENTITYDECL);
        // "% " of " % " (the keyword's blank in front follows "<!ENTITY " already).
        if (en->flags & LPXEN_PARAMETER)
            bytes(static_cast<const uint8_t *>(kw(ctx, LPXKW_P_PERCENT)) + unit(), 2 * unit());
        text(en->name);
        piece(LPXKW_P_BLANK);
        // Either identifier makes the entity external, and its value is then not printed.
        if (en->public_id || en->system_id) {
            externalId(en->public_id, en->system_id);
        } else {
            piece(LPXKW_P_QUOTE);
            // The length comes from the record and counts units, so this does not depend on a
            // terminator.
            text(en->value, en->value_len);
            piece(LPXKW_P_QUOTE);
        }
        if (en->notation) {
            piece(LPXKW_P_NDATA);
            text(en->notation);
        }
        line(LPXKW_P_GT_NL);
    }

    // Reads the left or right particle from the record in decl; without a record there is no
    // operand.
    static const xmlnode *operand(const xmlnode *n, bool right) {
        auto *c = static_cast<const lpxcp *>(n->decl);
        return c ? (right ? c->right : c->left) : nullptr;
    }
    static bool repetition(const xmlnode *n) {
        return n->type == LPX_CPSTAR_NODE || n->type == LPX_CPPLUS_NODE || n->type == LPX_CPOPT_NODE;
    }
    static bool group(const xmlnode *n) {
        return n && (n->type == LPX_CPCHOICE_NODE || n->type == LPX_CPSEQ_NODE);
    }

    // A particle of element content. Groups chain to the left, so the walk goes down the left
    // operands with a loop and recurses only into right operands and nested groups.
    void children(const xmlnode *n, bool outer) {
        if (!n)
            return;
        // A content model needs parentheses around it. For (a,b)* the outermost node is the star,
        // and the sequence below writes its own pair, so adding one here would enclose the star as
        // well. For a star over a single name the pair is added, giving (a*).
        bool paren = outer && !(repetition(n) && group(operand(n, false)));
        if (paren)
            piece(LPXKW_P_LPAREN);
        switch (n->type) {
        case LPX_CPELEM_NODE:
            text(n->name);
            break;
        case LPX_CPPCDATA_NODE:
            piece(LPXKW_P_PCDATA);
            break;
        case LPX_CPEND_NODE:
            piece(LPXKW_HASH);
            break;
        case LPX_CPCHOICE_NODE:
        case LPX_CPSEQ_NODE: {
            // A group needs its own pair only below a particle of another type, such as a choice
            // inside a sequence. A sequence inside a sequence means the same when flattened, and
            // the outermost group, whose parent is not a particle, is covered by paren.
            bool own = n->parent && n->parent->type != n->type && n->parent->type >= LPX_CPELEM_NODE;
            if (own)
                piece(LPXKW_P_LPAREN);
            // The leftmost operand of the chain, then every right operand in order.
            std::vector<const xmlnode *> rights;
            // For ((a,b),c) the walk collects c, then b, and stops at a. Printing a and then the
            // collected operands backwards restores the order a, b, c.
            const xmlnode *m = n;
            while (m->type == n->type && operand(m, false)) {
                rights.push_back(operand(m, true));
                m = operand(m, false);
                if (m->type != n->type || !group(m))
                    break;
            }
            children(m, false);
            for (auto it = rights.rbegin(); it != rights.rend(); ++it) {
                piece(n->type == LPX_CPCHOICE_NODE ? LPXKW_P_BAR : LPXKW_P_COMMA);
                children(*it, false);
            }
            if (own)
                piece(LPXKW_P_RPAREN);
            break;
        }
        case LPX_CPSTAR_NODE:
        case LPX_CPPLUS_NODE:
        case LPX_CPOPT_NODE: {
            const xmlnode *o = operand(n, false);
            children(o, false);
            // Character data takes no repetition sign, since (#PCDATA) already allows any amount
            // of text.
            if (o && o->type != LPX_CPPCDATA_NODE)
                piece(n->type == LPX_CPSTAR_NODE   ? LPXKW_STAR
                      : n->type == LPX_CPPLUS_NODE ? LPXKW_P_PLUS
                                                   : LPXKW_QUESTION);
            break;
        }
        default:
            break;
        }
        if (paren)
            piece(LPXKW_P_RPAREN);
    }

    // A mixed-content model: (#PCDATA | a | b)*, or (#PCDATA).
    void mixed(const xmlnode *n) {
        piece(LPXKW_P_LPAREN);
        // The star is taken off first, so a model with or without it is handled alike below.
        const xmlnode *body = n && n->type == LPX_CPSTAR_NODE ? operand(n, false) : n;
        std::vector<const xmlnode *> names;
        const xmlnode *m = body;
        // For (#PCDATA | a | b)* this collects b, then a, and ends at the leftmost operand. That
        // operand is not printed from the tree: the fixed #PCDATA piece stands for it, as XML
        // wants it first.
        while (m && m->type == LPX_CPCHOICE_NODE) {
            names.push_back(operand(m, true));
            m = operand(m, false);
        }
        piece(LPXKW_P_PCDATA);
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            piece(LPXKW_P_BAR);
            text((*it)->name);
        }
        piece(LPXKW_P_RPAREN);
        // XML requires the star once names are listed; a lone (#PCDATA) goes without it.
        if (body && body->type == LPX_CPCHOICE_NODE)
            piece(LPXKW_STAR);
    }

    // Only mixed and element content read the model; EMPTY and ANY are complete with their
    // keyword.
    void contentModel(const lpxelem *e) {
        switch (e->content) {
        case LPXELEM_EMPTY:
            piece(LPXKW_P_EMPTY);
            break;
        case LPXELEM_ANY:
            piece(LPXKW_P_ANY);
            break;
        case LPXELEM_MIXED:
            mixed(e->model);
            break;
        case LPXELEM_CHILDREN:
            children(e->model, true);
            break;
        default:
            piece(LPXKW_P_UNKNOWN);
        }
    }

    void attrDecl(const lpxeattr *a) {
        // Indexed by the attribute type. Types 1 and 7 are marked -1 because they print a list of
        // values and are handled before the table is read.
        static const int kTypes[] = {
            LPXKW_P_CDATA,    -1, LPXKW_P_ID,      LPXKW_P_IDREF,   LPXKW_P_IDREFS, LPXKW_P_ENTITY,
            LPXKW_P_ENTITIES, -1, LPXKW_P_NMTOKEN, LPXKW_P_NMTOKENS};
        if (a->type == 1 || a->type == 7) {
            if (a->type == 7)
                piece(LPXKW_P_NOTATION);
            piece(LPXKW_P_LPAREN);
            for (lpxlink *i = a->values ? a->values->first : nullptr; i; i = i->next) {
                // Comparing with the first link puts bars only between values, so a single value
                // has none.
                if (i != a->values->first)
                    piece(LPXKW_P_BAR);
                text(LpxmListObject(i));
            }
            piece(LPXKW_P_RPAREN);
        } else if (a->type < 10) {
            piece(kTypes[a->type]);
        } else {
            piece(LPXKW_QUESTION);
        }
        // Entry 0 is not read: kind 0 writes no keyword, and kinds above 3 are caught first.
        static const int kKinds[] = {-1, LPXKW_P_REQUIRED, LPXKW_P_IMPLIED, LPXKW_P_FIXED};
        if (a->default_kind > 3)
            piece(LPXKW_P_UNKNOWN);
        else if (a->default_kind)
            piece(kKinds[a->default_kind]);
        if (a->default_value) {
            piece(LPXKW_P_BLANK_APOS);
            text(a->default_value);
            piece(LPXKW_P_APOS);
        }
    }

    // Writes the counterpart of what open began. Types without an end mark, such as documents and
    // fragments, fall through to the default and write nothing.
    void close(xmlnode *n, int level) {
        switch (n->type) {
        case LPX_ELEMENT_NODE:
            indent(level);
            piece(LPXKW_P_ENDTAG);
            text(n->name);
            line(LPXKW_P_GT_NL);
            break;
        case LPX_DOCTYPE_NODE:
            indent(level);
            line(LPXKW_P_SUBSET_END);
            break;
        default:
            break;
        }
    }

    // Children of a document stay at its level, so the root element is not indented below it. The
    // climb in print reverses this rule, and the two must change together.
    static int childLevel(const xmlnode *n, int level) {
        return n->type == LPX_DOCUMENT_NODE ? level : level + 1;
    }

    // Prints the subtree of root through its child and sibling links, so that depth costs no stack.
    void print(xmlnode *root, int level) {
        if (!open(root, level)) {
            if (root->type == LPX_DOCTYPE_NODE)
                close(root, level);
            return;
        }
        xmlnode *n = first(root);
        int lv = childLevel(root, level);
        for (;;) {
            // At this point lv is the level of n. Going down adds to it through childLevel, and
            // siblings keep it.
            if (open(n, lv)) {
                xmlnode *c = first(n);
                lv = childLevel(n, lv);
                n = c;
                continue;
            }
            if (n->type == LPX_DOCTYPE_NODE)
                close(n, lv);
            // After a last sibling the walk climbs and closes each parent until one has a next
            // node. For <a><b/></a>, b has none, so lv goes from 1 back to 0 and a is closed.
            while (!n->next) {
                xmlnode *p = n->parent;
                if (!p)
                    return;
                lv = p->type == LPX_DOCUMENT_NODE ? lv : lv - 1;
                close(p, lv);
                // Stops before the siblings of root are looked at, so printing a node from the
                // middle of a tree stays within its subtree.
                if (p == root)
                    return;
                n = p;
            }
            n = n->next;
        }
    }
};

void run(lpxdstream *stream, xmlnode *node, int step, int level) {
    if (!node || !node->ctx)
        return;
    // A negative step turns on exact mode and becomes 0, so it does not reach the indent
    // arithmetic.
    Printer p{stream, node->ctx, step < 0, step < 0 ? 0 : step};
    p.print(node, p.exact ? 0 : level);
}

} // namespace

extern "C" {

void lpxdnode(lpxdstream *stream, xmlnode *node, int step, int level) {
    // Output continues at the stream's current position and no terminator is added. The encoding
    // is taken from the node's context, not from the one in the stream.
    if (stream && node)
        run(stream, node, step, level);
}

void LpxPrintStream(FILE *file, xmlnode *node, int step, int level) {
    if (!file || !node)
        return;
    lpxdstream s{node->ctx, file, nullptr, 0};
    run(&s, node, step, level);
}

uint8_t *LpxPrintBuffer(uint8_t *buffer, size_t size, xmlnode *node, int step, int level) {
    if (!buffer || !node || size < 2)
        return nullptr;
    // Two bytes are held back for the terminator, which is enough for one 16-bit zero. A size of 2
    // therefore leaves no room and yields an empty text.
    size_t room = size - 2;
    // The stream counts room in 32 bits, so a larger buffer is used only up to UINT32_MAX bytes.
    lpxdstream s{node->ctx, nullptr, buffer, static_cast<uint32_t>(room > UINT32_MAX ? UINT32_MAX : room)};
    run(&s, node, step, level);
    s.position[0] = 0;
    s.position[1] = 0;
    // Points at the terminator, so subtracting buffer gives the bytes written. A node without a
    // context prints nothing, and the result is then buffer itself.
    return s.position;
}

uint32_t LpxPrintSize(xmlnode *node, int step, int level) {
    if (!node)
        return 0;
    // With neither file nor position the sink only counts bytes, and the terminator is not
    // included. A result of 10 needs a size of 12 in LpxPrintBuffer, called with the same step and
    // level.
    lpxdstream s{node->ctx, nullptr, nullptr, 0};
    run(&s, node, step, level);
    return s.count;
}

void lpxdcont(lpxdstream *stream, lpxelem *element_decl) {
    if (!stream || !element_decl || !stream->ctx)
        return;
    Printer p{stream, stream->ctx, true, 0};
    p.contentModel(element_decl);
    if (stream->position && !stream->file) {
        // Called on its own into a buffer: the text is terminated, the position past the first zero.
        stream->position[0] = 0;
        stream->position[1] = 0;
        stream->position += 1;
    }
}

void lpxdattrdecl(lpxdstream *stream, lpxeattr *attr_decl) {
    if (!stream || !attr_decl || !stream->ctx)
        return;
    // Only the type, default kind and default value are written, without the element or attribute
    // name. Unlike lpxdcont, this adds no terminator.
    Printer p{stream, stream->ctx, true, 0};
    p.attrDecl(attr_decl);
}

const char *lpxdntype(uint32_t type) {
    // The position in the table is the node type, so a new type needs its name at the matching
    // place. Values from 23 on give "UNKNOWN", the same as 0.
    static const char *const kNames[] = {"UNKNOWN",  "ELEMENT",  "ATTR",     "PCDATA", "CDATA",    "ENTREF",
                                         "ENTITY",   "PI",       "COMMENT",  "DOC",    "DTD",      "FRAG",
                                         "NOTATION", "ELEMDECL", "ATTRDECL", "CPELEM", "CPCHOICE", "CPSEQ",
                                         "CPPCDATA", "CPSTAR",   "CPPLUS",   "CPOPT",  "CPEND"};
    return type < sizeof kNames / sizeof *kNames ? kNames[type] : "UNKNOWN";
}

const char *lpxdeatype(uint32_t type) {
    // Follows the numbering that attrDecl uses, with ENUM at 1 and NOTATION at 7; 10 and above
    // give "UNKNOWN".
    static const char *const kNames[] = {"CDATA",  "ENUM",     "ID",       "IDREF",   "IDREFS",
                                         "ENTITY", "ENTITIES", "NOTATION", "NMTOKEN", "NMTOKENS"};
    return type < sizeof kNames / sizeof *kNames ? kNames[type] : "UNKNOWN";
}

} // extern "C"
