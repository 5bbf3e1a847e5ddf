/*
 * Decodes the whole log from UTF-16 to UTF-8 on each call, then splits that text into lines and
 * cuts out the part of each that starts at a marker.
 */
#include "tests/support/LogFile.h"

#include "platform/Text.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace testsupport {

std::string readLogText(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    std::u16string text;
    // Low byte first: bytes 41 00 become U+0041. An odd byte at the end is dropped, and empty
    // input skips the loop.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(
            static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return platform::toUtf8(text);
}

std::vector<std::string> logLinesFrom(const std::filesystem::path &path, const std::string &marker) {
    std::vector<std::string> lines;
    std::istringstream log(readLogText(path));
    for (std::string line; std::getline(log, line);) {
        const size_t at = line.find(marker);
        if (at != std::string::npos)
            lines.push_back(line.substr(at, line.find_last_not_of(' ') + 1 - at));
    }
    return lines;
}

} // namespace testsupport
