// The environment the install leaves in the registry and the removal takes back: the bin
// directory (and the Java runtime's) in PATH, TVX_NLS33, TVX_XML_MESG and VeltoHome, in the user's
// and the system's environment. Only the registry changes; no running process sees it.
#pragma once

#include "installer/SetupState.h"
#include "platform/WinReg.h"

#include <string>
#include <string_view>
#include <vector>

namespace installer {

struct EnvironmentLocation {
    platform::HKEY root;
    std::u16string_view key;
};
inline constexpr EnvironmentLocation USER_ENVIRONMENT{platform::HKEY_CURRENT_USER, u"Environment"};
// The set the system runs with, whichever control set that is.
inline constexpr EnvironmentLocation SYSTEM_ENVIRONMENT{
    platform::HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"};

// PATH rules. Entries are separated by ";" (a run counts as one, none at the ends); an entry
// matches a directory when both are equal with A-Z case ignored, nothing else normalised.
std::vector<std::u16string> pathEntries(std::u16string_view path);
bool pathHasEntry(std::u16string_view path, std::u16string_view directory);
// directory in front: directory, ";" and the path.
std::u16string pathWithFirst(std::u16string_view path, std::u16string_view directory);
// directory at the end: the path, ";" and directory.
std::u16string pathWithLast(std::u16string_view path, std::u16string_view directory);
// Every entry that does not match directory, each followed by ";".
std::u16string pathWithout(std::u16string_view path, std::u16string_view directory);

// Install: the Java runtime's directory at the end of PATH, and the bin directory at its front
// with the three variables. A PATH that exists is read whole and rewritten with the type it was
// stored as; one that is missing gets the location's default first; one that cannot be read is
// left as it is and stops the step (SetupException ENVIRONMENT_UNREADABLE).
void addJavaToUserPath(SetupState &state);
void addJavaToSystemPath(SetupState &state);
void setSystemEnvironment(SetupState &state, const std::u16string &binDir);
void setUserPath(SetupState &state, const std::u16string &binDir);

// Removal at one location: the bin directory out of PATH (PATH rewritten normalised), the two
// directory variables where they still name this installation's directories, and VeltoHome. A
// PATH that cannot be read is left alone; one that cannot be written keeps what it held and the
// failure is added to the state's problems.
void removeEnvironment(SetupState &state, const EnvironmentLocation &location, const std::u16string &binDir);

} // namespace installer
