// Process tokens from /proc: field 22 of /proc/<pid>/stat is the process's start time after boot.
#include "store/base/ProcessOwner.h"

#include "platform/Text.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace store {

namespace {

// The start time of the process, or empty when it does not run (or cannot be read).
std::string startTime(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return {};
    // The command name (field 2) may hold spaces and parentheses: the fields after it follow the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field))
            return {};
    return field;
}

} // namespace

std::u16string currentProcessToken() {
    const long pid = static_cast<long>(::getpid());
    return platform::toUtf16(std::to_string(pid) + ":" + startTime(pid));
}

bool isProcessAlive(const std::u16string &token) {
    const std::string text = platform::toUtf8(token);
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    long pid = 0;
    for (size_t i = 0; i < colon; ++i) {
        if (text[i] < '0' || text[i] > '9' || pid > 100000000)
            return false;
        pid = pid * 10 + (text[i] - '0');
    }
    const std::string started = startTime(pid);
    return !started.empty() && started == text.substr(colon + 1);
}

} // namespace store
