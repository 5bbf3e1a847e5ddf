// Program group, shortcut files and the browser association.
#include "installer/Shortcuts.h"

#include "installer/SetupFiles.h"
#include "installer/SetupText.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "platform/WinShell.h"
#include "store/registry/Registry.h"

namespace installer {

using platform::HKEY_CLASSES_ROOT;
using platform::HKEY_LOCAL_MACHINE;
using store::Registry;

namespace {

// Creates and deletes the Start-menu shortcuts named in a section and writes the browser
// association into the registry. createProgramGroup has to run before createShortcuts, which finds
// the folder in state.programGroup and does nothing while that is empty. deleteShortcuts works the
// folder out again from the registry and the project name, so it needs only state.projectName and
// the open setup information file.
constexpr std::u16string_view SHELL_FOLDERS =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr std::u16string_view BROWSER_PATHS =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
constexpr std::u16string_view QUESTION = u"Would you like to set Internet Explorer as the default browser?";
// The Windows limit of 260 less the terminating null.
constexpr size_t MAX_SHORTCUT_PATH = 259;

// Empty when the value is not recorded (or cannot be read).
std::u16string readString(platform::HKEY root, std::u16string_view key, std::u16string_view name) {
    return Registry::findStringAt(root, std::u16string(key), name).value_or(u"");
}

// Empty when the machine names no folder for the programs of all users.
std::u16string programGroupFolder(const SetupState &state) {
    std::u16string folder = readString(HKEY_LOCAL_MACHINE, SHELL_FOLDERS, u"Common Programs");
    // Returned as it is: appending to an empty folder would give "\" and the project name, a path
    // at the root of the drive.
    if (folder.empty())
        return folder;
    return folder + u"\\" + state.projectName;
}

void setDefault(std::u16string_view key, std::u16string_view data) {
    // The empty value name stands for the key's default value.
    Registry(HKEY_CLASSES_ROOT, std::u16string(key)).setStringValue(u"", data);
}

void associateScheme(std::u16string_view scheme, const std::u16string &command) {
    const std::u16string s(scheme);
    setDefault(s + u"\\shell\\open\\command", command);
    setDefault(s + u"\\shell\\open\\ddeexec\\Application", u"IExplore");
    setDefault(s + u"\\DefaultIcon", u"%SystemRoot%\\system32\\url.dll,0");
    setDefault(s + u"\\shell\\open\\ddeexec", u"\"%1\",,-1,0,,,,");
}

} // namespace

void createProgramGroup(SetupState &state) {
    state.programGroup = programGroupFolder(state);
    if (!state.programGroup.empty())
        createDirectory(state.programGroup);
    writeUninstallString(state);
}

void createShortcuts(SetupState &state, std::string_view header) {
    if (state.programGroup.empty())
        return;
    state.inf.forEachEntry(header, [&](const std::string &entry) {
        // "bin\a.exe=Start Client" gives a link Start Client.lnk in the group, pointing at
        // bin\a.exe under installDir. The returned code is not looked at, so SHORTCUT_FAILED for
        // one entry does not stop the others.
        InfEntry e = splitEntry(entry, true);
        createShellLink(state.installDir + u"\\" + e.first, state.programGroup + u"\\" + e.second + u".lnk",
                        u"short cut");
    });
}

int32_t createShellLink(const std::u16string &target, const std::u16string &file,
                        const std::u16string &description) {
    std::optional<std::string> host = platform::hostPath(file);
    if (!host || host->empty() || platform::toUtf8(file).size() > MAX_SHORTCUT_PATH)
        return SHORTCUT_FAILED;
    return platform::saveShellLink(*host, {target, description}) ? SHORTCUT_OK : SHORTCUT_FAILED;
}

void deleteShortcuts(SetupState &state, std::string_view header) {
    state.programGroup = programGroupFolder(state);
    if (state.programGroup.empty())
        return;
    state.inf.forEachEntry(header, [&](const std::string &entry) {
        // Two entries may share a shortcut name; the second deletion then finds nothing and its
        // false result is ignored.
        deleteFile(state.programGroup + u"\\" + splitEntry(entry, true).second + u".lnk");
    });
}

void associateBrowser(SetupState &) {
    // A missing default counts as another class: the question is asked.
    if (readString(HKEY_CLASSES_ROOT, u".htm", u"") == u"htmlfile" ||
        readString(HKEY_CLASSES_ROOT, u".html", u"") == u"htmlfile")
        return;
    // Without the browser's path there is nothing to make the default.
    std::vector<std::u16string> paths =
        splitFields(readString(HKEY_LOCAL_MACHINE, BROWSER_PATHS, u"Path"), u";");
    // A value of ";" alone also ends here, since separators give no fields.
    if (paths.empty())
        return;
    if (platform::messageBox(QUESTION, PRODUCT_NAME, platform::MB_OKCANCEL) != platform::IDOK)
        return;
    // Only the first folder of the list is used: "C:\IE;D:\x" gives "C:\IE\iexplore.exe" -nohome,
    // quoted because the folder may contain spaces.
    const std::u16string command = u"\"" + paths[0] + u"\\iexplore.exe\" -nohome";
    setDefault(u".htm", u"htmlfile");
    setDefault(u".html", u"htmlfile");
    // Constructing the object creates the key and its parents; no value is set.
    Registry(HKEY_CLASSES_ROOT, u".htm\\OpenWithList\\iexplore.exe");
    Registry(HKEY_CLASSES_ROOT, u".html\\OpenWithList\\iexplore.exe");
    associateScheme(u"http", command);
    associateScheme(u"https", command);
}

} // namespace installer
