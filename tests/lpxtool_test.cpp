// The XML library's developer tool as a user runs it: messages with their numbers and arguments,
// and a context created, cloned, cleaned and ended with its settings.
#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

namespace {

using testsupport::runProgram;
using testsupport::toolPath;

class LpxtoolTest : public ::testing::Test {
protected:
    testsupport::ScopedEnv mesg{"TVX_XML_MESG", testsupport::sourcePath("xml/parser/mesg")};
};

TEST_F(LpxtoolTest, MsgPrintsTheNumberedMessageWithItsArguments) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"msg", "201", "FOO"}, "LPX-00201: unknown character set FOO\n"},
        {{"msg", "104", "item"}, "LPX-00104: Warning: element item is not declared\n"},
        {{"msg", "225", "b", "a"}, "LPX-00225: end tag b does not match start tag a\n"},
        {{"msg", "216", "0x1F600", "0x1F600"}, "LPX-00216: not an XML character: \\v01F600 (0x1F600)\n"},
        {{"msg", "5", "URL", "2048"}, "LPX-00005: URL is longer than its limit of 2048\n"},
    };
    for (const Case &c : cases) {
        auto r = runProgram(toolPath("lpxtool"), c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args[1];
        EXPECT_EQ(r.output, c.out);
    }
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"msg", "x"}).exitCode, 2);
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"frob"}).exitCode, 2);
}

TEST_F(LpxtoolTest, MsgWithoutAMessageFileStillGivesTheNumber) {
    testsupport::TempDir empty;
    testsupport::ScopedEnv none("TVX_XML_MESG", empty.path().string());
    auto r = runProgram(toolPath("lpxtool"), {"msg", "201", "FOO"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output.rfind("LPX-00201: ", 0), 0u) << r.output;
}

TEST_F(LpxtoolTest, CtxCreatesClonesCleansAndEnds) {
    auto r = runProgram(toolPath("lpxtool"), {"ctx", "--in", "ISO-8859-1", "--out", "UTF16"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "context\n"
                        "  data encoding: UTF-16 (UTF-16)\n"
                        "  input encoding: ISO-8859-1\n"
                        "  language: AMERICAN\n"
                        "  message file: found\n"
                        "  memory block size: 65536\n"
                        "  input buffer size: 262144\n"
                        "clone\n"
                        "  data encoding: UTF-16 (UTF-16)\n"
                        "  input encoding: ISO-8859-1\n"
                        "  language: AMERICAN\n"
                        "  message file: found\n"
                        "  memory block size: 65536\n"
                        "  input buffer size: 262144\n"
                        "  language service shared: yes\n"
                        "clean: ok\n"
                        "terminate clone: 0\n"
                        "terminate: 0\n");
    auto plain = runProgram(toolPath("lpxtool"), {"ctx"});
    EXPECT_NE(plain.output.find("  data encoding: UTF-8 (multibyte)\n"), std::string::npos) << plain.output;
    auto bad = runProgram(toolPath("lpxtool"), {"ctx", "--out", "NO-SUCH-SET"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.output, "context not created: error 201\n");
    EXPECT_EQ(runProgram(toolPath("lpxtool"), {"ctx", "--in"}).exitCode, 2);
}

} // namespace
