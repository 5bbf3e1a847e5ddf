// Exception frames: a stack of frames per exception context; a raise throws to the innermost one.
#include "quillcore.h"

#include <cstdio>
#include <cstdlib>

extern "C" {

int LehInitialize(lehctx *leh, void *, void *, void *) {
    if (!leh)
        return 1;
    leh->magic = LEH_MAGIC;
    leh->top = nullptr;
    leh->depth = 0;
    leh->raises = 0;
    return 0;
}

void LehTerminate(lehctx *leh) {
    if (!leh)
        return;
    leh->magic = 0;
    leh->top = nullptr;
    leh->depth = 0;
}

void lehpinf(lehctx *leh, lehframe *frame) {
    frame->prev = leh->top;
    leh->top = frame;
    leh->depth++;
}

void lehptrf(lehctx *leh, lehframe *frame) {
    // Frames are unlinked innermost first; a frame found deeper in the stack is unlinked in place
    // so that an out-of-order exit cannot leave a dangling frame behind.
    for (lehframe **link = &leh->top; *link; link = &(*link)->prev) {
        if (*link == frame) {
            *link = frame->prev;
            frame->prev = nullptr;
            leh->depth--;
            return;
        }
    }
}

void lehpdt(lehctx *leh, const char *tag, void *, void *, const char *module, int line) {
    if (!leh || leh->magic != LEH_MAGIC || !leh->top) {
        std::fprintf(stderr, "internal error %s raised outside every exception frame (%s:%d)\n",
                     tag ? tag : "", module ? module : "?", line);
        std::abort();
    }
    leh->raises++;
    throw quillcore::LehRaise{leh->top};
}

} // extern "C"
