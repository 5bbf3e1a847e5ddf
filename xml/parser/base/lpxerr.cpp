// Error reporting: message formatting from the message file's templates with numbered and
// unnumbered placeholders, the location lines of the input stack, and the hand-over to the caller's
// handler or the error stream.
#include "quillxml/lpxerr.h"
#include "quillxml/lpxm.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/parser/base/lpxinput.h"

#include "utf8.h"

#include <cctype>
#include <cinttypes>
#include <cstring>

namespace {

// Writes into a fixed buffer, always keeping room for the terminating zero.
class Writer {
public:
    Writer(char *buffer, size_t size, size_t pos = 0) : buf_(buffer), size_(size), pos_(pos) {}
    void put(char c) {
        if (pos_ + 1 >= size_) {
            full_ = true;
            return;
        }
        buf_[pos_++] = c;
    }
    void put(const char *s) {
        for (; s && *s && !full_; ++s)
            put(*s);
    }
    void put(const char *s, size_t n) {
        for (size_t i = 0; i < n && !full_; ++i)
            put(s[i]);
    }
    // Ends the text; when it ran out of room, cuts it (never inside a UTF-8 sequence) so that "..."
    // fits behind it.
    void finish() {
        if (full_ && size_ >= 4) {
            size_t cut = pos_ < size_ - 4 ? pos_ : size_ - 4;
            while (cut > 0 && (static_cast<unsigned char>(buf_[cut]) & 0xC0) == 0x80)
                --cut;
            std::memcpy(buf_ + cut, "...", 3);
            pos_ = cut + 3;
        }
        buf_[pos_] = '\0';
    }
    bool full() const { return full_; }

private:
    char *buf_;
    size_t size_;
    size_t pos_;
    bool full_ = false;
};

bool isConversion(char c) {
    return c && std::strchr("sSducxX", c);
}

// What a message cannot show as itself: a control character (it would not show, or would break the
// message's line; tab, line feed and carriage return stay as they are in a text), a surrogate, a
// code point beyond Unicode.
bool unshowable(uint64_t cp, bool inText) {
    if (inText && (cp == '\t' || cp == '\n' || cp == '\r'))
        return false;
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
}

void putCodePoint(Writer &w, uint64_t cp) {
    char num[24];
    lstprintf(num, sizeof num, "U+%04" PRIX64, cp);
    w.put(num);
}

// A character as a message shows it: itself, in UTF-8, or as U+XXXX when it cannot be shown.
void putUtf8(Writer &w, uint64_t cp, bool inText = false) {
    if (unshowable(cp, inText)) {
        putCodePoint(w, cp);
        return;
    }
    uint8_t seq[4];
    size_t n = quillunls::utf8Put(seq, static_cast<uint32_t>(cp));
    w.put(reinterpret_cast<const char *>(seq), n);
}

// The bytes of a text as they are, but for the ASCII controls, shown as U+XXXX.
void putBytes(Writer &w, const char *text) {
    for (const char *c = text; *c && !w.full(); ++c) {
        unsigned char b = static_cast<unsigned char>(*c);
        if (b < 0x80 && unshowable(b, true))
            putCodePoint(w, b);
        else
            w.put(*c);
    }
}

// A text in the data encoding: in a wide context UTF-16, shown as UTF-8.
void putDataText(xmlctx *ctx, Writer &w, const void *text) {
    if (!text) {
        w.put("(null)");
        return;
    }
    if (!ctx->wide) {
        putBytes(w, static_cast<const char *>(text));
        return;
    }
    const auto *u = static_cast<const lxuchar *>(text);
    for (size_t i = 0; u[i] && !w.full(); ++i) {
        uint64_t cp = u[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        putUtf8(w, cp, true);
    }
}

bool integral(const lpxarg *a) {
    return a->kind == LPXARG_INT || a->kind == LPXARG_UINT;
}
uint64_t asUnsigned(const lpxarg *a) {
    return a->kind == LPXARG_UINT ? a->v.u : static_cast<uint64_t>(a->v.i);
}

void putDecimal(Writer &w, const lpxarg *a, bool isSigned) {
    char num[32];
    if (isSigned && a->kind == LPXARG_INT)
        lstprintf(num, sizeof num, "%" PRId64, a->v.i);
    else
        lstprintf(num, sizeof num, "%" PRIu64, asUnsigned(a));
    w.put(num);
}

// One placeholder. A string where a number is wanted, or the reverse, is shown for what it is:
// the argument's kind, not the template, decides how it is read.
void emit(xmlctx *ctx, Writer &w, char conversion, const lpxarg *a) {
    if (!a)
        return;
    if (!integral(a)) {
        if (a->kind == LPXARG_DSTR)
            putDataText(ctx, w, a->v.d);
        else
            putBytes(w, a->v.s ? a->v.s : "(null)");
        return;
    }
    char num[32];
    switch (conversion) {
    case 'c': {
        // No document holds U+0000: the parser's zero unit stands for the end of its input. A
        // character of a single-byte data encoding is its byte.
        uint64_t code = asUnsigned(a);
        if (code == 0)
            w.put("the end of the input");
        else if (ctx->narrow && code < 256 && code >= 0x20 && code != 0x7F)
            w.put(static_cast<char>(code));
        else
            putUtf8(w, code);
        return;
    }
    case 'x': {
        uint64_t code = asUnsigned(a);
        lstprintf(num, sizeof num, code > 0xFFFF ? "\\v%06" PRIX64 : "\\u%04" PRIX64, code);
        w.put(num);
        return;
    }
    case 'X':
        lstprintf(num, sizeof num, "0x%" PRIX64, asUnsigned(a));
        w.put(num);
        return;
    case 'u':
        putDecimal(w, a, false);
        return;
    default:
        putDecimal(w, a, true);
        return;
    }
}

// Substitutes a template's placeholders. Numbered ones ("~2s") take the first arguments in the
// order of their numbers; unnumbered ones take the arguments after those, in order of appearance.
void substitute(xmlctx *ctx, Writer &w, const char *templ, const lpxarg *args, size_t nargs) {
    int assigned[10];
    size_t next = 0;
    for (int n = 1; n <= 9; ++n) {
        assigned[n] = -1;
        for (const char *p = std::strchr(templ, '~'); p; p = std::strchr(p + 1, '~')) {
            if (p[1] == '0' + n && isConversion(p[2])) {
                assigned[n] = next < nargs ? static_cast<int>(next) : -1;
                next++;
                break;
            }
        }
    }
    for (const char *p = templ; *p && !w.full(); ++p) {
        if (*p != '~') {
            w.put(*p);
            continue;
        }
        const char *q = p + 1;
        int number = 0;
        if (*q >= '1' && *q <= '9') {
            number = *q - '0';
            ++q;
        }
        if (!*q) {
            w.put('~');
            break;
        }
        if (isConversion(*q)) {
            const lpxarg *a = nullptr;
            if (number)
                a = assigned[number] >= 0 ? &args[assigned[number]] : nullptr;
            else if (next < nargs)
                a = &args[next++];
            emit(ctx, w, *q, a);
        } else {
            w.put('~');
            w.put(*q);
        }
        p = q;
    }
}

void writeStream(xmlctx *ctx, const char *text) {
    slfstatus st{};
    size_t len = std::strlen(text);
    SlfFwrite(ctx->err_stream, text, len, &st, 0);
    if (!len || text[len - 1] != '\n')
        SlfFptc(ctx->err_stream, '\n', &st, 0);
}

} // namespace

extern "C" {

int LpxErrMsgV(xmlctx *ctx, int number, const lpxarg *args, size_t nargs) {
    if (!ctx)
        return number;
    ctx->errcode = number;
    LpxErrLoc(ctx);
    char text[LPXERR_MSGSIZE];
    text[0] = '\0';
    LpxErrFmtV(ctx, &ctx->msg_handle, text, sizeof text, "LPX", number, args, nargs);
    LpxErrOut(ctx, number, text);
    return number;
}

void LpxErrFmtV(xmlctx *ctx, lmshnd *messages, char *buffer, size_t size, const char *facility, int number,
                const lpxarg *args, size_t nargs) {
    if (!ctx || !messages || !buffer || !facility || size < 16)
        return;
    // A caller may name the context's own file, which is defined on first use.
    if (messages == &ctx->msg_handle)
        messages = LpxErrMessages(ctx);
    int n = lstprintf(buffer, size, "%3.3s-%05d: ", facility, number);
    size_t pos = n < 0 ? 0 : static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
    Writer w(buffer, size, pos);
    // A number of the validity range that ends the parse (a name that breaks the namespace rules)
    // is an error, not a warning.
    if (std::strcmp(facility, "LPX") == 0 && number >= 100 && number <= 199 && !ctx->fatal_msg)
        w.put("Warning: ");
    substitute(ctx, w, lmsagbf(messages, static_cast<uint32_t>(number), ctx->nls_ctx), args, nargs);
    w.finish();
}

int LpxErrOut(xmlctx *ctx, int number, const char *text) {
    if (!ctx || !text)
        return -1;
    if (ctx->msg_handler)
        return ctx->msg_handler(ctx->msg_ctx, text, number);
    if (!ctx->err_stream)
        return -1;
    writeStream(ctx, text);
    slfstatus st{};
    return SlfFflush(ctx->err_stream, &st, 0);
}

void LpxErrLoc(xmlctx *ctx) {
    if (!ctx || ctx->msg_handler)
        return;
    // At the end of the input the document is closed already: its name and last line stand in.
    if (!ctx->input_first && ctx->last_input[0]) {
        LpxErrInputInfo(ctx, ctx->last_input, nullptr, 0, ctx->last_line, "");
        return;
    }
    int depth = 0;
    for (lpxinput *in = ctx->input_first; in; in = in->next, ++depth) {
        char lead[2 * 64 + 1];
        int blanks = depth < 64 ? 2 * depth : 128;
        std::memset(lead, ' ', blanks);
        lead[blanks] = '\0';
        int32_t line = in == ctx->input ? ctx->line : in->saved_line;
        LpxErrInputInfo(ctx, in->name, in->entity ? in->entity->name : nullptr,
                        in->entity ? in->entity->flags : 0, line, lead);
    }
}

void LpxErrInputInfo(xmlctx *ctx, const void *input_name, const void *entity_name, uint32_t entity_flags,
                     int32_t line, const char *lead) {
    if (!ctx || ctx->msg_handler || !ctx->err_stream)
        return;
    int number = (entity_flags & LPXEN_PARAMETER) ? LPXERR_LOC_PE
                 : (entity_flags & LPXEN_GENERAL) ? LPXERR_LOC_GE
                                                  : LPXERR_LOC_DOC;
    lpxarg args[3] = {};
    args[0].kind = LPXARG_INT;
    args[0].v.i = line;
    args[1].kind = LPXARG_STR;
    args[1].v.s = input_name ? static_cast<const char *>(input_name) : "buffer";
    if (entity_name) {
        args[2].kind = LPXARG_DSTR;
        args[2].v.d = entity_name;
    } else {
        args[2].kind = LPXARG_STR;
        args[2].v.s = "?";
    }
    char text[LPXERR_MSGSIZE];
    Writer w(text, sizeof text);
    substitute(ctx, w, lmsagbf(LpxErrMessages(ctx), static_cast<uint32_t>(number), ctx->nls_ctx), args, 3);
    w.finish();
    slfstatus st{};
    if (lead && *lead)
        SlfFwrite(ctx->err_stream, lead, std::strlen(lead), &st, 0);
    writeStream(ctx, text);
    SlfFflush(ctx->err_stream, &st, 0);
}

size_t LpxErrNodeLineText(xmlctx *ctx, xmlnode *node, const char *heading, char *buffer, size_t size) {
    if (!buffer || !size)
        return 0;
    buffer[0] = '\0';
    if (!ctx || !node)
        return 0;
    // The name is the node's own (in the data encoding); the input is where the node was read, and
    // a node built through the DOM stands in no input.
    lpxarg lead[2] = {};
    lead[0].kind = LPXARG_STR;
    lead[0].v.s = heading ? heading : "";
    lead[1].kind = node->name ? LPXARG_DSTR : LPXARG_STR;
    if (node->name)
        lead[1].v.d = node->name;
    else
        lead[1].v.s = "";
    lpxarg where[2] = {};
    where[0].kind = LPXARG_INT;
    where[0].v.i = node->line;
    where[1].kind = LPXARG_STR;
    where[1].v.s = node->loc && node->loc->name ? reinterpret_cast<const char *>(node->loc->name) : "buffer";
    Writer w(buffer, size);
    substitute(ctx, w, lmsagbf(LpxErrMessages(ctx), LPXERR_XSL_NODE_LINE, ctx->nls_ctx), lead, 2);
    w.put(' ');
    substitute(ctx, w, lmsagbf(LpxErrMessages(ctx), LPXERR_LOC_DOC, ctx->nls_ctx), where, 2);
    w.finish();
    return std::strlen(buffer);
}

void LpxErrNodeLine(xmlctx *ctx, xmlnode *node, const char *heading) {
    if (!ctx || !node || ctx->msg_handler || !ctx->err_stream)
        return;
    char text[LPXERR_MSGSIZE];
    LpxErrNodeLineText(ctx, node, heading, text, sizeof text);
    writeStream(ctx, text);
    slfstatus st{};
    SlfFflush(ctx->err_stream, &st, 0);
}

int LpxErrWhere(xmlctx *ctx, int32_t *line_out, const void **name_out, int depth) {
    if (!ctx || !ctx->errcode || depth < 0)
        return 0;
    lpxinput *in = ctx->input_first;
    for (int i = 0; in && i < depth; ++i)
        in = in->next;
    if (!in)
        return 0;
    if (line_out)
        *line_out = in == ctx->input ? ctx->line : in->saved_line;
    if (name_out)
        *name_out = in->name;
    return 1;
}

void LpxErrRaiseV(xmlctx *ctx, const char *module, int line, int number, const lpxarg *args, size_t nargs) {
    LpxErrMsgV(ctx, number, args, nargs);
    LpxErrThrow(ctx, module, line);
}

void LpxErrThrow(xmlctx *ctx, const char *module, int line) {
    lehpdt(ctx ? ctx->leh_ctx : nullptr, "err", nullptr, nullptr, module, line);
}

} // extern "C"
