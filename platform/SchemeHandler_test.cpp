// The desktop's program for a scheme, asked of a stand-in for xdg-mime that names one for http only.
#include "platform/SchemeHandler.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

// Runs a small shell script in place of the query program, so the answers do not depend on the
// desktop.
TEST(SchemeHandlerTest, IsTheDefaultTheDesktopNamesForTheScheme) {
    testsupport::TempDir dir;
    const std::string query = (dir / "xdg-mime").string();
    {
        // The inner block closes the stream before the script is started; a file still open for
        // writing cannot be executed.
        std::ofstream script(query);
        script << "#!/bin/sh\n"
                  "[ \"$1 $2\" = 'query default' ] || exit 2\n"
                  "case \"$3\" in x-scheme-handler/http) echo browser.desktop ;; esac\n";
    }
    ::chmod(query.c_str(), 0755);
    EXPECT_TRUE(platform::desktopOpensScheme("http", query));
    EXPECT_FALSE(platform::desktopOpensScheme("plf", query)) << "no program named";
    // The ";" fails the character check, so this returns false before any program is started.
    EXPECT_FALSE(platform::desktopOpensScheme("http;ls", query)) << "not a scheme";
    EXPECT_FALSE(platform::desktopOpensScheme("", query));
    EXPECT_FALSE(platform::desktopOpensScheme("http", (dir / "missing").string())) << "no query program";
}

} // namespace
