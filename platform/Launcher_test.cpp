// Program start: arguments reach the program one for one, untouched by any shell, and the child
// inherits no descriptor but the standard streams.
#include "platform/Launcher.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using platform::ProcessLauncher;

namespace {

// A script that writes its argument count, its arguments and whether descriptor 7 is open into
// the file named by its first argument.
std::string writeRecorder(const testsupport::TempDir &dir) {
    std::string path = (dir / "record.sh").string();
    std::ofstream(path) << "#!/bin/sh\nout=\"$1\"; shift\n"
                           "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done;\n"
                           "  if [ -e /proc/self/fd/7 ]; then echo fd7; fi; } > \"$out\"\n";
    chmod(path.c_str(), 0700);
    return path;
}

std::string runAndRead(const std::vector<std::string> &argv, const std::string &out) {
    auto pid = ProcessLauncher::spawn(argv);
    EXPECT_TRUE(pid.has_value());
    if (!pid)
        return {};
    int status = 0;
    EXPECT_EQ(waitpid(*pid, &status, 0), *pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(ProcessLauncherTest, ArgumentsArriveAsGivenWithoutAShell) {
    testsupport::TempDir dir;
    std::string script = writeRecorder(dir);
    std::string out = (dir / "out.txt").string();
    std::string marker = (dir / "pwned").string();
    std::string hostile = "plf://h/a b;touch " + marker + " $(touch " + marker + ") `touch " + marker + "`";
    EXPECT_EQ(runAndRead({script, out, hostile}, out), "1\n" + hostile + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ProcessLauncherTest, ChildGetsNoDescriptorBeyondTheStandardStreams) {
    testsupport::TempDir dir;
    std::string script = writeRecorder(dir);
    std::string out = (dir / "out.txt").string();
    int fd = open("/dev/null", O_RDONLY); // no close-on-exec, as a library might leave one
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, 7), 7);
    std::string text = runAndRead({script, out}, out);
    close(7);
    close(fd);
    EXPECT_EQ(text, "0\n");
}

TEST(ProcessLauncherTest, MissingProgramIsReportedAsNotStarted) {
    ProcessLauncher launcher;
    EXPECT_FALSE(launcher.start({"/nonexistent/tarvex-viewer", "x"}));
    EXPECT_FALSE(launcher.start({"tarvex-no-such-program-on-path"}));
    EXPECT_FALSE(launcher.start({}));
    EXPECT_TRUE(launcher.start({"true"}));
}
