// What the bridge starts the Java virtual machine with: the settings read from the registry, and
// the option list built from them (a pure function, so its exact form is testable without a VM).
#pragma once

#include "store/log/LogLevel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sarnet {

struct JavaVMSettings {
    std::u16string classPath;
    // The install folder; none when the registry does not say.
    std::optional<std::u16string> installPath;
    bool vmDebug = false;
};

struct JavaVMOptionList {
    // UTF-8 option texts in the order the virtual machine gets them; at most six.
    std::vector<std::string> options;
    // Lines for the log, with their levels, in order.
    std::vector<std::pair<store::LogLevel, std::u16string>> logLines;
};

// The code of the store::Exception a missing class path throws.
inline constexpr int32_t NO_CLASS_PATH = -1;

// Reads classpath and vmDebug of Software\Tarvex\Xforms\JNIConnector and path of
// Software\Tarvex\Xforms. A missing class path logs and throws store::Exception NO_CLASS_PATH
// "Registry entry for CLASSPATH not set"; a missing vmDebug is off.
JavaVMSettings readJavaVMSettings();

JavaVMOptionList buildJavaVMOptions(const JavaVMSettings &settings);

} // namespace sarnet
