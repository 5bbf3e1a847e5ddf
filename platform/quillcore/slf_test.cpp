// File services: named files written and read back, failures reported through the status record.
#include "quillcore.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Writes a file in pieces, reopens it to append, reads it back, then checks a failed open and a
// stream on standard error. The first test closes each stream before the file is opened again, so
// that the bytes written are there for the next open.
TEST(SlfTest, WritesAppendsAndReadsBack) {
    testsupport::TempDir dir;
    slfstatus st{};
    SlfFile *out = SlfFopen("a.txt", dir.path().c_str(), 0, SLF_WRITE, 0, &st, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(SlfFwrite(out, "ab", 2, &st, 0), 2);
    EXPECT_EQ(SlfFptc(out, 'c', &st, 0), 0);
    EXPECT_EQ(SlfFclose(out, &st, 0), 0);
    out = SlfFopen("a.txt", dir.path().c_str(), 0, SLF_APPEND, 0, &st, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(SlfFwrite(out, "d", 1, &st, 0), 1);
    EXPECT_EQ(SlfFclose(out, &st, 0), 0);

    SlfFile *in = SlfFopen((dir / "a.txt").c_str(), nullptr, 0, SLF_READ, 0, &st, 0);
    ASSERT_NE(in, nullptr);
    // Zeroed and larger than the file, so the 4 bytes read ("ab", "c" and "d" joined) are already
    // terminated for the string compare; the second read returns 0 for end of file.
    char buf[8] = {};
    EXPECT_EQ(SlfFread(in, buf, sizeof buf, &st, 0), 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(SlfFread(in, buf, sizeof buf, &st, 0), 0);
    EXPECT_EQ(SlfFclose(in, &st, 0), 0);
}

TEST(SlfTest, MissingFileAndStandardError) {
    testsupport::TempDir dir;
    slfstatus st{};
    EXPECT_EQ(SlfFopen((dir / "none").c_str(), nullptr, 0, SLF_READ, 0, &st, 0), nullptr);
    EXPECT_EQ(st.code, ENOENT);
    SlfFile *err = SlfFopen(nullptr, nullptr, 1, 0, SLF_STDERR, &st, 0);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(SlfFflush(err, &st, 0), 0);
    EXPECT_EQ(SlfFclose(err, &st, 0), 0); // only flushed: standard error stays usable
    EXPECT_NE(fputs("", stderr), EOF);
}

} // namespace
