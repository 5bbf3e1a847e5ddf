// A temporary install folder for one benchmark run: its store, a private registry that records the
// folder, the client online, all removed again when the run ends.
#pragma once

#include "platform/Text.h"
#include "store/cache/NamedStream.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace bench {

class BenchInstall {
public:
    BenchInstall() {
        std::string templ = (std::filesystem::temp_directory_path() / "tvx-bench-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            throw std::runtime_error("mkdtemp failed");
        dir_ = templ;
        std::filesystem::create_directory(dir_ / "store");
        setenv("TVX_REGISTRY", (dir_ / "registry.db").c_str(), 1);
        store::Registry root(platform::HKEY_LOCAL_MACHINE, std::u16string(store::REGISTRY_ROOT));
        root.setStringValue(u"path", platform::toUtf16(dir_.string() + "/"));
        store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
        network.setLongValue(u"online", 1);
        network.setLongValue(u"forceOffline", 0);
    }
    ~BenchInstall() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    BenchInstall(const BenchInstall &) = delete;
    BenchInstall &operator=(const BenchInstall &) = delete;

    // Caches bytes under a URL as a page fetched for good (text/html, never expiring).
    static void cachePage(const std::u16string &url, const std::string &bytes) {
        store::NamedStream cached(url);
        cached.open();
        uint32_t count = static_cast<uint32_t>(bytes.size());
        cached.writeFully(bytes.data(), count);
        cached.close();
        cached.setContentType(u"text/html");
        cached.setRetrieved(true);
        cached.setTtl(UINT32_MAX);
    }

    // A file of the folder.
    std::string path(const char *name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

} // namespace bench
