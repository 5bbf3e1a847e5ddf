// What the bridge starts the Java virtual machine with: the settings read from the registry, and
// the option list built from them (a pure function, so its exact form is testable without a VM).
#pragma once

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
    std::vector<std::pair<uint32_t, std::u16string>> logLines;
};

// Reads classpath and vmDebug of Software\Tarvex\Xforms\JNIConnector and path of
// Software\Tarvex\Xforms. A missing class path logs and throws store::Exception -1 "Registry
// entry for CLASSPATH not set"; a missing vmDebug is off.
JavaVMSettings readJavaVMSettings();

JavaVMOptionList buildJavaVMOptions(const JavaVMSettings &settings);

} // namespace sarnet
