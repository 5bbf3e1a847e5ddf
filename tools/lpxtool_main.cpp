// lpxtool: the XML library's developer tool. "msg" prints a message of the library as a caller's
// handler receives it; "ctx" creates, clones, cleans and ends a parser context and prints its
// settings.
#include "quillxml/lpx.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: lpxtool msg NUMBER [ARG...]\n"
                         "       lpxtool ctx [--in ENCODING] [--out ENCODING]\n");
    return 2;
}

int printMessage(void *, const char *text, int) {
    std::printf("%s\n", text);
    return 0;
}

// A whole decimal or 0x number becomes a number argument, anything else a string.
lpxarg argument(const char *text) {
    lpxarg a{};
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 0);
    if (*text && end && !*end && errno == 0) {
        a.kind = LPXARG_INT;
        a.v.i = v;
    } else {
        a.kind = LPXARG_STR;
        a.v.s = text;
    }
    return a;
}

int msgCommand(int argc, char **argv) {
    if (argc < 3)
        return usage();
    char *end = nullptr;
    long number = std::strtol(argv[2], &end, 10);
    if (!*argv[2] || *end || number < 0 || number > 99999)
        return usage();
    uint32_t err = 0;
    xmlctx *ctx = LpxInitialize(&err, nullptr, nullptr, nullptr, printMessage, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr);
    if (!ctx) {
        std::fprintf(stderr, "lpxtool: no context: error %u\n", err);
        return 1;
    }
    std::vector<lpxarg> args;
    for (int i = 3; i < argc; ++i)
        args.push_back(argument(argv[i]));
    LpxErrMsgV(ctx, static_cast<int>(number), args.data(), args.size());
    LpxTerminate(ctx);
    return 0;
}

const char *kindOf(const xmlctx *ctx) {
    return ctx->wide ? "UTF-16" : ctx->narrow ? "single-byte" : "multibyte";
}

void printSettings(const char *title, const xmlctx *ctx) {
    std::printf("%s\n", title);
    std::printf("  data encoding: %s (%s)\n", ctx->data_enc_name, kindOf(ctx));
    std::printf("  input encoding: %s\n", ctx->in_enc_name);
    std::printf("  language: %s\n", ctx->lang_name);
    std::printf("  message file: %s\n", ctx->msg_handle.status ? "not found" : "found");
    std::printf("  memory block size: %u\n", ctx->mem ? ctx->mem->block_size : 0);
    std::printf("  input buffer size: %u\n", ctx->buf_size);
}

int ctxCommand(int argc, char **argv) {
    const char *in = nullptr, *out = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--in") && i + 1 < argc)
            in = argv[++i];
        else if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else
            return usage();
    }
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, in, nullptr, out, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
    if (!ctx) {
        std::printf("context not created: error %u\n", err);
        return 1;
    }
    printSettings("context", ctx);
    xmlctx *clone = LpxCloneContext(ctx);
    if (!clone) {
        std::printf("clone not created\n");
        LpxTerminate(ctx);
        return 1;
    }
    printSettings("clone", clone);
    std::printf("  language service shared: %s\n", clone->nls_ctx == ctx->nls_ctx ? "yes" : "no");
    LpxClean(ctx);
    std::printf("clean: %s\n", ctx->clean ? "ok" : "not clean");
    std::printf("terminate clone: %u\n", LpxTerminate(clone));
    std::printf("terminate: %u\n", LpxTerminate(ctx));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    std::string command = argv[1];
    if (command == "msg")
        return msgCommand(argc, argv);
    if (command == "ctx")
        return ctxCommand(argc, argv);
    return usage();
}
