// plfhost as a user runs it: registering the client library, binding an address, unregistering.
#include "tests/support/Process.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using testsupport::runProgram;
using testsupport::toolPath;

std::string velto() {
    const char *build = std::getenv("TVX_BUILD_DIR");
    return std::filesystem::canonical(std::string(build ? build : ".") + "/browser/velto/libvelto.so")
        .string();
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

TEST(PlfhostTest, RegistersBindsAndUnregisters) {
    testsupport::TempInstall install;
    const auto registered = runProgram(toolPath("plfhost"), {"register", velto()});
    EXPECT_EQ(registered.exitCode, 0);
    EXPECT_TRUE(contains(registered.output, "handler plf {6FBB0196-5328-4895-8F58-4B4427996B56} " + velto()))
        << registered.output;
    EXPECT_TRUE(contains(registered.output, "filter application/vnd.tarvex.xhtml+xf {E643C268"));
    EXPECT_EQ(runProgram(toolPath("plfhost"), {"register"}).output, registered.output);

    const auto list = runProgram(toolPath("plfhost"), {"plf:///", "--chunk", "7"});
    EXPECT_EQ(list.exitCode, 0);
    const size_t blank = list.output.find("\n\n");
    ASSERT_NE(blank, std::string::npos) << list.output;
    EXPECT_TRUE(
        contains(list.output.substr(0, blank), "protocol progress 22 VERIFIEDMIMETYPEAVAILABLE text/xml"));
    EXPECT_TRUE(contains(list.output.substr(0, blank), "protocol read 7 x"));
    EXPECT_EQ(list.output.substr(blank + 2, 5), "<?xml");

    const auto unregistered = runProgram(toolPath("plfhost"), {"unregister"});
    EXPECT_EQ(unregistered.exitCode, 0);
    EXPECT_FALSE(contains(unregistered.output, "handler plf ")) << unregistered.output;
    const auto unknown = runProgram(toolPath("plfhost"), {"plf:///"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(contains(unknown.output, "no protocol registered for plf")) << unknown.output;
    EXPECT_EQ(runProgram(toolPath("plfhost"), {"unregister"}).exitCode, 1);
}

TEST(PlfhostTest, RefusesBadCommandLines) {
    testsupport::TempInstall install;
    for (const std::vector<std::string> &args : {std::vector<std::string>{},
                                                 {"--chunk", "7"},
                                                 {"plf:///", "--chunk"},
                                                 {"plf:///", "--chunk", "0"},
                                                 {"plf:///", "--chunk", "-3"},
                                                 {"plf:///", "--chunk", "x"},
                                                 {"plf:///", "--type", "text/xml"},
                                                 {"plf:///", "--post", install.dir() + "missing"},
                                                 {"plf:///", "--bogus", "1"},
                                                 {"register", "a", "b"}})
        EXPECT_EQ(runProgram(toolPath("plfhost"), args).exitCode, 2);
}

} // namespace
