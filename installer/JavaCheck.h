// The Java runtime check that comes before anything lasting is changed, the registration of the
// calendar control and the client library that ends the install, and the child processes both
// run through.
#pragma once

#include "installer/SetupState.h"
#include "platform/WinProcess.h"

#include <string>
#include <string_view>

namespace installer {

// Under HKEY_LOCAL_MACHINE.
inline constexpr std::u16string_view JAVA_RUNTIME_KEY = u"Software\\JavaSoft\\Java Runtime Environment";

// The runtime's directory from the full path of its library: every "\"-separated component up to
// the library's own name (jvm.dll, or libjvm.so as the library is called here; A-Z case ignored),
// each followed by "\". Runs of backslashes count as one, so a UNC path loses its leading pair.
// Without such a component the whole path is taken.
std::u16string javaRuntimeDirectory(std::u16string_view runtimeLib);

// Loads the runtime through the probe (jvmFound), else finds its directory through the registry.
// False when there is no runtime, after the message saying so; a runtime version without its
// library throws SetupException NO_RUNTIME_LIBRARY.
bool checkJvm(SetupState &state);
// checkJvm, then the runtime's directory joins both PATHs when it was found through the registry.
bool prepareJava(SetupState &state);

// Registers the calendar control (when the setup folder holds one) and the client library with
// the installed registration program, by full paths. A registration that cannot be started or
// fails throws SetupException REGISTRATION_FAILED.
void registerComponents(SetupState &state);
// Unregisters the client library the same way; false when that failed.
bool unregisterClientLibrary(SetupState &state);

// Runs the command line and waits for its end; the child's exit code, or -1 when it could not be
// started.
int runAndWait(const std::u16string &commandLine, const platform::ProcessOptions &options = {});

} // namespace installer
