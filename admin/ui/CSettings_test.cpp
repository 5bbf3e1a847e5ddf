// The settings sheet: defaults, what is written on OK (only by shown pages) and never on Cancel, the
// push interval rule, the start-on-login entry, and "Delete Files" with its refusals.
#include "admin/ui/CSettings.h"

#include "admin/base/CKovaApp.h"
#include "admin/testing/ScriptedPrompt.h"
#include "platform/Text.h"
#include "store/registry/Registry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace admin;
using admin::testing::ScriptedPrompt;
namespace fs = std::filesystem;

namespace {

// Runs the settings sheet the way a user would: open it, bring pages to the front, change their
// members, then confirm or cancel. Results are read back from the registry and the file system and
// not only from the sheet, so a value that was merely kept in memory does not pass. The fixture
// points the configuration folder at a temporary one, which is where login entries are made. A
// second fixture adds filled registry lists and a store with links leading outside it, for the
// deletion tests.
const std::u16string ROOT = u"Software\\Tarvex\\Xforms";
// Given as the default when reading, so a value that was never written can be told apart from a
// stored 0 or 1.
constexpr uint32_t ABSENT = 0xdeadbeef;

// key is the part after ROOT: either empty or starting with a backslash, since the two are simply
// joined.
uint32_t dword(const std::u16string &key, const std::u16string &name) {
    return CKovaApp::getRegistryDword(ROOT + key, name, ABSENT);
}

// A file that cannot be opened gives an empty text and no error, so a missing file shows up as a
// failed comparison.
std::string readFile(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CSettingsTest : public ::testing::Test {
protected:
    // Opens the sheet and brings every page to the front once.
    static void showAll(CSettings &sheet) {
        // open() shows page 0 for the sheets passed in here, which use the default first page, so
        // the loop starts at 1.
        sheet.open();
        for (int i = 1; i < CSettings::PAGE_COUNT; ++i)
            sheet.showPage(i);
    }

    testsupport::TempInstall install;
    // Must stay above configHome, whose initialiser uses its path; members are initialised in the
    // order of their declaration.
    testsupport::TempDir config;
    testsupport::ScopedEnv configHome{"XDG_CONFIG_HOME", config.path().string()};
    ScriptedPrompt prompt;
};

TEST_F(CSettingsTest, FreshInstallShowsTheDefaults) {
    CSettings sheet(prompt);
    sheet.open();
    EXPECT_EQ(sheet.activePage(), 0);
    // Shows General a second time, which must not read its values again or disturb them.
    showAll(sheet);
    EXPECT_FALSE(sheet.general.startOnLogin);
    EXPECT_TRUE(sheet.general.promptOnDelete);
    EXPECT_FALSE(sheet.offline.instanceReadOnly);
    EXPECT_TRUE(sheet.offline.repostOnResume);
    EXPECT_FALSE(sheet.offline.xadBackgroundDownload);
    EXPECT_FALSE(sheet.offline.xadIgnoreVersion);
    EXPECT_EQ(sheet.offline.postMode, 1);
    EXPECT_FALSE(sheet.sync.disableSync);
    // -1 means that none of the three options is chosen; OnInitDialog leaves this member alone.
    EXPECT_EQ(sheet.sync.automaticSync, -1);
    EXPECT_EQ(sheet.push.pushMode, 1);
    EXPECT_EQ(sheet.push.pushServer, u"");
    EXPECT_EQ(sheet.push.reconnectInterval, u"60");
    EXPECT_TRUE(sheet.push.serverControlsEnabled);
    EXPECT_EQ(sheet.logging.level, 1);
    EXPECT_EQ(sheet.logging.filename, u"");
    // The indexes other tests pass as the first page follow this order: 1 is Offline, 3 is Push
    // and 4 is Logging.
    const char16_t *tabs[] = {u"General", u"Offline", u"Sync", u"Push", u"Logging"};
    for (int i = 0; i < CSettings::PAGE_COUNT; ++i)
        EXPECT_EQ(sheet.page(i).caption, tabs[i]);
}

TEST_F(CSettingsTest, ValuesRoundTripThroughTheRegistry) {
    {
        // The first sheet lives in its own block, so the second one can get these values only
        // through the registry.
        CSettings sheet(prompt);
        showAll(sheet);
        // Every value set here differs from its default; an unchanged one would not be written and
        // the test would not notice a missing write.
        sheet.general.promptOnDelete = false;
        sheet.offline.instanceReadOnly = true;
        sheet.offline.repostOnResume = false;
        sheet.offline.xadBackgroundDownload = true;
        sheet.offline.xadIgnoreVersion = true;
        sheet.offline.postMode = 2;
        sheet.sync.disableSync = true;
        sheet.push.pushMode = 2;
        sheet.push.pushServer = u"http://push.example/poll";
        sheet.push.reconnectInterval = u"300";
        sheet.logging.level = 9;
        sheet.logging.filename = u"/var/tmp/velto.htm";
        sheet.OnOK();
    }
    // The raw values are checked under their keys as well, because a wrong key used for both
    // reading and writing would still pass the round trip below.
    EXPECT_EQ(dword(u"", u"promptOnDelete"), 0u);
    EXPECT_EQ(dword(u"\\Network", u"repostOnResume"), 0u);
    EXPECT_EQ(dword(u"\\Sync", u"disableSync"), 1u);
    EXPECT_EQ(dword(u"\\Push", u"reconnectInterval"), 300u);
    EXPECT_EQ(dword(u"\\Log", u"level"), 9u);
    // The default "?" separates a missing value from a stored empty one.
    EXPECT_EQ(CKovaApp::getRegistryString(ROOT + u"\\Push", u"pushServer", u"?"),
              u"http://push.example/poll");

    CSettings again(prompt);
    showAll(again);
    EXPECT_FALSE(again.general.promptOnDelete);
    EXPECT_TRUE(again.offline.instanceReadOnly);
    EXPECT_FALSE(again.offline.repostOnResume);
    EXPECT_TRUE(again.offline.xadBackgroundDownload);
    EXPECT_TRUE(again.offline.xadIgnoreVersion);
    EXPECT_EQ(again.offline.postMode, 2);
    EXPECT_TRUE(again.sync.disableSync);
    EXPECT_EQ(again.push.pushMode, 2);
    EXPECT_EQ(again.push.pushServer, u"http://push.example/poll");
    EXPECT_EQ(again.push.reconnectInterval, u"300");
    EXPECT_EQ(again.logging.level, 9);
    EXPECT_EQ(again.logging.filename, u"/var/tmp/velto.htm");
}

TEST_F(CSettingsTest, OnlyShownPagesWriteAndCancelWritesNothing) {
    {
        CSettings sheet(prompt);
        // Only General is shown, so its flag is the only value that OnOK may write.
        sheet.open();
        sheet.general.promptOnDelete = false;
        sheet.OnOK();
    }
    EXPECT_EQ(dword(u"", u"promptOnDelete"), 0u);
    for (auto [key, name] : {std::pair{u"", u"instanceReadOnly"},
                             {u"\\Network", u"repostOnResume"},
                             {u"\\Sync", u"disableSync"},
                             {u"\\Push", u"pushMode"},
                             {u"\\Log", u"level"}})
        EXPECT_EQ(dword(key, name), ABSENT) << platform::toUtf8(name);

    CSettings sheet(prompt);
    showAll(sheet);
    sheet.general.promptOnDelete = false;
    sheet.general.startOnLogin = true;
    sheet.push.pushMode = 0;
    sheet.OnCancel();
    // The 0 comes from the first sheet, not from this one. The check that Cancel writes nothing
    // rests on pushMode and the login entry below.
    EXPECT_EQ(dword(u"", u"promptOnDelete"), 0u);
    EXPECT_EQ(dword(u"\\Push", u"pushMode"), ABSENT);
    // Asks for the file itself: startOnLogin was set to true above, but only OnOK would have
    // created the entry.
    EXPECT_FALSE(CSettings_General::setStartOnLogin(true, false));
}

TEST_F(CSettingsTest, OkWritesOnlyWhatTheUserChanged) {
    // Stored values the sheet would show otherwise (an interval outside its range, a missing flag),
    // and the start-on-login entry.
    ASSERT_TRUE(CKovaApp::setRegistryDword(ROOT, u"promptOnDelete", 1));
    // 5 lies below the accepted range, so any rewriting of this value would turn it into 60 and be
    // noticed.
    ASSERT_TRUE(CKovaApp::setRegistryDword(ROOT + u"\\Push", u"reconnectInterval", 5));
    // With query false and create true this makes the entry, so the sheet finds the option already
    // set.
    CSettings_General::setStartOnLogin(false, true);
    const fs::path entry = config.path() / "autostart" / "Tarvex Brevanta.desktop";
    ASSERT_TRUE(fs::exists(entry));

    CSettings sheet(prompt);
    showAll(sheet);
    EXPECT_TRUE(sheet.general.startOnLogin);
    // Another program changes a value while the sheet is open; the user changes only the level.
    ASSERT_TRUE(CKovaApp::setRegistryDword(ROOT + u"\\Network", u"repostOnResume", 0));
    // The only change made through the sheet, so the level is the only value that OnOK may write.
    sheet.logging.level = 4;
    sheet.OnOK();
    EXPECT_EQ(dword(u"\\Log", u"level"), 4u);
    EXPECT_EQ(dword(u"", u"promptOnDelete"), 1u);
    EXPECT_EQ(dword(u"\\Push", u"reconnectInterval"), 5u) << "left as stored";
    // The sheet read the default true before the other program stored 0. Writing back every member
    // would have overwritten that 0 with 1.
    EXPECT_EQ(dword(u"\\Network", u"repostOnResume"), 0u) << "the other program's value stays";
    for (auto [key, name] : {std::pair{u"", u"instanceReadOnly"},
                             {u"\\Sync", u"disableSync"},
                             {u"\\Push", u"pushMode"},
                             {u"\\Log", u"filename"}})
        EXPECT_EQ(dword(key, name), ABSENT) << platform::toUtf8(name);
    EXPECT_TRUE(fs::exists(entry)) << "the start-on-login entry stays";
}

TEST_F(CSettingsTest, ReconnectIntervalOutsideTenTo1024BecomesSixty) {
    // Covers both sides of each limit (9 and 10, 1024 and 1025), a sign, a leading blank, trailing
    // letters, no digits at all, and a number too long for 64 bits.
    const std::pair<const char16_t *, uint32_t> cases[] = {
        {u"5", 60},   {u"2000", 60}, {u"abc", 60},    {u"", 60},
        {u"-20", 60}, {u"10", 10},   {u"1024", 1024}, {u"1025", 60},
        {u"9", 60},   {u" 30", 30},  {u"12abc", 12},  {u"99999999999999999999", 60},
    };
    // The registry carries over between the cases, so each sheet opens with the interval stored by
    // the one before. OnOK writes only because each text differs from the one shown; a new case
    // that repeats the previous stored value would write nothing.
    for (const auto &[text, stored] : cases) {
        CSettings sheet(prompt, u"Settings", 3);
        sheet.open();
        sheet.push.reconnectInterval = text;
        sheet.OnOK();
        EXPECT_EQ(dword(u"\\Push", u"reconnectInterval"), stored) << platform::toUtf8(text);
    }
}

TEST_F(CSettingsTest, DisabledPushGreysTheServerFields) {
    // Stored before the sheet opens, to check that OnInitDialog itself disables the fields without
    // the user choosing a mode.
    ASSERT_TRUE(CKovaApp::setRegistryDword(ROOT + u"\\Push", u"pushMode", 0));
    CSettings sheet(prompt, u"Settings", 3);
    sheet.open();
    EXPECT_EQ(sheet.push.pushMode, 0);
    EXPECT_FALSE(sheet.push.serverControlsEnabled);
    // Both modes other than 0 must enable the fields, whichever was chosen before.
    for (int32_t mode : {2, 1}) {
        sheet.push.pushMode = mode;
        sheet.push.OnModeChanged();
        EXPECT_TRUE(sheet.push.serverControlsEnabled);
    }
    sheet.push.pushMode = 0;
    sheet.push.OnModeChanged();
    EXPECT_FALSE(sheet.push.serverControlsEnabled);
}

TEST_F(CSettingsTest, OutOfRangeChoicesAreKept) {
    // The list has ten levels, 0 to 9, so 12 selects none of them. It must be neither cut down to
    // 9 nor replaced by the default when the sheet is confirmed.
    ASSERT_TRUE(CKovaApp::setRegistryDword(ROOT + u"\\Log", u"level", 12));
    CSettings sheet(prompt, u"Settings", 4);
    sheet.open();
    EXPECT_EQ(sheet.logging.level, 12) << "shown as no choice";
    sheet.OnOK();
    EXPECT_EQ(dword(u"\\Log", u"level"), 12u);
}

TEST_F(CSettingsTest, BrowseJoinsFolderAndFile) {
    CSettings sheet(prompt, u"Settings", 4);
    sheet.open();
    sheet.logging.OnBrowse(u"/var/log/tarvex", u"velto.htm");
    EXPECT_EQ(sheet.logging.filename, u"/var/log/tarvex/velto.htm");
    // The root folder already ends in a slash, so the result must be "/velto.htm" and not
    // "//velto.htm".
    sheet.logging.OnBrowse(u"/", u"velto.htm");
    EXPECT_EQ(sheet.logging.filename, u"/velto.htm");
    EXPECT_EQ(dword(u"\\Log", u"filename"), ABSENT) << "nothing is written before OK";
}

TEST_F(CSettingsTest, StartOnLoginMakesAndRemovesTheAutostartEntry) {
    const fs::path entry = config.path() / "autostart" / "Tarvex Brevanta.desktop";
    EXPECT_EQ(CSettings_General::startOnLoginPath(), entry.string());
    {
        CSettings sheet(prompt);
        sheet.open();
        EXPECT_FALSE(sheet.general.startOnLogin);
        sheet.general.startOnLogin = true;
        sheet.OnOK();
    }
    ASSERT_TRUE(fs::exists(entry));
    // The running program is the test itself, so the expected entry is built from the test's own
    // path.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(readFile(entry), *CSettings_General::startOnLoginEntry(self));
    // The path is inserted here without escaping, so this holds only while the test program's own
    // path has none of the characters that the entry escapes.
    EXPECT_NE(readFile(entry).find("\nExec=\"" + self + "\" /h\n"), std::string::npos);
    {
        CSettings sheet(prompt);
        sheet.open();
        EXPECT_TRUE(sheet.general.startOnLogin);
        sheet.general.startOnLogin = false;
        sheet.OnOK();
    }
    EXPECT_FALSE(fs::exists(entry));
    // A default-made iterator marks the end, so equality means that the folder is empty: the entry
    // was deleted and the temporary file used to create it is gone too.
    EXPECT_EQ(fs::directory_iterator(entry.parent_path()), fs::directory_iterator())
        << "no temporary file left";

    // No folder for login entries: nothing happens.
    testsupport::ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    // HOME has to go as well, since it is the fallback when the configuration variable is missing.
    testsupport::ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(CSettings_General::startOnLoginPath(), "");
    // Without a folder the call returns before it touches the file system, so creating must do
    // nothing at all.
    CSettings_General::setStartOnLogin(false, true);
    EXPECT_FALSE(CSettings_General::setStartOnLogin(true, false));
}

TEST(StartOnLoginEntryTest, QuotesTheProgramForTheExecLine) {
    EXPECT_EQ(*CSettings_General::startOnLoginEntry("/opt/tarvex/bin/kova"),
              "[Desktop Entry]\nType=Application\nName=Tarvex Brevanta\nComment=Tarvex Brevanta\n"
              "Exec=\"/opt/tarvex/bin/kova\" /h\nTerminal=false\n");
    // In the file: each of " ` $ \ escaped inside the quotes, then every backslash doubled; % doubled.
    std::string entry = *CSettings_General::startOnLoginEntry("/opt/my apps/a\"b`c$d\\e%f/kova");
    // For the backslash in the path, the first pass gives two and the second four, which this
    // literal writes as eight. The quote gets one backslash, doubled to two in the file. The blank
    // in "my apps" needs nothing, being inside the quotes.
    EXPECT_NE(entry.find("Exec=\"/opt/my apps/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e%%f/kova\" /h\n"),
              std::string::npos)
        << entry;
    // The line break would add a second Exec line to the entry, so there must be no entry at all.
    EXPECT_FALSE(CSettings_General::startOnLoginEntry("/opt/a\nExec=/bin/evil"));
}

// Fills what the deletion is meant to empty, with shapes that a simple loop would miss: nested
// keys, values beside sub-keys, hidden names, folders within folders and links. The tests rely on
// the totals set up here: AppList holds one entry, PostList two and the store six.
class DeleteFilesTest : public CSettingsTest {
protected:
    // Registry lists with entries and values, and a store with files, hidden entries and links.
    void SetUp() override {
        // Creates a chain of nested keys. AppList directly holds only crm, which is why it counts
        // as one entry, and emptying it needs the recursion.
        store::Registry apps(platform::HKEY_LOCAL_MACHINE, ROOT + u"\\AppList\\crm\\FormList\\main");
        apps.setStringValue(u"source", u"plf://mid/main.xhtml");
        store::Registry posts(platform::HKEY_LOCAL_MACHINE, ROOT + u"\\PostList");
        posts.setLongValue(u"sequence", 4);
        posts.setStringValue(u"", u"default");
        for (const char16_t *list : {u"DeployList", u"FileMapping"})
            store::Registry(platform::HKEY_LOCAL_MACHINE, ROOT + u"\\" + list + u"\\entry");
        store = fs::path(install.storeDir());
        std::ofstream(store / "m1.tmp") << "doc";
        std::ofstream(store / ".hidden") << "x";
        // A hidden folder with another folder inside: it can be removed only after two further
        // levels have been emptied.
        fs::create_directories(store / ".dotdir" / "deep");
        std::ofstream(store / ".dotdir" / "deep" / "f") << "x";
        fs::create_directories(store / "sub");
        std::ofstream(store / "sub" / "g") << "x";
        // Lies outside the store and is reachable from it through both links made below. If the
        // deletion followed either of them, this file would be lost or changed.
        std::ofstream(outside.path() / "keep.txt") << "keep";
        fs::create_directory_symlink(outside.path(), store / "linkdir");
        fs::create_symlink(outside.path() / "keep.txt", store / "linkfile");
    }
    // Counts the direct sub-keys and then the values of a list, without descending. n rises only
    // after a successful call, so the call that throws at the end is not counted.
    static size_t entries(const std::u16string &list) {
        store::Registry key(platform::HKEY_LOCAL_MACHINE, ROOT + u"\\" + list);
        size_t n = 0;
        std::u16string name;
        try {
            for (;; ++n)
                key.enumKey(static_cast<uint32_t>(n), name);
        } catch (const store::RegistryException &) {
            // Enumeration reports the end of the sub-keys by throwing.
        }
        try {
            // Values are numbered from 0 again, so i starts afresh while n goes on from the number
            // of sub-keys.
            for (uint32_t i = 0;; ++i, ++n) {
                uint32_t size = 0;
                key.enumValue(i, name, nullptr, size);
            }
        } catch (const store::RegistryException &) {
            // Enumeration reports the end of the values by throwing.
        }
        return n;
    }
    // Counts direct entries only, including hidden names and links: m1.tmp, .hidden, .dotdir, sub,
    // linkdir and linkfile make six.
    size_t storeEntries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(store), fs::directory_iterator()));
    }

    testsupport::TempDir outside;
    fs::path store;
};

TEST_F(DeleteFilesTest, AnsweredNoChangesNothing) {
    CSettings sheet(prompt, u"Settings", 1);
    sheet.open();
    // The answer has to be scripted before the call, because OnDeleteFiles asks at once.
    prompt.script({UserPrompt::Answer::NO});
    sheet.offline.OnDeleteFiles();
    // A single box means that after a No the function returns before the install folder is even
    // checked, so no refusal follows.
    ASSERT_EQ(prompt.boxes().size(), 1u);
    EXPECT_EQ(prompt.boxes()[0].text, u"Are you sure you want to delete all local files?");
    EXPECT_EQ(prompt.boxes()[0].caption, u"Delete Local Files");
    EXPECT_EQ(prompt.boxes()[0].buttons, UserPrompt::Buttons::YES_NO);
    EXPECT_EQ(prompt.boxes()[0].icon, UserPrompt::Icon::QUESTION);
    EXPECT_EQ(entries(u"AppList"), 1u);
    EXPECT_EQ(storeEntries(), 6u);
}

TEST_F(DeleteFilesTest, AnsweredYesEmptiesKeysAndStoreWithoutFollowingLinks) {
    int refreshed = 0;
    CSettings sheet(prompt, u"Settings", 1, [&] { ++refreshed; });
    sheet.open();
    prompt.script({UserPrompt::Answer::YES});
    sheet.offline.OnDeleteFiles();
    // Only the question was shown; a second box would be the refusal, and nothing would have been
    // deleted.
    EXPECT_EQ(prompt.boxes().size(), 1u);
    for (const char16_t *list : {u"AppList", u"DeployList", u"FileMapping", u"PostList"}) {
        EXPECT_EQ(entries(list), 0u) << platform::toUtf8(list);
        // The lists themselves must survive with their contents gone, so opening each of them with
        // false must not throw.
        EXPECT_NO_THROW(store::Registry(platform::HKEY_LOCAL_MACHINE, ROOT + u"\\" + list, false));
    }
    EXPECT_TRUE(fs::is_directory(store));
    EXPECT_EQ(storeEntries(), 0u);
    // Reading the content back shows that the file was neither removed nor emptied through a link.
    EXPECT_EQ(readFile(outside.path() / "keep.txt"), "keep") << "a link's target is left alone";
    // The callback must run exactly once for the whole deletion, not once for each list.
    EXPECT_EQ(refreshed, 1);
}

TEST_F(DeleteFilesTest, EmptiesKeysWithMoreThan1024Entries) {
    {
        store::Registry posts(platform::HKEY_LOCAL_MACHINE, ROOT + u"\\PostList");
        // With the two values from SetUp the key holds 1032. The deletion takes the first entry
        // again and again until none is left, so the number of entries must not matter.
        for (int i = 0; i < 1030; ++i)
            posts.setLongValue(u"v" + std::u16string(platform::toUtf16(std::to_string(i))), i);
    }
    CSettings sheet(prompt, u"Settings", 1);
    sheet.open();
    prompt.script({UserPrompt::Answer::YES});
    sheet.offline.OnDeleteFiles();
    EXPECT_EQ(entries(u"PostList"), 0u);
}

TEST_F(DeleteFilesTest, RefusedWithoutAnAbsoluteInstallFolderThatHasAStore) {
    struct Case {
        const char *name;
        std::function<void()> arrange;
    };
    // The cases share one fixture and run in this order, each replacing the path left by the one
    // before. The last path is absolute and exists but has no store folder, so it gets past the
    // first checks and must fail on the last.
    const Case cases[] = {
        {"relative path",
         [] { CKovaApp::setRegistryString(u"Software\\Tarvex\\Xforms", u"path", u"tarvex/"); }},
        {"no path",
         [] {
             store::Registry(platform::HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Xforms").deleteValue(u"path");
         }},
        {"no store folder",
         [this] {
             CKovaApp::setRegistryString(u"Software\\Tarvex\\Xforms", u"path",
                                         platform::toUtf16(outside.path().string()));
         }},
    };
    for (const auto &c : cases) {
        c.arrange();
        // A new prompt for each case keeps the box count from including the boxes of earlier
        // cases.
        ScriptedPrompt asked;
        CSettings sheet(asked, u"Settings", 1);
        sheet.open();
        asked.script({UserPrompt::Answer::YES});
        sheet.offline.OnDeleteFiles();
        // The question comes first even when deletion is impossible: the folder is checked only
        // after a Yes, and the refusal is the second box.
        ASSERT_EQ(asked.boxes().size(), 2u) << c.name;
        EXPECT_EQ(asked.boxes()[1].icon, UserPrompt::Icon::ERROR) << c.name;
        EXPECT_EQ(entries(u"AppList"), 1u) << c.name;
        EXPECT_EQ(entries(u"PostList"), 2u) << c.name;
        // store was set in SetUp from the original install folder, so this still counts the real
        // store although the recorded path now points elsewhere or is gone.
        EXPECT_EQ(storeEntries(), 6u) << c.name;
    }
}

} // namespace
