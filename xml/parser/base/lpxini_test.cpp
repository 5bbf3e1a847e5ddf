// Parser contexts: creation and its failures, clones, the exception context, LpxClean and the end.
#include "quillxml/lpx.h"
#include "xml/testing/testctx.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using lpxtest::Context;
using lpxtest::CountingAllocator;

// Drives a parser context through its life: creation with defaults or chosen encodings, refusal of
// bad arguments, cloning, cleaning, a change of data encoding, and the end. The make helper passes
// its arguments to LpxInitEncoded and leaves the four between the language context and the memory
// callbacks null, so that a test names only what it varies. Tests then read the context's fields
// directly. Those that count allocations end the context first and expect the live count to be
// back at zero.
xmlctx *make(uint32_t *err, const char *in = nullptr, const lxhnd *inCs = nullptr, const char *out = nullptr,
             const lxhnd *outCs = nullptr, lxglo *nls = nullptr, const xmlmemcb *mem = nullptr,
             void *memCtx = nullptr, const char *lang = nullptr) {
    return LpxInitEncoded(err, in, inCs, out, outCs, nls, nullptr, nullptr, nullptr, nullptr, mem, memCtx,
                          lang);
}

TEST(LpxiniTest, AllNullArgumentsGiveTheDefaults) {
    // Starts at a value that creation must overwrite, so the check for 0 cannot pass on an
    // untouched variable.
    uint32_t err = 99;
    xmlctx *ctx = LpxInitialize(&err, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(ctx->magic, LPX_CTX_MAGIC);
    EXPECT_STREQ(ctx->data_enc_name, "UTF-8");
    EXPECT_STREQ(ctx->in_enc_name, "UTF-8");
    EXPECT_STREQ(ctx->lang_name, "AMERICAN");
    EXPECT_EQ(ctx->mem_cb, &LpxmemLowCallbacks);
    EXPECT_EQ(ctx->mem_ctx, nullptr);
    EXPECT_NE(ctx->err_stream, nullptr);
    EXPECT_FALSE(ctx->wide);
    EXPECT_FALSE(ctx->narrow);
    EXPECT_FALSE(ctx->out_enc_given);
    EXPECT_EQ(ctx->clean, 1);
    EXPECT_EQ(ctx->buf_size, 0x40000u);
    EXPECT_EQ(ctx->impl, ctx);
    // Used equal to capacity means that no record is left, so the first node taken by blockNode
    // makes LpxmemNewNodeBlock supply a block. The list counts below work the same way.
    EXPECT_EQ(ctx->nodes_used, ctx->nodes_cap);
    EXPECT_EQ(ctx->lists_used, ctx->lists_cap);
    EXPECT_TRUE(ctx->own_nls);
    EXPECT_TRUE(ctx->own_leh);
    EXPECT_EQ(LpxTerminate(ctx), 0u);
}

// Contexts made with the defaults take the encodings and language a full set-up found for the first
// of them: they must come out as a context set up the full way (the same sets asked for by other
// names), and own what they took.
TEST(LpxiniTest, DefaultContextsMatchAFullSetUp) {
    uint32_t err = 0;
    xmlctx *first = make(&err);
    ASSERT_NE(first, nullptr);
    // Naming the output encoding, even as the default one, sets out_enc_given; that flag is what
    // tells this context from first further down.
    xmlctx *copied = make(&err, "UTF8", nullptr, "UTF8");
    ASSERT_NE(copied, nullptr);
    xmlctx *full = make(&err, "UTF-8", nullptr, "UTF-8", nullptr, nullptr, nullptr, nullptr, "AMERICAN");
    ASSERT_NE(full, nullptr);
    for (const xmlctx *ctx : {first, copied}) {
        EXPECT_STREQ(ctx->in_enc_name, full->in_enc_name);
        EXPECT_STREQ(ctx->data_enc_name, full->data_enc_name);
        EXPECT_STREQ(ctx->lang_name, full->lang_name);
        EXPECT_EQ(ctx->in_cs->csid, full->in_cs->csid);
        EXPECT_EQ(ctx->doc_cs->csid, full->doc_cs->csid);
        EXPECT_EQ(ctx->data_cs->csid, full->data_cs->csid);
        EXPECT_EQ(ctx->utf8_cs->csid, full->utf8_cs->csid);
        EXPECT_EQ(ctx->latin1_cs->csid, full->latin1_cs->csid);
        EXPECT_EQ(ctx->lang->csid, full->lang->csid);
        EXPECT_EQ(ctx->utf8, 1);
        EXPECT_EQ(ctx->wide | ctx->narrow | ctx->kw_in_alloc | ctx->kw_out_alloc, 0);
        EXPECT_EQ(std::memcmp(ctx->char_class, full->char_class, sizeof ctx->char_class), 0);
        EXPECT_EQ(std::memcmp(ctx->ch, full->ch, sizeof ctx->ch), 0);
        for (int i = 0; i < LPX_KEYWORDS; ++i)
            EXPECT_STREQ(static_cast<const char *>(ctx->kw[i]), static_cast<const char *>(full->kw[i])) << i;
        EXPECT_NE(ctx->uni_ctx, nullptr);
        EXPECT_NE(ctx->uni_ctx, full->uni_ctx);
        // These pointers must lead into the context's own record: one that still led into the
        // context it was copied from would dangle once that context ended.
        EXPECT_EQ(ctx->in_cs, &ctx->in_cs_buf);
        EXPECT_EQ(ctx->data_cs, &ctx->data_cs_buf);
        EXPECT_EQ(ctx->lang_name, ctx->lang_name_buf);
    }
    EXPECT_TRUE(copied->out_enc_given);
    EXPECT_FALSE(first->out_enc_given);
    // The copy's Unicode context is its own: a new data encoding replaces it.
    EXPECT_EQ(LpxEncodingSet(copied, "UTF16"), 0);
    EXPECT_TRUE(copied->wide);
    EXPECT_STREQ(copied->data_enc_name, "UTF-16");
    for (xmlctx *ctx : {first, copied, full})
        EXPECT_EQ(LpxTerminate(ctx), 0u);
}

TEST(LpxiniTest, CreationRefusesBadArguments) {
    CountingAllocator counting;
    lxhnd handle{};
    // The handle comes from a look-up that succeeded, so the refusals with 50 are not due to an
    // empty handle.
    ASSERT_NE(lxhLaToId(".UTF8", 0, &handle, 2, nullptr), nullptr);
    const xmlmemcb noFree = {CountingAllocator::alloc, nullptr};
    // One refused call: the arguments for make and the number it must leave in err. A null asks
    // for the default, so the refusal stems from the arguments a row does set.
    struct Case {
        const char *what;
        const char *in;
        const lxhnd *inCs;
        const char *out;
        const lxhnd *outCs;
        const xmlmemcb *mem;
        const char *lang;
        uint32_t want;
    } cases[] = {
        {"input name and handle", "UTF8", &handle, nullptr, nullptr, nullptr, nullptr, 50},
        {"output name and handle", nullptr, nullptr, "UTF8", &handle, nullptr, nullptr, 50},
        {"handle without a language service", nullptr, &handle, nullptr, nullptr, nullptr, nullptr, 50},
        {"memory callbacks without free", nullptr, nullptr, nullptr, nullptr, &noFree, nullptr, 8},
        {"unknown input encoding", "NO-SUCH-SET", nullptr, nullptr, nullptr, nullptr, nullptr, 201},
        {"unknown data encoding", nullptr, nullptr, "NO-SUCH-SET", nullptr, nullptr, nullptr, 201},
        {"unknown language", nullptr, nullptr, nullptr, nullptr, nullptr, "KLINGON", 266},
        {"\"Single\" is a name of its own", nullptr, nullptr, "Single", nullptr, nullptr, nullptr, 201},
    };
    testsupport::ScopedEnv quiet("TVX_XML_MESG", nullptr);
    for (const Case &c : cases) {
        uint32_t err = 0;
        EXPECT_EQ(make(&err, c.in, c.inCs, c.out, c.outCs, nullptr, c.mem, &counting, c.lang), nullptr)
            << c.what;
        EXPECT_EQ(err, c.want) << c.what;
    }
    // Without a place for the error number creation fails, even though everything else is left at
    // its default.
    EXPECT_EQ(make(nullptr), nullptr);
    EXPECT_EQ(counting.live, 0);
}

// A first creation counts its allocations, then creation is repeated with each of them failing in
// turn: if it needs 3, the runs fail allocation 0, 1 and 2. Each run must return null with an
// error number and nothing still allocated.
TEST(LpxiniTest, EveryAllocationFailureDuringCreationReleasesWhatWasTaken) {
    CountingAllocator probe;
    uint32_t err = 0;
    xmlctx *ctx =
        make(&err, nullptr, nullptr, "ISO-8859-1", nullptr, nullptr, &CountingAllocator::callbacks, &probe);
    ASSERT_NE(ctx, nullptr);
    // Read before LpxTerminate, so that it covers creation alone. The loop must ask for the same
    // encoding, as the count holds for this set-up only.
    long needed = probe.calls;
    LpxTerminate(ctx);
    ASSERT_EQ(probe.live, 0);
    for (long n = 0; n < needed; ++n) {
        CountingAllocator failing;
        failing.failAt = n;
        // Cleared on each round, so that a number left by the round before cannot satisfy the
        // check.
        err = 0;
        EXPECT_EQ(make(&err, nullptr, nullptr, "ISO-8859-1", nullptr, nullptr, &CountingAllocator::callbacks,
                       &failing),
                  nullptr)
            << "allocation " << n;
        // 201: the Unicode context of the data encoding could not be made.
        EXPECT_TRUE(err == 2 || err == 51 || err == 52 || err == 201)
            << "allocation " << n << " gave " << err;
        // A failed creation returns no context to terminate, so it must itself give back what it
        // had taken.
        EXPECT_EQ(failing.live, 0) << "allocation " << n;
    }
}

TEST(LpxiniTest, MissingMessageFileIsNoError) {
    testsupport::TempDir empty;
    testsupport::ScopedEnv mesg("TVX_XML_MESG", empty.path().string());
    lpxtest::Messages messages;
    uint32_t err = 0;
    xmlctx *ctx = LpxInitialize(&err, nullptr, nullptr, nullptr, lpxtest::Messages::handler, &messages,
                                nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(err, 0u);
    LpxErrMsg(ctx, 201, "FOO");
    // Exactly one message also shows that creation reported nothing about the missing file.
    ASSERT_EQ(messages.got.size(), 1u);
    // Whatever the default place holds, the number is always there.
    EXPECT_EQ(messages.last().rfind("LPX-00201: ", 0), 0u) << messages.last();
    LpxTerminate(ctx);
}

TEST(LpxiniTest, MessageFileIsFoundThroughTheEnvironment) {
    Context ctx;
    LpxErrMsg(ctx, 201, "FOO");
    EXPECT_EQ(ctx.messages.last(), "LPX-00201: unknown character set FOO");
    EXPECT_EQ(ctx->errcode, 201);
}

// Its result is unlike the number reported through it: LpxErrMsg must still return 201, not this
// 7.
int handlerA(void *, const char *, int) {
    return 7;
}

TEST(LpxiniTest, CloneKeepsSettingsAndTheSharedLanguageContext) {
    CountingAllocator counting;
    uint32_t err = 0;
    xmlctx *ctx = LpxInitEncoded(&err, "ISO-8859-1", nullptr, "UTF16", nullptr, nullptr, handlerA, &counting,
                                 nullptr, nullptr, &CountingAllocator::callbacks, &counting, "american");
    ASSERT_NE(ctx, nullptr);
    // A function made here cannot be the default opener, so finding it in the clone proves that
    // the table was copied from the source and not set up afresh.
    auto opener = [](xmlctx *, const lpxtext *, lpuparts *, uint32_t *, void *[3]) { return 0; };
    ctx->access[7].open = opener;
    LpxSetCtxOptimizedForXSL(ctx);

    xmlctx *clone = LpxCloneContext(ctx);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->mem_cb, ctx->mem_cb);
    EXPECT_EQ(clone->mem_ctx, ctx->mem_ctx);
    EXPECT_EQ(clone->msg_handler, handlerA);
    EXPECT_EQ(clone->msg_ctx, ctx->msg_ctx);
    EXPECT_STREQ(clone->lang_name, "american");
    EXPECT_STREQ(clone->in_enc_name, "ISO-8859-1");
    EXPECT_STREQ(clone->data_enc_name, "UTF-16");
    EXPECT_TRUE(clone->wide);
    EXPECT_EQ(clone->access[7].open, ctx->access[7].open);
    EXPECT_TRUE(clone->xsl_optimized);
    // The clone borrows the language context and must not own it, or ending the clone would take
    // it away from the source. For the same reason the clone ends first.
    EXPECT_EQ(clone->nls_ctx, ctx->nls_ctx);
    EXPECT_FALSE(clone->own_nls);
    EXPECT_EQ(LpxTerminate(clone), 0u);

    // The source's language service still works after the clone ended.
    lxhnd h;
    EXPECT_NE(LpxFindCharset(ctx, "EUC-JP", &h), nullptr);
    EXPECT_NE(ctx->nls_ctx->root, nullptr);
    EXPECT_EQ(LpxErrMsg(ctx, 201, "x"), 201);
    EXPECT_EQ(LpxTerminate(ctx), 0u);
    // The clone uses the same memory callbacks, so this zero covers the blocks of both contexts.
    EXPECT_EQ(counting.live, 0);
}

TEST(LpxiniTest, TerminateOnNullAndOnWrongMagic) {
    EXPECT_EQ(LpxTerminate(nullptr), 1u);
    // All fields but the magic are zero and the record lies on the stack, so LpxTerminate has
    // nothing here it could release; it must leave the record as it is.
    xmlctx fake{};
    fake.magic = 0x12345678;
    EXPECT_EQ(LpxTerminate(&fake), 0u);
    EXPECT_EQ(fake.magic, 0x12345678u);
}

TEST(LpxiniTest, SharedExceptionContextReplacesTheOwnedOne) {
    // The order matters: b is destroyed before a, so the exception context that b borrows outlives
    // it.
    Context a, b;
    LpxSetLehCtx(b, a->leh_ctx);
    EXPECT_EQ(b->leh_ctx, a->leh_ctx);
    EXPECT_FALSE(b->own_leh);
    // A raise on b lands in a frame armed on a; the number stays with b.
    bool completed = quillcore::lehGuard(a->leh_ctx, [&] { LpxmemAlloc(b, LPXMEM_LSXALL, 1, 0); });
    EXPECT_FALSE(completed);
    EXPECT_EQ(b->errcode, 4);
    EXPECT_EQ(a->leh_ctx->depth, 0u);
    // Null does not bring back a context of b's own: the shared one stays.
    LpxSetLehCtx(b, nullptr);
    EXPECT_EQ(b->leh_ctx, a->leh_ctx);
}

TEST(LpxiniTest, CleanRecyclesNodeBlocksAndDropsStrings) {
    Context ctx;
    LpxmemNewNodeBlock(ctx);
    xmlnode *first = ctx->node_block;
    // Makes the block look partly used, so that used equal to capacity afterwards is the work of
    // LpxClean.
    ctx->nodes_used = 5;
    LpxmemNewListBlock(ctx);
    lpxlist *lists = ctx->list_block;
    // Length 0 has LpxmemStr measure the text: 16 characters and the ending zero take 17 bytes of
    // the pool.
    LpxmemStr(ctx, reinterpret_cast<const lpxtext *>("kept until clean"), 0);
    ctx->loose_nodes = LpxmListAppendObject(ctx, ctx->loose_nodes, LpxmemAlloc(ctx, LPXMEM_NODE, 1, 1));
    ctx->clean = 0;
    LpxClean(ctx);
    EXPECT_EQ(ctx->clean, 1);
    EXPECT_EQ(ctx->nodes_used, ctx->nodes_cap);
    EXPECT_EQ(ctx->lists_used, ctx->lists_cap);
    EXPECT_EQ(ctx->str_blocks, nullptr);
    EXPECT_EQ(ctx->str_left, 0u);
    EXPECT_EQ(ctx->loose_nodes, nullptr);
    LpxmemNewNodeBlock(ctx);
    // The same address shows reuse: the block went back to the free list, and LpxmemNewNodeBlock
    // looks there before it asks the allocator.
    EXPECT_EQ(ctx->node_block, first);
    LpxmemNewListBlock(ctx);
    EXPECT_EQ(ctx->list_block, lists);
}

TEST(LpxiniTest, DataEncodingSettings) {
    Context latin1("ISO-8859-1");
    EXPECT_TRUE(latin1->narrow);
    EXPECT_TRUE(latin1->out_enc_given);
    // A byte and its whole class value, so an extra bit fails as surely as a missing one: "a" and
    // "g" differ by 0x10 alone.
    struct Class {
        unsigned char byte;
        uint8_t bits;
    } classes[] = {
        {'a', 0x92},  {'g', 0x82},  {'Z', 0x82}, {'1', 0x08},  {'_', 0xA0},  {':', 0xA0}, {'.', 0xC0},
        {0xE9, 0x04}, {0xB7, 0x40}, {' ', 0x80}, {'\t', 0x01}, {'\r', 0x00}, {'<', 0x01}, {0xD7, 0x01},
    };
    for (const Class &c : classes)
        EXPECT_EQ(latin1->char_class[c.byte], c.bits) << "byte " << int(c.byte);
    // The order fixes the indexes: counting from 0, the blank is 3 and "<" is 22, the places read
    // again for EBCDIC below. The explicit length avoids relying on an ending zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(latin1->ch), 36),
              "\t\n\r !\"#%&'()*+,-./09:;<=>?AF[]_afx|~");

    Context ebcdic("WE8EBCDIC1047");
    EXPECT_TRUE(ebcdic->narrow);
    EXPECT_EQ(ebcdic->ch[3], 0x40);            // blank
    EXPECT_EQ(ebcdic->ch[22], 0x4C);           // "<"
    // The class follows the character, not its byte value: 0x81 here has the 0x92 that 0x61 has in
    // Latin-1.
    EXPECT_EQ(ebcdic->char_class[0x81], 0x92); // "a"

    Context wide("UTF16");
    EXPECT_TRUE(wide->wide);
    EXPECT_STREQ(wide->data_enc_name, "UTF-16");

    Context multi("multi");
    EXPECT_STREQ(multi->data_enc_name, "UTF-8");
    // The lower-case word is accepted, while "Single" is refused with 201 in the creation test:
    // case counts.
    EXPECT_EQ(LpxEncodingSet(multi, "single"), 0);
    EXPECT_STREQ(multi->data_enc_name, "US-ASCII");
    EXPECT_TRUE(multi->narrow);
    lxuctx *uni = multi->uni_ctx;
    EXPECT_EQ(LpxEncodingSet(multi, "US-ASCII"), 0); // the same set: nothing changes
    EXPECT_EQ(multi->uni_ctx, uni);

    // While the context is not clean, a change of encoding is refused with 275 and the old one
    // stays; after LpxClean the same call succeeds.
    multi->clean = 0;
    EXPECT_EQ(LpxEncodingSet(multi, "UTF-8"), 275);
    EXPECT_STREQ(multi->data_enc_name, "US-ASCII");
    LpxClean(multi);
    EXPECT_EQ(LpxEncodingSet(multi, "UTF-8"), 0);
    EXPECT_EQ(LpxEncodingSet(multi, "NO-SUCH-SET"), 201);
    EXPECT_EQ(multi.messages.last(), "LPX-00201: unknown character set NO-SUCH-SET");
    EXPECT_EQ(LpxEncodingSet(nullptr, "UTF-8"), 1);
}

} // namespace
