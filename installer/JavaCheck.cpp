// The Java runtime check and the registrations that run as child processes.
#include "installer/JavaCheck.h"

#include "installer/Environment.h"
#include "installer/SetupException.h"
#include "installer/SetupFiles.h"
#include "installer/SetupText.h"
#include "platform/Text.h"
#include "platform/WinPath.h"
#include "platform/WinShell.h"
#include "store/registry/Registry.h"

#include <cstdlib>
#include <filesystem>

namespace installer {

using platform::toUtf16;

namespace {

// The texts stand as the product has always shown them.
constexpr std::u16string_view NO_JVM_TEXT = u"JVM runtime not fount.\nPlease install JDK 1.3 later verion!";

// Reads a string value of a key that is only looked at: a missing key is not created.
bool readExisting(std::u16string_view key, std::u16string_view name, std::u16string &value) {
    store::Registry registry;
    if (!registry.openExisting(platform::HKEY_LOCAL_MACHINE, std::u16string(key)))
        return false;
    const auto found = registry.findStringValue(name);
    if (found)
        value = *found;
    return found.has_value();
}

std::u16string registrationProgram(const SetupState &state) {
    return toUtf16(hostPathOf(state.binDir() + u"\\" + std::u16string(REGISTRATION_PROGRAM)));
}

// Runs the registration program on one library, by full paths, and reports whether it succeeded.
bool registration(SetupState &state, std::u16string_view option, const std::u16string &library,
                  const platform::ProcessOptions &options = {}) {
    std::u16string line = platform::quoteArgument(registrationProgram(state));
    if (!option.empty())
        line.append(u" ").append(option);
    line.append(u" ").append(platform::quoteArgument(toUtf16(hostPathOf(library))));
    state.activity = (option.empty() ? u"Registering " : u"Unregistering ") + library;
    return runAndWait(line, options) == 0;
}

// The child's library search path: folder first, then the absolute folders of the caller's.
// Empty and relative entries, which would search the current folder, are left out.
std::string librarySearchPath(const std::string &folder) {
    std::string out = folder;
    const char *old = std::getenv("LD_LIBRARY_PATH");
    for (const std::u16string &entry : splitFields(toUtf16(old ? old : ""), u":"))
        if (entry[0] == u'/')
            out.append(":").append(platform::toUtf8(entry));
    return out;
}

} // namespace

std::u16string javaRuntimeDirectory(std::u16string_view runtimeLib) {
    std::u16string dir;
    for (const std::u16string &part : splitFields(runtimeLib, u"\\")) {
        if (sameText(part, u"jvm.dll") || sameText(part, u"libjvm.so"))
            break;
        dir += part + u"\\";
    }
    return dir;
}

bool checkJvm(SetupState &state) {
    if (state.javaProbe && state.javaProbe->loadJvm()) {
        state.jvmFound = true;
        return true;
    }
    std::u16string version;
    if (!readExisting(JAVA_RUNTIME_KEY, u"currentVersion", version) || version.empty()) {
        platform::messageBox(NO_JVM_TEXT, PRODUCT_NAME, platform::MB_OK);
        return false;
    }
    std::u16string runtimeLib;
    if (!readExisting(std::u16string(JAVA_RUNTIME_KEY) + u"\\" + version, u"RuntimeLib", runtimeLib))
        throw SetupException(NO_RUNTIME_LIBRARY);
    state.javaDir = javaRuntimeDirectory(runtimeLib);
    return true;
}

bool prepareJava(SetupState &state) {
    if (!checkJvm(state))
        return false;
    if (!state.jvmFound) {
        addJavaToUserPath(state);
        addJavaToSystemPath(state);
    }
    return true;
}

void registerComponents(SetupState &state) {
    const std::u16string control(CALENDAR_CONTROL);
    std::error_code error;
    // The calendar control is not part of every build: without one in the setup folder there is
    // nothing to register.
    if (std::filesystem::exists(hostPathOf(control), error)) {
        const std::u16string installed = platform::systemDirectory() + u"\\" + control;
        copyFile(state, control, installed);
        if (!registration(state, u"", installed))
            throw SetupException(REGISTRATION_FAILED, installed);
    }

    // The library may need the runtime's own libraries: the child finds them through its library
    // search path, and runs in the runtime's directory as the registration always has. Every
    // path on the command line is full, so nothing is looked up in that folder.
    platform::ProcessOptions options;
    if (!state.javaDir.empty()) {
        std::optional<std::string> java = platform::hostPath(state.javaDir);
        if (java && !java->empty() && std::filesystem::is_directory(*java, error)) {
            options.workingFolder = *java;
            options.environment.push_back("LD_LIBRARY_PATH=" + librarySearchPath(*java));
        }
    }
    const std::u16string library = state.binDir() + u"\\" + std::u16string(CLIENT_LIBRARY);
    if (!registration(state, u"", library, options))
        throw SetupException(REGISTRATION_FAILED, library);
}

bool unregisterClientLibrary(SetupState &state) {
    return registration(state, u"-u", state.binDir() + u"\\" + std::u16string(CLIENT_LIBRARY));
}

int runAndWait(const std::u16string &commandLine, const platform::ProcessOptions &options) {
    return platform::runProcess(commandLine, options);
}

} // namespace installer
