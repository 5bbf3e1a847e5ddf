// Message boxes answered by a handler, a script or the console; shortcut files; recorded broadcasts.
#include "platform/WinShell.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace platform;

TEST(WinShellTest, AHandlerAnswersAndSeesEveryBox) {
    std::vector<std::u16string> seen;
    // The handler captures seen by reference, so the previous one must be put back before this
    // test returns.
    MessageBoxHandler old =
        setMessageBoxHandler([&](std::u16string_view text, std::u16string_view caption, unsigned type) {
            seen.push_back(std::u16string(caption) + u"|" + std::u16string(text));
            // These answers are the opposite of the defaults for both kinds of box, so the
            // expectations below can be met only if the handler's answer is passed through
            // unchanged.
            return type == MB_OKCANCEL ? IDOK : IDCANCEL;
        });
    EXPECT_EQ(messageBox(u"Question?", u"Title", MB_OKCANCEL), IDOK);
    EXPECT_EQ(messageBox(u"Note", u"Title", MB_OK), IDCANCEL);
    setMessageBoxHandler(std::move(old));
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"Title|Question?", u"Title|Note"}));
}

// Besides the empty script, this relies on no other test leaving a handler installed.
TEST(WinShellTest, WithoutAHandlerOrScriptTheConsoleAnswersCancelWithoutInput) {
    // The test program's environment lists no answers.
    EXPECT_EQ(messageBox(u"Question?", u"Title", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(messageBox(u"Note", u"Title", MB_OK), IDOK);
}

TEST(WinShellTest, ShortcutFilesRoundTripAndAreReplacedWhole) {
    testsupport::TempDir dir;
    const std::string file = (dir / "Start Client.lnk").string();
    ASSERT_TRUE(saveShellLink(file, {u"C:\\T\\bin\\a.exe", u"short cut"}));
    ASSERT_TRUE(saveShellLink(file, {u"C:\\T\\bin\\b.exe", u"line\nbreak"}));
    auto link = loadShellLink(file);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, u"C:\\T\\bin\\b.exe");
    EXPECT_EQ(link->description, u"line break");
    // A single entry in the folder shows that the second save replaced the first and that no
    // temporary file stayed behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // The folder "no" does not exist, so opening the temporary file already fails.
    EXPECT_FALSE(saveShellLink((dir / "no" / "x.lnk").string(), {u"t", u"d"}));
    EXPECT_FALSE(loadShellLink((dir / "none.lnk").string()));
}

TEST(WinShellTest, BroadcastsAreRecordedInOrder) {
    // The record belongs to the whole process and is never cleared, so the test counts from what
    // is already there.
    size_t before = settingChangesBroadcast().size();
    broadcastSettingChange(u"Environment");
    broadcastSettingChange(u"Policy");
    auto all = settingChangesBroadcast();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before], u"Environment");
    EXPECT_EQ(all[before + 1], u"Policy");
}

} // namespace
