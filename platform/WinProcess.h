// Child processes started from a Windows-style command line: the line is split into arguments by
// the Windows rules, the program is started with posix_spawn and waited for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line as Windows programs split theirs: blanks and tabs separate arguments
// outside double quotes; 2n backslashes before a quote give n and the quote opens or closes a
// quoted part, 2n+1 give n and a literal quote; "" inside a quoted part is a literal quote; other
// backslashes stand for themselves. The first argument, the program, ends at the next quote when
// it starts with one, else at the first blank, and knows no escapes.
std::vector<std::string> splitCommandLine(std::u16string_view commandLine);

// One argument written so that splitCommandLine gives it back: in double quotes, with the
// backslashes before a quote (or the closing quote) doubled and each quote escaped.
std::u16string quoteArgument(std::u16string_view argument);

// The program a bare name stands for: the first executable file of that name in the absolute
// folders of PATH. Empty and relative entries of PATH are passed over, so the current folder is
// never searched. Empty when none is found.
std::string findProgram(const std::string &name);

struct ProcessOptions {
    // The child's current folder; empty keeps the caller's.
    std::string workingFolder;
    // "NAME=value" entries that replace or add to the caller's environment for the child.
    std::vector<std::string> environment;
};

// Runs the command line as a new process and waits for it without a time limit. The program is
// taken as a path when it holds a "/", else looked up with findProgram. The child reads from
// /dev/null and writes to the caller's standard output and error. Returns its exit code (128 and
// the signal number when a signal ended it), or -1 when it could not be started.
int runProcess(std::u16string_view commandLine, const ProcessOptions &options = {});

} // namespace platform
