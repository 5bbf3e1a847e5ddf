// The sandbox machine of setup tests.
#include "tests/support/TempMachine.h"

#include <fstream>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

// Builds a sandbox drive on the host's disk, maps Windows paths into it, and supplies the file,
// script and current-folder helpers that setup tests use with it. The constructor relies on member
// order: root_ is declared before drives_, because the drive map is made from root_'s path.
TempMachine::TempMachine()
    : drives_("TVX_DRIVES", "C=" + (root_.path() / "c").string()), windir_("TVX_WINDIR", "C:\\Windows") {
    fs::create_directories(drive() / "Windows" / "system32");
    fs::create_directories(setupDir());
}

fs::path TempMachine::host(const std::string &windowsPath) const {
    // Two leading characters go when the second is a colon, whatever the letter: "C:\a\b" becomes
    // "/a/b" under drive(), and "a\b" gets its slash added below.
    std::string rest = windowsPath.size() >= 2 && windowsPath[1] == ':' ? windowsPath.substr(2) : windowsPath;
    for (char &c : rest)
        if (c == '\\')
            c = '/';
    return fs::path(drive().string() + (rest.empty() || rest[0] == '/' ? "" : "/") + rest);
}

ScopedCurrentPath::ScopedCurrentPath(const fs::path &folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
}

ScopedCurrentPath::~ScopedCurrentPath() {
    // The error_code overload keeps the destructor from throwing when the previous folder no
    // longer exists.
    std::error_code error;
    fs::current_path(previous_, error);
}

void writeRecordingProgram(const fs::path &program, const fs::path &log, int exitCode) {
    writeFile(program, "#!/bin/sh\n"
                       "{ for a in \"$0\" \"$@\"; do printf '[%s] ' \"$a\"; done;"
                       " printf 'cwd=%s LD_LIBRARY_PATH=%s\\n' \"$(pwd)\" \"$LD_LIBRARY_PATH\"; } >> '" +
                           log.string() + "'\nexit " + std::to_string(exitCode) + "\n");
    fs::permissions(program, fs::perms::owner_all);
}

void writeFile(const fs::path &file, const std::string &text) {
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the function returns.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string readFile(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testsupport
