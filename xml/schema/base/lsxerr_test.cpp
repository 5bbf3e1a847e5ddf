// The error list: the LSX prefix and newline, the cap of ten with the code still returned past it,
// consecutive duplicates dropped, indentation on the error stream, the handler's number, marks.
#include "xml/parser/base/lpxctx.h"
#include "xml/schema/base/lsxerr.h"

#include "quillxml/lpx.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The handler is static because the parser takes a plain function pointer; self brings the
// fixture's Got back. The text is copied into a string, so the checks don't depend on the passed
// buffer after the call.
struct Got {
    std::vector<std::pair<int, std::string>> messages;
    static int handler(void *self, const char *text, int number) {
        static_cast<Got *>(self)->messages.emplace_back(number, text);
        return 0;
    }
};

class LsxerrTest : public ::testing::Test {
protected:
    // Must run first in each test. The parser context comes before the message file, since
    // lmsaicmt needs its language and nls_ctx, and the lists are started last. An ASSERT here
    // leaves only this helper, not the calling test.
    void open(bool withHandler) {
        // Code 77 has no line here, which is what makes the test of a missing message text
        // possible.
        std::ofstream(dir / "lsx-american.msg") << "00020\t~S is not declared\n"
                                                << "00136\tmaximum below minimum\n"
                                                << "00333\tvalue \"~s\" does not match\n";
        uint32_t err = 0;
        x = LpxInitEncoded(&err, nullptr, nullptr, nullptr, nullptr, nullptr,
                           withHandler ? Got::handler : nullptr, &got, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
        ASSERT_EQ(err, 0u);
        s.xctx = x;
        ASSERT_EQ(lmsaicmt(&s.messages, dir.path().c_str(), "VLT", "LSX", 0, x->lang, x->nls_ctx), 0);
        LsxStartOperation(&s);
    }
    // x is still null when open was not reached. The messages go first because lmsatrm uses
    // x->nls_ctx, which must still exist.
    void TearDown() override {
        if (x) {
            lmsatrm(&s.messages, x->nls_ctx);
            LpxTerminate(x);
        }
    }

    testsupport::TempDir dir;
    Got got;
    xmlctx *x = nullptr;
    lsxctx s;
};

TEST_F(LsxerrTest, EntriesCarryThePrefixAndEndWithANewline) {
    open(true);
    EXPECT_EQ(LsxError(&s, 333, "x1"), 333u);
    EXPECT_STREQ(LsxErrorText(&s, 0), "LSX-00333: value \"x1\" does not match\n");
    EXPECT_EQ(LsxError(&s, 77), 77u);
    EXPECT_STREQ(LsxErrorText(&s, 1), "LSX-00077: message 00077 not found; product=VLT facility=LSX\n");
    // The 400 characters alone exceed the 256-byte entry, so the closing words of the message are
    // lost but the newline must survive.
    std::string longValue(400, 'v');
    LsxError(&s, 333, longValue.c_str());
    std::string cut = LsxErrorText(&s, 2);
    EXPECT_EQ(cut.size(), 255u); // cut so that the newline and the terminator fit in 256 bytes
    EXPECT_EQ(cut.back(), '\n');
}

TEST_F(LsxerrTest, TenEntriesAtMostYetLaterCodesAreStillReturned) {
    open(true);
    // Each value differs, because a repeated message would be dropped as a duplicate and leave the
    // list short of ten.
    for (int k = 0; k < 10; ++k)
        LsxError(&s, 333, std::to_string(k).c_str());
    // Taken with the list already full: the count can't move any more, so only the raised code can
    // show the eleventh error.
    lsxerrmark mark = LsxErrorMark(&s);
    EXPECT_EQ(LsxErrorAtInstance(&s, nullptr, 20, quillxml::DataText{reinterpret_cast<const lpxtext *>("a")}),
              20u);
    EXPECT_EQ(s.errorCount, 10u);
    EXPECT_EQ(LsxLatestErrorSince(&s, mark), 20u); // not lost to the cap
    EXPECT_EQ(LsxEndOperation(&s), 333u);
    ASSERT_EQ(got.messages.size(), 10u);
    // The last entry is still the tenth error, so the eleventh did not overwrite it.
    EXPECT_EQ(got.messages[9].second, "LSX-00333: value \"9\" does not match\n");
}

TEST_F(LsxerrTest, ConsecutiveDuplicatesAreDroppedOthersKept) {
    open(true);
    LsxError(&s, 136);
    LsxError(&s, 136);
    LsxError(&s, 333, "a");
    LsxError(&s, 136);
    // Of 136, 136, 333, 136 only the second is dropped: a message is compared with the entry just
    // before it, not with the whole list.
    EXPECT_EQ(s.errorCount, 3u);
    LsxEndOperation(&s);
    ASSERT_EQ(got.messages.size(), 3u);
    EXPECT_EQ(got.messages[0].first, 136);
    EXPECT_EQ(got.messages[2].first, 136);
}

TEST_F(LsxerrTest, HandlerGetsTheNumberWithoutTheInstanceBit) {
    open(true);
    LsxErrorAtInstance(&s, nullptr, 333, "v");
    // The stored code keeps the instance bit; the bit is cleared on the way out, in the first
    // error, the returned code and the handler's number.
    EXPECT_EQ(s.errors[0].code, 333u | kLsxInstanceBit);
    EXPECT_EQ(LsxFirstError(&s), 333u);
    EXPECT_EQ(LsxEndOperation(&s), 333u);
    ASSERT_EQ(got.messages.size(), 1u);
    EXPECT_EQ(got.messages[0].first, 333);
}

TEST_F(LsxerrTest, ErrorStreamIndentsEachFurtherEntryTwoMoreSpaces) {
    open(false);
    LsxError(&s, 136);
    LsxError(&s, 333, "b");
    LsxError(&s, 333, "c");
    // Capturing can start after the errors are recorded, since nothing is written until
    // LsxEndOperation reports them.
    testing::internal::CaptureStderr();
    LsxEndOperation(&s);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "LSX-00136: maximum below minimum\n"
                   "  LSX-00333: value \"b\" does not match\n"
                   "    LSX-00333: value \"c\" does not match\n");
}

TEST_F(LsxerrTest, RestoringAMarkTakesBackWhatAlternativesRecorded) {
    open(true);
    LsxError(&s, 136);
    lsxerrmark mark = LsxErrorMark(&s);
    LsxError(&s, 333, "alt");
    EXPECT_EQ(LsxLatestErrorSince(&s, mark), 333u);
    LsxErrorRestore(&s, mark);
    EXPECT_EQ(LsxLatestErrorSince(&s, mark), 0u);
    EXPECT_EQ(s.errorCount, 1u);
    // The error recorded before the mark survives the restore and still decides the operation's
    // code.
    EXPECT_EQ(LsxEndOperation(&s), 136u);
}

TEST_F(LsxerrTest, EmptyListEndsWithZero) {
    open(true);
    EXPECT_EQ(LsxEndOperation(&s), 0u);
    EXPECT_TRUE(got.messages.empty());
}

} // namespace
