// Temporary folders for tests and the location of the tree's own programs.
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tvx-test-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string toolPath(const std::string &name) {
    const char *build = std::getenv("TVX_BUILD_DIR");
    std::string base = build ? build : ".";
    return base + "/tools/" + name;
}

} // namespace testsupport
