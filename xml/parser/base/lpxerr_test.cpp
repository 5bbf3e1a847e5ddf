// Error reporting: the header and warning form, placeholders by number and in order, the code
// forms, cutting with "...", location lines by depth and only without a handler.
#include "quillxml/lpx.h"
#include "xml/testing/testctx.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using lpxtest::Context;

// The fixture supplies its own message files, so the expected texts rest on the templates below
// and not on the wording of the library's file. LpxErrFmtV gets these handles directly; only the
// context's own handle is replaced by a lookup through LpxErrMessages.
class LpxerrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each line holds a five-digit number, a tab and the template. The stream is a temporary
        // that ends with the statement, so the file is flushed and closed before lmsaicmt is given
        // the directory. Number 305 has an empty text on purpose.
        std::ofstream(dir / "lpx-american.msg") << "00150\tnot valid: ~s\n"
                                                << "00201\tunknown set ~s\n"
                                                << "00300\t~2s then ~1s\n"
                                                << "00301\t~1s, then ~s\n"
                                                << "00302\t~x ~x ~x\n"
                                                << "00303\t~X ~X ~d ~u\n"
                                                << "00304\t~q ~5q 50~~ end~\n"
                                                << "00305\t\n"
                                                << "00306\t~s and ~s\n"
                                                << "00307\t~c~c\n"
                                                << "00308\t~d items of ~s\n";
        // The same number and text as in the LPX file, so that a difference between the two
        // outputs can come only from the facility.
        std::ofstream(dir / "lsx-american.msg") << "00150\tnot valid: ~s\n";
        ASSERT_EQ(lmsaicmt(&lpx, dir.path().c_str(), "VLT", "LPX", 0, ctx->lang, ctx->nls_ctx), 0);
        ASSERT_EQ(lmsaicmt(&lsx, dir.path().c_str(), "VLT", "LSX", 0, ctx->lang, ctx->nls_ctx), 0);
    }
    // Runs before the members are destroyed, so ctx->nls_ctx still exists while the handles are
    // ended. It also runs when an assertion in SetUp failed.
    void TearDown() override {
        lmsatrm(&lpx, ctx->nls_ctx);
        lmsatrm(&lsx, ctx->nls_ctx);
    }
    // Formats with the LPX handle into a buffer of the size the library itself uses for a message,
    // which the cutting test below shows to be 256 bytes.
    template <class... Args> std::string fmt(int number, Args... args) {
        return fmtIn(&lpx, "LPX", sizeof(char[LPXERR_MSGSIZE]), number, args...);
    }
    template <class... Args>
    std::string fmtIn(lmshnd *h, const char *facility, size_t size, int number, Args... args) {
        // The empty lpxarg at the end keeps the array from having no elements when a message takes
        // no arguments. It is not counted: the call passes sizeof...(Args).
        const lpxarg list[] = {quillxml::errArg(args)..., lpxarg{}};
        // Filled with a byte other than zero, so the end of the returned text comes from the
        // terminator LpxErrFmtV writes and not from memory that was zero before.
        std::string buf(size, '\x7f');
        LpxErrFmtV(ctx, h, buf.data(), size, facility, number, list, sizeof...(Args));
        return buf.c_str();
    }

    // The order of declaration matters: members are destroyed in reverse, so the directory goes
    // last, after the context that was used with its files.
    testsupport::TempDir dir;
    Context ctx;
    lmshnd lpx{}, lsx{};
};

// The header is "%3.3s-%05d: ", 11 characters for LPX. "Warning: " follows only for facility LPX
// with a number from 100 to 199 and no fatal_msg in the context, so 201 and the LSX message go
// without it. Number 77 is not in the file: lmsagbf then hands back a text of its own, which is
// formatted like a template.
TEST_F(LpxerrTest, HeaderAndWarningForm) {
    EXPECT_EQ(fmt(201, "FOO"), "LPX-00201: unknown set FOO");
    EXPECT_EQ(fmt(150, "x"), "LPX-00150: Warning: not valid: x");
    EXPECT_EQ(fmtIn(&lsx, "LSX", 256, 150, "x"), "LSX-00150: not valid: x");
    EXPECT_EQ(fmt(305), "LPX-00305: ");
    EXPECT_EQ(fmt(77), "LPX-00077: message 00077 not found; product=VLT facility=LPX");
    // 15 is the largest size refused; from 16 on the header is written. The return comes before
    // the first write, so the filler bytes must all remain.
    std::string untouched(8, '\x7f');
    LpxErrFmtV(ctx, &lpx, untouched.data(), 15, "LPX", 201, nullptr, 0);
    EXPECT_EQ(untouched, std::string(8, '\x7f')); // below 16 bytes nothing is written
}

TEST_F(LpxerrTest, Placeholders) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {fmt(300, "first", "second"), "LPX-00300: second then first"},
        {fmt(301, "first", "second"), "LPX-00301: first, then second"},
        {fmt(302, 0x41, 0xFFFF, 0x1F600), "LPX-00302: \\u0041 \\uFFFF \\v01F600"},
        {fmt(303, 0, 255, -7, 7u), "LPX-00303: 0x0 0xFF -7 7"},
        {fmt(304), "LPX-00304: ~q ~q 50~~ end~"},
        {fmt(306, "one"), "LPX-00306: one and "},     // a missing argument shows nothing
        {fmt(306, 5, "two"), "LPX-00306: 5 and two"}, // an argument shows for what it is
        {fmt(308, "many", 3), "LPX-00308: many items of 3"},
        {fmt(307, 'o', 0xE9), "LPX-00307: o\xc3\xa9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
}

// A character is shown as itself in UTF-8, whatever its length; what would not show, or would break
// the message's line, by its code point: controls (C0, DEL, C1), surrogates, what lies beyond Unicode.
// The zero unit the parser reads at the end of its input is named as that end. In a text the ASCII
// controls are shown the same way, but for tab, line feed and carriage return.
TEST_F(LpxerrTest, CharactersThatCannotShowAreShownByTheirCodePoints) {
    // 0x218 and 0x10000 take two and four bytes in UTF-8. U+%04 pads to four digits but does not
    // cut, so 0x110000 shows all six. The literal is split after \x01 because a hexadecimal escape
    // takes every hex digit that follows, and the "b" would become part of it. The bytes of the
    // UTF-8 character in the last case are above 0x7F, and putBytes passes them on unchanged.
    struct Case {
        std::string got, want;
    } cases[] = {
        {fmt(307, 0x218, 0x5C0), "LPX-00307: \xc8\x98\xd7\x80"},
        {fmt(307, 0x10000, 0x7F), "LPX-00307: \xf0\x90\x80\x80U+007F"},
        {fmt(307, 0x1, 0x85), "LPX-00307: U+0001U+0085"},
        {fmt(307, 0xD800, 0x110000), "LPX-00307: U+D800U+110000"},
        {fmt(307, 0, 'x'), "LPX-00307: the end of the inputx"},
        {fmt(201, "a\x01"
                  "b\x1b[0m\x7f"),
         "LPX-00201: unknown set aU+0001bU+001B[0mU+007F"},
        {fmt(201, "tab\tand\nline\r\xc3\xa9"), "LPX-00201: unknown set tab\tand\nline\r\xc3\xa9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST_F(LpxerrTest, LongMessagesAreCutWithDots) {
    // 11 bytes of header and 12 of "unknown set " leave 232 for the argument. With the terminator,
    // the 255 bytes fill the buffer exactly and nothing is cut.
    std::string exact(255 - 11 - 12, 'a'); // with the header and "unknown set ", 255 bytes
    std::string fits = fmt(201, exact.c_str());
    EXPECT_EQ(fits.size(), 255u);
    EXPECT_EQ(fits.substr(fits.size() - 3), "aaa");
    // The extra byte finds no room and marks the writer full. finish() then cuts at 256 - 4 = 252
    // and puts the dots at 252 to 254, so the length is again 255 but the last three letters are
    // lost.
    std::string longer = fmt(201, (exact + "b").c_str());
    EXPECT_EQ(longer.size(), 255u);
    EXPECT_EQ(longer.substr(longer.size() - 4), "a...");
    // Never inside a UTF-8 sequence.
    std::string wide;
    // 240 bytes starting at offset 23, so each lead byte is at an odd offset. The cut at 252 would
    // fall on a continuation byte and moves back to 251; the text ends up 254 bytes long, with a
    // whole character before the dots.
    for (int i = 0; i < 120; ++i)
        wide += "\xc3\xa9";
    std::string cut = fmt(201, wide.c_str());
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    EXPECT_EQ(cut.substr(cut.size() - 5, 2), "\xc3\xa9");
    // Here the cut is at 20 - 4 = 16: 11 bytes of header, 5 of text, then the dots and the
    // terminator.
    EXPECT_EQ(fmtIn(&lpx, "LPX", 20, 201, "FOO"), "LPX-00201: unkno...");
}

TEST_F(LpxerrTest, WideContextsShowDataTextAsUtf8) {
    Context wide("UTF16");
    // Zero-terminated UTF-16. The last two units are a surrogate pair: 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, which takes four bytes in UTF-8. The template itself is still read byte by
    // byte.
    lxuchar name[] = {'n', 0x00E9, 0xD83D, 0xDE00, 0};
    const lpxarg args[] = {quillxml::errArg(quillxml::DataText{name})};
    char buf[LPXERR_MSGSIZE];
    LpxErrFmtV(wide, &lpx, buf, sizeof buf, "LPX", 201, args, 1);
    EXPECT_STREQ(buf, "LPX-00201: unknown set n\xc3\xa9\xf0\x9f\x98\x80");
}

// Three inputs: the document, a parameter entity and a general entity read inside it.
struct InputStack {
    lpxen pe{}, ge{};
    lpxinput in[3]{};
    // Links the inputs from the outermost to the innermost and hangs them into the context, which
    // then points into this object. A test must therefore set the context's input pointers back to
    // null before the stack goes out of scope.
    InputStack(xmlctx *ctx) {
        pe.name = reinterpret_cast<const lpxtext *>("pe");
        pe.flags = LPXEN_PARAMETER | LPXEN_EXTERNAL;
        ge.name = reinterpret_cast<const lpxtext *>("ge");
        ge.flags = LPXEN_GENERAL | LPXEN_EXTERNAL;
        in[0].name = reinterpret_cast<const lpxtext *>("doc.xml");
        in[0].saved_line = 3;
        in[1].name = reinterpret_cast<const lpxtext *>("ext.dtd");
        in[1].entity = &pe;
        in[1].saved_line = 5;
        // This input has no name, so its line says "buffer". It has no saved_line either: it is
        // the current input, and its line is taken from ctx->line.
        in[2].entity = &ge;
        for (int i = 0; i < 3; ++i) {
            in[i].next = i < 2 ? &in[i + 1] : nullptr;
            in[i].prev = i > 0 ? &in[i - 1] : nullptr;
        }
        ctx->input_first = &in[0];
        ctx->input_last = ctx->input = &in[2];
        ctx->line = 7;
    }
};

TEST(LpxerrLocationTest, LocationLinesGoToStandardErrorIndentedByDepth) {
    Context ctx(nullptr, true);
    InputStack stack(ctx);
    int32_t line = 0;
    const void *name = nullptr;
    // LpxErrWhere answers 0 as long as errcode is 0, even though the input stack is already there.
    EXPECT_EQ(LpxErrWhere(ctx, &line, &name, 0), 0); // nothing recorded yet
    testing::internal::CaptureStderr();
    // LpxErrMsgV records the number, writes the location lines and only then the message, and
    // returns the number it was given. Each level of the stack is indented by two more blanks.
    EXPECT_EQ(LpxErrMsg(ctx, 201, "FOO"), 201);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "at line 3 of doc.xml\n"
                   "  at line 5 of parameter entity pe in ext.dtd\n"
                   "    at line 7 of entity ge in buffer\n"
                   "LPX-00201: unknown character set FOO\n");
    EXPECT_EQ(LpxErrWhere(ctx, &line, &name, 1), 1);
    EXPECT_EQ(line, 5);
    EXPECT_STREQ(static_cast<const char *>(name), "ext.dtd");
    // Depth 2 is the current input, so the line is ctx->line and not a saved one. Depth 3 runs off
    // the end of the stack and gives 0.
    EXPECT_EQ(LpxErrWhere(ctx, &line, &name, 2), 1);
    EXPECT_EQ(line, 7);
    EXPECT_EQ(LpxErrWhere(ctx, &line, &name, 3), 0);
    // The context outlives the stack object, so it must not keep pointers into it.
    ctx->input_first = ctx->input = ctx->input_last = nullptr;
}

TEST(LpxerrLocationTest, AnUnexpectedEndSaysWhereTheDocumentEnded) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "cut.xml").string();
    std::ofstream(path, std::ios::binary) << "<a>\n<b>\n";
    Context ctx(nullptr, true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, 0), 7u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "at line 3 of " + path + "\nLPX-00007: unexpected end of input\n");
    // A message after the parse is not placed in the document that ended.
    testing::internal::CaptureStderr();
    // With no input open, a location line would appear only if last_input still held a name, so
    // its absence shows that the parse left none behind.
    LpxErrMsg(ctx, 201, "FOO");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "LPX-00201: unknown character set FOO\n");
}

TEST(LpxerrLocationTest, ANodeLineNamesTheNodeWithItsLineAndInput) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "s.xsl").string();
    std::ofstream(path, std::ios::binary) << "<a>\n\n<b/></a>\n";
    // The node's name is in the data encoding and must be converted in the UTF16 round, while the
    // input's name is read as bytes in both.
    for (const char *encoding : {"UTF8", "UTF16"}) {
        Context ctx(encoding, true);
        ASSERT_EQ(LpxFileParse(ctx, path.c_str(), nullptr, nullptr, nullptr, 0), 0u);
        xmlnode *b = LpxGetLastChild(LpxGetDocumentElement(ctx));
        testing::internal::CaptureStderr();
        // Of the three calls only the first writes: a null node or a null context returns before
        // anything is formatted, so one line is expected.
        LpxErrNodeLine(ctx, b, "in the stylesheet:");
        LpxErrNodeLine(ctx, nullptr, "in the stylesheet:");
        LpxErrNodeLine(nullptr, b, "in the stylesheet:");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "in the stylesheet: node b at line 3 of " + path + "\n")
            << encoding;
        char text[LPXERR_MSGSIZE];
        // A null heading counts as an empty one, but the blank that follows it in the template
        // stays, so the text begins with a space.
        size_t length = LpxErrNodeLineText(ctx, b, nullptr, text, sizeof text);
        EXPECT_EQ(length, std::strlen(text));
        EXPECT_EQ(std::string(text), " node b at line 3 of " + path);
        // A short buffer cuts the line; a node made through the DOM stands in no input.
        char small[20];
        // The heading alone overruns the 20 bytes: 16 characters are kept before the dots. Both
        // templates share one writer, so once it is full the location part adds nothing.
        LpxErrNodeLineText(ctx, b, "in the stylesheet:", small, sizeof small);
        EXPECT_STREQ(small, "in the styleshee...");
        LpxErrNodeLineText(ctx, LpxCreateComment(ctx, nullptr), "h", text, sizeof text);
        EXPECT_EQ(std::string(text).substr(std::string(text).find(" of ")), " of buffer");
    }
    // With a handler the line is not written: the caller formats it for its own message.
    Context handled("UTF8");
    ASSERT_EQ(lpxtest::parse(handled, "<a/>"), 0u);
    testing::internal::CaptureStderr();
    LpxErrNodeLine(handled, LpxGetDocumentElement(handled), "h");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(handled.messages.got.empty());
}

// The name a node gives for its input outlives the caller's string the document was opened with
// and the name of an external entity's input: both are gone (and their memory taken again by a
// second parse) before the nodes are reported.
TEST(LpxerrLocationTest, ANodeNamesItsInputAfterTheNamesAreFreed) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "d.xml").string();
    std::ofstream(path, std::ios::binary) << "<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]>\n<a>&e;</a>\n";
    std::ofstream((dir.path() / "e.xml").string(), std::ios::binary) << "<b/>";
    for (const char *encoding : {"UTF8", "UTF16"}) {
        Context ctx(encoding, true);
        // A heap copy of the path that can be freed right after the parse; a node that kept the
        // caller's pointer would then name freed memory.
        auto *name = new char[path.size() + 1];
        std::memcpy(name, path.c_str(), path.size() + 1);
        ASSERT_EQ(LpxFileParse(ctx, name, nullptr, nullptr, nullptr, 0), 0u) << encoding;
        delete[] name;
        xmlnode *a = LpxGetDocumentElement(ctx);
        xmlnode *b = LpxGetFirstChild(a);
        // Goes down through first children until it meets an element, since the entity's content
        // may lie below a node that is not one. Siblings are not searched.
        while (b && LpxGetNodeType(b) != LPX_ELEMENT_NODE)
            b = LpxGetFirstChild(b);
        ASSERT_NE(b, nullptr) << encoding;
        // A text longer than the path, to make the second parse take memory while the nodes of the
        // first are still in use.
        std::string other(path.size() + 40, 'x');
        ASSERT_EQ(lpxtest::parse(ctx, "<c>" + other + "</c>"), 0u);
        char text[LPXERR_MSGSIZE];
        LpxErrNodeLineText(ctx, a, nullptr, text, sizeof text);
        EXPECT_EQ(std::string(text), " node a at line 2 of " + path) << encoding;
        LpxErrNodeLineText(ctx, b, nullptr, text, sizeof text);
        EXPECT_EQ(std::string(text), " node b at line 1 of e.xml") << encoding;
    }
}

// All four cases raise number 110, inside the warning range. What separates them is fatal_msg: set
// for the names that end the parse, not set for the ID value found while validating.
TEST(LpxerrParseTest, ErrorsOfTheValidityRangeThatEndTheParseAreNoWarnings) {
    struct Case {
        const char *doc;
        uint32_t flags;
        std::string message;
    } cases[] = {
        {"<a:b:c/>", 0, "LPX-00110: QName value \"a:b:c\" is not a valid name"},
        {"<!DOCTYPE r [<!ENTITY a:b 'x'>]><r/>", 0, "LPX-00110: entity value \"a:b\" is not a valid name"},
        {"<?a:b x?><r/>", 0, "LPX-00110: processing-instruction target value \"a:b\" is not a valid name"},
        // A validity problem is still a warning.
        {"<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r i ID #IMPLIED>]><r i='1a'/>", LPX_PARSE_VALIDATE,
         "LPX-00110: Warning: ID value \"1a\" is not a valid name"},
    };
    // A new context for each case, so neither the state nor the recorded messages of one document
    // reach the next.
    for (const Case &c : cases) {
        Context ctx("UTF8");
        lpxtest::parse(ctx, c.doc, c.flags);
        EXPECT_EQ(ctx.messages.last(), c.message) << c.doc;
    }
}

TEST(LpxerrLocationTest, WithAHandlerNoLocationLinesAreWritten) {
    Context ctx;
    InputStack stack(ctx);
    testing::internal::CaptureStderr();
    // With a handler LpxErrLoc returns at once, so the three inputs of the stack add nothing and
    // the handler gets a single message.
    LpxErrMsg(ctx, 201, "FOO");
    LpxErrInputInfo(ctx, "x", nullptr, 0, 1, "  ");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(ctx.messages.got.size(), 1u);
    EXPECT_EQ(ctx.messages.got[0].first, 201);
    EXPECT_EQ(ctx.messages.got[0].second, "LPX-00201: unknown character set FOO");
    // LpxErrOut hands the text over as it is, without header or location, and returns what the
    // handler returned.
    EXPECT_EQ(LpxErrOut(ctx, 5, "direct"), 0);
    EXPECT_EQ(ctx.messages.last(), "direct");
    ctx->input_first = ctx->input = ctx->input_last = nullptr;
    // Without a context nothing can be recorded or written, but the number still comes back to the
    // caller.
    EXPECT_EQ(LpxErrMsgV(nullptr, 42, nullptr, 0), 42);
}

} // namespace

namespace {

// Arguments the library passes with each number it raises.
struct Raised {
    int number;
    int args;
};
// Pairs of number and argument count. The test below checks only the numbers listed here, so a
// newly raised number needs its own entry, and a changed argument count must be changed here too.
constexpr Raised kRaised[] = {
    {1, 0},   {2, 0},   {4, 1},   {5, 2},   {6, 0},   {7, 0},   {8, 0},   {9, 3},   {10, 3},  {11, 3},
    {13, 0},  {14, 0},  {15, 0},  {16, 0},  {17, 2},  {50, 0},  {51, 0},  {52, 0},  {100, 2}, {102, 0},
    {103, 1}, {104, 1}, {105, 1}, {106, 2}, {107, 1}, {108, 1}, {109, 1}, {110, 2}, {111, 2}, {112, 1},
    {113, 2}, {114, 3}, {115, 2}, {116, 4}, {118, 1}, {119, 2}, {120, 2}, {121, 1}, {122, 1}, {123, 1},
    {124, 0}, {125, 1}, {126, 1}, {127, 1}, {128, 1}, {129, 2}, {130, 0}, {200, 3}, {201, 1}, {202, 1},
    {203, 1}, {204, 0}, {205, 0}, {206, 0}, {207, 0}, {208, 0}, {209, 0}, {210, 2}, {211, 0}, {212, 0},
    {213, 0}, {214, 0}, {215, 0}, {216, 2}, {217, 2}, {218, 2}, {219, 1}, {222, 0}, {224, 1}, {225, 2},
    {226, 1}, {227, 1}, {228, 1}, {229, 0}, {230, 2}, {231, 2}, {232, 0}, {233, 0}, {234, 1}, {235, 1},
    {236, 2}, {237, 0}, {238, 0}, {239, 1}, {240, 0}, {241, 0}, {242, 0}, {243, 0}, {244, 0}, {245, 0},
    {246, 0}, {247, 0}, {248, 0}, {249, 1}, {250, 0}, {251, 0}, {252, 0}, {253, 0}, {254, 1}, {255, 0},
    {256, 0}, {258, 0}, {259, 0}, {260, 0}, {261, 1}, {262, 1}, {263, 2}, {264, 1}, {265, 1}, {266, 0},
    {267, 2}, {268, 2}, {269, 0}, {270, 1}, {271, 1}, {272, 1}, {273, 0}, {274, 0}, {275, 0}, {276, 0},
    {277, 0}, {278, 2}, {279, 1}, {280, 1}, {281, 1}, {282, 0}, {283, 1}, {284, 1}, {285, 0}, {286, 1},
    {287, 1}, {288, 1}, {289, 1}, {290, 1}, {291, 2}, {292, 1}, {293, 3}, {294, 2}, {295, 1}, {296, 1},
    {297, 1}, {298, 2}, {299, 2},
};

// Arguments a template reads: each numbered one by its number, the unnumbered ones after those.
int argumentsRead(const std::string &t) {
    // Numbered placeholders count by the highest number, unnumbered ones one by one: "~2s then
    // ~1s" gives 2 + 0 and "~1s, then ~s" gives 1 + 1. A number used twice counts once, as
    // substitute gives both places the same argument.
    int numbered = 0, unnumbered = 0;
    // Written as i + 1 < size so that an empty text does not wrap around below zero, and a tilde
    // at the very end is not taken for a placeholder.
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != '~')
            continue;
        char c = t[i + 1];
        if (c >= '1' && c <= '9' && i + 2 < t.size() &&
            std::string("sSducxX").find(t[i + 2]) != std::string::npos)
            numbered = std::max(numbered, c - '0');
        else if (std::string("sSducxX").find(c) != std::string::npos)
            ++unnumbered;
    }
    return numbered + unnumbered;
}

TEST(LpxMessageFileTest, EveryRaisedNumberHasATextThatReadsNoMoreThanItsArguments) {
    Context ctx;
    // The file is found when the first message is made and read when the first text is asked for,
    // also when a caller formats with the context's handle before the context reported anything.
    EXPECT_EQ(ctx->msg_handle.glo, nullptr);
    // A second context, so that the first one's handle stays untouched for the checks that follow.
    Context other;
    char text[LPXERR_MSGSIZE];
    LpxErrFmtV(other, &other->msg_handle, text, sizeof text, "LPX", 1, nullptr, 0);
    EXPECT_EQ(std::string(text).find("not found"), std::string::npos) << text;
    // Looking up the handle finds the file but does not read it yet; the status stays pending
    // until a text is asked for.
    EXPECT_EQ(LpxErrMessages(ctx)->status, LMS_PENDING);
    // The text is not needed here: the call makes the file be read, so that the status tells
    // whether that worked.
    lmsagbf(&ctx->msg_handle, 1, ctx->nls_ctx);
    ASSERT_EQ(ctx->msg_handle.status, 0u) << "the source tree's message file was not found";
    for (const Raised &r : kRaised) {
        std::string text = lmsagbf(&ctx->msg_handle, r.number, ctx->nls_ctx);
        EXPECT_EQ(text.find("not found"), std::string::npos) << r.number;
        EXPECT_FALSE(text.empty()) << r.number;
        // Fewer is allowed, as a template may leave an argument out. One that reads more would
        // show nothing in that place, because emit writes nothing for a missing argument.
        EXPECT_LE(argumentsRead(text), r.args) << r.number << ": " << text;
    }
}

} // namespace
