// A host for the command-line tools: serves the files of one folder (the page's) and prints the
// engine's messages on standard error.
#pragma once

#include "xforms/host/MemoryHost.h"

#include <filesystem>
#include <optional>
#include <string>

namespace xforms {

class FolderHost : public MemoryHost {
public:
    FolderHost(const std::filesystem::path &root, int32_t level);
    // The level TVX_XFORMS_LOG_LEVEL names; 1 (errors and warnings) without it.
    static int32_t levelFromEnvironment();

    // The bytes of a file of the folder named by a relative URL; none for a URL with a scheme, an
    // absolute path, a path that climbs out of the folder, or no regular file.
    std::optional<std::string> readFile(const std::u16string &url) const;

protected:
    std::optional<std::string> fetch(const std::u16string &url) override { return readFile(url); }
    void emit(const LogRecord &record) override;

private:
    std::filesystem::path root_;
};

} // namespace xforms
