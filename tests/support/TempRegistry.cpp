// Points the registry at a temporary file for the life of one test.
#include "tests/support/TempRegistry.h"

#include <cstdlib>

namespace testsupport {

TempRegistry::TempRegistry() : path_((dir_ / "registry.db").string()) {
    if (const char *old = std::getenv("TVX_REGISTRY"))
        previous_ = old;
    setenv("TVX_REGISTRY", path_.c_str(), 1);
}

TempRegistry::~TempRegistry() {
    if (previous_)
        setenv("TVX_REGISTRY", previous_->c_str(), 1);
    else
        unsetenv("TVX_REGISTRY");
}

} // namespace testsupport
