// A temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // The folder as a string ending in "/", the form the install folder takes.
    std::string dir() const { return path_.string() + "/"; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Path of a program built in this tree (tools/NAME), for tests that cross processes.
std::string toolPath(const std::string &name);

} // namespace testsupport
