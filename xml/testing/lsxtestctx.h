// Test helpers of quillxsd: a parser context with a schema context on it, made and ended by scope,
// messages from the source tree's message files collected by a handler, and texts of the context's
// encoding made from UTF-8.
#pragma once

#include "xml/schema/base/lsxctx.h"
#include "xml/schema/base/lsxtext.h"
#include "xml/testing/testctx.h"

#include "quillxml/lpx.h"

#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <string>

namespace lsxtest {

using lpxtest::Messages;

class SchemaContext {
public:
    // dataEncoding null is UTF-8; "UTF16" makes a wide context.
    explicit SchemaContext(const char *dataEncoding = nullptr, bool toStderr = false)
        : mesg_("TVX_XML_MESG", QUILLXML_MESG_SOURCE) {
        uint32_t err = 0;
        xctx_ = LpxInitEncoded(&err, nullptr, nullptr, dataEncoding, nullptr, nullptr,
                               toStderr ? nullptr : Messages::handler, &messages, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
        EXPECT_EQ(err, 0u);
        sctx_ = LsxInitialize(xctx_, &err);
        EXPECT_EQ(err, 0u);
        EXPECT_NE(sctx_, nullptr);
    }
    ~SchemaContext() { LsxTerminate(sctx_); }
    SchemaContext(const SchemaContext &) = delete;
    SchemaContext &operator=(const SchemaContext &) = delete;

    lsxctx *get() const { return sctx_; }
    operator lsxctx *() const { return sctx_; }
    lsxctx *operator->() const { return sctx_; }
    // A text of the context's encoding, kept by the context.
    const lpxtext *text(const std::string &utf8) const { return LsxTextFromUtf8(sctx_, utf8); }

    Messages messages;

private:
    testsupport::ScopedEnv mesg_;
    xmlctx *xctx_ = nullptr;
    lsxctx *sctx_ = nullptr;
};

} // namespace lsxtest
