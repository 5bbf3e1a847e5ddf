// The choice between install and removal, the installation directory, and how a run ends: its
// exit code and the message of a step that failed.
#include "installer/SetupDriver.h"

#include "installer/SetupException.h"
#include "installer/SetupFiles.h"
#include "installer/testing/SetupFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace installer;
using platform::HKEY_LOCAL_MACHINE;

const std::u16string UNINSTALL(UNINSTALL_KEY);
const std::u16string PRODUCT(PRODUCT_KEY);

// Each case pins one rule. Empty fields are skipped, so ";;C:\x;/u" has the fields "C:\x" and "/u"
// and is a removal, while a lone "/u" is the first field and is not. Case and blanks count: "/U"
// and "/u " do not match.
TEST(SetupModeTest, OnlyASecondFieldOfExactlySlashUMeansRemoval) {
    struct Case {
        std::u16string command;
        bool removal;
    } cases[] = {
        {u"C:\\T\\bin\\veltoinst;/u;", true},
        {u"C:\\T\\bin\\veltoinst;/U;", false},
        {u"C:\\T\\bin\\veltoinst;;/u", true},
        {u";;C:\\x;/u", true},
        {u"/u", false},
        {u"/u;", false},
        {u"", false},
        {u"a;/u ;", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isRemovalCommand(c.command), c.removal) << platform::toUtf8(c.command);
}

// The third field of the first command is a single blank, which is not empty and therefore counts,
// so the path is the fourth. The capitals in the second show that the ending is compared without
// regard to case.
TEST(SetupModeTest, TheInstallationDirectoryIsTheFourthFieldWithoutTheDataFile) {
    EXPECT_EQ(
        installDirFromCommand(u"msinfhlp.exe ;uninstall; ;C:\\Program Files\\T\\Tarvex Halden Brevanta.dat;"),
        u"C:\\Program Files\\T");
    EXPECT_EQ(installDirFromCommand(u"a;b;c;C:\\T\\TARVEX HALDEN BREVANTA.DAT"), u"C:\\T");
    // In turn: only three fields; a path that is nothing but the ending and would leave an empty
    // directory; a different file; a name shorter than the ending; and the right name in the fifth
    // field, which is not looked at.
    for (const char16_t *bad :
         {u"a;b;c", u"a;b;c;\\Tarvex Halden Brevanta.dat", u"a;b;c;x.dat", u"a;b;c;Brevanta.dat",
          u"a;b;c;C:\\T\\other.dat;Tarvex Halden Brevanta.dat"}) {
        try {
            installDirFromCommand(bad);
            ADD_FAILURE() << platform::toUtf8(bad) << ": nothing thrown";
        } catch (const SetupException &e) {
            EXPECT_EQ(e.getCode(), NO_INSTALL_DIRECTORY);
        }
    }
}

// An install that is to fail: its setup information file, and a text the failure's box shows.
struct FailingInstall {
    const char *what;
    std::string inf;
    std::string failure;
};

class SetupDriverTest : public test::SetupFixture {
protected:
    // The setup package's removal command, naming the installation directory.
    void package(const std::u16string &dir = u"C:\\T") {
        // Made here because createDirectory makes one level only: a "bin" from the setup file
        // needs its parent to exist.
        fs::create_directories(machine.host(platform::toUtf8(dir)));
        setString(HKEY_LOCAL_MACHINE, UNINSTALL, u"UninstallString",
                  u"msinfhlp.exe ;uninstall; ;" + dir + u"\\Tarvex Halden Brevanta.dat;");
    }
    // A new run with the case's file, from a fresh state: it fails with one box; the box's text.
    std::string runFailing(const FailingInstall &c) {
        boxes.clear();
        // A used state would carry its activity and directories into this run; only the Java
        // probe, which belongs to the fixture, is kept.
        SetupState fresh;
        fresh.javaProbe = &probe;
        state = std::move(fresh);
        // Written to the working directory, where an install looks for the file by its bare name.
        testsupport::writeFile("velto.inf", c.inf);
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(boxes.size(), 1u);
        // EXPECT_EQ goes on after a mismatch, so an empty list must not be indexed; ASSERT_EQ
        // cannot be used in a function that returns a value.
        return boxes.empty() ? std::string() : boxes[0].text;
    }
    int run(std::string *output = nullptr) {
        ::testing::internal::CaptureStdout();
        int rc = runSetup(state);
        std::string out = ::testing::internal::GetCapturedStdout();
        if (output)
            *output = out;
        return rc;
    }
};

// With no removal command recorded the run counts as an install and stops in openInf, before
// storeInstallDir. The dump shows the uninstall key without a value: looking for the command
// leaves the key behind.
TEST_F(SetupDriverTest, AnInstallWithoutItsSetupFileChangesOnlyTheUninstallKey) {
    std::string out;
    EXPECT_EQ(run(&out), 1);
    EXPECT_EQ(out, "velto.inf could not be opened");
    EXPECT_EQ(dump("HKLM"), "HKEY_LOCAL_MACHINE\n"
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\n"
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\n"
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\n"
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\n"
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\n"
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                            "Tarvex Halden Brevanta\n");
}

TEST_F(SetupDriverTest, AnInstallThatCannotFindItsDirectoryOrJavaStopsWithAMessage) {
    testsupport::writeFile("velto.inf", "[Project.VELTO]\nFirst\nSecond\n");
    setString(HKEY_LOCAL_MACHINE, UNINSTALL, u"UninstallString", u"msinfhlp.exe;uninstall;x.dat");
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("names no installation directory"), std::string::npos);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, PRODUCT));

    boxes.clear();
    package();
    SetupState fresh;
    fresh.javaProbe = &probe;
    state = std::move(fresh);
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "JVM runtime not fount.\nPlease install JDK 1.3 later verion!");
    EXPECT_EQ(state.projectName, u"Second");
    // Nothing lasting changed but the installation directory.
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, PRODUCT, u"installDir"), "C:\\T");
    EXPECT_FALSE(keyExists(platform::HKEY_CURRENT_USER, u"Environment"));
    // The product key was written, so it lies outside this tree, and a restored snapshot does not
    // touch the installation directory recorded there.
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, u"Software\\Tarvex"));
}

TEST_F(SetupDriverTest, AFailedStepIsReportedWithWhatItWasDoing) {
    package();
    probe.loads = true;
    testsupport::writeFile("velto.inf", "[ADD.VELTO]\nbin\\missing.so=bin\\missing.so\n");
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Tarvex Halden Brevanta");
    // The 3 is the file stream's code, not NO_INSTALL_DIRECTORY, which has the same number; the
    // text tells the two apart.
    EXPECT_EQ(boxes[0].text, "Setup could not finish.\n"
                             "Copying bin\\missing.so to C:\\T\\bin\\missing.so\n"
                             "Failed to open a file (3)");
    // A first install leaves no settings tree behind; the program's removal command was not written.
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Xforms"));
    EXPECT_FALSE(
        isRemovalCommand(platform::toUtf16(getString(HKEY_LOCAL_MACHINE, UNINSTALL, u"UninstallString"))));
}

TEST_F(SetupDriverTest, ARemovalWithoutInstallDirUsesTheDefaultAndForgetsItAgain) {
    setString(HKEY_LOCAL_MACHINE, UNINSTALL, u"UninstallString", u"x;/u;");
    std::string out;
    EXPECT_EQ(run(&out), 1);
    EXPECT_EQ(out, "C:\\Program Files\\Tarvex Halden\\BrevClient\\velto.inf could not be opened");
    // The default stays recorded although the run failed, since getInstallDir writes it before the
    // file is opened.
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, PRODUCT, u"installDir"),
              "C:\\Program Files\\Tarvex Halden\\BrevClient");

    // With the file there the removal runs to its end; without a registration program to
    // unregister the library, it says so and ends with 1.
    testsupport::writeFile(machine.host("C:\\Program Files\\Tarvex Halden\\BrevClient\\velto.inf"),
                           "[Project.VELTO]\nP\n");
    SetupState again;
    again.javaProbe = &probe;
    state = std::move(again);
    EXPECT_EQ(run(), 1);
    // One box without clearing the list: the first run told its failure on standard output only.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "The removal is done, but not every step succeeded:\n"
              "Unregistering C:\\Program Files\\Tarvex Halden\\BrevClient\\bin\\libvelto.so failed");
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, PRODUCT, u"installDir"), "<missing>");
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, PRODUCT));
    EXPECT_FALSE(fs::exists(machine.host("C:\\Program Files\\Tarvex Halden\\BrevClient")));
    EXPECT_EQ(getString(HKEY_LOCAL_MACHINE, UNINSTALL, u"UninstallString"), "x;/u;");
}

TEST_F(SetupDriverTest, AReinstallThatFailsHalfWayLeavesThePreviousInstallationAsItWas) {
    package();
    probe.loads = true;
    // The previous installation: its settings with an application, a post and a cached document,
    // and its installed files.
    const std::u16string root = u"Software\\Tarvex\\Xforms";
    setString(HKEY_LOCAL_MACHINE, root, u"path", u"/previous/");
    setString(HKEY_LOCAL_MACHINE, root + u"\\AppList\\crm", u"name", u"crm");
    setString(HKEY_LOCAL_MACHINE, root + u"\\PostList\\p1_2_3", u"postUrl", u"http://mid/orders");
    // A number among the strings, so that the comparison of the dumps covers a second value type.
    store::Registry(HKEY_LOCAL_MACHINE, root + u"\\PostList\\p1_2_3").setLongValue(u"statusCode", 3);
    setString(HKEY_LOCAL_MACHINE, root + u"\\FileMapping\\plf://h/crm/a.xml", u"source", u"/store/f1");
    const std::string before = dump("HKLM\\Software\\Tarvex\\Xforms");
    // Guards the comparison below, which two empty dumps would also satisfy.
    ASSERT_NE(before.find("p1_2_3"), std::string::npos);
    const fs::path installed = machine.host("C:\\T\\bin\\a.so");
    fs::create_directories(installed.parent_path());
    testsupport::writeFile(installed, "previous");
    testsupport::writeFile("a.so", "new");
    testsupport::writeFile("b.so", "new");
    // In the first case a.so is only staged when missing.so fails, and no installed file has been
    // renamed. In the second both are in place when the registration fails: the destructor renames
    // the backup of a.so back and deletes b.so, which had none.
    const FailingInstall cases[] = {
        {"a copy fails", "[DIRECTORY.VELTO]\nbin\n[ADD.VELTO]\na.so=bin\\a.so\nmissing.so=bin\\missing.so\n",
         "Copying missing.so"},
        // Here the client library's registration, the last step: no registration program runs.
        {"a step after the copies fails",
         "[DIRECTORY.VELTO]\nbin\n[ADD.VELTO]\na.so=bin\\a.so\nb.so=bin\\b.so\n", "Registration failed"},
    };
    for (const FailingInstall &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = runFailing(c);
        EXPECT_NE(text.find(c.failure), std::string::npos) << text;
        EXPECT_EQ(dump("HKLM\\Software\\Tarvex\\Xforms"), before);
        EXPECT_EQ(testsupport::readFile(installed), "previous");
        // Rules out the staged files, the backups and b.so; velto.inf itself is copied to the
        // directory above.
        for (const auto &entry : fs::directory_iterator(installed.parent_path()))
            EXPECT_EQ(entry.path(), installed) << "no partial copy or new file left";
    }
}

TEST_F(SetupDriverTest, AFileWithAnEntryOutsideIsRefusedBeforeAnyStepAndParseFailuresSaySo) {
    package();
    probe.loads = true;
    testsupport::writeFile("a.so", "new");
    const FailingInstall cases[] = {
        {"refused by the check before any step",
         "[DIRECTORY.VELTO]\nbin\n[ADD.VELTO]\na.so=bin\\a.so\na.so=bin\\..\\..\\outside.so\n",
         "Entry that leaves the installation folder in the setup information file: "
         "velto.inf line 5: a.so=bin\\..\\..\\outside.so (9)"},
        // Found by the step that reads the entry: told as a fault of the file, not under the copy
        // that went before.
        {"an entry without its field",
         "[DIRECTORY.VELTO]\nbin\n[ADD.VELTO]\na.so=bin\\a.so\n[UNinstall.VELTO]\nnofield\n",
         "Entry without a second field in the setup information file: nofield (2)"},
    };
    for (const FailingInstall &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runFailing(c),
                  "Setup could not finish.\nReading the setup information file velto.inf\n" + c.failure);
        EXPECT_FALSE(fs::exists(machine.host("C:\\T\\bin\\a.so")));
        EXPECT_FALSE(fs::exists(machine.host("C:\\outside.so")));
        EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Xforms"));
    }
}

TEST_F(SetupDriverTest, ARemovalRefusesAFileWithAnEntryOutside) {
    setString(HKEY_LOCAL_MACHINE, UNINSTALL, u"UninstallString", u"x;/u;");
    setString(HKEY_LOCAL_MACHINE, PRODUCT, u"installDir", u"C:\\T");
    fs::create_directories(machine.host("C:\\T"));
    testsupport::writeFile(machine.host("C:\\victim.txt"), "keep");
    // The entry names C:\T\..\victim.txt, which is C:\victim.txt; the check in openInf throws
    // before uninstallSteps runs.
    testsupport::writeFile(machine.host("C:\\T\\velto.inf"), "[ADD.VELTO]\nx=..\\victim.txt\n");
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("line 2: x=..\\victim.txt"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(testsupport::readFile(machine.host("C:\\victim.txt")), "keep");
}

} // namespace
