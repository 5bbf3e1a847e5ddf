// The printer: indentation and its steps, the inline text child, buffers that are too small, the
// printed size, UTF-16 output, and printed documents that parse back into the same tree.
#include "quillxml/lpx.h"
#include "xml/testing/testctx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using lpxtest::Context;
using lpxtest::parse;
using lpxtest::T;

// What LpxPrintStream writes, read back from a temporary file.
std::string printed(xmlnode *node, int step, int level) {
    FILE *f = std::tmpfile();
    LpxPrintStream(f, node, step, level);
    std::string out(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    size_t got = std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    out.resize(got);
    return out;
}

TEST(LpxprintTest, IndentationAndTheInlineTextChild) {
    Context ctx("UTF8");
    ASSERT_EQ(parse(ctx, "<a x='1'><b>t &amp; &lt;u</b><c>v<d/></c> <e/></a>"), 0u);
    xmlnode *a = LpxGetDocumentElement(ctx);
    // A single text child stays on the tag's line; text among elements stands on its own line; a
    // white-space-only text prints its indentation alone.
    EXPECT_EQ(printed(a, 2, 0), "<a x=\"1\">\n"
                                "  <b>t &amp; &lt;u</b>\n"
                                "  <c>\n"
                                "    v\n"
                                "    <d/>\n"
                                "  </c>\n"
                                "    <e/>\n"
                                "</a>\n");
    xmlnode *d = LpxGetLastChild(LpxGetNextSibling(LpxGetFirstChild(a)));
    EXPECT_EQ(printed(d, 2, 3), "      <d/>\n");
    EXPECT_EQ(printed(d, 12, 1), "        <d/>\n");
    EXPECT_EQ(printed(LpxGetDocument(ctx), 0, 0).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a", 0),
              0u);
}

TEST(LpxprintTest, SizeAndBuffers) {
    Context ctx("UTF8");
    ASSERT_EQ(parse(ctx, "<r><i n='1'>one</i><!--c--><?p d?><![CDATA[x]]></r>"), 0u);
    xmlnode *doc = LpxGetDocument(ctx);
    for (int step : {0, 2, 9, LPX_PRINT_EXACT}) {
        std::string s = printed(doc, step, 1);
        EXPECT_EQ(LpxPrintSize(doc, step, 1), s.size()) << step;
        std::string buf(s.size() + 2, 'z');
        uint8_t *end = LpxPrintBuffer(reinterpret_cast<uint8_t *>(buf.data()), buf.size(), doc, step, 1);
        ASSERT_EQ(end, reinterpret_cast<uint8_t *>(buf.data()) + s.size());
        EXPECT_EQ(buf.substr(0, s.size()), s);
        EXPECT_EQ(buf.substr(s.size()), std::string(2, '\0'));
    }
    // A buffer of 10 bytes holds 8 bytes of output and two zero bytes.
    uint8_t small[10];
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(LpxPrintBuffer(small, sizeof small, doc, 2, 0), small + 8);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(small), 10), std::string("<?xml ve\0\0", 10));
    EXPECT_EQ(LpxPrintBuffer(small, 1, doc, 2, 0), nullptr);
    EXPECT_EQ(LpxPrintSize(nullptr, 2, 0), 0u);
}

TEST(LpxprintTest, Utf16DocumentsStartWithAByteOrderMark) {
    Context ctx("UTF16");
    std::string doc = "<a>x</a>";
    ASSERT_EQ(parse(ctx, doc), 0u);
    std::string out = printed(LpxGetDocument(ctx), 0, 0);
    const lxuchar bom = 0xFEFF;
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.substr(0, 2), std::string(reinterpret_cast<const char *>(&bom), 2));
    // The rest is the declaration in UTF-16 units, which parse back.
    Context back("UTF8");
    ASSERT_EQ(parse(back, out), 0u);
    EXPECT_EQ(xmlcanon::canonical(back), "<a>x</a>");
}

TEST(LpxprintTest, PrintedDocumentsParseBackUnchanged) {
    Context ctx("UTF8");
    ASSERT_EQ(parse(ctx, "<r q='a\"b&apos;c' t='1&#9;2&#10;3&#13;4' amp='&amp;&lt;>'>\n"
                         "  <![CDATA[<cdata> & ]]><!-- comment --><?pi data?>text&#13;\n</r>"),
              0u);
    xmlnode *r = LpxGetDocumentElement(ctx);
    // Text and sections only the DOM can make: "]]>" in text and CDATA, "--" in a comment, "?>"
    // in processing-instruction data.
    LpxAppendChild(ctx, r, LpxCreateTextNode(ctx, T("a]]>b")));
    LpxAppendChild(ctx, r, LpxCreateCDATASection(ctx, T("c]]>d]]>")));
    LpxAppendChild(ctx, r, LpxCreateComment(ctx, T("x--y-")));
    std::string want = xmlcanon::canonical(ctx);
    std::string out = printed(LpxGetDocument(ctx), LPX_PRINT_EXACT, 0);
    Context back("UTF8");
    ASSERT_EQ(parse(back, out), 0u) << out;
    EXPECT_EQ(xmlcanon::canonical(back), want) << out;
    // A processing instruction keeps its data apart from its end.
    LpxAppendChild(ctx, r, LpxCreateProcessingInstruction(ctx, T("p"), T("a?>b")));
    out = printed(LpxGetDocument(ctx), LPX_PRINT_EXACT, 0);
    EXPECT_NE(out.find("<?p a? >b?>"), std::string::npos) << out;
    EXPECT_EQ(parse(back, out), 0u);
}

TEST(LpxprintTest, NodeTypeNames) {
    EXPECT_STREQ(lpxdntype(1), "ELEMENT");
    EXPECT_STREQ(lpxdntype(22), "CPEND");
    EXPECT_STREQ(lpxdntype(23), "UNKNOWN");
    EXPECT_STREQ(lpxdeatype(1), "ENUM");
    EXPECT_STREQ(lpxdeatype(10), "UNKNOWN");
}

} // namespace
