// The XSLT processor's plain C names and the C++ class XSLProcessor: each reaches the processor and
// gives back what it gives, results and error numbers alike.
#include "xml/testing/xsltest.h"

#include "quillxml/lpxcpp.h"
#include "quillxml/lpxxsl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The parameter p is 0 unless a caller sets it, and its value lands in the attribute n. The number
// counts the a elements of the source in lower-case Roman numerals, so four of them give iv and
// the default result is <r n="0">iv</r>.
const char *const Sheet = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                          "<xsl:param name='p' select='0'/><xsl:template match='/'><r n='{$p}'><xsl:number "
                          "value='count(//a)' format='i'/></r></xsl:template></xsl:stylesheet>";
const char *const Source = "<d><a/><a/><a/><a/></d>";

using lpxtest::T;

TEST(XslPlainCNames, ProcessorObjectFromStartToEnd) {
    lpxtest::Context style, src, out;
    ASSERT_EQ(0u, lpxtest::parse(style, Sheet));
    ASSERT_EQ(0u, lpxtest::parse(src, Source));
    // Starting from 1 makes the later check for 0 prove that xslinit wrote the error number on
    // success.
    uint32_t err = 1;
    lpxsctx *xsl = xslinit(&err, style, T("/tmp/s.xsl"), 0);
    ASSERT_NE(nullptr, xsl);
    EXPECT_EQ(0u, err);
    EXPECT_STREQ("/tmp/s.xsl", reinterpret_cast<const char *>(xslgetbaseuri(xsl)));
    EXPECT_EQ(321u, xslprocessxml(xsl, src, 0, 0)); // no output yet
    EXPECT_EQ(0u, xslsetoutputdomctx(xsl, out));
    EXPECT_EQ(static_cast<xmlctx *>(out), xslgetoutputdomctx(xsl));
    // A text parameter is an expression that gets evaluated: 2+3 reaches the stylesheet as 5,
    // while the getter still returns the text as it was set.
    EXPECT_EQ(0u, xslsettextparam(xsl, T("p"), T("2+3")));
    EXPECT_STREQ("2+3", reinterpret_cast<const char *>(xslgettextparam(xsl, T("p"))));
    ASSERT_EQ(0u, xslprocessxml(xsl, src, 0, 0));
    EXPECT_EQ("<r n=\"5\">iv</r>", xsltest::printed(xslgetresultdocfrag(xsl)));
    // Set as a string, the same characters are a plain value and not an expression, and the text
    // getter answers null for it.
    EXPECT_EQ(0u, xslsetstringparam(xsl, T("p"), T("2+3")));
    EXPECT_EQ(nullptr, xslgettextparam(xsl, T("p")));
    EXPECT_EQ(0u, xslresetallparams(xsl));
    EXPECT_EQ(nullptr, xslgettextparam(xsl, T("p")));
    // The document fragment call is refused with 319, and afterwards there is no result to fetch,
    // although the earlier successful run had left one.
    EXPECT_EQ(319u, xslprocessxmldocfrag(xsl, src, LpxGetDocumentElement(src), 0, 0));
    EXPECT_EQ(nullptr, xslgetresultdocfrag(xsl));
    EXPECT_EQ(0u, xslterm(xsl));
}

TEST(XslPlainCNames, StreamAndSaxOutputsExcludeEachOther) {
    lpxtest::Context style, src;
    ASSERT_EQ(0u, lpxtest::parse(style, Sheet));
    ASSERT_EQ(0u, lpxtest::parse(src, Source));
    uint32_t err = 1;
    lpxsctx *xsl = xslinit(&err, style, nullptr, 0);
    ASSERT_NE(nullptr, xsl);
    xsltest::StreamBytes kept;
    xmlostream &stream = kept.stream;
    EXPECT_EQ(0u, xslsetoutputencoding(xsl, "ISO-8859-1"));
    // A refused encoding name does not spoil the processor object: the run below still succeeds.
    EXPECT_NE(0u, xslsetoutputencoding(xsl, "no-such-set"));
    EXPECT_EQ(0u, xslsetoutputstream(xsl, &stream));
    EXPECT_EQ(&stream, xslgetoutputstream(xsl));
    ASSERT_EQ(0u, xslprocessxml(xsl, src, 0, 0));
    // The element is searched for and not compared whole, because the stylesheet has no xsl:output
    // and the stream may carry an XML declaration before it.
    EXPECT_NE(std::string::npos, kept.bytes.find("<r n=\"0\">iv</r>")) << kept.bytes;
    // Every callback is null here, which is enough because no transformation runs after the SAX
    // output is set; only the getters are checked.
    xmlsaxcb callbacks{};
    int context = 0;
    EXPECT_EQ(0u, xslsetoutputsax(xsl, &callbacks));
    EXPECT_EQ(0u, xslsetoutputsaxctx(xsl, &context));
    EXPECT_EQ(&callbacks, xslgetoutputsax(xsl));
    EXPECT_EQ(nullptr, xslgetoutputstream(xsl)) << "the SAX output replaced the stream";
    EXPECT_EQ(0u, xslterm(xsl));
}

TEST(XslPlainCNames, OneCallTransformations) {
    lpxtest::Context style, src, out;
    ASSERT_EQ(0u, lpxtest::parse(style, Sheet));
    ASSERT_EQ(0u, lpxtest::parse(src, Source));
    xmlnode *frag = nullptr;
    ASSERT_EQ(0u, xslprocess(src, style, out, &frag));
    EXPECT_EQ("<r n=\"0\">iv</r>", xsltest::printed(frag));
    // Values are expressions, so a string needs its own quotes inside the C string. 'x' yields the
    // text x, while a bare x would select child elements of that name.
    const lpxtext *names[] = {T("p")}, *values[] = {T("'x'")};
    ASSERT_EQ(0u, xslprocessex(src, style, out, 1, names, values, nullptr, &frag));
    EXPECT_EQ("<r n=\"x\">iv</r>", xsltest::printed(frag));
    // Without a place for the fragment the call ends with 1, though the same three contexts have
    // just worked twice.
    EXPECT_EQ(1u, xslprocess(src, style, out, nullptr));
}

TEST(XslProcessorClass, TransformsThreeParsers) {
    testsupport::ScopedEnv mesg("TVX_XML_MESG", QUILLXML_MESG_SOURCE);
    lpxtest::Messages messages;
    // The parsers are declared after messages, whose address they are given as handler context, so
    // messages outlives them.
    XMLParser style, source, result;
    for (XMLParser *p : {&style, &source, &result})
        ASSERT_EQ(0u, p->xmlinit(nullptr, lpxtest::Messages::handler, &messages));
    ASSERT_EQ(0u,
              style.xmlparseBuffer(reinterpret_cast<const uint8_t *>(Sheet), std::strlen(Sheet), nullptr, 0));
    ASSERT_EQ(0u, source.xmlparseBuffer(reinterpret_cast<const uint8_t *>(Source), std::strlen(Source),
                                        nullptr, 0));
    XSLProcessor xsl;
    Node *frag = nullptr;
    ASSERT_EQ(0u, xsl.xslprocess(&source, &style, &result, &frag));
    EXPECT_EQ("<r n=\"0\">iv</r>", xsltest::printed(reinterpret_cast<xmlnode *>(frag)));
    // A source as the stylesheet is refused with its number, which the handler is told too.
    EXPECT_EQ(326u, xsl.xslprocess(&source, &source, &result, &frag));
    // Asserted, not merely expected, because calling back() on an empty container is undefined.
    ASSERT_FALSE(messages.got.empty());
    EXPECT_EQ(326, messages.got.back().first);
    for (XMLParser *p : {&style, &source, &result})
        p->xmlterm();
}

// The class's registration reaches the processor object: the stylesheet's call gets the
// callback's number, and a sixth namespace is refused.
TEST(XslProcessorClass, RegistersExtensionFunctions) {
    lpxtest::Context style, src, out;
    ASSERT_EQ(0u, lpxtest::parse(style, "<xsl:stylesheet version='1.0' "
                                        "xmlns:xsl='http://www.w3.org/1999/XSL/Transform' xmlns:m='urn:m'>"
                                        "<xsl:template match='/'><r><xsl:value-of select='m:twice(4) + 1'/>"
                                        "</r></xsl:template></xsl:stylesheet>"));
    ASSERT_EQ(0u, lpxtest::parse(src, Source));
    uint32_t err = 1;
    lpxsctx *xsl = xslinit(&err, style, nullptr, 0);
    ASSERT_NE(nullptr, xsl);
    // The callback returns the address of its result, so the number has to outlive the call. Being
    // static also lets the lambda use it without a capture, and only a lambda without captures
    // converts to a plain function pointer.
    static double twice;
    lpxxpextfn callback = [](const lpxtext *, uint32_t, const lpxtext *, uint32_t, uint32_t,
                             void **argv) -> void * {
        // The signature declares one number argument, so argv[0] is read as a double. With 4 it
        // gives 8, and the stylesheet adds 1 to reach the 9 expected below.
        twice = 2 * *static_cast<double *>(argv[0]);
        return &twice;
    };
    const char *signatures[] = {"number twice(number)"};
    XSLProcessor processor;
    EXPECT_EQ(0u, processor.xslsetnsfunction(xsl, T("urn:m"), callback, 1, signatures));
    // With urn:m already registered, these four make five namespaces, so urn:6 is the sixth and
    // gets 314.
    for (const char *uri : {"urn:2", "urn:3", "urn:4", "urn:5"})
        EXPECT_EQ(0u, processor.xslsetnsfunction(xsl, T(uri), callback, 1, signatures));
    EXPECT_EQ(314u, processor.xslsetnsfunction(xsl, T("urn:6"), callback, 1, signatures));
    EXPECT_EQ(0u, xslsetoutputdomctx(xsl, out));
    ASSERT_EQ(0u, xslprocessxml(xsl, src, 0, 0));
    // The declaration of m appears because a literal result element carries the namespaces in
    // scope in the stylesheet, apart from the XSLT one.
    EXPECT_EQ("<r xmlns:m=\"urn:m\">9</r>", xsltest::printed(xslgetresultdocfrag(xsl)));
    EXPECT_EQ(0u, xslterm(xsl));
}

} // namespace
