// A sandbox Windows machine for setup tests: a private registry, drive C: in a temporary folder,
// the Windows folder C:\Windows with its system32, and a setup folder outside the drive. The
// drive map and the Windows folder are set in the environment for the test and its children, and
// restored when it ends.
#pragma once

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

#include <filesystem>
#include <string>

namespace testsupport {

class TempMachine {
public:
    TempMachine();

    // The folder drive C: stands for.
    std::filesystem::path drive() const { return root_.path() / "c"; }
    // The host path of a Windows path on drive C: ("C:\a\b").
    std::filesystem::path host(const std::string &windowsPath) const;
    // A setup folder, outside drive C:.
    std::filesystem::path setupDir() const { return root_.path() / "setup"; }
    const TempRegistry &registry() const { return registry_; }

private:
    TempRegistry registry_;
    TempDir root_;
    ScopedEnv drives_;
    ScopedEnv windir_;
};

// Makes a folder the current folder for as long as it lives.
class ScopedCurrentPath {
public:
    explicit ScopedCurrentPath(const std::filesystem::path &folder);
    ~ScopedCurrentPath();
    ScopedCurrentPath(const ScopedCurrentPath &) = delete;
    ScopedCurrentPath &operator=(const ScopedCurrentPath &) = delete;

private:
    std::filesystem::path previous_;
};

// Writes an executable shell script at program that appends one line per run to log: its
// arguments in brackets, then "cwd=" its current folder and "LD_LIBRARY_PATH=" that variable,
// and exits with exitCode. It stands in for a program whose calls a test checks.
void writeRecordingProgram(const std::filesystem::path &program, const std::filesystem::path &log,
                           int exitCode = 0);

// Writes text to a file, making its folders.
void writeFile(const std::filesystem::path &file, const std::string &text);
// A file's whole content; empty when it cannot be read.
std::string readFile(const std::filesystem::path &file);

} // namespace testsupport
