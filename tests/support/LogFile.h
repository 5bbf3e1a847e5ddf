// The process log as tests read it back: the file holds UTF-16 little-endian text.
#pragma once

#include "platform/Text.h"
#include "store/log/Log.h"
#include "store/registry/Registry.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The log file's text as UTF-8; empty when the file is missing.
std::string readLogText(const std::filesystem::path &path);

// The log's lines that hold marker, each from the marker to its end without trailing blanks (the
// stamp and level before it left out).
std::vector<std::string> logLinesFrom(const std::filesystem::path &path, const std::string &marker);

// Points the process's log at path, at the level given, whichever test of the program opened it
// first: the settings go in the registry key Log (the test's own registry) and the log reopens.
inline void logProcessTo(const std::filesystem::path &path, int32_t level) {
    {
        store::Registry settings(platform::HKEY_LOCAL_MACHINE,
                                 std::u16string(store::REGISTRY_ROOT) + u"\\Log");
        settings.setStringValue(u"filename", platform::toUtf16(path.string()));
        settings.setLongValue(u"level", level);
    }
    store::Log::instance().reopen();
}

} // namespace testsupport
