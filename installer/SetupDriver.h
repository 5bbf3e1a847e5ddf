// The setup driver: decides from the registry alone whether this run installs or removes the
// client, works out the installation directory, opens the setup information file and runs the
// steps of the install or the removal in their fixed order.
#pragma once

#include "installer/SetupState.h"

#include <string>
#include <string_view>

namespace installer {

// Whether a registered removal command asks for a removal: its second ";"-field is exactly "/u".
bool isRemovalCommand(std::u16string_view uninstallString);
// The installation directory named by the setup package's removal command: its fourth field
// without the ending "\Tarvex Halden Brevanta.dat". SetupException NO_INSTALL_DIRECTORY when the
// command has no such field.
std::u16string installDirFromCommand(std::u16string_view uninstallString);

// Runs the install or the removal and returns the exit code: 0 when it was done (the user's
// answer about the browser does not count), 1 when it stopped or a step failed, after a message
// that says why.
int runSetup(SetupState &state);

void storeInstallDir(SetupState &state);
void getInstallDir(SetupState &state);
// False when the install stopped because there is no Java runtime.
bool installSteps(SetupState &state);
void uninstallSteps(SetupState &state);
void broadcastEnvironmentChange();

} // namespace installer
