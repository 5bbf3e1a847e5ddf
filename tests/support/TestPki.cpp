// Makes the test keys and certificates once per build tree: the first process (of the C++ or the
// Java tests) takes a file lock and runs the script into a fresh folder, the others wait on the
// lock and find the folder done.
#include "tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

const char *script = TVX_SOURCE_DIR "/tests/support/make-test-pki.sh";

bool upToDate(const std::filesystem::path &dir) {
    std::error_code error;
    auto done = std::filesystem::last_write_time(dir / "done", error);
    return !error && done >= std::filesystem::last_write_time(script);
}

} // namespace

std::filesystem::path TestPki::dir() {
    const char *build = std::getenv("TVX_BUILD_DIR");
    std::filesystem::path base = build ? build : std::filesystem::temp_directory_path();
    std::filesystem::path dir = base / "test-pki";
    if (upToDate(dir))
        return dir;
    // A record lock, the kind the Java tests' file locks take too.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int lock = ::open((base / "test-pki.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::fcntl(lock, F_SETLKW, &whole) != 0) {
        ADD_FAILURE() << "cannot lock " << base / "test-pki.lock";
        return dir;
    }
    if (!upToDate(dir)) {
        std::filesystem::path fresh = base / "test-pki.new";
        std::filesystem::remove_all(fresh);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(fresh);
        std::string command = std::string("'") + script + "' '" + fresh.string() + "'";
        if (std::system(command.c_str()) == 0) {
            std::ofstream(fresh / "done") << "made by make-test-pki.sh\n";
            std::filesystem::rename(fresh, dir);
        } else {
            ADD_FAILURE() << "make-test-pki.sh failed";
        }
    }
    ::close(lock);
    return dir;
}

std::vector<unsigned char> TestPki::read(const std::string &name) {
    std::ifstream in(dir() / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "no test file " << name;
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace testsupport
