// A temporary install folder for one test: a private registry whose root value `path` names a
// temporary folder holding store/ and the local page templates of html/.
#pragma once

#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

#include <string>

namespace testsupport {

class TempInstall {
public:
    // Makes store/ and html/ (templates copied from the source tree) and records `path`.
    TempInstall();

    // The install folder, ending in "/".
    std::string dir() const { return folder_.dir(); }
    std::string storeDir() const { return dir() + "store/"; }
    std::string htmlDir() const { return dir() + "html/"; }
    const TempRegistry &registry() const { return registry_; }

private:
    TempRegistry registry_;
    TempDir folder_;
};

// The project's own copy of a file (for example "html/generalError.html").
std::string sourcePath(const std::string &relative);

// A shared input that once showed a fault (for example "render/blank-band.xhtml"), read in place:
// under TVX_CASES_DIR, else under shared/cases beside the source tree or one of its ancestors; empty
// when it is nowhere.
std::string sharedCase(const std::string &relative);

} // namespace testsupport
