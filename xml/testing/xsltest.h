// Test helpers of the XSLT processor: a stylesheet body compiled and run over a source, its result
// printed, or "error N" for the error that stopped it.
#pragma once

#include "quillxml/lpxxsl.h"
#include "xml/testing/testctx.h"
#include "xml/xslt/xsl/lpxxslint.h"

#include <string>
#include <vector>

namespace xsltest {

using lpxtest::printed;

// A caller's output stream that keeps the bytes it is given.
struct StreamBytes {
    xmlostream stream{nullptr, write, nullptr};
    std::string bytes;
    static int write(xmlostream *s, size_t n, const uint8_t *b, void *, void *) {
        reinterpret_cast<StreamBytes *>(s)->bytes.append(reinterpret_cast<const char *>(b), n);
        return 0;
    }
};

// The printed result of a stylesheet body (inside xsl:stylesheet) over a source, or "error N".
inline std::string run(const std::string &body, const std::string &source,
                       quillxml::xslt::RunOptions opts = {}) {
    using namespace quillxml::xslt;
    lpxtest::Context style, src, out;
    std::string sheet = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" +
                        body + "</xsl:stylesheet>";
    EXPECT_EQ(0u, lpxtest::parse(style, sheet)) << sheet;
    EXPECT_EQ(0u, lpxtest::parse(src, source));
    std::string messages;
    if (!opts.messages)
        opts.messages = &messages;
    try {
        auto compiled = compile(style);
        return printed(transform(*compiled, src, out, opts));
    } catch (const XslError &e) {
        return "error " + std::to_string(e.number);
    }
}

} // namespace xsltest
