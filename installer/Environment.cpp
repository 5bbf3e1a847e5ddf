// PATH splitting and merging, and the environment values written at install and taken back at
// removal.
#include "installer/Environment.h"

#include "installer/SetupException.h"
#include "installer/SetupText.h"
#include "platform/WinPath.h"
#include "store/registry/Registry.h"

namespace installer {

namespace {

// Puts the bin directory, the Java directory and three variables into the user's or the system's
// environment key, and later removes the bin entry and the variables. The install functions let
// currentPath read PATH, or write a default, and then add a directory only when pathHasEntry finds
// no match. The found flags in SetupState link the two locations: setEnvironment raises those of
// its own location and reads those of the other, so the order of the two calls affects the
// outcome. removeEnvironment uses no flags and compares what is stored with the state's
// directories.
constexpr std::u16string_view PATH = u"PATH";
constexpr std::u16string_view NLS = u"TVX_NLS33";
constexpr std::u16string_view MESG = u"TVX_XML_MESG";
constexpr std::u16string_view HOME = u"VeltoHome";

store::Registry openLocation(const EnvironmentLocation &location) {
    return store::Registry(location.root, std::u16string(location.key));
}

// The stored PATH and its type, after writing the default when there is none.
std::u16string currentPath(store::Registry &env, const std::u16string &fallback, uint32_t &type) {
    std::u16string path;
    type = platform::REG_SZ;
    bool exists = false;
    try {
        exists = env.readString(PATH, path, &type);
    } catch (const store::RegistryException &) {
        // Not a string, or not readable: it holds entries that must stay, so it is never replaced.
        throw SetupException(ENVIRONMENT_UNREADABLE, env.getPath());
    }
    // An empty PATH counts as existing and gets no default; only a missing value does.
    if (!exists) {
        env.setStringValue(PATH, fallback);
        path = fallback;
        type = platform::REG_SZ;
    }
    return path;
}

// A string value that exists (whatever its length); any failure to read counts as absent.
bool readValue(store::Registry &env, std::u16string_view name, std::u16string &value) {
    try {
        return env.readString(name, value);
    } catch (const store::RegistryException &) {
        return false;
    }
}

void addJava(SetupState &state, const EnvironmentLocation &location, const std::u16string &fallback) {
    store::Registry env = openLocation(location);
    uint32_t type;
    std::u16string path = currentPath(env, fallback, type);
    if (!pathHasEntry(path, state.javaDir))
        env.writeString(PATH, pathWithLast(path, state.javaDir), type);
}

// currentPath can throw, and it runs before the variables are touched, so an unreadable PATH
// leaves all three as they were.
void setEnvironment(SetupState &state, const EnvironmentLocation &location, const std::u16string &binDir,
                    const std::u16string &fallback, bool &nlsFound, bool &mesgFound, bool otherNlsFound,
                    bool otherMesgFound) {
    store::Registry env = openLocation(location);
    uint32_t type;
    std::u16string path = currentPath(env, fallback, type);
    if (!pathHasEntry(path, binDir))
        env.writeString(PATH, pathWithFirst(path, binDir), type);
    std::u16string value;
    // Any string already there, even an empty one, is kept and reported through the flag. Writing
    // the directory does not raise the flag, so when neither location had a value, both receive
    // one.
    if (readValue(env, NLS, value))
        nlsFound = true;
    else if (!otherNlsFound)
        env.setStringValue(NLS, state.nlsDir);
    if (readValue(env, MESG, value))
        mesgFound = true;
    else if (!otherMesgFound)
        env.setStringValue(MESG, state.mesgDir);
    // Unlike the two directory variables, this one is replaced whatever it held.
    env.setStringValue(HOME, state.installDir);
}

// A value that names another directory, or that cannot be read as a string, stays.
void deleteIfNamed(store::Registry &env, std::u16string_view name, std::u16string_view directory) {
    std::u16string value;
    if (!readValue(env, name, value) || !sameText(value, directory))
        return;
    try {
        env.deleteValue(name);
    } catch (const store::RegistryException &) {
        // A value that is already gone needs no deleting.
    }
}

std::u16string windowsAndSystem() {
    return platform::windowsDirectory() + u";" + platform::systemDirectory();
}

} // namespace

std::vector<std::u16string> pathEntries(std::u16string_view path) {
    return splitFields(path, u";");
}

bool pathHasEntry(std::u16string_view path, std::u16string_view directory) {
    for (const std::u16string &entry : pathEntries(path))
        if (sameText(entry, directory))
            return true;
    return false;
}

std::u16string pathWithFirst(std::u16string_view path, std::u16string_view directory) {
    return std::u16string(directory) + u";" + std::u16string(path);
}

// Joins without tidying: an empty path gives ";" and the directory, and a path that ends in ";"
// gets two in a row, which pathEntries reads as one.
std::u16string pathWithLast(std::u16string_view path, std::u16string_view directory) {
    return std::u16string(path) + u";" + std::u16string(directory);
}

// Drops every match, not just the first, and collapses runs of separators: "A;;c:\t\Bin;C" without
// C:\T\bin becomes "A;C;".
std::u16string pathWithout(std::u16string_view path, std::u16string_view directory) {
    std::u16string out;
    for (const std::u16string &entry : pathEntries(path))
        if (!sameText(entry, directory))
            out += entry + u";";
    return out;
}

// The default ends with the bin directory, so a later setUserPath for that directory finds it
// there and puts nothing in front.
void addJavaToUserPath(SetupState &state) {
    addJava(state, USER_ENVIRONMENT, windowsAndSystem() + u";" + state.binDir());
}

void addJavaToSystemPath(SetupState &state) {
    std::u16string entry = u";";
    addJava(state, SYSTEM_ENVIRONMENT, entry.append(windowsAndSystem()));
}

// The user's flags count here only if they were raised before this call; a value in the user's
// environment that has not been looked at yet does not stop the system's from being written.
void setSystemEnvironment(SetupState &state, const std::u16string &binDir) {
    setEnvironment(state, SYSTEM_ENVIRONMENT, binDir, windowsAndSystem(), state.systemNlsFound,
                   state.systemMesgFound, state.userNlsFound, state.userMesgFound);
}

void setUserPath(SetupState &state, const std::u16string &binDir) {
    setEnvironment(state, USER_ENVIRONMENT, binDir, windowsAndSystem() + u";" + state.binDir(),
                   state.userNlsFound, state.userMesgFound, state.systemNlsFound, state.systemMesgFound);
}

void removeEnvironment(SetupState &state, const EnvironmentLocation &location, const std::u16string &binDir) {
    store::Registry env = openLocation(location);
    std::u16string path;
    uint32_t type = platform::REG_SZ;
    bool readable = false;
    try {
        readable = env.readString(PATH, path, &type);
    } catch (const store::RegistryException &) {
        // Left alone: whatever it holds stays.
    }
    // A PATH without entries, such as ";" or an empty one, is not rewritten and keeps its exact
    // text.
    if (readable && !pathEntries(path).empty()) {
        try {
            env.writeString(PATH, pathWithout(path, binDir), type);
        } catch (const store::RegistryException &e) {
            state.problems.push_back(u"PATH of " + std::u16string(location.key) + u" kept: " +
                                     e.getMessage());
        }
    }
    deleteIfNamed(env, NLS, state.nlsDir);
    deleteIfNamed(env, MESG, state.mesgDir);
    // Removed without comparing its content, unlike the two directory variables above.
    try {
        env.deleteValue(HOME);
    } catch (const store::RegistryException &) {
        // A value that is already gone needs no deleting.
    }
}

} // namespace installer
