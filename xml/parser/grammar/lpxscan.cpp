// The scanner: reading units across chunks and inputs, stepping back, name classes, and the token
// scanners every part of the grammar shares (names, references, keywords, literals, delimited
// text), plus keeping tokens as strings of the data encoding.
#include "xml/parser/grammar/lpxparser.h"

#include "quillxml/lpxenc.h"
#include "utf8.h"

#include <cctype>
#include <initializer_list>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillxml {

namespace {

// One UTF-8 sequence at p (chunks hold only whole, checked sequences): its length and code point.
inline size_t decodeUtf8(const uint8_t *p, uint32_t &cp) {
    int n = quillunls::utf8Get(p, 4, cp);
    return n > 0 ? static_cast<size_t>(n) : 1;
}

void freeObject(xmlctx *ctx, void *object) {
    LpxmemFree(ctx, object);
}

// The first unit from p on that is a, a line feed or 0 (the chunk's end stops it); end bounds the
// units that may be read sixteen at a time.
template <class U> inline U *findStop(U *p, const U *end, U a, U lf) {
#if defined(__SSE2__)
    if constexpr (sizeof(U) == 1) {
        const __m128i va = _mm_set1_epi8(static_cast<char>(a)), vl = _mm_set1_epi8(static_cast<char>(lf)),
                      zero = _mm_setzero_si128();
        while (end - p >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vl)),
                                       _mm_cmpeq_epi8(v, zero));
            if (int mask = _mm_movemask_epi8(hit))
                return p + __builtin_ctz(static_cast<unsigned>(mask));
            p += 16;
        }
    }
#endif
    while (*p != a && *p != lf && *p != 0)
        ++p;
    return p;
}

} // namespace

// The name classes of the first 256 units of the UTF-16 path, made once for the process from the
// character tables and only read afterwards.
template <class U> const uint8_t *Parser<U>::wideNameClasses() {
    static const struct Table {
        uint8_t c[256];
        Table() {
            for (int b = 0; b < 256; ++b) {
                c[b] = 0;
                if (lxu4TstClass(nullptr, static_cast<lxuchar>(b), LXU_CLASS_NAMESTART))
                    c[b] |= kNameStart;
                if (lxu4TstClass(nullptr, static_cast<lxuchar>(b), LXU_CLASS_NAMECHAR))
                    c[b] |= kNameChar;
            }
        }
    } table;
    return table.c;
}

template <class U>
Parser<U>::Parser(xmlctx *ctx)
    : ctx_(ctx), sax_(ctx->sax_cb != nullptr), utf8_(kBytes && ctx->utf8), wide_(ctx->wide != 0),
      convert_(!kBytes && !ctx->wide), work_(ctx), names_(ctx), refs_(ctx), ref_(ctx), value_(ctx),
      gathered_(ctx), open_(ctx, openStore_, std::size(openStore_)) {
    auto ch = [&](int i, char ascii) -> U {
        return kBytes ? static_cast<U>(ctx->ch[i]) : static_cast<U>(ascii);
    };
    lf_ = ch(LPXCH_LF, '\n');
    lt_ = ch(LPXCH_LT, '<');
    gt_ = ch(LPXCH_GT, '>');
    amp_ = ch(LPXCH_AMP, '&');
    quot_ = ch(LPXCH_QUOT, '"');
    apos_ = ch(LPXCH_APOS, '\'');
    semi_ = ch(LPXCH_SEMI, ';');
    hash_ = ch(LPXCH_HASH, '#');
    excl_ = ch(LPXCH_EXCL, '!');
    question_ = ch(LPXCH_QUESTION, '?');
    slash_ = ch(LPXCH_SLASH, '/');
    minus_ = ch(LPXCH_MINUS, '-');
    lbracket_ = ch(LPXCH_LBRACKET, '[');
    rbracket_ = ch(LPXCH_RBRACKET, ']');
    eq_ = ch(LPXCH_EQ, '=');
    colon_ = ch(LPXCH_COLON, ':');
    space_ = ch(LPXCH_SPACE, ' ');
    tab_ = ch(LPXCH_TAB, '\t');
    cr_ = ch(LPXCH_CR, '\r');
    x_ = ch(LPXCH_x, 'x');
    percent_ = ch(LPXCH_PERCENT, '%');
    if (kBytes && ctx->narrow) {
        classes(cls_);
    } else {
        // UTF-8 and the UTF-16 path read the syntax characters as ASCII and classify what lies
        // beyond ASCII after decoding: one table serves every such context of the process.
        static const struct Shared {
            uint8_t c[256];
            explicit Shared(const Parser &p) { p.classes(c); }
        } shared(*this);
        std::memcpy(cls_, shared.c, sizeof cls_);
    }
    load();
}

template <class U> void Parser<U>::classes(uint8_t out[256]) const {
    for (int b = 0; b < 256; ++b) {
        uint8_t c = 0;
        if (kBytes && (ctx_->narrow || b < 0x80)) {
            uint8_t k = ctx_->char_class[b];
            if (k & 0x26)
                c |= kNameStart;
            if (k & 0x6E)
                c |= kNameChar;
        } else if (kBytes) {
            c |= kHigh;
        } else {
            c = wideNameClasses()[b];
        }
        out[b] = c;
    }
    for (U s : {space_, tab_, lf_, cr_})
        out[s] |= kSpace;
    out[0] |= kTextStop | kAttrStop | kDelimStop;
    for (U s : {lt_, amp_, rbracket_, gt_, lf_})
        out[s] |= kTextStop;
    for (U s : {quot_, apos_, lt_, amp_, tab_, lf_, cr_})
        out[s] |= kAttrStop;
    for (U s : {minus_, question_, rbracket_, lf_})
        out[s] |= kDelimStop;
}

template <class U> Parser<U>::~Parser() {
    store();
}

template <class U> U Parser<U>::refill() {
    for (;;) {
        store();
        lpxinput *in = ctx_->input;
        if (!in) {
            atEnd_ = true;
            return 0;
        }
        if (in->ext_dtd) {
            // An external subset ends visibly: its end is seen once, then the input below goes on.
            int err = LpxbufRead(ctx_);
            if (err == 0) {
                load();
            } else {
                if (err != LPXERR_END_OF_INPUT)
                    LpxErrThrow(ctx_, "lpxscan", __LINE__);
                LpxbufPop(ctx_);
                load();
                atEnd_ = true;
                return 0;
            }
        } else if (!LpxbufNext(ctx_)) {
            load();
            atEnd_ = true;
            return 0;
        } else {
            load();
        }
        if (cur_ < end_) {
            U c = *cur_++;
            if (c == lf_)
                ++ctx_->line;
            return c;
        }
    }
}

template <class U> typename Parser<U>::Mark Parser<U>::mark() const {
    lpxinput *in = ctx_->input;
    if (!in)
        return Mark{nullptr, 0};
    const U *text;
    if constexpr (kBytes)
        text = in->text8;
    else
        text = in->text16;
    // At the end of a chunk the position is still counted from its text.
    return Mark{in, in->text_pos + static_cast<uint64_t>(cur_ - text)};
}

template <class U> bool Parser<U>::rewind(const Mark &m) {
    lpxinput *in = ctx_->input;
    if (!in || in != m.input)
        return false;
    U *text;
    if constexpr (kBytes)
        text = in->text8;
    else
        text = in->text16;
    uint64_t now = in->text_pos + static_cast<uint64_t>(cur_ - text);
    if (m.pos > now || m.pos + LPXBUF_BEHIND < in->text_pos)
        return false;
    U *to = text + static_cast<int64_t>(m.pos) - static_cast<int64_t>(in->text_pos);
    for (U *p = to; p < cur_; ++p)
        if (*p == lf_)
            --ctx_->line;
    cur_ = to;
    atEnd_ = false;
    return true;
}

template <class U> size_t Parser<U>::charLen(const U *p) const {
    if constexpr (kBytes) {
        if (utf8_ && *p >= 0x80) {
            uint32_t cp;
            return decodeUtf8(p, cp);
        }
    }
    return 1;
}

template <class U> bool Parser<U>::nameStart(U c, const U *at) const {
    if constexpr (kBytes) {
        if (utf8_ && c >= 0x80) {
            uint32_t cp = 0;
            decodeUtf8(at, cp);
            return cp <= 0xFFFF && lxu4TstClass(ctx_->uni_ctx, static_cast<lxuchar>(cp), LXU_CLASS_NAMESTART);
        }
        return cls_[c] & kNameStart;
    } else {
        (void)at;
        if (c < 256)
            return cls_[c] & kNameStart;
        return lxu4TstClass(ctx_->uni_ctx, c, LXU_CLASS_NAMESTART);
    }
}

template <class U> bool Parser<U>::nameChar(U c, const U *at) const {
    if constexpr (kBytes) {
        if (utf8_ && c >= 0x80) {
            uint32_t cp = 0;
            decodeUtf8(at, cp);
            return cp <= 0xFFFF && lxu4TstClass(ctx_->uni_ctx, static_cast<lxuchar>(cp), LXU_CLASS_NAMECHAR);
        }
        return cls_[c] & kNameChar;
    } else {
        (void)at;
        if (c < 256)
            return cls_[c] & kNameChar;
        return lxu4TstClass(ctx_->uni_ctx, c, LXU_CLASS_NAMECHAR);
    }
}

template <class U> uint32_t Parser<U>::shown(U c) const {
    uint32_t code = c;
    // The character's sequence, or its surrogate pair, starts with the unit just read (which a name
    // before it may have overwritten in place): what it needs after it follows at the position.
    if (!cur_ || c < 0x80)
        return code;
    if constexpr (kBytes) {
        if (utf8_) {
            uint8_t seq[4] = {c, 0, 0, 0};
            for (size_t i = 1; i < 4 && cur_ + i - 1 < end_ && (cur_[i - 1] & 0xC0) == 0x80; ++i)
                seq[i] = cur_[i - 1];
            if (quillunls::utf8Get(seq, 4, code) <= 0)
                code = c;
        }
    } else if (c >= 0xD800 && c <= 0xDBFF && cur_ < end_ && *cur_ >= 0xDC00 && *cur_ <= 0xDFFF) {
        code = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (*cur_ - 0xDC00);
    }
    return code;
}

template <class U> int Parser<U>::badNameStart(U c) {
    if (c == 0)
        return LpxErrMsg(ctx_, LPXERR_END_OF_INPUT);
    uint32_t code = shown(c);
    bool printable =
        (ctx_->data_cs->flags & LXHF_ASCII) && code < 0x80 && std::isprint(static_cast<int>(code));
    if (!kBytes && !wide_)
        printable = code < 0x80 && std::isprint(static_cast<int>(code));
    return LpxErrMsg(ctx_, printable ? LPXERR_NAME_START_PRINTABLE : LPXERR_NAME_START, code, code);
}

template <class U> void Parser<U>::nameRun(const U *start, Scratch<U> &spill, Token<U> &tok) {
    const U *p = start + charLen(start);
    for (;;) {
        if constexpr (kBytes) {
            while (cls_[*p] & kNameChar)
                ++p;
        } else {
            while (*p < 256 && (cls_[*p] & kNameChar))
                ++p;
        }
        if (p < end_ && *p != 0 && (kBytes ? *p >= 0x80 : *p >= 256) && nameChar(*p, p)) {
            p += charLen(p);
            continue;
        }
        break;
    }
    cur_ = const_cast<U *>(p);
    if (p < end_) {
        tok = Token<U>{start, static_cast<size_t>(p - start), true};
        return;
    }
    // The name reaches the end of the chunk: it goes on in the next one, in the spill buffer.
    spill.clear();
    spill.append(start, static_cast<size_t>(p - start));
    for (;;) {
        U d = get();
        if (d == 0)
            break;
        const U *at = cur_ - 1;
        if (!nameChar(d, at)) {
            unget();
            break;
        }
        size_t n = charLen(at);
        spill.append(at, n);
        cur_ += n - 1;
    }
    tok = Token<U>{spill.data(), spill.size(), false};
}

template <class U> int Parser<U>::scanName(U c, Token<U> &tok) {
    if (atEnd_ || !cur_)
        return badNameStart(c);
    const U *start = cur_ - 1;
    if (!nameStart(c, start))
        return badNameStart(c);
    nameRun(start, work_, tok);
    return 0;
}

template <class U> int Parser<U>::scanQName(U c, Token<U> &tok, size_t &prefixLen) {
    prefixLen = 0;
    if (int err = scanName(c, tok))
        return err;
    // The colon and whether another follows it (names are short: a loop costs less than a call).
    auto find = [&](const U *from) -> const U * {
        const U *end = tok.text + tok.len;
        for (; from < end; ++from)
            if (*from == colon_)
                return from;
        return nullptr;
    };
    const U *colon = find(tok.text);
    if (!colon)
        return 0;
    size_t at = static_cast<size_t>(colon - tok.text);
    bool bad = find(colon + 1) != nullptr || at == 0 || at + 1 == tok.len;
    if (!bad && !wide_ && !nameStart(tok.text[at + 1], tok.text + at + 1))
        bad = true;
    if (bad) {
        const lpxtext *name = copyOut(tok.text, tok.len, false);
        return fatalMsg(ctx_, LPXERR_BAD_NAME, "QName", DataText{name});
    }
    prefixLen = at;
    return 0;
}

template <class U> int Parser<U>::scanRefName(Token<U> &tok) {
    U c = get();
    if (atEnd_ || !cur_)
        return badNameStart(c);
    const U *start = cur_ - 1;
    if (!nameStart(c, start))
        return badNameStart(c);
    nameRun(start, refs_, tok);
    if (get() != semi_)
        return LpxErrMsg(ctx_, 241);
    return 0;
}

template <class U> int Parser<U>::scanCharRef(uint32_t &cp) {
    U c = get();
    bool hex = c == x_;
    if (hex)
        c = get();
    uint64_t v = 0;
    size_t digits = 0;
    // The reference as written (its first 32 digits), for the message that refuses one beyond the
    // last character.
    char written[48] = "&#x";
    size_t length = hex ? 3 : 2;
    for (;; c = get()) {
        if (c == semi_ && digits)
            break;
        int d = -1;
        {
            if constexpr (kBytes) {
                if (c >= ctx_->ch[LPXCH_0] && c <= ctx_->ch[LPXCH_9])
                    d = c - ctx_->ch[LPXCH_0];
                else if (hex && c >= ctx_->ch[LPXCH_a] && c <= ctx_->ch[LPXCH_f])
                    d = 10 + c - ctx_->ch[LPXCH_a];
                else if (hex && c >= ctx_->ch[LPXCH_A] && c <= ctx_->ch[LPXCH_F])
                    d = 10 + c - ctx_->ch[LPXCH_A];
            } else {
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = 10 + c - 'a';
                else if (hex && c >= 'A' && c <= 'F')
                    d = 10 + c - 'A';
            }
        }
        if (d < 0) {
            if (c == 0)
                return LpxErrMsg(ctx_, LPXERR_END_OF_INPUT);
            return LpxErrMsg(ctx_, LPXERR_BAD_CHARREF_DIGIT, shown(c));
        }
        ++digits;
        if (digits <= 32)
            written[length++] = "0123456789ABCDEF"[d];
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        if (v > 0x10FFFF)
            v = 0x110000; // stays out of range however many digits follow
    }
    if (v > 0x10FFFF) {
        std::memcpy(written + length, digits > 32 ? "...;" : ";", digits > 32 ? 5 : 2);
        // Shown as written: no character has the number (the texts take the place of the code
        // and its hexadecimal form).
        return LpxErrMsg(ctx_, LPXERR_NOT_CHAR, static_cast<const char *>(written), "beyond U+10FFFF");
    }
    bool ok = v >= 0x20 ? (v <= 0xD7FF || (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF))
                        : (v == 9 || v == 10 || v == 13);
    if (!ok) {
        bool shown =
            v <= 255 && (ctx_->data_cs->flags & LXHF_ASCII) && v < 0x80 && std::isprint(static_cast<int>(v));
        return LpxErrMsg(ctx_, shown ? LPXERR_NOT_CHAR_PRINTABLE : LPXERR_NOT_CHAR, static_cast<uint32_t>(v),
                         static_cast<uint32_t>(v));
    }
    cp = static_cast<uint32_t>(v);
    return 0;
}

template <class U> bool Parser<U>::putChar(Scratch<U> &out, uint32_t cp) {
    if constexpr (kBytes) {
        if (utf8_) {
            U seq[4];
            out.append(seq, quillunls::utf8Put(seq, cp));
            return true;
        }
        // A single-byte data encoding: the character must be one byte of it.
        if (cp < 0x80 && (ctx_->data_cs->flags & LXHF_ASCII)) {
            out.push(static_cast<U>(cp));
            return true;
        }
        lxuchar units[2];
        size_t n = 1;
        if (cp >= 0x10000) {
            units[0] = static_cast<lxuchar>(0xD800 + ((cp - 0x10000) >> 10));
            units[1] = static_cast<lxuchar>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            n = 2;
        } else {
            units[0] = static_cast<lxuchar>(cp);
        }
        uint8_t b[8];
        size_t m = lxgu2t(b, ctx_->data_cs, sizeof b, units, n, 0, ctx_->nls_ctx);
        if (m != 1 || ctx_->nls_ctx->status == LXG_NO_MAPPING)
            return false;
        out.push(b[0]);
        return true;
    } else {
        if (cp >= 0x10000) {
            out.push(static_cast<U>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push(static_cast<U>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push(static_cast<U>(cp));
        }
        return true;
    }
}

template <class U> int Parser<U>::matchKeyword(int index) {
    const U *k = keyword<U>(ctx_, index);
    // Compared in place while the chunk lasts: most calls differ at the first unit, and a unit that
    // differs inside the chunk settles it. Only a keyword that matches up to the chunk's end is read
    // unit by unit, across it.
    const size_t left = static_cast<size_t>(end_ - cur_);
    size_t n = 0;
    while (k[n] && n < left && cur_[n] == k[n])
        ++n;
    if (!k[n]) {
        cur_ += n;
        return 1;
    }
    if (n < left)
        return 0;
    Mark m = mark();
    for (size_t i = 0; k[i]; ++i) {
        if (get() != k[i]) {
            rewind(m);
            return 0;
        }
    }
    return 1;
}

template <class U> int Parser<U>::scanEq(U &c) {
    c = skipSpace();
    if (c != eq_)
        return LpxErrMsg(ctx_, LPXERR_EXPECTED, 61, shown(c));
    c = skipSpace();
    return 0;
}

template <class U> int Parser<U>::scanSystemLiteral(U first, const lpxtext *&out) {
    U q = first ? first : skipSpace();
    if (q != quot_ && q != apos_)
        return LpxErrMsg(ctx_, LPXERR_EXPECTED, 34, shown(q));
    work_.clear();
    for (;;) {
        U c = get();
        if (c == q)
            break;
        if (c == 0)
            return LpxErrMsg(ctx_, LPXERR_UNTERMINATED);
        work_.push(c);
    }
    out = copyOut(work_.data(), work_.size(), false);
    return 0;
}

template <class U> int Parser<U>::scanPubidLiteral(const lpxtext *&out) {
    U c = get();
    if (!space(c))
        return LpxErrMsg(ctx_, LPXERR_BAD_EXTERNAL_ID, "white space expected after PUBLIC");
    U q = skipSpace();
    if (q != quot_ && q != apos_)
        return LpxErrMsg(ctx_, LPXERR_EXPECTED, 34, shown(q));
    work_.clear();
    for (;;) {
        c = get();
        if (c == q)
            break;
        if (c == 0)
            return LpxErrMsg(ctx_, LPXERR_END_OF_INPUT);
        bool ok;
        if constexpr (kBytes) {
            ok = ctx_->narrow ? (ctx_->char_class[c] & 0x8A) != 0 || c == cr_
                              : c < 0x80 && lxu4TstClsXMLPubidChar0(ctx_->uni_ctx, c);
        } else {
            ok = c <= 'z' && lxu4TstClsXMLPubidChar0(ctx_->uni_ctx, c);
        }
        if (!ok)
            return LpxErrMsg(ctx_, 236, shown(c), shown(c));
        work_.push(c);
    }
    out = copyOut(work_.data(), work_.size(), false);
    return 0;
}

template <class U> int Parser<U>::scanDelimited(U a, U b, U c3, Token<U> &tok, const Piece &piece) {
    const size_t termLen = c3 ? 3 : 2;
    U *start = cur_;
    U *p = cur_;
    for (;;) {
        p = findStop(p, end_, a, lf_);
        if (*p == lf_) {
            ++ctx_->line;
            ++p;
            continue;
        }
        if (*p == 0 || p + termLen > end_)
            break;
        if (p[1] == b && (!c3 || p[2] == c3)) {
            tok = Token<U>{start, static_cast<size_t>(p - start), true};
            cur_ = p + termLen;
            return 0;
        }
        ++p;
    }
    // The text goes on past this chunk, into the work buffer: each unit that may begin or go on
    // with the terminator alone, until the buffer's last units are the terminator, and the run of a
    // chunk up to the next such unit at once.
    work_.clear();
    work_.append(start, static_cast<size_t>(p - start));
    cur_ = p;
    for (;;) {
        U c = get();
        if (c == 0)
            return LPXERR_END_OF_INPUT;
        work_.push(c);
        size_t n = work_.size();
        U *w = work_.data();
        if (n >= termLen && w[n - termLen] == a && w[n - termLen + 1] == b && (!c3 || w[n - 1] == c3)) {
            work_.resize(n - termLen);
            tok = Token<U>{work_.data(), work_.size(), false};
            return 0;
        }
        if (c != a && c != b) {
            // No part of the terminator ends the buffer: the run up to the chunk's next a follows.
            U *q = cur_;
            for (;;) {
                q = findStop(q, end_, a, lf_);
                if (q == end_ || *q != lf_)
                    break;
                ++ctx_->line;
                ++q;
            }
            const size_t run = static_cast<size_t>(q - cur_);
            if (piece && n + run >= kScanPiece) {
                // A caller that takes the text in pieces gets the buffer and the run where it lies
                // once they come to a piece's size.
                piece(Token<U>{w, n, false});
                work_.clear();
                if (run)
                    piece(Token<U>{cur_, run, false});
                cur_ = q;
                continue;
            }
            work_.append(cur_, run);
            cur_ = q;
            n = work_.size();
            w = work_.data();
        }
        // A caller that takes the text in pieces gets all but the units that may begin the
        // terminator, so that the buffer stays small however long the text.
        if (piece && n >= kScanPiece + termLen) {
            piece(Token<U>{w, n - termLen + 1, false});
            std::memmove(w, w + n - termLen + 1, (termLen - 1) * sizeof(U));
            work_.resize(termLen - 1);
        }
    }
}

template <class U> int Parser<U>::scanGathered(U a, U b, Token<U> &tok, bool &gathered) {
    gathered = false;
    auto piece = [&](const Token<U> &t) {
        // The buffer starts large enough to grow in the allocator from there (LpxmemGrow), without
        // leaving the small sizes it would pass through on the context's free blocks.
        if (!gathered) {
            gathered_.clear();
            gathered_.reserve(8 * kScanPiece);
        }
        gathered_.append(t.text, t.len);
        gathered = true;
        LpxbufTrim(ctx_);
    };
    int err = scanDelimited(a, b, 0, tok, piece);
    if (!err && gathered) {
        gathered_.append(tok.text, tok.len);
        tok = Token<U>{gathered_.data(), gathered_.size(), false};
    }
    return err;
}

template <class U> const lpxtext *Parser<U>::keepGathered(const Token<U> &tok, bool gathered) {
    if (gathered && !convert_)
        return reinterpret_cast<const lpxtext *>(gathered_.terminated());
    return keep(tok);
}

template <class U> const lpxtext *Parser<U>::copyOut(const U *s, size_t n, bool intern) {
    if (convert_) {
        // The UTF-16 units are written in the data encoding.
        const lxuchar *u = reinterpret_cast<const lxuchar *>(s);
        size_t need = n ? lxgu2t(nullptr, ctx_->data_cs, 0, u, n, 0, ctx_->nls_ctx) : 0;
        uint8_t *out;
        if (intern && sax_) {
            uint8_t local[256];
            local[0] = 0; // the text stays empty when n is 0
            uint8_t *tmp = need < sizeof local
                               ? local
                               : static_cast<uint8_t *>(LpxmemAlloc(ctx_, LPXMEM_CHAR, need + 1, 0));
            size_t made = n ? lxgu2t(tmp, ctx_->data_cs, need + 1, u, n, 0, ctx_->nls_ctx) : 0;
            const lpxtext *r = LpxhashInternN(ctx_, tmp, made);
            if (tmp != local)
                LpxmemFree(ctx_, tmp);
            return r;
        }
        if (sax_) {
            out = saxAlloc(need + 1);
        } else {
            out = LpxmemStr(ctx_, nullptr, need + 1);
        }
        size_t made = n ? lxgu2t(out, ctx_->data_cs, need + 1, u, n, 0, ctx_->nls_ctx) : 0;
        if (ctx_->nls_ctx->status == LXG_NO_MAPPING)
            LPX_RAISE(ctx_, LPXERR_NOT_CONVERTED, "UCS2", ctx_->data_enc_name, "a character");
        out[made] = 0;
        return out;
    }
    if (intern && sax_) {
        if constexpr (kBytes)
            return LpxhashInternN(ctx_, s, n);
        else
            return reinterpret_cast<const lpxtext *>(LpxhashInternN16(ctx_, s, n));
    }
    U *out;
    if (sax_) {
        out = reinterpret_cast<U *>(saxAlloc((n + 1) * sizeof(U)));
    } else if constexpr (kBytes) {
        out = LpxmemStr(ctx_, nullptr, n + 1);
    } else {
        out = LpxmemStr16(ctx_, nullptr, n + 1);
    }
    if (n)
        std::memcpy(out, s, n * sizeof(U));
    out[n] = 0;
    return reinterpret_cast<const lpxtext *>(out);
}

template <class U> const lpxtext *Parser<U>::keep(const Token<U> &tok) {
    if (tok.inPlace && !convert_) {
        const_cast<U *>(tok.text)[tok.len] = 0;
        return reinterpret_cast<const lpxtext *>(tok.text);
    }
    return copyOut(tok.text, tok.len, false);
}

template <class U> const lpxtext *Parser<U>::keepName(const Token<U> &tok) {
    if (sax_)
        return copyOut(tok.text, tok.len, true);
    return keep(tok);
}

template <class U> uint8_t *Parser<U>::saxAlloc(size_t bytes) {
    bytes = (bytes + 1) & ~static_cast<size_t>(1); // UTF-16 text stays aligned
    if (!ctx_->sax_buf || ctx_->sax_buf_left < bytes) {
        size_t size = ctx_->sax_buf_size ? 2 * static_cast<size_t>(ctx_->sax_buf_size) : 4096;
        while (size < bytes)
            size *= 2;
        if (size > UINT32_MAX)
            LPX_RAISE(ctx_, LPXERR_NO_MEMORY);
        // The old buffer may hold text of this event still: it retires until the event is over.
        if (ctx_->sax_buf)
            ctx_->sax_buf_old = LpxmListAppendObject(ctx_, ctx_->sax_buf_old, ctx_->sax_buf);
        ctx_->sax_buf = static_cast<uint8_t *>(LpxmemAlloc(ctx_, LPXMEM_CHAR, size, 0));
        ctx_->sax_buf_size = static_cast<uint32_t>(size);
        ctx_->sax_buf_cur = ctx_->sax_buf;
        ctx_->sax_buf_left = static_cast<uint32_t>(size);
    }
    uint8_t *p = ctx_->sax_buf_cur;
    ctx_->sax_buf_cur += bytes;
    ctx_->sax_buf_left -= static_cast<uint32_t>(bytes);
    return p;
}

template <class U> void Parser<U>::saxReset() {
    if (ctx_->sax_buf_old) {
        LpxmListFree(ctx_, ctx_->sax_buf_old, freeObject);
        ctx_->sax_buf_old = nullptr;
    }
    if (ctx_->sax_buf) {
        ctx_->sax_buf_cur = ctx_->sax_buf;
        ctx_->sax_buf_left = ctx_->sax_buf_size;
    }
    LpxbufTrim(ctx_);
}

template class Parser<uint8_t>;
template class Parser<lxuchar>;

} // namespace quillxml
