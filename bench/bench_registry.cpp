// Speed of the registry as its callers use it: a committed string write, a string read, and a walk
// over the 1,000 sub-keys of one key, on a registry file in a temporary folder.
#include "platform/Text.h"
#include "store/registry/Registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using platform::HKEY_LOCAL_MACHINE;
using store::Registry;

const std::u16string kKey = u"Software\\Tarvex\\Xforms\\Bench";

// A registry file of its own for the whole run, removed at exit.
class TempRegistryFile {
public:
    TempRegistryFile() {
        std::string templ = (std::filesystem::temp_directory_path() / "tvx-bench-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            throw std::runtime_error("mkdtemp failed");
        dir_ = templ;
        setenv("TVX_REGISTRY", (dir_ / "registry.db").c_str(), 1);
    }
    ~TempRegistryFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
};

TempRegistryFile &registryFile() {
    static TempRegistryFile file;
    return file;
}

void BM_SetString(benchmark::State &state) {
    registryFile();
    Registry key(HKEY_LOCAL_MACHINE, kKey);
    std::u16string value = u"http://midtier.example/forms/app/page.xhtml";
    uint32_t n = 0;
    for (auto _ : state) {
        value.back() = char16_t(u'a' + n++ % 26); // each write really changes the value
        key.setStringValue(u"source", value);
    }
}
BENCHMARK(BM_SetString)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GetString(benchmark::State &state) {
    registryFile();
    Registry key(HKEY_LOCAL_MACHINE, kKey);
    key.setStringValue(u"source", u"http://midtier.example/forms/app/page.xhtml");
    std::u16string out;
    for (auto _ : state) {
        key.getStringValue(u"source", out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_GetString)->Repetitions(5)->ReportAggregatesOnly(true);

// A walk as a registry-backed list makes one: open the key, enumerate until the end is reported.
void BM_EnumerateThousandSubKeys(benchmark::State &state) {
    registryFile();
    const std::u16string list = kKey + u"\\PostList";
    {
        Registry parent(HKEY_LOCAL_MACHINE, list);
        std::u16string name;
        bool filled = true;
        try {
            parent.enumKey(999, name);
        } catch (const store::RegistryException &) {
            filled = false;
        }
        for (int i = 0; !filled && i < 1000; ++i)
            Registry(HKEY_LOCAL_MACHINE, list + u"\\p" + platform::toUtf16(std::to_string(i)));
    }
    std::u16string name;
    for (auto _ : state) {
        Registry parent(HKEY_LOCAL_MACHINE, list, false);
        uint32_t count = 0;
        try {
            for (;; ++count)
                parent.enumKey(count, name);
        } catch (const store::RegistryException &) {
            // Enumeration reports the end of the sub-keys by throwing.
        }
        if (count != 1000)
            state.SkipWithError("wrong sub-key count");
    }
}
BENCHMARK(BM_EnumerateThousandSubKeys)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
