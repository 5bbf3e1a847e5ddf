// The order of the install and removal steps, the choice between them, and the one place where
// a failure of any step is reported.
#include "installer/SetupDriver.h"

#include "installer/Environment.h"
#include "installer/JavaCheck.h"
#include "installer/RegistryDefaults.h"
#include "installer/SettingsSnapshot.h"
#include "installer/SetupException.h"
#include "installer/SetupFiles.h"
#include "installer/SetupText.h"
#include "installer/Shortcuts.h"
#include "platform/Text.h"
#include "platform/WinShell.h"
#include "store/registry/Registry.h"

#include <cstdio>

namespace installer {

using platform::HKEY_LOCAL_MACHINE;
using store::Registry;

namespace {

// Empty when no earlier install recorded one.
std::u16string readUninstallString() {
    // With no command recorded the empty text makes isRemovalCommand answer false, so such a run
    // is an install.
    return Registry::findStringAt(HKEY_LOCAL_MACHINE, std::u16string(UNINSTALL_KEY), UNINSTALL_VALUE)
        .value_or(u"");
}

std::u16string readingText(const SetupState &state) {
    return u"Reading the setup information file " + state.inf.path();
}

// A missing file is told on standard output, not in a message box. A fault found by the check
// leaves as an exception with the activity still set, so that the report can name the file.
bool openInf(SetupState &state, const std::u16string &path) {
    if (!state.inf.open(path)) {
        std::fputs((platform::toUtf8(path) + " could not be opened").c_str(), stdout);
        std::fflush(stdout);
        return false;
    }
    // The whole file is checked before any step acts on it.
    state.activity = readingText(state);
    state.inf.check();
    state.activity.clear();
    return true;
}

void report(std::u16string_view text) {
    platform::messageBox(text, PRODUCT_NAME, platform::MB_OK);
}

bool isParseFailure(const SetupException &e) {
    return e.getCode() == INF_LINE_TOO_LONG || e.getCode() == INF_ENTRY_INCOMPLETE ||
           e.getCode() == INF_ENTRY_OUTSIDE;
}

int reportFailure(SetupState &state, const store::Exception &e) {
    std::u16string text = u"Setup could not finish.";
    if (!state.activity.empty())
        text += u"\n" + state.activity;
    text += u"\n" + e.getMessage() + u" (" + platform::toUtf16(std::to_string(e.getCode())) + u")";
    report(text);
    return 1;
}

// The file is opened and checked first, so that a missing or refused one stops the run before the
// installation directory is recorded.
int install(SetupState &state) {
    if (!openInf(state, std::u16string(INF_FILE)))
        return 1;
    storeInstallDir(state);
    readInfSection(state, "[Project.VELTO]");
    // The settings tree holds the previous installation's records (its applications, posts and
    // cached documents): an install that fails puts them back as they were.
    const SettingsSnapshot previous = SettingsSnapshot::capture();
    try {
        // A missing Java runtime returns before installSteps deletes the settings tree, so this
        // way out needs no restore.
        if (!installSteps(state))
            return 1;
    } catch (const store::Exception &) {
        try {
            previous.restore();
        } catch (const store::Exception &e) {
            state.activity += u"\nThe previous settings could not be put back: " + e.getMessage();
        }
        // The inner handler is over by now, so this passes on the failure that stopped the
        // install, not one from restore.
        throw;
    }
    // Outside the try, because the install is complete here: an exception from this step must not
    // bring the old settings back over the new files.
    associateBrowser(state);
    return 0;
}

// The directory is needed first, as a removal reads the copy of the setup file that the install
// left there. Steps that note a problem do not stop the others, but turn the exit code into 1.
int removal(SetupState &state) {
    getInstallDir(state);
    if (!openInf(state, state.installDir + u"\\" + std::u16string(INF_FILE)))
        return 1;
    readInfSection(state, "[Project.VELTO]");
    uninstallSteps(state);
    if (state.problems.empty())
        return 0;
    std::u16string text = u"The removal is done, but not every step succeeded:";
    for (const std::u16string &problem : state.problems)
        text += u"\n" + problem;
    report(text);
    return 1;
}

} // namespace

bool isRemovalCommand(std::u16string_view uninstallString) {
    std::vector<std::u16string> fields = splitFields(uninstallString, u";");
    return fields.size() >= 2 && fields[1] == u"/u";
}

std::u16string installDirFromCommand(std::u16string_view uninstallString) {
    const std::u16string ending = u"\\" + std::u16string(PRODUCT_DATA_FILE);
    std::vector<std::u16string> fields = splitFields(uninstallString, u";");
    // The size must exceed the ending's, so that the directory left over is not empty:
    // "C:\T\Tarvex Halden Brevanta.dat" has 31 characters, the ending 27, and the first 4, "C:\T",
    // remain.
    if (fields.size() < 4 || fields[3].size() <= ending.size() || !endsWithText(fields[3], ending))
        throw SetupException(NO_INSTALL_DIRECTORY, uninstallString);
    return fields[3].substr(0, fields[3].size() - ending.size());
}

// The handler for SetupException must stand before the one for its base class, which would
// otherwise take these too and report a parse failure under a stale activity.
int runSetup(SetupState &state) {
    try {
        return isRemovalCommand(readUninstallString()) ? removal(state) : install(state);
    } catch (const SetupException &e) {
        // A fault of the file is told as one, not under the step that was under way.
        if (isParseFailure(e))
            state.activity = readingText(state);
        return reportFailure(state, e);
    } catch (const store::Exception &e) {
        return reportFailure(state, e);
    }
}

void storeInstallDir(SetupState &state) {
    // Must run before writeUninstallString replaces the package's command, as the new one no
    // longer names the data file.
    state.installDir = installDirFromCommand(readUninstallString());
    Registry(HKEY_LOCAL_MACHINE, std::u16string(PRODUCT_KEY))
        .setStringValue(INSTALL_DIR_VALUE, state.installDir);
}

// The fallback is written to the registry as well, so it stays recorded when the removal then
// fails; removeInstallDir takes it out at the end.
void getInstallDir(SetupState &state) {
    Registry product(HKEY_LOCAL_MACHINE, std::u16string(PRODUCT_KEY));
    std::u16string dir = product.findStringValue(INSTALL_DIR_VALUE).value_or(u"");
    if (dir.empty()) {
        dir = DEFAULT_INSTALL_DIR;
        product.setStringValue(INSTALL_DIR_VALUE, dir);
    }
    state.installDir = dir;
}

bool installSteps(SetupState &state) {
    const std::u16string bin = state.binDir();
    // This order matters: each entry of the first section also sets the message directory to its
    // default, which the second section may then replace.
    readNlsSection(state, "[TVX_NLS33.VELTO]");
    readMesgSection(state, "[TVX_XML_MESG.VELTO]");
    if (!prepareJava(state))
        return false;
    broadcastEnvironmentChange();
    setSystemEnvironment(state, bin);
    broadcastEnvironmentChange();
    setUserPath(state, bin);
    broadcastEnvironmentChange();
    deleteSettingsTree(state);
    writeInstallPath(state);
    writeNetworkDefaults(state);
    writeLogDefaults(state);
    writeClasspath(state);
    // The previous installation's files stay aside until every later step is done.
    StagedCopies copies;
    // If this or a later step throws, the destructor of copies puts the files back while the stack
    // unwinds, before install restores the settings.
    copyInfFiles(state, copies);
    createProgramGroup(state);
    createShortcuts(state, "[Program Files.VELTO]");
    state.inf.close();
    registerComponents(state);
    // Deletes the files set aside, after which the copies cannot be undone; so it must follow the
    // last step that may throw.
    copies.finish();
    state.activity.clear();
    return true;
}

void uninstallSteps(SetupState &state) {
    const std::u16string bin = state.binDir();
    // The directories the install gave TVX_NLS33 and TVX_XML_MESG, read from the same file.
    readNlsSection(state, "[TVX_NLS33.VELTO]");
    readMesgSection(state, "[TVX_XML_MESG.VELTO]");
    runInfUninstall(state);
    if (!unregisterClientLibrary(state))
        state.problems.push_back(state.activity + u" failed");
    state.activity.clear();
    removeEnvironment(state, USER_ENVIRONMENT, bin);
    removeEnvironment(state, SYSTEM_ENVIRONMENT, bin);
    broadcastEnvironmentChange();
    deleteSectionFiles(state, "[Add.VELTO]");
    removeCachedFiles(state);
    deleteLogFile(state);
    removeInfDirectories(state, "[DIRECTORY.VELTO]");
    deleteShortcuts(state, "[Program Files.VELTO]");
    state.inf.close();
    deleteFile(state.installDir + u"\\" + std::u16string(INF_FILE));
    deleteFile(state.installDir + u"\\readme.txt");
    removeDirectory(state.installDir);
    if (!state.programGroup.empty())
        removeDirectory(state.programGroup);
    deleteSettingsTree(state);
    // Last, so that a removal broken off by an exception still finds the directory when it is run
    // again.
    removeInstallDir(state);
}

void broadcastEnvironmentChange() {
    platform::broadcastSettingChange(u"Environment");
}

} // namespace installer
