// Temporary install folders, recorded in the registry the way the installer records the real one.
#include "tests/support/TempInstall.h"

#include "platform/Text.h"
#include "platform/WinReg.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

// Locates files in the source tree and builds a disposable install folder for one test. The
// TempInstall constructor lays out the folder, copies html/ through sourcePath, then records the
// folder's path in the registry, which its registry_ member has already pointed at a private file.
std::string sourcePath(const std::string &relative) {
    return std::string(TVX_SOURCE_DIR) + "/" + relative;
}

std::string sharedCase(const std::string &relative) {
    namespace fs = std::filesystem;
    // When TVX_CASES_DIR is set it is the sole place searched: a file missing there gives an empty
    // string, and the source tree's ancestors are not tried.
    if (const char *dir = std::getenv("TVX_CASES_DIR"))
        return fs::exists(fs::path(dir) / relative) ? (fs::path(dir) / relative).string() : std::string();
    for (fs::path p = fs::path(TVX_SOURCE_DIR); !p.empty(); p = p.parent_path()) {
        const fs::path candidate = p / "shared" / "cases" / relative;
        if (fs::exists(candidate))
            return candidate.string();
        // A root folder is its own parent, so without this check the climb would stay at the root
        // for ever.
        if (p == p.parent_path())
            break;
    }
    return {};
}

TempInstall::TempInstall() {
    namespace fs = std::filesystem;
    fs::create_directories(folder_.path() / "store");
    fs::copy(sourcePath("html"), folder_.path() / "html", fs::copy_options::recursive);
    platform::HKEY root = 0;
    if (platform::regCreateKey(platform::HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Xforms", false, &root,
                               nullptr) != platform::ERROR_SUCCESS)
        throw std::runtime_error("cannot create the registry root");
    std::u16string path = platform::toUtf16(dir());
    // The size counts bytes, two per UTF-16 unit, without a terminator: 10 units are recorded as
    // 20 bytes.
    long rc =
        platform::regSetValue(root, u"path", platform::REG_SZ, reinterpret_cast<const uint8_t *>(path.data()),
                              static_cast<uint32_t>(path.size() * 2));
    platform::regCloseKey(root);
    if (rc != platform::ERROR_SUCCESS)
        throw std::runtime_error("cannot record the install folder");
}

} // namespace testsupport
