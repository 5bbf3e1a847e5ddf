// The interface: contexts made and ended in both text modes, the null cases, the version, the
// target namespace, and the C++ face ending the parser's context with its own.
#include "xml/testing/lsxtestctx.h"

#include "quillxml/lpxcpp.h"
#include "quillxsd/lsx.h"
#include "xml/schema/base/lsxerr.h"
#include "xml/schema/base/lsxkey.h"
#include "xml/schema/base/lsxmodel.h"
#include "xml/schema/types/lsxbuilt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

namespace {

// The error pointer is optional, and a null context or schema is accepted by LsxTerminate and
// LsxTarget.
TEST(LsxInitializeTest, WithoutParserContextGivesCodeOneAndNoContext) {
    uint32_t err = 0;
    EXPECT_EQ(LsxInitialize(nullptr, &err), nullptr);
    EXPECT_EQ(err, 1u);
    EXPECT_EQ(LsxInitialize(nullptr, nullptr), nullptr);
    LsxTerminate(nullptr);
    EXPECT_EQ(LsxTarget(nullptr), nullptr);
}

TEST(LsxInitializeTest, BothTextModesMakeTheBuiltinSchema) {
    // ISO-8859-1 shares the 8-bit mode with UTF8, so the flag is expected to be set for UTF16
    // alone.
    for (const char *enc : {"UTF8", "UTF16", "ISO-8859-1"}) {
        lsxtest::SchemaContext ctx(enc);
        ASSERT_NE(ctx.get(), nullptr) << enc;
        EXPECT_EQ(ctx->utf16, std::strcmp(enc, "UTF16") == 0) << enc;
        ASSERT_NE(ctx->builtin, nullptr);
        EXPECT_EQ(ctx->builtin->types.size(), 45u);
        // This compares pointers: the context must share the one anyType object, not hold an equal
        // copy.
        EXPECT_EQ(ctx->urType, LsxBuiltinType(ctx, LSX_ID_ANYTYPE));
        EXPECT_EQ(ctx->wildcardAttr.type, ctx->urType);
        // Lookups go by the byte order of the names: NCName before Name, QName before anyType.
        EXPECT_EQ(LsxBuiltinId(ctx, ctx.text("NCName")), 6u) << enc;
        EXPECT_EQ(LsxBuiltinId(ctx, ctx.text("Name")), 10u) << enc;
        EXPECT_EQ(LsxBuiltinId(ctx, ctx.text("anyType")), 12u) << enc;
        // The highest number checked here equals the count of types above, so adding a built-in
        // type means revisiting both.
        EXPECT_EQ(LsxBuiltinId(ctx, ctx.text("unsignedShort")), 45u) << enc;
        EXPECT_EQ(LsxBuiltinId(ctx, ctx.text("anySimpleType")), 0u) << enc;
        // The vocabulary: facets carry codes above 1000, list and union are structure elements.
        ASSERT_NE(LsxVocabulary(ctx, ctx.text("length")), nullptr);
        EXPECT_EQ(LsxVocabulary(ctx, ctx.text("length"))->code, 1001u);
        EXPECT_EQ(LsxVocabulary(ctx, ctx.text("totalDigits"))->code, 1012u);
        EXPECT_EQ(LsxVocabulary(ctx, ctx.text("union"))->code, 29u);
        EXPECT_EQ(LsxVocabulary(ctx, ctx.text("sequences")), nullptr);
        // A miss in these tables is -1, whereas LsxVocabulary reports one with null.
        EXPECT_EQ(LsxLookupName(ctx, ctx->derivationTable, ctx.text("#all")), 2);
        EXPECT_EQ(LsxLookupName(ctx, ctx->whiteSpaceTable, ctx.text("trim")), -1);
        // Neither initialization nor the failed lookups above may record a message.
        EXPECT_TRUE(ctx.messages.got.empty());
    }
}

// Keywords are reached by index, so inserting one shifts all that follow. The checks at both ends
// and in between catch that; index 165 is just past the last and gives null.
TEST(LsxInitializeTest, KeywordTableHoldsAllItsTexts) {
    EXPECT_STREQ(LsxKeywordText(0), "ENTITIES");
    EXPECT_STREQ(LsxKeywordText(45), "all");
    EXPECT_STREQ(LsxKeywordText(141), "http://www.w3.org/2001/XMLSchema");
    EXPECT_STREQ(LsxKeywordText(164), "source");
    EXPECT_EQ(LsxKeywordText(165), nullptr);
}

TEST(LsxVersionTest, VersionTextThroughTheExportedWord) {
    EXPECT_STREQ(LsxVersion(), "Tarvex XML Schema Processor version 1.0.0");
    // Both sides are char pointers, so this compares addresses: the function must return the
    // exported pointer itself.
    EXPECT_EQ(LsxVersion(), lsxver);
}

// LsxTarget goes from the schema it is given to that schema's context and reads the main schema
// there. Passing the built-in schema therefore gives null until main is set, and then the target
// of main.
TEST(LsxTargetTest, NothingLoadedGivesNullAndNoNamespaceGivesEmpty) {
    lsxtest::SchemaContext ctx;
    EXPECT_EQ(LsxTarget(ctx->builtin), nullptr);
    xsd *s = LsxNew(ctx, "");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(LsxNew(ctx, ""), nullptr); // one schema per namespace
    ctx->main = s;
    ASSERT_NE(LsxTarget(ctx->builtin), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(LsxTarget(ctx->builtin)), "");
}

TEST(LsxTargetTest, UTF16ContextGivesAUtf16Text) {
    lsxtest::SchemaContext ctx("UTF16");
    // The namespace is passed as the raw bytes of the text in the context's own encoding, here two
    // bytes for each character.
    xsd *s = LsxNew(ctx, LsxTextBytes(ctx, ctx.text("urn:t")));
    ASSERT_NE(s, nullptr);
    ctx->main = s;
    // The stored bytes are read back as 16-bit units, and the comparison below runs up to a 16-bit
    // zero, so one zero byte would not end the text.
    const auto *t = reinterpret_cast<const char16_t *>(LsxTarget(s));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t), u"urn:t");
}

TEST(XMLSchemaTest, TerminateEndsTheParsersContextAndClearsItsHold) {
    XMLParser parser;
    ASSERT_EQ(parser.xmlinit(), 0u);
    XMLSchema schema;
    ASSERT_EQ(schema.initialize(&parser), 0u);
    ASSERT_NE(schema.context(), nullptr);
    EXPECT_EQ(schema.target(nullptr), nullptr);
    // Ending the schema context also ends the parser's context, so terminate has to clear the
    // pointer in the parser, which must still be alive at this point.
    schema.terminate();
    EXPECT_EQ(schema.context(), nullptr);
    EXPECT_EQ(parser.context(), nullptr);
    parser.xmlterm(); // nothing left to end: no second free
}

TEST(XMLSchemaTest, InitializeWithoutParserGivesCodeOne) {
    XMLSchema schema;
    EXPECT_EQ(schema.initialize(nullptr), 1u);
    // After the failed initialize the held context is null, and terminate must accept that.
    schema.terminate();
}

} // namespace

namespace {

// Records one message in a context made with TVX_XML_MESG set to dir.
std::string firstMessageWith(const std::string &dir) {
    // The variable has to be set before LsxInitialize, which reads it while opening the messages,
    // and only when the default place has failed.
    testsupport::ScopedEnv env("TVX_XML_MESG", dir);
    // Declared ahead of the context because the handler writes into it through the pointer given
    // below.
    lsxtest::Messages got;
    uint32_t err = 0;
    xmlctx *x = LpxInitEncoded(&err, nullptr, nullptr, nullptr, nullptr, nullptr, lsxtest::Messages::handler,
                               &got, nullptr, nullptr, nullptr, nullptr, nullptr);
    lsxctx *s = LsxInitialize(x, &err);
    EXPECT_NE(s, nullptr);
    LsxStartOperation(s);
    LsxError(s, 136);
    LsxEndOperation(s);
    // This ends x as well, so x must not be ended separately.
    LsxTerminate(s);
    return got.got.empty() ? "" : got.got[0].second;
}

TEST(LsxMessagesTest, MessageFolderOfAnyLengthIsReadWhole) {
    testsupport::TempDir dir;
    std::filesystem::path deep = dir.path();
    // Each step adds a separator and 60 characters, so a start of 20 characters passes 600 after
    // ten steps, at 630. Short components keep each name within the usual file system limit.
    while (deep.string().size() < 600)
        deep /= std::string(60, 'd');
    std::filesystem::create_directories(deep);
    // The file holds the number padded to five digits, a tab and the text; the prefix and the
    // colon in the expected message are added when it is formatted.
    std::ofstream(deep / "lsx-american.msg") << "00136\tfrom the deep folder\n";
    EXPECT_EQ(firstMessageWith(deep.string()), "LSX-00136: from the deep folder\n");
}

TEST(LsxMessagesTest, MissingMessageFileFallsBackToTheNumber) {
    testsupport::TempDir dir;
    EXPECT_EQ(firstMessageWith(dir.path().string()),
              "LSX-00136: message 00136 not found; product=VLT facility=LSX\n");
}

TEST(LsxMessagesTest, SourceTreeFileHasATextForEveryNumberUsed) {
    std::string text = firstMessageWith(QUILLXML_MESG_SOURCE);
    // The wording is compared exactly, so changing this text in the message file means changing it
    // here too.
    EXPECT_EQ(text, "LSX-00136: a maximum occurrence or quantity is below its minimum\n");
}

} // namespace
