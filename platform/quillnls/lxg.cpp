// Conversions between character sets and UTF-16, whole or streaming, and between single-byte sets.
#include "lxcodec.h"

#include <cstring>

using namespace quillnls;

namespace {

// Offers conversions between sets, to and from UTF-16, in chunks, and byte for byte between
// single-byte sets, built on decode and encode. Conversions set the status in glo to LXG_OK at the
// start and then report through setStatus, which keeps LXG_TOO_SMALL once it is there, so a later
// unmapped character cannot hide a cut-off result. For chunked input the order is lxgcvp_init,
// lxgcvp for each chunk, lxgcvp with a null source for the end, then lxgcvp_term.
void setStatus(lxglo *glo, uint32_t status) {
    if (glo && status && glo->status != LXG_TOO_SMALL)
        glo->status = status;
}

// A copy of the source in the service's memory, for conversions whose target is the source.
class Copy {
public:
    // Stays empty when src is null or there is no service to take memory from, so get() has to be
    // checked. One byte is requested for a length of 0, which keeps an empty copy apart from a
    // failed one.
    Copy(lxglo *glo, const void *src, size_t len) : glo_(glo) {
        if (src && glo && glo->env)
            data_ = glo->env->hooks.alloc(glo->env->hooks.alloc_context, len ? len : 1);
        if (data_)
            std::memcpy(data_, src, len);
    }
    ~Copy() {
        if (data_)
            glo_->env->hooks.release(glo_->env->hooks.release_context, data_);
    }
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;
    const uint8_t *get() const { return static_cast<const uint8_t *>(data_); }

private:
    lxglo *glo_;
    void *data_ = nullptr;
};

} // namespace

extern "C" {

size_t lxgcnv(void *target, const lxhnd *target_cs, size_t size, const void *source, const lxhnd *source_cs,
              size_t length, lxglo *glo) {
    if (glo)
        glo->status = LXG_OK;
    if (!target || !target_cs || !source || !source_cs)
        return 0;
    const auto *src = static_cast<const uint8_t *>(source);
    auto *dst = static_cast<uint8_t *>(target);
    // The ranges meet when each starts before the other ends: source 100 to 109 and target 105 to
    // 114 overlap. Output could then overwrite source bytes not yet read, so the source is copied
    // first.
    bool overlap = dst < src + length && src < dst + size;
    Copy copy(glo, overlap ? source : nullptr, overlap ? length : 0);
    if (overlap) {
        if (!copy.get()) {
            setStatus(glo, LXG_TOO_SMALL);
            return 0;
        }
        src = copy.get();
    }
    // Through UTF-16 a piece at a time; a piece never ends inside a surrogate pair, and one
    // descriptor keeps a shifting source's state from piece to piece.
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    if (source_cs->via == kViaIconv && !(source_cs->flags & LXHF_SINGLE))
        cd = iconv_open(pivotName(), source_cs->conv);
    // Closes the descriptor on every way out of the function; -1 means none was opened.
    struct Closer {
        iconv_t cd;
        ~Closer() {
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
        }
    } closer{cd};
    lxuchar units[512];
    size_t in = 0, out = 0;
    while (in < length) {
        // Each round decodes at most 512 units, and d.in tells how much source that used. final is
        // true because the rest of the source is always passed: a piece that fills units stops
        // with LXG_TOO_SMALL before the end is reached.
        Result d = decode(source_cs, src + in, length - in, units, 512, true, cd);
        size_t n = d.out;
        size_t took = d.in;
        if (n == 0)
            break;
        // LXG_TOO_SMALL from decode only means that units is full and another round follows, so it
        // is not passed on.
        if (d.status == LXG_NO_MAPPING)
            setStatus(glo, LXG_NO_MAPPING);
        Result e = encode(target_cs, units, n, dst + out, size - out);
        out += e.out;
        if (e.status)
            setStatus(glo, e.status);
        if (e.status == LXG_TOO_SMALL)
            break;
        in += took;
    }
    return out;
}

// A null target counts the units needed, so a caller can ask for the size first. The source is
// taken as complete: a cut-off character at its end becomes a replacement.
size_t lxgt2u(lxuchar *target, size_t units, const void *source, const lxhnd *source_cs, size_t length, int,
              lxglo *glo) {
    if (glo)
        glo->status = LXG_OK;
    if (!source || !source_cs)
        return 0;
    Result r = decode(source_cs, static_cast<const uint8_t *>(source), length, target, units, true);
    setStatus(glo, r.status);
    return r.out;
}

size_t lxgu2t(void *target, const lxhnd *target_cs, size_t size, const lxuchar *source, size_t units, int,
              lxglo *glo) {
    if (glo)
        glo->status = LXG_OK;
    if (!source || !target_cs)
        return 0;
    Result r = encode(target_cs, source, units, static_cast<uint8_t *>(target), size);
    setStatus(glo, r.status);
    return r.out;
}

// Calls lxgcvp_term first, which reads state->open, so a new state has to be zeroed beforehand;
// one in use has its old descriptor closed.
void lxgcvp_init(lxgcvps *state, const lxhnd *source_cs, lxglo *glo) {
    if (!state)
        return;
    lxgcvp_term(state, glo);
    state->cs = source_cs;
}

// Returns the number of source bytes not taken, which the caller must pass again ahead of the next
// data: 10 bytes ending in the first byte of a two-byte character return 1. The units produced go
// to written.
size_t lxgcvp(lxgcvps *state, lxuchar *target, size_t room, const void *source, size_t length,
              size_t *written, lxglo *glo) {
    if (glo)
        glo->status = LXG_OK;
    if (written)
        *written = 0;
    if (!state || !state->cs || !target)
        return length;
    if (!source) {
        // The input ended: what the descriptor holds back.
        if (state->open) {
            Result r = flushIconv(static_cast<iconv_t>(state->cd), target, room);
            setStatus(glo, r.status);
            if (written)
                *written = r.out;
        }
        return 0;
    }
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    if (state->cs->via == kViaIconv && !(state->cs->flags & LXHF_SINGLE)) {
        // Opened with the first chunk and kept in state, so a shift or a held-back letter carries
        // over to the next one.
        if (!state->open) {
            cd = iconv_open(pivotName(), state->cs->conv);
            if (cd == reinterpret_cast<iconv_t>(-1)) {
                setStatus(glo, LXG_NO_MAPPING);
                return length;
            }
            state->cd = cd;
            state->open = 1;
        }
        cd = static_cast<iconv_t>(state->cd);
    }
    Result r = decode(state->cs, static_cast<const uint8_t *>(source), length, target, room, false, cd);
    setStatus(glo, r.status);
    if (written)
        *written = r.out;
    return length - r.in;
}

void lxgcvp_term(lxgcvps *state, lxglo *) {
    if (state && state->open) {
        iconv_close(static_cast<iconv_t>(state->cd));
        state->open = 0;
        state->cd = nullptr;
    }
}

size_t lxgratio(const lxhnd *target_cs, const lxhnd *source_cs, lxglo *) {
    if (!target_cs || !source_cs)
        return 0;
    // One source character takes at least one byte (two in UTF-16) and gives at most two units.
    size_t perUnit = target_cs->maxbytes ? target_cs->maxbytes : 4;
    // UTF-16 spends two source bytes per unit, so the bound is halved and rounded up: maxbytes 3
    // gives 2, where a byte-based source gets 3.
    if (source_cs->flags & LXHF_UTF16)
        return (perUnit + 1) / 2;
    return perUnit;
}

// Writes exactly length bytes, so target must have room for that many. Each byte is read before
// its place is written, so source and target may be the same buffer.
size_t lxhmcnv(void *target, const lxhnd *target_cs, const void *source, const lxhnd *source_cs,
               size_t length, lxglo *glo) {
    if (glo)
        glo->status = LXG_OK;
    if (!target || !target_cs || !source || !source_cs || !(target_cs->flags & LXHF_SINGLE) ||
        !(source_cs->flags & LXHF_SINGLE))
        return 0;
    // The byte map of the two sets, made once for the call.
    uint8_t map[256];
    bool mapped[256];
    for (int b = 0; b < 256; ++b) {
        mapped[b] = false;
        map[b] = target_cs->substitute;
        lxuchar u = source_cs->uni[b];
        if (u == 0xFFFD)
            continue;
        // The lowest target byte with the same unit wins if the table holds it twice; with no
        // match the substitute set above stays.
        for (int t = 0; t < 256; ++t) {
            if (target_cs->uni[t] == u) {
                map[b] = static_cast<uint8_t>(t);
                mapped[b] = true;
                break;
            }
        }
    }
    const auto *src = static_cast<const uint8_t *>(source);
    auto *dst = static_cast<uint8_t *>(target);
    for (size_t i = 0; i < length; ++i) {
        if (!mapped[src[i]])
            setStatus(glo, LXG_NO_MAPPING);
        dst[i] = map[src[i]];
    }
    return length;
}

} // extern "C"
