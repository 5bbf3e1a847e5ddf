// Opening addresses and files: which addresses start the browser, how they are rewritten, and the
// error boxes for refused addresses and failed starts.
#include "admin/ui/DocumentOpener.h"

#include "admin/testing/RecordingLauncher.h"
#include "admin/testing/ScriptedPrompt.h"

#include <gtest/gtest.h>

using admin::DocumentOpener;
using admin::testing::RecordingLauncher;
using admin::testing::ScriptedPrompt;

// Each test wires a DocumentOpener to a recording launcher and a scripted prompt, calls an open
// method, and then compares the recorded argument lists and message boxes with what is expected.
// An accepted address must appear as one rewritten argument with no box. A refused one must leave
// the launcher untouched and show one box. The last test adds a scheme check, which can stop an
// address before the launcher is asked.
TEST(DocumentOpenerTest, OpensOnlyClientAndWebAddressesAsOneArgument) {
    struct Case {
        std::u16string target;
        const char *opened; // nullptr: refused
    };
    const Case cases[] = {
        {u"plf://.postdata/p1", "plf://.postdata/p1"},
        {u"PLFS://h:443/a", "plfs://h:443/a"},
        {u"http://mid:8080/app/main.xhtml", "plf://mid:8080/app/main.xhtml"},
        {u"HTTP://mid/a", "plf://mid/a"},
        {u"https://mid/a?b=1 c", "plfs://mid/a?b=1 c"},
        {u"HttpS://mid/a", "plfs://mid/a"},
        {u"plf://h/a;rm -rf ~ $(id)", "plf://h/a;rm -rf ~ $(id)"},
        {u"No url", nullptr},
        {u"file:///etc/passwd", nullptr},
        {u"/usr/bin/xterm", nullptr},
        {u"javascript:alert(1)", nullptr},
        {u"httpx://h/", nullptr},
        {u"", nullptr},
    };
    // A new launcher and prompt for each case keep the expected counts at one or zero, whatever
    // ran before.
    for (const auto &c : cases) {
        RecordingLauncher launcher;
        ScriptedPrompt prompt;
        DocumentOpener opener(launcher, prompt, "browser", "viewer");
        opener.openUrl(c.target);
        if (c.opened) {
            // ASSERT rather than EXPECT, because the next line indexes the first entry and must
            // not run on an empty list.
            ASSERT_EQ(launcher.started.size(), 1u) << c.opened;
            EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"browser", c.opened}));
            EXPECT_TRUE(prompt.boxes().empty());
        } else {
            EXPECT_TRUE(launcher.started.empty());
            ASSERT_EQ(prompt.boxes().size(), 1u);
            EXPECT_EQ(prompt.boxes()[0].text, u"Cannot show html document:\n" + c.target);
            EXPECT_EQ(prompt.boxes()[0].caption, u"Error");
            EXPECT_EQ(prompt.boxes()[0].icon, admin::UserPrompt::Icon::ERROR);
        }
    }
}

TEST(DocumentOpenerTest, FailedStartsShowTheirErrorBoxes) {
    RecordingLauncher launcher;
    // The launcher still records the attempt when it reports failure, so both the arguments and
    // the resulting box can be checked.
    launcher.succeed = false;
    ScriptedPrompt prompt;
    DocumentOpener opener(launcher, prompt, "browser", "viewer");
    opener.openUrl(u"http://mid/a");
    opener.openTextDocument(u"/opt/tarvex/store/m1 2.tmp");
    ASSERT_EQ(launcher.started.size(), 2u);
    // The space in the file name must not split the path into two arguments.
    EXPECT_EQ(launcher.started[1], (std::vector<std::string>{"viewer", "/opt/tarvex/store/m1 2.tmp"}));
    ASSERT_EQ(prompt.boxes().size(), 2u);
    EXPECT_EQ(prompt.boxes()[0].text, u"Cannot show html document:\nhttp://mid/a");
    EXPECT_EQ(prompt.boxes()[1].text, u"Cannot show text document:\n/opt/tarvex/store/m1 2.tmp");
    EXPECT_EQ(prompt.boxes()[1].caption, u"Error");
}

TEST(DocumentOpenerTest, TextFileNamedLikeAnOptionIsPassedAsAPath) {
    RecordingLauncher launcher;
    ScriptedPrompt prompt;
    DocumentOpener opener(launcher, prompt, "browser", "viewer");
    // The "./" prefix keeps the name pointing at the same file while its first character is no
    // longer a dash.
    opener.openTextDocument(u"--help");
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0][1], "./--help");
}

TEST(DocumentOpenerTest, AnAddressNoProgramOpensSaysSoAndStartsNothing) {
    RecordingLauncher launcher;
    ScriptedPrompt prompt;
    std::vector<std::string> asked;
    DocumentOpener opener(launcher, prompt, "browser", "viewer", [&](const std::string &scheme) {
        asked.push_back(scheme);
        return scheme == "plfs";
    });
    opener.openUrl(u"http://mid/a");
    EXPECT_TRUE(launcher.started.empty());
    ASSERT_EQ(prompt.boxes().size(), 1u);
    // The box quotes the address as the user gave it, but names the rewritten scheme.
    EXPECT_EQ(prompt.boxes()[0].text,
              u"Cannot show html document:\nhttp://mid/a\n\nNo program on this system opens plf: addresses.");
    EXPECT_EQ(prompt.boxes()[0].icon, admin::UserPrompt::Icon::ERROR);
    opener.openUrl(u"https://mid/b");
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"browser", "plfs://mid/b"}));
    // One question for each openUrl call, in call order.
    EXPECT_EQ(asked, (std::vector<std::string>{"plf", "plfs"}));
}
