// Test helpers of the XSLT processor: a stylesheet body compiled and run over a source, its result
// printed, or "error N" for the error that stopped it.
#pragma once

#include "xml/parser/testing/testctx.h"
#include "xml/xslt/xsl/lpxxslint.h"

#include <string>
#include <vector>

namespace xsltest {

inline std::string printed(xmlnode *frag) {
    std::string out;
    for (xmlnode *c = LpxGetFirstChild(frag); c; c = LpxGetNextSibling(c)) {
        uint32_t size = LpxPrintSize(c, LPX_PRINT_EXACT, 0);
        std::vector<uint8_t> buf(size + 4);
        LpxPrintBuffer(buf.data(), buf.size(), c, LPX_PRINT_EXACT, 0);
        out += reinterpret_cast<const char *>(buf.data());
    }
    return out;
}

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
