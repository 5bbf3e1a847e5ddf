// Parser contexts: creation and its failures, clones, the exception context, LpxClean and the end.
#include "quillxml/lpx.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passes null for everything but the error slot, then reads the defaults straight from the
// context's fields.
TEST(LpxiniTest, AllNullArgumentsGiveTheDefaults) {
    // Starts nonzero so that the check for 0 shows the call stored its result.
    uint32_t err = 99;
    xmlctx *ctx = LpxInitialize(&err, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    // Ends the test on null, since later checks read through ctx.
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(err, 0u);
    EXPECT_EQ(ctx->magic, LPX_CTX_MAGIC);
    EXPECT_STREQ(ctx->data_enc_name, "UTF-8");
    EXPECT_STREQ(ctx->in_enc_name, "UTF-8");
    EXPECT_STREQ(ctx->lang_name, "AMERICAN");
    EXPECT_EQ(ctx->mem_cb, &LpxmemLowCallbacks);
    EXPECT_NE(ctx->err_stream, nullptr);
    EXPECT_FALSE(ctx->wide);
    EXPECT_FALSE(ctx->narrow);
    EXPECT_EQ(ctx->clean, 1);
    EXPECT_EQ(ctx->buf_size, 0x40000u);
    EXPECT_EQ(ctx->impl, ctx);
    // Comes last because the checks above still read the context.
    EXPECT_EQ(LpxTerminate(ctx), 0u);
}

} // namespace
