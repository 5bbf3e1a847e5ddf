// Runs one of the tree's programs as a child process and collects what it prints, for tests that
// cross processes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
    int exitCode = -1;     // -1 when the program could not be started or did not exit normally
    std::string output;    // its standard output
    std::string errors;    // its standard error, when runProgramApart collected it
    bool killed = false;   // runProgramWithin: it had not ended at the bound and was killed
    std::string inputLeft; // runProgramWithin: what it left unread of the input it was given
};

// Runs program with args in the current environment and waits for it to end. Standard error
// passes through to the test's own.
ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args);
// The same, with standard error collected apart from standard output.
ProgramResult runProgramApart(const std::string &program, const std::vector<std::string> &args);
// The same, for a program that must end by itself within bound: one that has not is killed (killed
// set, exit code -1). Its standard input is a pipe that stays open while it runs, holding input and
// nothing after it, so that a program that reads its standard input (/dev/stdin among its files)
// waits on it as it would on a terminal, and is seen to: by what it read of input (inputLeft is what
// was still in the pipe when it ended), and by not ending.
ProgramResult runProgramWithin(const std::string &program, const std::vector<std::string> &args,
                               std::chrono::milliseconds bound, const std::string &input = {});

// A program running with its standard output and standard error on one pipe, which the test reads
// while it runs: to wait until it has printed something, and for its end.
class WatchedProgram {
public:
    // Starts program with args in the current environment; pid() is -1 when it could not be started.
    WatchedProgram(const std::string &program, const std::vector<std::string> &args);
    // A program still running is killed and waited for.
    ~WatchedProgram();
    WatchedProgram(const WatchedProgram &) = delete;
    WatchedProgram &operator=(const WatchedProgram &) = delete;

    int pid() const { return pid_; }
    // Reads what it prints until text has appeared, it closes its output, or bound passes; whether
    // text appeared.
    bool waitForOutput(const std::string &text, std::chrono::milliseconds bound);
    // Reads what it prints to the end and waits for it to end, within bound (one that has not is
    // killed); its exit code, or -1 when it did not exit normally.
    int finish(std::chrono::milliseconds bound);
    // What it printed so far, both streams as they came.
    const std::string &output() const { return output_; }

private:
    int pid_ = -1;
    int out_ = -1;
    std::string output_;
};

// Starts program with args in the current environment without waiting for it, its standard output
// discarded; the process id, or -1 when it could not be started.
int startProgram(const std::string &program, const std::vector<std::string> &args);
// Waits for a program startProgram started; its exit code, or -1 when it did not exit normally
// (for instance killed).
int waitProgram(int pid);

} // namespace testsupport
