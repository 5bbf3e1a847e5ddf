// Runs one of the tree's programs as a child process and collects what it prints, for tests that
// cross processes.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
    int exitCode = -1;  // -1 when the program could not be started or did not exit normally
    std::string output; // its standard output
};

// Runs program with args in the current environment and waits for it to end. Standard error
// passes through to the test's own.
ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args);

} // namespace testsupport
