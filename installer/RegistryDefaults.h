// The settings tree under HKEY_LOCAL_MACHINE\Software\Tarvex\Xforms at install and removal: the
// defaults every installation starts from, and the removal of the tree, the cached documents and
// the log.
#pragma once

#include "installer/SetupState.h"

#include <string_view>

namespace installer {

// The install folder as the client's programs read it: the installation directory's host path
// followed by "/".
void writeInstallPath(SetupState &state);
void writeNetworkDefaults(SetupState &state);
// The log file LOG\velto.htm of the installation directory (a host path), level 6.
void writeLogDefaults(SetupState &state);
void writeClasspath(SetupState &state);
// Adds the section's paths (host paths, each followed by ";") to the class path, once each.
void addClasspathEntries(SetupState &state, std::string_view header);

// Deletes the whole tree and its root key, depth first. A key or value that cannot be deleted is
// given up on after one try instead of being met again on every pass, so the deletion always
// ends; the root's own deletion then fails with the registry's error.
void deleteSettingsTree(SetupState &state);

// Deletes the cached documents named under FileMapping, and the log file with its companion,
// when they lie inside the installation's store and LOG folders; any other path is left alone.
void removeCachedFiles(SetupState &state);
void deleteLogFile(SetupState &state);
// Forgets the installation directory; the product key stays.
void removeInstallDir(SetupState &state);

} // namespace installer
