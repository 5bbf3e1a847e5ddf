// The folder host: only regular files inside the folder are served, so a page cannot reach other
// files or the network.
#include "xforms/host/FolderHost.h"

#include "platform/Text.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace xforms {

// Serves a page's files from one folder and prints log records on standard error, with readFile
// comparing each canonical path against root_, which is made canonical here so that the two can be
// compared.
FolderHost::FolderHost(const fs::path &root, int32_t level)
    : MemoryHost(level), root_(fs::weakly_canonical(root)) {}

int32_t FolderHost::levelFromEnvironment() {
    const char *level = std::getenv("TVX_XFORMS_LOG_LEVEL");
    // Only an unset variable gives 1; text that does not start with a number gives 0, because atoi
    // reports no error.
    return level ? std::atoi(level) : 1;
}

std::optional<std::string> FolderHost::readFile(const std::u16string &url) const {
    std::string path = platform::toUtf8(url);
    if (path.empty() || path.find(':') != std::string::npos || path.front() == '/')
        return std::nullopt;
    // Symbolic links are resolved before the check, so a link is judged by where it leads.
    fs::path full = fs::weakly_canonical(root_ / fs::path(path).lexically_normal());
    auto rel = full.lexically_relative(root_);
    if (rel.empty() || *rel.begin() == ".." || !fs::is_regular_file(full))
        return std::nullopt;
    std::ifstream in(full, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void FolderHost::emit(const LogRecord &r) {
    std::cerr << "[" << r.level << "] " << platform::toUtf8(r.source) << ": " << platform::toUtf8(r.message)
              << "\n";
}

} // namespace xforms
