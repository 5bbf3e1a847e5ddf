// Command lines split by the Windows rules, and child processes with their folder and environment.
#include "platform/WinProcess.h"

#include "platform/Text.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using platform::splitCommandLine;
using Args = std::vector<std::string>;

// These tests cover splitting and quoting as pure text work, then real child processes. The
// process tests run small shell scripts in a temporary folder and compare the exit code and the
// file the script wrote. Splitting is checked against a fixed table, quoting by sending its output
// back through the splitter.
TEST(WinProcessTest, CommandLinesSplitByTheWindowsRules) {
    struct Case {
        std::u16string line;
        Args args;
    } cases[] = {
        {u"prog a b", {"prog", "a", "b"}},
        {u"  prog\t a  ", {"prog", "a"}},
        {u"\"C:\\Program Files\\x.exe\" /s", {"C:\\Program Files\\x.exe", "/s"}},
        {u"C:\\dir\\prog \"C:\\a b\\lib.so\" /s", {"C:\\dir\\prog", "C:\\a b\\lib.so", "/s"}},
        {u"p a\\\\b", {"p", "a\\\\b"}},               // backslashes before no quote stay
        {u"p \"a\\\\\" b", {"p", "a\\", "b"}},        // 2n backslashes and a quote: n and the quote ends
        {u"p a\\\"b", {"p", "a\"b"}},                 // 2n+1: n and a literal quote
        {u"p \"a \"\"b\"\" c\"", {"p", "a \"b\" c"}}, // "" inside quotes
        {u"p \"\"", {"p", ""}},
        {u"p a\"b c\"d", {"p", "ab cd"}},
        {u"msinfhlp.exe ;uninstall; ;C:\\T\\x.dat;", {"msinfhlp.exe", ";uninstall;", ";C:\\T\\x.dat;"}},
        {u"", {}},
        {u"\"unterminated prog", {"unterminated prog"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitCommandLine(c.line), c.args) << platform::toUtf8(c.line);
}

TEST(WinProcessTest, QuotedArgumentsSplitBackWhole) {
    // The awkward cases are the empty argument, a backslash that would meet the closing quote, and
    // a quote with or without a backslash before it.
    const std::u16string args[] = {u"plain", u"with blank", u"", u"end\\", u"q\"uote", u"\\\"mixed\\ \\"};
    std::u16string line = u"prog";
    for (const auto &a : args)
        line += u" " + platform::quoteArgument(a);
    Args expected = {"prog"};
    for (const auto &a : args)
        expected.push_back(platform::toUtf8(a));
    EXPECT_EQ(splitCommandLine(line), expected);
}

// Gives each test its own temporary folder. The script writes to an absolute path in it, so out()
// finds the record whatever folder the child ran in, and also when a copy of the script was run.
// Its exit code of 3 tells a script that ran from one that failed to start.
class ChildTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;

    // A shell script that records its arguments, folder and one variable into out.
    std::string script(const std::string &name) {
        std::string path = (dir / name).string();
        std::ofstream(path) << "#!/bin/sh\n"
                            << "{ pwd; printf '%s\\n' \"$@\"; echo \"V=$V\"; } > '" << (dir / "out").string()
                            << "'\nexit 3\n";
        // Without the execute permission findProgram would pass the script over and a spawn by
        // path would fail.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    std::string out() {
        std::ifstream in(dir / "out");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(ChildTest, RunsByFullPathWithItsFolderAndEnvironmentAndGivesTheExitCode) {
    // The blank in the name makes the quotes around the program necessary in the command line
    // below.
    std::string prog = script("rec prog");
    std::filesystem::create_directory(dir / "work");
    platform::ProcessOptions options;
    options.workingFolder = (dir / "work").string();
    options.environment = {"V=given"};
    // The parent has its own V, so the expected V=given shows that the override replaced it.
    testsupport::ScopedEnv v("V", "parent");
    int rc = platform::runProcess(platform::toUtf16("\"" + prog + "\" \"a b\" c"), options);
    EXPECT_EQ(rc, 3);
    EXPECT_EQ(out(), (dir / "work").string() + "\na b\nc\nV=given\n");
}

TEST_F(ChildTest, BareNamesAreFoundOnlyInAbsolutePathFolders) {
    std::filesystem::create_directory(dir / "abs");
    std::filesystem::create_directory(dir / "cwd");
    // script() creates the file in the temporary folder itself, and the next line copies it from
    // there, so this line has to come first.
    std::filesystem::copy_file(script("tool"), dir / "abs" / "tool");
    std::filesystem::copy_file(dir / "tool", dir / "cwd" / "planted");
    platform::ProcessOptions options;
    options.workingFolder = (dir / "cwd").string();
    {
        testsupport::ScopedEnv path("PATH", ("relative:" + (dir / "abs").string()).c_str());
        EXPECT_EQ(platform::findProgram("tool"), (dir / "abs" / "tool").string());
        EXPECT_EQ(platform::runProcess(u"tool x", options), 3);
    }
    // An empty or relative PATH entry would be the current folder: never searched.
    const std::filesystem::path before = std::filesystem::current_path();
    // The test process itself moves into the folder holding planted, so a search through the empty
    // or "." entry would find it.
    std::filesystem::current_path(dir / "cwd");
    testsupport::ScopedEnv path("PATH", ":.:cwd");
    EXPECT_EQ(platform::findProgram("planted"), "");
    EXPECT_EQ(platform::runProcess(u"planted", options), -1);
    // Failed EXPECT checks do not leave the test, so this line is still reached after one and
    // later tests start in the original folder.
    std::filesystem::current_path(before);
    EXPECT_EQ(platform::runProcess(u"/no/such/program"), -1);
    options.workingFolder = (dir / "missing").string();
    // The program exists here; the start fails because the child cannot change to the missing
    // folder.
    EXPECT_EQ(platform::runProcess(platform::toUtf16((dir / "abs" / "tool").string()), options), -1);
}

} // namespace
