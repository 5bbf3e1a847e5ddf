// Character sets of a context: names to handles, the data encoding with its character classes and
// syntax characters, and the default input encoding.
#include "quillxml/lpxenc.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxm.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/parser/base/lpxhash.h"
#include "xml/parser/base/lpxinput.h"
#include "xml/parser/base/lpxmem.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxName = 98;

// The syntax characters of the parser, in the order of the context's ch table.
constexpr char kSyntax[LPX_SYNTAX_CHARS + 1] = "\t\n\r !\"#%&'()*+,-./09:;<=>?AF[]_afx|~";

int setDataCharset(xmlctx *ctx, const lxhnd *handle);

// A name copied into a buffer of size bytes, cut to fit.
void copyName(char *to, size_t size, const char *from) {
    size_t n = strnlen(from, size - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

bool isUtf16(const lxhnd *h) {
    return h->csid == LXH_UTF16_ID;
}

// What the language service says of character sets, kept for the process: it describes a set by
// its name alone, the same for every context, and each new context asks about three or four sets.
// Entries are only added (at most kMaxKnown of them, so that names read from documents cannot grow
// it without bound) and are copied out under the lock.
class KnownSets {
public:
    // What is known of one set, learnt piece by piece.
    struct Facts {
        bool named = false;
        std::string shown, service; // the name shown for it; the service's name for that, or empty
        bool syntaxKnown = false, syntaxOk = false;
        uint8_t syntax[LPX_SYNTAX_CHARS] = {}; // from ISO-8859-1; ok: each one byte of the set
        bool classified = false;
        uint8_t classes[256] = {}; // single-byte sets: the class byte of each byte
    };

    static KnownSets &instance() {
        static KnownSets known;
        return known;
    }
    // The handle of a set by the name it was asked for (at most kMaxName bytes). Every context
    // asks for a few, and every document that declares its encoding for one more: they are read
    // without the lock, since an entry never changes once it is counted.
    bool handle(const char *name, lxhnd *out) {
        size_t length = std::strlen(name);
        size_t count = handleCount_.load(std::memory_order_acquire);
        for (size_t i = 0; i < count; ++i) {
            const Handle &h = handles_[i];
            if (h.length == length && std::memcmp(h.asked, name, length) == 0) {
                *out = h.handle;
                return true;
            }
        }
        return false;
    }
    void addHandle(const char *name, const lxhnd &handle) {
        size_t length = std::strlen(name);
        if (length > kMaxName)
            return;
        std::lock_guard<std::mutex> hold(lock_);
        size_t count = handleCount_.load(std::memory_order_relaxed);
        if (count >= kMaxKnown)
            return;
        Handle &h = handles_[count];
        h.length = length;
        std::memcpy(h.asked, name, length + 1);
        h.handle = handle;
        handleCount_.store(count + 1, std::memory_order_release);
    }
    // Copies out the part of what is known of a set (by its number and the service's name of it)
    // that read takes, under the lock; false when nothing is known of the set.
    template <class Read> bool read(const lxhnd *cs, Read read) {
        std::lock_guard<std::mutex> hold(lock_);
        const Set *set = find(cs);
        if (!set)
            return false;
        read(set->facts);
        return true;
    }
    // Adds what fill writes into the facts of a set.
    template <class Fill> void learn(const lxhnd *cs, Fill fill) {
        std::lock_guard<std::mutex> hold(lock_);
        Set *set = find(cs);
        if (!set) {
            if (sets_.size() >= kMaxKnown)
                return;
            set = &sets_.emplace_back(Set{cs->csid, cs->name, {}});
        }
        fill(set->facts);
    }

private:
    static constexpr size_t kMaxKnown = 64;
    struct Handle {
        size_t length;
        char asked[kMaxName + 1];
        lxhnd handle;
    };
    struct Set {
        uint32_t csid;
        std::string name;
        Facts facts;
    };
    Set *find(const lxhnd *cs) {
        for (Set &set : sets_)
            if (set.csid == cs->csid && set.name == cs->name)
                return &set;
        return nullptr;
    }
    std::mutex lock_;
    Handle handles_[kMaxKnown];
    std::atomic<size_t> handleCount_{0};
    std::vector<Set> sets_;
};

// The name shown for a set (copied into buffer, LPX_ENC_NAME bytes) and the service's name for it
// (empty when it has no other).
void setNames(const lxhnd *handle, lxglo *glo, char *buffer, std::string *service) {
    bool named = false;
    KnownSets::instance().read(handle, [&](const KnownSets::Facts &f) {
        if (!f.named)
            return;
        named = true;
        copyName(buffer, LPX_ENC_NAME, f.shown.c_str());
        if (service)
            *service = f.service;
    });
    if (named)
        return;
    std::string shown;
    if (isUtf16(handle)) {
        shown = "UTF-16";
    } else {
        const char *name = lxhid2name(79, lxhcsn(handle, glo), glo);
        if (!name)
            name = lxhname(handle, glo);
        const char *iana = lxhnamemap(name, 1, glo);
        shown = iana ? iana : name;
    }
    char cut[LPX_ENC_NAME];
    copyName(cut, sizeof cut, shown.c_str());
    const char *mapped = lxhnamemap(cut, 0, glo);
    std::string serviceName = mapped ? mapped : "";
    KnownSets::instance().learn(handle, [&](KnownSets::Facts &f) {
        f.named = true;
        f.shown = cut;
        f.service = serviceName;
    });
    copyName(buffer, LPX_ENC_NAME, cut);
    if (service)
        *service = serviceName;
}

// The class byte of one character of a single-byte data encoding.
uint8_t classOf(lxuchar u) {
    if (u == 0xFFFD || u == 0x0D)
        return 0;
    uint8_t c = 0;
    if (lxu4TstClass(nullptr, u, LXU_CLASS_DIGIT) && u < 0xF900) {
        c = 0x08;
    } else {
        if (lxu4TstClass(nullptr, u, LXU_CLASS_XDIGIT))
            c |= 0x10;
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            c |= 0x02;
        else if (lxu4TstClass(nullptr, u, LXU_CLASS_LETTER))
            c |= 0x04;
        else if (u == ':' || u == '_')
            c |= 0x20;
        else if (lxu4TstClass(nullptr, u, LXU_CLASS_NAMECHAR))
            c |= 0x40;
        if (u <= 'z' && lxu4TstClsXMLPubidChar0(nullptr, u))
            c |= 0x80;
    }
    if (!c && (u == '\t' || u == '\n' || (u >= 0x20 && u <= 0xFFFD)))
        c = 0x01;
    return c;
}

// The classes of the ASCII characters, which a UTF-8 context reads byte by byte: made once for the
// process (they depend on nothing but the character tables) and only read afterwards.
const uint8_t *asciiClasses() {
    static const struct Table {
        uint8_t c[0x80];
        Table() {
            for (int b = 0; b < 0x80; ++b)
                c[b] = classOf(static_cast<lxuchar>(b));
        }
    } table;
    return table.c;
}

// The class table of a single-byte set, made once per set for the process.
int classTable(xmlctx *ctx, const lxhnd *cs, const char *name, uint8_t out[256]) {
    bool classified = false;
    KnownSets::instance().read(cs, [&](const KnownSets::Facts &f) {
        if ((classified = f.classified))
            std::memcpy(out, f.classes, 256);
    });
    if (classified)
        return 0;
    uint8_t bytes[256];
    lxuchar units[256];
    for (int b = 0; b < 256; ++b)
        bytes[b] = static_cast<uint8_t>(b);
    size_t n = lxgt2u(units, 256, bytes, cs, 256, 0, ctx->nls_ctx);
    if (n < 256)
        return LpxErrMsg(ctx, LPXERR_UCS4, name);
    for (int b = 0; b < 256; ++b)
        out[b] = classOf(units[b]);
    KnownSets::instance().learn(cs, [&](KnownSets::Facts &f) {
        f.classified = true;
        std::memcpy(f.classes, out, 256);
    });
    return 0;
}

// The keyword table's literals, by index (see lpxenc.h).
const char *const kKeywords[LPX_KEYWORDS] = {
    "1.0", "2.0", "*", "?", "#", " ", ":", "default", "preserve", "xml", "xml:space",
    "http://www.w3.org/XML/1998/namespace", "xmlns", "core", "DTD", "#text", "#document", "#comment",
    "#cdata", "lt", "gt", "amp", "apos", "quot", "&#60;", ">", "&#38;", "'", "\"",
    // compared by the parser
    "<?xml", "?>", "1.0", "2.0", "#PCDATA", "ANY", "ATTLIST", "CDATA", "CDATA[", "DOCTYPE", "ELEMENT",
    "EMPTY", "encoding", "ENTITIES", "ENTITY", "FIXED", "ID", "IDREF", "IDREFS", "IGNORE", "IMPLIED",
    "INCLUDE", "NDATA", "NMTOKEN", "NMTOKENS", "NOTATION", "PUBLIC", "REQUIRED", "standalone", "SYSTEM",
    "version", "yes", "no",
    // printed markup
    "<?xml version=\"", "\" encoding=\"", "\"?>\n", "<", "</", ">", ">\n", "/>\n", " ", "\"", "=\"", " \"",
    "\" ", "(", ")", "\n", "\"\n", "&", ";\n", " | ", ", ", "+", " '", "'", " % ", "EMPTY", "ANY", "UNKNOWN",
    "CDATA", "ID", "IDREF", "IDREFS", "ENTITY", "ENTITIES", "NMTOKEN", "NMTOKENS", "NOTATION ", "#PCDATA",
    " #REQUIRED", " #IMPLIED", " #FIXED", "<!ATTLIST ", "<!--", "-->\n", "<?", "?>\n", "<![CDATA[", "]]>\n",
    "<!DOCTYPE ", " [\n", "]>\n", "<!ELEMENT ", "<!NOTATION ", "PUBLIC \"", "SYSTEM \"", " NDATA ",
    "<!ENTITY ", "        ",
    // escapes and exact forms
    "&amp;", "&lt;", "&gt;", "&quot;", "&#9;", "&#10;", "&#13;", "/>", "-->", "]]>", "]]><![CDATA["};

bool inputForm(int i) {
    return i >= LPXKW_IN_XMLDECL && i <= LPXKW_IN_NO;
}

// A literal in the data encoding: UTF-16 in a wide context, converted for a set that is not
// ASCII-based, else the literal itself.
void *outputForm(xmlctx *ctx, const char *literal) {
    if (!ctx->wide && (ctx->data_cs->flags & LXHF_ASCII))
        return const_cast<char *>(literal);
    size_t n = std::strlen(literal);
    if (ctx->wide) {
        auto *u = static_cast<lxuchar *>(LpxmemAlloc(ctx, LPXMEM_LXUCHAR, n + 1, 0));
        for (size_t i = 0; i <= n; ++i)
            u[i] = static_cast<unsigned char>(literal[i]);
        return u;
    }
    size_t room = 4 * n + 1;
    auto *b = static_cast<char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, room, 0));
    size_t m = lxgcnv(b, ctx->data_cs, room - 1, literal, ctx->latin1_cs, n, ctx->nls_ctx);
    b[m] = '\0';
    return b;
}

bool bytePath(const xmlctx *ctx) {
    return ctx->narrow || ctx->utf8;
}

// The keywords the parser compares: bytes on the byte path (converted byte by byte for a set that
// is not ASCII-based), UTF-16 units on the UTF-16 path.
void *compareForm(xmlctx *ctx, const char *literal) {
    bool ascii = (ctx->data_cs->flags & LXHF_ASCII) != 0;
    if (bytePath(ctx) && ascii)
        return const_cast<char *>(literal);
    size_t n = std::strlen(literal);
    if (bytePath(ctx)) {
        auto *b = static_cast<char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, n + 1, 0));
        for (size_t i = 0; i < n; ++i)
            lxgcnv(b + i, ctx->data_cs, 1, literal + i, ctx->latin1_cs, 1, ctx->nls_ctx);
        b[n] = '\0';
        return b;
    }
    auto *u = static_cast<lxuchar *>(LpxmemAlloc(ctx, LPXMEM_LXUCHAR, n + 1, 0));
    for (size_t i = 0; i <= n; ++i)
        u[i] = static_cast<unsigned char>(literal[i]);
    return u;
}

void rebuildKeywords(xmlctx *ctx) {
    if (ctx->kw_in_alloc || ctx->kw_out_alloc) {
        for (int i = 0; i < LPX_KEYWORDS; ++i) {
            bool allocated = inputForm(i) ? ctx->kw_in_alloc : ctx->kw_out_alloc;
            if (allocated && ctx->kw[i])
                LpxmemFree(ctx, ctx->kw[i]);
            ctx->kw[i] = nullptr;
        }
    }
    bool ascii = (ctx->data_cs->flags & LXHF_ASCII) != 0;
    ctx->kw_out_alloc = ctx->wide || !ascii;
    ctx->kw_in_alloc = !(bytePath(ctx) && ascii);
    if (!ctx->kw_in_alloc && !ctx->kw_out_alloc) {
        // Bytes of an ASCII-based set: every keyword is its literal (the common case, made cheap
        // for contexts that parse one small document each: the table is copied whole).
        static_assert(sizeof kKeywords == sizeof ctx->kw);
        std::memcpy(static_cast<void *>(ctx->kw), kKeywords, sizeof ctx->kw);
        return;
    }
    for (int i = 0; i < LPX_KEYWORDS; ++i)
        ctx->kw[i] = inputForm(i) ? compareForm(ctx, kKeywords[i]) : outputForm(ctx, kKeywords[i]);
}

// The first place of the eight bytes of word in the n bytes at p, or null. A declaration is short and
// holds the word's first byte a few times at most: each is found with memchr and checked.
const uint8_t *findWord(const uint8_t *p, size_t n, const uint8_t word[8]) {
    const uint8_t *end = p + n;
    while (end - p >= 8) {
        const auto *q =
            static_cast<const uint8_t *>(std::memchr(p, word[0], static_cast<size_t>(end - p) - 7));
        if (!q)
            return nullptr;
        if (std::memcmp(q + 1, word + 1, 7) == 0)
            return q;
        p = q + 1;
    }
    return nullptr;
}

// The value of encoding in an XML declaration read in ASCII (ebcdic: in EBCDIC bytes); 0 and the
// value's span, or an error.
int declaredEncoding(xmlctx *ctx, const uint8_t *p, size_t n, bool ebcdic, std::string &out) {
    // The characters the declaration is read by, in the two families.
    const uint8_t gt = ebcdic ? 0x6E : '>', eq = ebcdic ? 0x7E : '=', blank = ebcdic ? 0x40 : ' ',
                  dq = ebcdic ? 0x7F : '"', sq = ebcdic ? 0x7D : '\'';
    static const uint8_t kEnc[8] = {'e', 'n', 'c', 'o', 'd', 'i', 'n', 'g'};
    static const uint8_t kEncEbcdic[8] = {0x85, 0x95, 0x83, 0x96, 0x84, 0x89, 0x95, 0x87};
    const uint8_t *word = ebcdic ? kEncEbcdic : kEnc;
    const size_t within = n < 256 ? n : 256;
    const auto *close = static_cast<const uint8_t *>(std::memchr(p, gt, within));
    // The first read holds the whole declaration unless the input ends first (see LpxbufRead).
    if (!close && n < 256)
        return LpxErrMsg(ctx, LPXERR_BAD_DECL, "the input ends inside it");
    if (!close)
        return LpxErrMsg(ctx, LPXERR_TOO_LONG, "XMLDecl", 256);
    const size_t end = static_cast<size_t>(close - p);
    const uint8_t *found = findWord(p, end, word);
    if (!found)
        return 0;
    size_t i = static_cast<size_t>(found - p) + 8;
    if (i < end && p[i] == blank)
        ++i;
    if (i >= end || p[i] != eq)
        return LpxErrMsg(ctx, LPXERR_EXPECTED, '=', i < end ? p[i] : '>');
    ++i;
    if (i < end && p[i] == blank)
        ++i;
    if (i >= end || (p[i] != dq && p[i] != sq))
        return LpxErrMsg(ctx, LPXERR_EXPECTED, '"', i < end ? p[i] : '>');
    uint8_t quote = p[i++];
    size_t v = i;
    while (i < end && p[i] != quote)
        ++i;
    if (i >= end)
        return LpxErrMsg(ctx, LPXERR_UNTERMINATED);
    out.assign(reinterpret_cast<const char *>(p + v), i - v);
    if (ebcdic) {
        if (!ctx->ebcdic_cs) {
            if (!LpxFindCharset(ctx, "WE8EBCDIC1047", &ctx->ebcdic_cs_buf))
                return LpxErrMsg(ctx, LPXERR_BAD_CHARSET, "WE8EBCDIC1047");
            ctx->ebcdic_cs = &ctx->ebcdic_cs_buf;
        }
        std::string ascii(out.size() * 4 + 1, '\0');
        size_t m = lxgcnv(ascii.data(), ctx->latin1_cs, ascii.size(), out.data(), ctx->ebcdic_cs, out.size(),
                          ctx->nls_ctx);
        ascii.resize(m);
        out = ascii;
    }
    return 0;
}

// Makes a named set the encoding of an input.
int useEncoding(xmlctx *ctx, lpxinput *in, const char *name, bool littleEndian) {
    if (!LpxFindCharset(ctx, name, &in->cs_buf))
        return LpxErrMsg(ctx, LPXERR_BAD_CHARSET, name);
    in->cs = &in->cs_buf;
    in->enc_name[0] = '\0';
    in->utf16 = (in->cs->flags & LXHF_UTF16) != 0;
    in->single = !in->utf16 && (in->cs->flags & LXHF_SINGLE);
    in->le = littleEndian;
    return 0;
}

// The set-up a context made with the default encodings and language shares with every other such
// context (see LpxKeepDefaultSetUp), kept once for the process.
struct DefaultSetUp {
    lxhnd in_cs, data_cs, lang, utf8_cs, latin1_cs;
    char in_enc_name[LPX_ENC_NAME], data_enc_name[LPX_ENC_NAME], lang_name[32];
    uint8_t char_class[256], ch[LPX_SYNTAX_CHARS];
    std::string locale; // what the Unicode context of the data encoding is made for
};

std::atomic<const DefaultSetUp *> keptSetUp{nullptr};
std::mutex keepingSetUp;

// Makes the Unicode context for a locale the context's own, in place of the one it had (kept in
// the context's record, so that whoever holds the context's Unicode context keeps a valid one);
// false when the locale text is refused, and the context keeps what it had.
bool takeUnicode(xmlctx *ctx, const char *locale) {
    lxuctx made;
    if (lxuInitCtx(&made, &ctx->nls_env.hooks, locale))
        return false;
    ctx->own_uni_rec = made;
    ctx->uni_ctx = &ctx->own_uni_rec;
    return true;
}

} // namespace

extern "C" {

void LpxKeepDefaultSetUp(const xmlctx *ctx) {
    // Only the byte form of UTF-8 data with the keywords as their literals, which a copy can share.
    if (!ctx || keptSetUp.load(std::memory_order_acquire) || !ctx->utf8 || ctx->wide || ctx->narrow ||
        ctx->kw_in_alloc || ctx->kw_out_alloc || !ctx->in_cs || !ctx->data_cs || !ctx->lang ||
        !ctx->utf8_cs || !ctx->latin1_cs)
        return;
    std::lock_guard<std::mutex> hold(keepingSetUp);
    if (keptSetUp.load(std::memory_order_relaxed))
        return;
    static DefaultSetUp kept;
    kept.in_cs = *ctx->in_cs;
    kept.data_cs = *ctx->data_cs;
    kept.lang = *ctx->lang;
    kept.utf8_cs = *ctx->utf8_cs;
    kept.latin1_cs = *ctx->latin1_cs;
    std::memcpy(kept.in_enc_name, ctx->in_enc_name, sizeof kept.in_enc_name);
    std::memcpy(kept.data_enc_name, ctx->data_enc_name, sizeof kept.data_enc_name);
    std::memcpy(kept.lang_name, ctx->lang_name_buf, sizeof kept.lang_name);
    std::memcpy(kept.char_class, ctx->char_class, sizeof kept.char_class);
    std::memcpy(kept.ch, ctx->ch, sizeof kept.ch);
    char name[LPX_ENC_NAME];
    std::string service;
    setNames(ctx->data_cs, ctx->nls_ctx, name, &service);
    kept.locale = std::string(".") + (service.empty() ? name : service.c_str());
    keptSetUp.store(&kept, std::memory_order_release);
}

int LpxCopyDefaultSetUp(xmlctx *ctx) {
    const DefaultSetUp *kept = keptSetUp.load(std::memory_order_acquire);
    if (!ctx || !kept)
        return 1;
    if (!takeUnicode(ctx, kept->locale.c_str()))
        return 1;
    ctx->in_cs_buf = kept->in_cs;
    ctx->in_cs = &ctx->in_cs_buf;
    std::memcpy(ctx->in_enc_name, kept->in_enc_name, sizeof ctx->in_enc_name);
    ctx->doc_cs_buf = kept->in_cs;
    ctx->doc_cs = &ctx->doc_cs_buf;
    ctx->lang_buf = kept->lang;
    ctx->lang = &ctx->lang_buf;
    std::memcpy(ctx->lang_name_buf, kept->lang_name, sizeof ctx->lang_name_buf);
    ctx->lang_name = ctx->lang_name_buf;
    ctx->utf8_cs_buf = kept->utf8_cs;
    ctx->utf8_cs = &ctx->utf8_cs_buf;
    ctx->latin1_cs_buf = kept->latin1_cs;
    ctx->latin1_cs = &ctx->latin1_cs_buf;
    ctx->data_cs_buf = kept->data_cs;
    ctx->data_cs = &ctx->data_cs_buf;
    std::memcpy(ctx->data_enc_name, kept->data_enc_name, sizeof ctx->data_enc_name);
    ctx->wide = ctx->narrow = 0;
    ctx->utf8 = 1;
    std::memcpy(ctx->char_class, kept->char_class, sizeof ctx->char_class);
    std::memcpy(ctx->ch, kept->ch, sizeof ctx->ch);
    rebuildKeywords(ctx);
    return 0;
}

char *LpxmU2TF(xmlctx *ctx, const lxuchar *text16) {
    if (!ctx || !text16)
        return nullptr;
    size_t n = lxuStrLen(ctx->uni_ctx, text16);
    size_t need = lxgu2t(nullptr, ctx->utf8_cs, 0, text16, n, 0, ctx->nls_ctx);
    auto *out = static_cast<char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, need + 1, 0));
    size_t made = lxgu2t(out, ctx->utf8_cs, need + 1, text16, n, 0, ctx->nls_ctx);
    out[made] = '\0';
    return out;
}

lxhnd *LpxFindCharset(xmlctx *ctx, const char *name, lxhnd *buffer) {
    if (!ctx || !name || !buffer || std::strlen(name) > kMaxName)
        return nullptr;
    if (KnownSets::instance().handle(name, buffer))
        return buffer;
    const char *asked = name;
    lxglo *glo = ctx->nls_ctx;
    if (std::strcmp(name, "single") == 0)
        name = "US7ASCII";
    else if (std::strcmp(name, "multi") == 0)
        name = "UTF8";
    else if (const char *service = lxhnamemap(name, 0, glo))
        name = service;
    lxhnd *found;
    if (std::strcmp(name, "UTF16") == 0) {
        found = lxhLaToId(".UTF8", 0, buffer, 2, glo) ? lxhnmod(buffer, LXH_UTF16_ID, 79, 1, glo) : nullptr;
    } else {
        std::string locale = std::string(".") + name;
        found = lxhLaToId(locale.c_str(), 0, buffer, 2, glo);
    }
    if (found)
        KnownSets::instance().addHandle(asked, *found);
    return found;
}

const char *LpxInputEncName(xmlctx *ctx, lpxinput *in) {
    if (!in->enc_name[0])
        LpxCharsetName(in->enc_name, in->cs, ctx->nls_ctx);
    return in->enc_name;
}

void LpxCharsetName(char *buffer, const lxhnd *handle, lxglo *nls_ctx) {
    if (!buffer)
        return;
    buffer[0] = '\0';
    if (!handle)
        return;
    setNames(handle, nls_ctx, buffer, nullptr);
}

int LpxEncodingSet(xmlctx *ctx, const char *name) {
    if (!ctx || !name)
        return LPXERR_NULL_ARG;
    if (!ctx->clean)
        return LpxErrMsg(ctx, LPXERR_ENC_AFTER_PARSE);
    lxhnd handle;
    if (!LpxFindCharset(ctx, name, &handle))
        return LpxErrMsg(ctx, LPXERR_BAD_CHARSET, name);
    return LpxSetDataCharset(ctx, &handle);
}

int LpxSetDataCharset(xmlctx *ctx, const lxhnd *handle) {
    if (!ctx || !handle)
        return LPXERR_NULL_ARG;
    // The keyword table and the entities are allocated: a failure comes back as its number.
    int result = 0;
    if (!quillcore::lehGuard(ctx->leh_ctx, [&] { result = setDataCharset(ctx, handle); }))
        result = ctx->errcode ? ctx->errcode : LPXERR_NO_MEMORY;
    return result;
}

} // extern "C"

namespace {

int setDataCharset(xmlctx *ctx, const lxhnd *handle) {
    lxglo *glo = ctx->nls_ctx;
    bool newWide = isUtf16(handle);
    if (ctx->data_cs) {
        bool same = newWide ? ctx->wide != 0 : !ctx->wide && lxhcsn(ctx->data_cs, glo) == lxhcsn(handle, glo);
        if (same)
            return 0;
    }
    bool newNarrow = !newWide && (handle->flags & LXHF_SINGLE);
    char name[LPX_ENC_NAME];
    std::string service;
    setNames(handle, glo, name, &service);
    // Everything that can fail or raise comes before the Unicode context is taken, so that a
    // failure leaves the context as it was and holds nothing.
    uint8_t classes[256] = {};
    if (newNarrow) {
        if (int err = classTable(ctx, handle, name, classes))
            return err;
    }
    uint8_t syntax[LPX_SYNTAX_CHARS] = {};
    if (!newWide) {
        // The syntax characters, written in ISO-8859-1, must each be one byte of the new set.
        bool ok = false, known = false;
        if (ctx->latin1_cs)
            KnownSets::instance().read(handle, [&](const KnownSets::Facts &f) {
                if ((known = f.syntaxKnown)) {
                    ok = f.syntaxOk;
                    std::memcpy(syntax, f.syntax, sizeof syntax);
                }
            });
        if (!known) {
            size_t n = lxgcnv(syntax, handle, sizeof syntax, kSyntax,
                              ctx->latin1_cs ? ctx->latin1_cs : handle, LPX_SYNTAX_CHARS, glo);
            ok = n == LPX_SYNTAX_CHARS && glo->status == LXG_OK;
            if (ctx->latin1_cs)
                KnownSets::instance().learn(handle, [&](KnownSets::Facts &f) {
                    f.syntaxKnown = true;
                    f.syntaxOk = ok;
                    std::memcpy(f.syntax, syntax, sizeof syntax);
                });
        }
        if (!ok)
            return LpxErrMsg(ctx, LPXERR_BAD_CHARSET, name);
    }
    std::string locale = std::string(".") + (service.empty() ? name : service.c_str());
    if (!takeUnicode(ctx, locale.c_str()))
        return LpxErrMsg(ctx, LPXERR_BAD_CHARSET, name);
    ctx->data_cs_buf = *handle;
    ctx->data_cs = &ctx->data_cs_buf;
    copyName(ctx->data_enc_name, sizeof ctx->data_enc_name, name);
    ctx->wide = newWide;
    ctx->narrow = newNarrow;
    ctx->utf8 = !newWide && (handle->flags & LXHF_UTF8) != 0;
    std::memcpy(ctx->char_class, classes, sizeof classes);
    if (ctx->utf8) {
        // The parser reads UTF-8 bytes itself: the ASCII characters take their classes here, the
        // characters of more bytes are classified after decoding.
        std::memcpy(ctx->char_class, asciiClasses(), 0x80);
    }
    std::memcpy(ctx->ch, syntax, sizeof syntax);
    rebuildKeywords(ctx);
    // The predefined entities are made by the next parse; those made already are made again in
    // the new encoding.
    return ctx->ge_hash && ctx->remake_entities ? ctx->remake_entities(ctx) : 0;
}

} // namespace

extern "C" {

void LpxSetInputCharset(xmlctx *ctx, const lxhnd *handle) {
    if (!ctx || !handle)
        return;
    ctx->in_cs_buf = *handle;
    ctx->in_cs = &ctx->in_cs_buf;
    LpxCharsetName(ctx->in_enc_name, handle, ctx->nls_ctx);
}

void LpxEncodeString(xmlctx *ctx, const char *literal, void **slot) {
    if (!ctx || !literal || !slot || !ctx->data_cs)
        return;
    if (ctx->kw_out_alloc && *slot)
        LpxmemFree(ctx, *slot);
    *slot = outputForm(ctx, literal);
}

int LpxEncodingInit(xmlctx *ctx, uint32_t *start_out) {
    if (start_out)
        *start_out = 0;
    if (!ctx || !ctx->input)
        return LPXERR_NULL_ARG;
    lpxinput *in = ctx->input;
    if (ctx->no_sniff) {
        in->cs_buf = *ctx->in_cs;
        in->cs = &in->cs_buf;
        in->enc_name[0] = '\0';
        in->utf16 = (in->cs->flags & LXHF_UTF16) != 0;
        in->single = !in->utf16 && (in->cs->flags & LXHF_SINGLE);
        in->le = 1;
        return 0;
    }
    const uint8_t *p = in->buffer;
    size_t n = in->bytes;
    // A document too short for the four-byte patterns may still be a byte-order mark (and then
    // holds nothing else, which the parse reports as such, not as a conversion failure).
    if (n < 2)
        return 0;
    const uint8_t b0 = p[0], b1 = p[1], b2 = n > 2 ? p[2] : 0xFF, b3 = n > 3 ? p[3] : 0xFF;
    if (n <= 3 && !(b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) && !(b0 == 0xFE && b1 == 0xFF) &&
        !(b0 == 0xFF && b1 == 0xFE))
        return 0;
    if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) {
        *start_out = 3;
        in->bom = 8;
        return useEncoding(ctx, in, "UTF8", false);
    }
    if (b0 == 0xFE && b1 == 0xFF) {
        *start_out = 2;
        in->bom = 16;
        return useEncoding(ctx, in, "UTF16", false);
    }
    if (b0 == 0xFF && b1 == 0xFE) {
        if (b2 == 0 && b3 == 0)
            return LpxErrMsg(ctx, LPXERR_UCS4, "UCS4");
        *start_out = 2;
        in->bom = 16;
        return useEncoding(ctx, in, "UTF16", true);
    }
    if (b0 == 0x00 && b1 == 0x3C && b2 == 0x00 && b3 == 0x3F)
        return useEncoding(ctx, in, "UTF16", false);
    if (b0 == 0x3C && b1 == 0x00 && b2 == 0x3F && b3 == 0x00)
        return useEncoding(ctx, in, "UTF16", true);
    if ((b0 == 0 && b1 == 0 && b2 == 0 && b3 == 0x3C) || (b0 == 0 && b1 == 0 && b2 == 0x3C && b3 == 0) ||
        (b0 == 0 && b1 == 0x3C && b2 == 0 && b3 == 0) || (b0 == 0x3C && b1 == 0 && b2 == 0 && b3 == 0) ||
        (b0 == 0 && b1 == 0 && b2 == 0xFE && b3 == 0xFF))
        return LpxErrMsg(ctx, LPXERR_UCS4, "UCS4");
    const lxhnd *current = in->cs ? in->cs : ctx->in_cs;
    bool ascii = b0 == 0x3C && b1 == 0x3F && b2 == 0x78 && b3 == 0x6D;
    bool ebcdic = b0 == 0x4C && b1 == 0x6F && ((b2 == 0xA7 && b3 == 0x94) || (b2 == 0xB7 && b3 == 0x75));
    if (!ascii && !ebcdic)
        return 0;
    std::string name;
    if (int err = declaredEncoding(ctx, p, n, ebcdic, name))
        return err;
    if (name.empty()) {
        bool utf16 = current && (current->flags & LXHF_UTF16);
        if (ascii && (utf16 || !current || !(current->flags & LXHF_ASCII)))
            return LpxErrMsg(ctx, LPXERR_NO_ENCODING_DECL, "ASCII");
        if (ebcdic && (utf16 || !current || !(current->flags & LXHF_EBCDIC)))
            return LpxErrMsg(ctx, LPXERR_NO_ENCODING_DECL, "EBCDIC");
        return 0;
    }
    if (name.size() > kMaxName)
        return LpxErrMsg(ctx, LPXERR_BAD_CHARSET, name.c_str());
    return useEncoding(ctx, in, name.c_str(), true);
}

int LpxEncodingSettle(xmlctx *ctx) {
    if (!ctx || !ctx->input || ctx->enc_decided || ctx->out_enc_given)
        return 0;
    const lpxinput *in = ctx->input;
    const lxhnd *cs = in->cs ? in->cs : ctx->in_cs;
    if (!cs)
        return 0;
    int err = 0;
    bool single = !(cs->flags & LXHF_UTF16) && (cs->flags & LXHF_SINGLE);
    if (!single) {
        if (ctx->xsl_optimized) {
            err = LpxEncodingSet(ctx, "UTF16");
        } else {
            // The settled encoding keeps the input's handle (a UTF-16 input with its byte order).
            lxhnd h = *cs;
            if (!ctx->clean)
                err = LpxErrMsg(ctx, LPXERR_ENC_AFTER_PARSE);
            else
                err = LpxSetDataCharset(ctx, &h);
        }
    } else if (cs->flags & LXHF_ASCII) {
        lxhnd h = *cs;
        err = ctx->clean ? LpxSetDataCharset(ctx, &h) : LpxErrMsg(ctx, LPXERR_ENC_AFTER_PARSE);
    }
    if (!err)
        ctx->enc_decided = 1;
    return err;
}

} // extern "C"
