// A private registry file for one test: points TVX_REGISTRY at a file in a temporary folder and
// restores the variable when the test ends, so no test touches the user's registry.
#pragma once

#include "tests/support/TempDir.h"

#include <optional>
#include <string>

namespace testsupport {

class TempRegistry {
public:
    TempRegistry();
    ~TempRegistry();
    TempRegistry(const TempRegistry &) = delete;
    TempRegistry &operator=(const TempRegistry &) = delete;

    // The database file; it exists once the first registry call has been made.
    const std::string &path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
    std::optional<std::string> previous_;
};

} // namespace testsupport
