// Test helpers of the XML library: contexts made and ended by scope, a counting allocator that can
// be told to fail, a message handler that keeps what it gets, guarded calls that report a raise, and
// texts in and out of the library's text type.
#pragma once

#include "quillxml/lpx.h"
#include "xml/canon/xmlcanon.h"
#include "xml/parser/base/lpxint.h"
#include "xml/parser/base/lpxut.h"
#include "xml/parser/input/lpxbuf.h"

#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lpxtest {

// Counts blocks and can fail the allocation numbered failAt (from 0) and every one after it, or
// every request above failAbove bytes.
struct CountingAllocator {
    long live = 0;
    long calls = 0;
    long failAt = -1;
    size_t failAbove = SIZE_MAX;

    static void *alloc(void *self, size_t size) {
        auto *a = static_cast<CountingAllocator *>(self);
        long n = a->calls++;
        if ((a->failAt >= 0 && n >= a->failAt) || size > a->failAbove)
            return nullptr;
        a->live++;
        return std::malloc(size);
    }
    static void release(void *self, void *block) {
        static_cast<CountingAllocator *>(self)->live--;
        std::free(block);
    }
    static constexpr xmlmemcb callbacks = {alloc, release};
};

struct Messages {
    std::vector<std::pair<int, std::string>> got;
    static int handler(void *self, const char *text, int number) {
        static_cast<Messages *>(self)->got.emplace_back(number, text);
        return 0;
    }
    std::string last() const { return got.empty() ? std::string() : got.back().second; }
};

// A context for one test: messages from the source tree's message file, collected by a handler
// unless toStderr is set.
class Context {
public:
    explicit Context(const char *dataEncoding = nullptr, bool toStderr = false,
                     CountingAllocator *alloc = nullptr)
        : mesg_("TVX_XML_MESG", QUILLXML_MESG_SOURCE) {
        uint32_t err = 0;
        ctx_ = LpxInitEncoded(&err, nullptr, nullptr, dataEncoding, nullptr, nullptr,
                              toStderr ? nullptr : Messages::handler, &messages, nullptr, nullptr,
                              alloc ? &CountingAllocator::callbacks : nullptr, alloc, nullptr);
        EXPECT_EQ(err, 0u);
        EXPECT_NE(ctx_, nullptr);
    }
    ~Context() { LpxTerminate(ctx_); }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    xmlctx *get() const { return ctx_; }
    operator xmlctx *() const { return ctx_; }
    xmlctx *operator->() const { return ctx_; }

    Messages messages;

private:
    testsupport::ScopedEnv mesg_;
    xmlctx *ctx_ = nullptr;
};

// Parses a document held in memory.
inline uint32_t parse(xmlctx *ctx, const std::string &doc, uint32_t flags = 0,
                      const char *encoding = nullptr) {
    return LpxBufferParse(ctx, reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), encoding, nullptr,
                          nullptr, flags);
}

// The canonical form of the context's document (UTF-8), or "error N" when the parse failed.
inline std::string canonical(xmlctx *ctx, const std::string &doc, uint32_t flags = 0) {
    uint32_t err = parse(ctx, doc, flags);
    return err ? "error " + std::to_string(err) : xmlcanon::canonical(ctx);
}

inline std::string text(const lpxtext *s) {
    return s ? reinterpret_cast<const char *>(s) : "(null)";
}

// A byte text as the library's text type, for the calls of an 8-bit context.
inline const lpxtext *T(const char *s) {
    return reinterpret_cast<const lpxtext *>(s);
}
inline const lpxtext *T(const std::string &s) {
    return T(s.c_str());
}

// The children of a node (a result fragment) printed exactly, one after another; "" for a null node.
inline std::string printed(xmlnode *parent) {
    std::string out;
    for (xmlnode *c = parent ? LpxGetFirstChild(parent) : nullptr; c; c = LpxGetNextSibling(c)) {
        std::vector<uint8_t> buf(LpxPrintSize(c, LPX_PRINT_EXACT, 0) + 4);
        LpxPrintBuffer(buf.data(), buf.size(), c, LPX_PRINT_EXACT, 0);
        out += reinterpret_cast<const char *>(buf.data());
    }
    return out;
}

// Runs work inside a frame of ctx; returns the error number a raise left, or 0 when none came.
template <class Work> int raised(xmlctx *ctx, Work &&work) {
    ctx->errcode = 0;
    return quillcore::lehGuard(ctx->leh_ctx, work) ? 0 : ctx->errcode;
}

// An access method for "http:" that serves texts from memory, by URL.
struct FakeWeb {
    static std::map<std::string, std::string> &pages() {
        static std::map<std::string, std::string> p;
        return p;
    }
    struct Reading {
        std::string text;
        size_t at = 0;
    };
    static int open(xmlctx *, const lpxtext *name, lpuparts *, uint32_t *, void *handle[3]) {
        auto it = pages().find(reinterpret_cast<const char *>(name));
        if (it == pages().end())
            return 202;
        handle[0] = new Reading{it->second, 0};
        return 0;
    }
    static void close(xmlctx *, void *handle[3]) {
        delete static_cast<Reading *>(handle[0]);
        handle[0] = nullptr;
    }
    static int read(xmlctx *, const lpxtext *, void *handle[3], uint8_t *buffer, uint32_t room, uint32_t *got,
                    uint8_t *end) {
        auto *r = static_cast<Reading *>(handle[0]);
        size_t n = std::min<size_t>(room, r->text.size() - r->at);
        std::memcpy(buffer, r->text.data() + r->at, n);
        r->at += n;
        *got = static_cast<uint32_t>(n);
        *end = r->at == r->text.size();
        return 0;
    }
};

} // namespace lpxtest
