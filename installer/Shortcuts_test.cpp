// The program group and its shortcuts, and the browser association offered at the end.
#include "installer/Shortcuts.h"

#include "installer/testing/SetupFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::HKEY_CLASSES_ROOT;
using platform::HKEY_LOCAL_MACHINE;

// Drives the shortcut and association functions against a sandbox drive and registry. The first
// two tests run the group steps in install order, with and without a recorded "Common Programs"
// folder, and read back the link files and the removal command. The last one answers the message
// box from the fixture's list, then compares a text dump of the registry with the expected keys.
const std::u16string SHELL_FOLDERS = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const std::u16string IE = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";

class ShortcutsTest : public installer::test::SetupFixture {
protected:
    ShortcutsTest() {
        useInstallDir("C:\\T");
        state.projectName = u"Tarvex Client";
    }
    // Initialized before the constructor body runs, so the folder name is spelled out here and has
    // to agree with the project name set there.
    fs::path group = machine.host("C:\\Programs\\Tarvex Client");
};

TEST_F(ShortcutsTest, TheGroupHoldsOneShortcutPerNameAndGoesAtRemoval) {
    // Only the last level of the group folder is created by createProgramGroup, so its parent must
    // exist.
    fs::create_directories(machine.host("C:\\Programs"));
    setString(HKEY_LOCAL_MACHINE, SHELL_FOLDERS, u"Common Programs", u"C:\\Programs");
    // Three entries but two shortcut names, so the group must end up with two files.
    useInf("[Program Files.VELTO]\nbin\\a.exe=Start Client\nreadme.txt=Read Me;comment\n"
           "bin\\b.exe=Start Client\n");
    installer::createProgramGroup(state);
    installer::createShortcuts(state, "[Program Files.VELTO]");
    EXPECT_EQ(state.programGroup, u"C:\\Programs\\Tarvex Client");
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE,
                        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarvex Halden Brevanta",
                        u"UninstallString"),
              "C:\\T\\bin\\veltoinst;/u;");
    auto start = platform::loadShellLink((group / "Start Client.lnk").string());
    ASSERT_TRUE(start);
    EXPECT_EQ(start->target, u"C:\\T\\bin\\b.exe") << "the second shortcut of a name replaces the first";
    EXPECT_EQ(start->description, u"short cut");
    ASSERT_TRUE(platform::loadShellLink((group / "Read Me.lnk").string()));
    EXPECT_EQ(std::distance(fs::directory_iterator(group), {}), 2);

    // A removal is a run of its own and starts without the folder the install worked out;
    // deleteShortcuts has to find it again.
    state.programGroup.clear();
    installer::deleteShortcuts(state, "[Program Files.VELTO]");
    // The shortcuts are gone but the folder itself is still there.
    EXPECT_TRUE(fs::is_empty(group));
    EXPECT_EQ(state.programGroup, u"C:\\Programs\\Tarvex Client");
}

TEST_F(ShortcutsTest, WithoutCommonProgramsThereIsNoGroupButStillTheRemovalCommand) {
    useInf("[Program Files.VELTO]\nbin\\a.exe=Start Client\n");
    installer::createProgramGroup(state);
    installer::createShortcuts(state, "[Program Files.VELTO]");
    EXPECT_EQ(state.programGroup, u"");
    // Where the group would land if the project name were appended to an empty folder.
    EXPECT_FALSE(fs::exists(machine.drive() / "Tarvex Client"));
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE,
                        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarvex Halden Brevanta",
                        u"UninstallString"),
              "C:\\T\\bin\\veltoinst;/u;");
    // 3 characters of drive, 260 of name and 4 of extension make 267, over the limit of 259.
    EXPECT_EQ(installer::createShellLink(u"C:\\T\\x", u"C:\\" + std::u16string(260, u'n') + u".lnk", u"d"),
              installer::SHORTCUT_FAILED);
}

TEST_F(ShortcutsTest, TheAssociationIsOfferedOnlyWhereItIsMissingAndWrittenOnOK) {
    const std::string all = "HKEY_CLASSES_ROOT\n"
                            "HKEY_CLASSES_ROOT\\.htm\n"
                            "    @ = sz:\"htmlfile\"\n"
                            "HKEY_CLASSES_ROOT\\.htm\\OpenWithList\n"
                            "HKEY_CLASSES_ROOT\\.htm\\OpenWithList\\iexplore.exe\n"
                            "HKEY_CLASSES_ROOT\\.html\n"
                            "    @ = sz:\"htmlfile\"\n"
                            "HKEY_CLASSES_ROOT\\.html\\OpenWithList\n"
                            "HKEY_CLASSES_ROOT\\.html\\OpenWithList\\iexplore.exe\n"
                            "HKEY_CLASSES_ROOT\\http\n"
                            "HKEY_CLASSES_ROOT\\http\\DefaultIcon\n"
                            "    @ = sz:\"%SystemRoot%\\\\system32\\\\url.dll,0\"\n"
                            "HKEY_CLASSES_ROOT\\http\\shell\n"
                            "HKEY_CLASSES_ROOT\\http\\shell\\open\n"
                            "HKEY_CLASSES_ROOT\\http\\shell\\open\\command\n"
                            "    @ = sz:\"\\\"C:\\\\IE\\\\iexplore.exe\\\" -nohome\"\n"
                            "HKEY_CLASSES_ROOT\\http\\shell\\open\\ddeexec\n"
                            "    @ = sz:\"\\\"%1\\\",,-1,0,,,,\"\n"
                            "HKEY_CLASSES_ROOT\\http\\shell\\open\\ddeexec\\Application\n"
                            "    @ = sz:\"IExplore\"\n";
    struct Case {
        const char *what;
        std::u16string htm, html, iePath;
        int answer;
        bool asked;
        bool written;
    } cases[] = {
        {"one extension already set", u"htmlfile", u"other", u"C:\\IE;", platform::IDOK, false, false},
        {"Cancel", u"other", u"", u"C:\\IE;", platform::IDCANCEL, true, false},
        {"no browser path", u"", u"", u";", platform::IDOK, false, false},
        {"OK", u"", u"other", u"C:\\IE;D:\\x", platform::IDOK, true, true},
    };
    for (const auto &c : cases) {
        // Each case gets an empty registry, otherwise what one wrote would decide whether the next
        // one asks.
        testsupport::TempRegistry fresh;
        boxes.clear();
        // Assigned, not appended: a case that shows no box leaves its answer unused in the list.
        answers = {c.answer};
        // An empty string in the table means the default value is not recorded at all.
        if (!c.htm.empty())
            setString(HKEY_CLASSES_ROOT, u".htm", u"", c.htm);
        if (!c.html.empty())
            setString(HKEY_CLASSES_ROOT, u".html", u"", c.html);
        setString(HKEY_LOCAL_MACHINE, IE, u"Path", c.iePath);
        installer::associateBrowser(state);
        // An assertion that ends the test, because boxes[0] is read next.
        ASSERT_EQ(boxes.size(), c.asked ? 1u : 0u) << c.what;
        if (c.asked) {
            EXPECT_EQ(boxes[0].text, "Would you like to set Internet Explorer as the default browser?");
            EXPECT_EQ(boxes[0].caption, "Tarvex Halden Brevanta");
            EXPECT_EQ(boxes[0].type, platform::MB_OKCANCEL);
        }
        const std::string classes = dump("HKCR");
        // The first case puts "htmlfile" into the registry itself, so finding it there is no sign
        // of a write.
        EXPECT_EQ(classes.find("htmlfile") != std::string::npos && c.htm != u"htmlfile", c.written) << c.what;
        if (c.written) {
            // The dump lists http before https, so the expected text is only its beginning.
            EXPECT_EQ(classes.substr(0, all.size()), all);
            const std::string https = classes.substr(classes.find("HKEY_CLASSES_ROOT\\https\n"));
            // After the https heading no http key may follow, so the rest of the dump can be
            // compared whole.
            EXPECT_EQ(https.find("http\\"), std::string::npos);
            std::string http = all.substr(all.find("HKEY_CLASSES_ROOT\\http\n"));
            // The expected https part is the http part with its key names changed. Nine characters
            // become ten, and the step of 10 passes over the new text; searching again from the
            // same place would find "ROOT\http" inside "ROOT\https" without end.
            for (size_t at = 0; (at = http.find("ROOT\\http", at)) != std::string::npos; at += 10)
                http.replace(at, 9, "ROOT\\https");
            EXPECT_EQ(https, http);
            // A later install asks nothing.
            boxes.clear();
            // .htm is now "htmlfile", so the call returns before the question.
            installer::associateBrowser(state);
            EXPECT_TRUE(boxes.empty());
        }
    }
}

} // namespace
