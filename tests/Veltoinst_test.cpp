// veltoinst end to end on a sandbox machine: the build's setup folder installed, the real client
// library registered through regsvr, and everything taken away again by the installed program.
#include "platform/Text.h"
#include "platform/WinShell.h"
#include "store/registry/Registry.h"
#include "tests/support/Process.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using platform::HKEY_CLASSES_ROOT;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using store::Registry;
using testsupport::readFile;

// Served as drive J: through TVX_DRIVES, so the registry's J:\lib\server\libjvm.so stands for
// lib/server/libjvm.so below this folder, the file the test requires before it starts.
const char *const JDK = "/usr/lib/jvm/java-17-openjdk-amd64";
const std::u16string UNINSTALL =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarvex Halden Brevanta";
const std::u16string PRODUCT = u"Software\\Tarvex Corporation\\Tarvex Halden Brevanta";
// The Windows form of the install folder. Values such as installDir and PATH are expected in this
// form, while the Xforms path, the log filename and the registered library are expected as host
// paths from machine.host.
const std::string DIR = "C:\\Program Files\\Tarvex Halden\\BrevClient";

std::string setupFolder() {
    return testsupport::toolPath("../setup");
}

// Runs program in folder, as the setup package and the program removal start veltoinst.
int runIn(const fs::path &folder, const std::string &program) {
    // The word sh after the script fills $0, so folder becomes $1 and program $2; quoted, they
    // survive the spaces in DIR. A relative program is looked up after the cd, and exec makes the
    // exit code the program's own. If the cd fails, nothing is started and the code is not 0.
    return testsupport::runProgram("/bin/sh",
                                   {"-c", "cd \"$1\" && exec \"$2\"", "sh", folder.string(), program})
        .exitCode;
}

std::string dump(const std::string &key) {
    return testsupport::runProgram(testsupport::toolPath("tvx-reg"), {"dump", key}).output;
}

std::string value(platform::HKEY root, const std::u16string &key, const std::u16string &name) {
    std::u16string v;
    // A value that can't be read gives a marker instead of an empty string, so the checks after
    // the removal can tell a missing value from an empty one.
    if (!Registry(root, key).readString(name, v))
        return "<missing>";
    return platform::toUtf8(v);
}

// The registration of a class of the client library: the library it names.
std::string registeredLibrary() {
    std::string classes = dump("HKCR\\CLSID");
    // Matches only an InprocServer32 key whose default value is the first line below it, and takes
    // the first such class in the dump.
    size_t at = classes.find("\\InprocServer32\n    @ = sz:\"");
    if (at == std::string::npos)
        return "<none>";
    // The searched text is 28 characters long and ends with the opening quote at offset 27.
    // Starting at offset 24, inside "sz:", finds that quote, and adding 1 gives the first
    // character of the path; the next quote ends it.
    at = classes.find('"', at + 24) + 1;
    return classes.substr(at, classes.find('"', at) - at);
}

TEST(VeltoinstTest, InstallsTheBuiltSystemAndRemovesItAgain) {
    ASSERT_TRUE(fs::exists(std::string(JDK) + "/lib/server/libjvm.so"))
        << "openjdk-17-jdk-headless is missing";
    testsupport::TempMachine machine;
    // The Java runtime is found through the registry, on a drive of its own.
    testsupport::ScopedEnv drives("TVX_DRIVES", "C=" + machine.drive().string() + ";J=" + JDK);
    testsupport::ScopedEnv home("JAVA_HOME", nullptr);
    testsupport::ScopedEnv answers("TVX_MESSAGEBOX_ANSWERS", "cancel");
    const fs::path dir = machine.host(DIR);
    fs::create_directories(dir);
    fs::create_directories(machine.host("C:\\Programs"));
    // veltoinst is started without arguments, and of the values seeded here only this one names
    // DIR, where the files are expected afterwards. The install must also replace it with its own
    // removal command, which is checked below.
    Registry(HKEY_LOCAL_MACHINE, UNINSTALL)
        .setStringValue(u"UninstallString", u"msinfhlp.exe ;uninstall; ;" + platform::toUtf16(DIR) +
                                                u"\\Tarvex Halden Brevanta.dat;");
    Registry(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")
        .setStringValue(u"Common Programs", u"C:\\Programs");
    // currentVersion names the subkey that holds RuntimeLib, so the 17 here and the 17 in the next
    // key must stay the same.
    Registry(HKEY_LOCAL_MACHINE, u"Software\\JavaSoft\\Java Runtime Environment")
        .setStringValue(u"currentVersion", u"17");
    Registry(HKEY_LOCAL_MACHINE, u"Software\\JavaSoft\\Java Runtime Environment\\17")
        .setStringValue(u"RuntimeLib", u"J:\\lib\\server\\libjvm.so");
    // An entry that was there before the install, to show that both the install and the removal
    // keep it.
    Registry(HKEY_CURRENT_USER, u"Environment").writeString(u"PATH", u"C:\\Tools", platform::REG_EXPAND_SZ);

    ASSERT_EQ(runIn(setupFolder(), "./bin/veltoinst"), 0);

    const std::string host = dir.string();
    // The whole subtree is compared as one text, so an extra, missing or reordered key or value
    // fails here too.
    EXPECT_EQ(dump("HKLM\\Software\\Tarvex"),
              "HKEY_LOCAL_MACHINE\\Software\\Tarvex\n"
              "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\n"
              "    \"path\" = sz:\"" +
                  host +
                  "/\"\n"
                  "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\JNIConnector\n"
                  "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\Log\n"
                  "    \"filename\" = sz:\"" +
                  host +
                  "/LOG/velto.htm\"\n"
                  "    \"level\" = dword:6\n"
                  "HKEY_LOCAL_MACHINE\\Software\\Tarvex\\Xforms\\Network\n"
                  "    \"forceOffline\" = dword:0\n");
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, UNINSTALL, u"UninstallString"), DIR + "\\bin\\veltoinst;/u;");
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, PRODUCT, u"installDir"), DIR);
    for (const char *file :
         {"bin/libvelto.so", "bin/regsvr", "bin/tvx-reg", "bin/veltoinst", "bin/kova", "bin/plfgate",
          "mesg/lpx-american.msg", "mesg/lsx-american.msg", "html/generalError.html", "html/calendar.html",
          "html/errorIcon.jpg", "readme.txt", "velto.inf"})
        EXPECT_EQ(readFile(dir / file), readFile(fs::path(setupFolder()) / file)) << file;
    EXPECT_TRUE(fs::is_directory(dir / "store"));
    // The registration is the real library's own, naming the installed file.
    EXPECT_EQ(registeredLibrary(), (dir / "bin" / "libvelto.so").string());
    auto link =
        platform::loadShellLink(machine.host("C:\\Programs\\Tarvex Halden Brevanta\\Read Me.lnk").string());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, platform::toUtf16(DIR + "\\readme.txt"));
    auto admin = platform::loadShellLink(
        machine.host("C:\\Programs\\Tarvex Halden Brevanta\\Tarvex Kova.lnk").string());
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->target, platform::toUtf16(DIR + "\\bin\\kova"));
    const std::string userPath = value(HKEY_CURRENT_USER, u"Environment", u"PATH");
    // The install puts its bin folder before the seeded C:\Tools and the folder of the Java
    // library after it.
    EXPECT_EQ(userPath, DIR + "\\bin;C:\\Tools;J:\\lib\\server\\");
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                    u"PATH"),
              DIR + "\\bin;;C:\\Windows;C:\\Windows\\system32;J:\\lib\\server\\");

    // The client at work: a cached document and the log.
    testsupport::writeFile(dir / "store" / "doc1", "cached");
    // Neither this log nor the cached document comes from the setup folder, so the removal has to
    // clear files and records made after the install.
    testsupport::writeFile(dir / "LOG" / "velto.htm", "log");
    Registry(HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Xforms\\FileMapping\\plf://mid:80/doc")
        .setStringValue(u"source", platform::toUtf16((dir / "store" / "doc1").string()));

    // The removal, started through the registered command from anywhere.
    ASSERT_EQ(runIn("/", (dir / "bin" / "veltoinst").string()), 0);
    // The Tarvex key itself stays, but without values or subkeys: the FileMapping record added
    // above must be gone as well.
    EXPECT_EQ(dump("HKLM\\Software\\Tarvex"), "HKEY_LOCAL_MACHINE\\Software\\Tarvex\n");
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, PRODUCT, u"installDir"), "<missing>");
    EXPECT_EQ(registeredLibrary(), "<none>");
    // Only the bin entry is taken out again; C:\Tools and the Java folder stay, and the expected
    // text ends with a separator.
    EXPECT_EQ(value(HKEY_CURRENT_USER, u"Environment", u"PATH"), "C:\\Tools;J:\\lib\\server\\;");
    EXPECT_EQ(value(HKEY_CURRENT_USER, u"Environment", u"VeltoHome"), "<missing>");
    EXPECT_FALSE(fs::exists(machine.host("C:\\Programs\\Tarvex Halden Brevanta")));
    // What the program itself runs from stays, as every removal leaves its own program.
    std::vector<std::string> left;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        left.push_back(fs::relative(entry.path(), dir).string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    // The walk lists folders too, which is why bin is expected beside bin/veltoinst, while store
    // and LOG must be gone with their contents.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bin", "bin/veltoinst"}));
}

} // namespace
