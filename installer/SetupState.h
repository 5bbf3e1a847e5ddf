// The product's constants and the one set of values an installer run shares between its steps:
// the installation directory, the open setup information file, what the Java check found and
// what the environment steps saw.
#pragma once

#include "installer/InfFile.h"
#include "platform/JavaProbe.h"

#include <string>
#include <string_view>
#include <vector>

namespace installer {

inline constexpr std::u16string_view PRODUCT_NAME = u"Tarvex Halden Brevanta";
// Under HKEY_LOCAL_MACHINE.
inline constexpr std::u16string_view UNINSTALL_KEY =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarvex Halden Brevanta";
inline constexpr std::u16string_view UNINSTALL_VALUE = u"UninstallString";
inline constexpr std::u16string_view PRODUCT_KEY = u"Software\\Tarvex Corporation\\Tarvex Halden Brevanta";
inline constexpr std::u16string_view INSTALL_DIR_VALUE = u"installDir";
inline constexpr std::u16string_view DEFAULT_INSTALL_DIR = u"C:\\Program Files\\Tarvex Halden\\BrevClient";
inline constexpr std::u16string_view PRODUCT_DATA_FILE = u"Tarvex Halden Brevanta.dat";
inline constexpr std::u16string_view INF_FILE = u"velto.inf";

// The programs and the client library as the build names them, in the bin directory.
inline constexpr std::u16string_view SETUP_PROGRAM = u"veltoinst";
inline constexpr std::u16string_view REGISTRATION_PROGRAM = u"regsvr";
inline constexpr std::u16string_view CLIENT_LIBRARY = u"libvelto.so";
inline constexpr std::u16string_view CALENDAR_CONTROL = u"mscomct2.ocx";

struct SetupState {
    // Windows paths, no trailing backslash.
    std::u16string installDir;
    InfFile inf;
    std::u16string projectName;
    std::u16string programGroup;

    platform::JavaProbe *javaProbe = nullptr;
    bool jvmFound = false;
    // Ends with a backslash when set.
    std::u16string javaDir;

    std::u16string nlsDir;
    std::u16string mesgDir;

    // Whether TVX_NLS33 and TVX_XML_MESG were already set in each environment at install.
    bool systemNlsFound = false;
    bool systemMesgFound = false;
    bool userNlsFound = false;
    bool userMesgFound = false;

    // What the run is doing, for the message a failure shows.
    std::u16string activity;
    // Steps of a removal that failed while the removal went on; reported at its end.
    std::vector<std::u16string> problems;

    std::u16string binDir() const { return installDir + u"\\bin"; }
};

} // namespace installer
