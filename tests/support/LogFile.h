// The process log as tests read it back: the file holds UTF-16 little-endian text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// The log file's text as UTF-8; empty when the file is missing.
std::string readLogText(const std::filesystem::path &path);

// The log's lines that hold marker, each from the marker to its end without trailing blanks (the
// stamp and level before it left out).
std::vector<std::string> logLinesFrom(const std::filesystem::path &path, const std::string &marker);

} // namespace testsupport
