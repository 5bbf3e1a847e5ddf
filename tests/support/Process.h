// Runs one of the tree's programs as a child process and collects what it prints, for tests that
// cross processes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
    int exitCode = -1;   // -1 when the program could not be started or did not exit normally
    std::string output;  // its standard output
    std::string errors;  // its standard error, when runProgramApart collected it
    bool killed = false; // runProgramWithin: it had not ended at the bound and was killed
};

// Runs program with args in the current environment and waits for it to end. Standard error
// passes through to the test's own.
ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args);
// The same, with standard error collected apart from standard output.
ProgramResult runProgramApart(const std::string &program, const std::vector<std::string> &args);
// The same, for a program that must end by itself within bound: one that has not is killed (killed
// set, exit code -1). Its standard input is a pipe that stays open and empty while it runs, so that
// a program that reads its standard input (/dev/stdin among its files) waits on it as it would on a
// terminal, and is seen to.
ProgramResult runProgramWithin(const std::string &program, const std::vector<std::string> &args,
                               std::chrono::milliseconds bound);

// Starts program with args in the current environment without waiting for it, its standard output
// discarded; the process id, or -1 when it could not be started.
int startProgram(const std::string &program, const std::vector<std::string> &args);
// Waits for a program startProgram started; its exit code, or -1 when it did not exit normally
// (for instance killed).
int waitProgram(int pid);

} // namespace testsupport
