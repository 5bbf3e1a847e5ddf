// The drive map: Windows paths to host paths, the default drive and the configured folders.
#include "platform/WinPath.h"

#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

namespace {

using platform::hostPath;
using testsupport::ScopedEnv;

// These tests check how Windows paths and folders are turned into host paths from environment
// variables. Each test puts the variables in place with ScopedEnv and then calls the platform
// functions, so every result has to follow the environment in force at that call.
TEST(WinPathTest, WindowsPathsMapThroughTheDriveMap) {
    ScopedEnv drives("TVX_DRIVES", "C=/sandbox/c/;d=/sandbox/d;E=relative");
    struct Case {
        std::u16string windows;
        std::optional<std::string> host;
    } cases[] = {
        {u"C:\\Program Files\\Tarvex\\bin\\libvelto.so", "/sandbox/c/Program Files/Tarvex/bin/libvelto.so"},
        {u"c:\\x", "/sandbox/c/x"},
        {u"D:\\a\\b", "/sandbox/d/a/b"},
        {u"D:", "/sandbox/d"},
        {u"D:rel", "/sandbox/d/rel"},
        {u"\\Rooted\\dir", "/sandbox/c/Rooted/dir"},
        {u"bin\\a.dll", "bin/a.dll"},
        {u"/already/host", "/already/host"},
        {u"E:\\x", std::nullopt}, // a relative folder is no drive
        {u"Z:\\x", std::nullopt},
        {u"\\\\server\\share\\x", std::nullopt},
        {u"", ""},
    };
    // The message narrows each UTF-16 unit to a char, which keeps it readable because the paths in
    // the table are plain ASCII.
    for (const auto &c : cases)
        EXPECT_EQ(hostPath(c.windows), c.host) << std::string(c.windows.begin(), c.windows.end());
}

TEST(WinPathTest, DriveCDefaultsToTheUsersDataFolder) {
    ScopedEnv drives("TVX_DRIVES", nullptr);
    {
        ScopedEnv data("XDG_DATA_HOME", "/home/u/data");
        EXPECT_EQ(hostPath(u"C:\\x"), "/home/u/data/tarvex/drives/c/x");
        // Only drive C has a fallback folder; with no map, another letter gives no path at all.
        EXPECT_EQ(hostPath(u"D:\\x"), std::nullopt);
    }
    // The same path is asked for again under changed variables, so a folder remembered from the
    // first call would fail here.
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(hostPath(u"C:\\x"), "/home/u/.local/share/tarvex/drives/c/x");
}

TEST(WinPathTest, WindowsAndSystemFoldersAreConfigured) {
    {
        ScopedEnv windir("TVX_WINDIR", nullptr);
        EXPECT_EQ(platform::windowsDirectory(), u"C:\\Windows");
        EXPECT_EQ(platform::systemDirectory(), u"C:\\Windows\\system32");
    }
    ScopedEnv windir("TVX_WINDIR", "D:\\WINNT");
    EXPECT_EQ(platform::systemDirectory(), u"D:\\WINNT\\system32");
}

} // namespace
