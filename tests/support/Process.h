// Runs one of the tree's programs as a child process and collects what it prints, for tests that
// cross processes.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
    int exitCode = -1;  // -1 when the program could not be started or did not exit normally
    std::string output; // its standard output
    std::string errors; // its standard error, when runProgramApart collected it
};

// Runs program with args in the current environment and waits for it to end. Standard error
// passes through to the test's own.
ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args);
// The same, with standard error collected apart from standard output.
ProgramResult runProgramApart(const std::string &program, const std::vector<std::string> &args);

// Starts program with args in the current environment without waiting for it, its standard output
// discarded; the process id, or -1 when it could not be started.
int startProgram(const std::string &program, const std::vector<std::string> &args);
// Waits for a program startProgram started; its exit code, or -1 when it did not exit normally
// (for instance killed).
int waitProgram(int pid);

} // namespace testsupport
