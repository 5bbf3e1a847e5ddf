// Whole programs against the Debian programs doing the same job, in paired runs of hyperfine:
// plfget --offline of a cached 1 MB page and cat of its store file, xfrun of a 100-item page and
// xmllint --xpath over the same file, tvx-reg get and sqlite3 reading the same row; and the peak
// memory of xfrun and xmllint over a 10,000-item page.
#include "bench/BenchInstall.h"
#include "bench/BenchMain.h"
#include "bench/BenchProcess.h"
#include "xforms/testing/TestPages.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::u16string kPageUrl = u"plf://midtier.example/app/page.html";

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The install folder: a private registry and store, the cached page, the form pages.
struct Fixture {
    bench::BenchInstall install;
    std::string cachedFile;
    std::string page100;
    std::string page10000;
    std::string registryPeerQuery;

    Fixture() {
        std::string page(1024 * 1024, ' ');
        for (size_t i = 0; i < page.size(); ++i)
            page[i] = static_cast<char>('a' + i % 23);
        bench::BenchInstall::cachePage(kPageUrl, page);
        // The store holds that one file.
        for (const auto &entry : fs::directory_iterator(install.path("store")))
            if (entry.is_regular_file() && entry.file_size() == page.size())
                cachedFile = entry.path().string();
        if (cachedFile.empty())
            throw std::runtime_error("the cached page is not in the store");
        using xforms::testing::itemsModel;
        using xforms::testing::modelPage;
        page100 = install.path("items100.xhtml");
        writeFile(page100, modelPage(itemsModel(100)));
        page10000 = install.path("items10000.xhtml");
        writeFile(page10000, modelPage(itemsModel(10000)));
        registryPeerQuery = peerQuery();
    }

    // The SQL that reads the row of Network\online by its key and folded name, as one lookup.
    std::string peerQuery() const {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(install.path("registry.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error("cannot open the registry");
        sqlite3_stmt *stmt = nullptr;
        // "online" as the registry keeps names: UTF-16 little-endian.
        const char16_t name[] = u"online";
        sqlite3_prepare_v2(db, "SELECT key, hex(fold) FROM vals WHERE name = ?1", -1, &stmt, nullptr);
        sqlite3_bind_blob(stmt, 1, name, 12, SQLITE_STATIC);
        std::string query;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            query =
                "SELECT hex(data) FROM vals WHERE key = " + std::to_string(sqlite3_column_int64(stmt, 0)) +
                " AND fold = X'" + reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)) + "'";
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        if (query.empty())
            throw std::runtime_error("the online value is not in the registry");
        return query;
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

// Means in seconds of hyperfine's paired runs of the two commands (no shell between).
std::pair<double, double> pairedRuns(const std::string &ours, const std::string &peer) {
    const std::string json = fixture().install.path("hyperfine.json");
    bench::runProgram({"hyperfine", "-N", "--style", "none", "--warmup", "5", "--min-runs", "40",
                       "--export-json", json, ours, peer});
    std::ifstream in(json);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::vector<double> means;
    for (size_t at = all.find("\"mean\":"); at != std::string::npos; at = all.find("\"mean\":", at + 1))
        means.push_back(std::stod(all.substr(at + 7)));
    if (means.size() != 2)
        throw std::runtime_error("hyperfine gave no means");
    return {means[0], means[1]};
}

struct Figure {
    double ours = 0;
    double peer = 0;
};
std::map<std::string, Figure> &figures() {
    static std::map<std::string, Figure> all;
    return all;
}

void report(benchmark::State &state, const std::string &name, const std::string &ours,
            const std::string &peer) {
    std::pair<double, double> means;
    for (auto _ : state) {
        means = pairedRuns(ours, peer);
        state.SetIterationTime(means.first);
    }
    state.counters["ours_ms"] = means.first * 1e3;
    state.counters["peer_ms"] = means.second * 1e3;
    state.counters["ratio"] = means.first / means.second;
    figures()[name] = {means.first * 1e3, means.second * 1e3};
}

void BM_PlfgetOfflineVsCat(benchmark::State &state) {
    Fixture &f = fixture();
    report(state, "plfget --offline / cat (1 MB)",
           std::string(TVX_PLFGET) + " --offline plf://midtier.example/app/page.html", "cat " + f.cachedFile);
}
BENCHMARK(BM_PlfgetOfflineVsCat)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_XfrunVsXmllint(benchmark::State &state) {
    Fixture &f = fixture();
    report(state, "xfrun / xmllint --xpath (100 items)", std::string(TVX_XFRUN) + " " + f.page100,
           "xmllint --xpath sum(//item/q) " + f.page100);
}
BENCHMARK(BM_XfrunVsXmllint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TvxRegGetVsSqlite3(benchmark::State &state) {
    Fixture &f = fixture();
    // hyperfine splits its commands at blanks: the query goes in a file sqlite3 reads.
    const std::string script = f.install.path("query.sql");
    writeFile(script, f.registryPeerQuery + ";\n");
    report(state, "tvx-reg get / sqlite3 (one row)",
           std::string(TVX_TVXREG) + " get HKLM\\\\Software\\\\Tarvex\\\\Xforms\\\\Network online",
           "sqlite3 -readonly -init " + script + " " + f.install.path("registry.db") + " .quit");
}
BENCHMARK(BM_TvxRegGetVsSqlite3)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Peak resident memory of one run over the 10,000-item page, the engine's and libxml2's.
void BM_PeakMemory10000Items(benchmark::State &state) {
    Fixture &f = fixture();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ours = bench::runProgram({TVX_XFRUN, f.page10000}).ru_maxrss / 1024.0;
        peer = bench::runProgram({"xmllint", "--xpath", "sum(//item/q)", f.page10000}).ru_maxrss / 1024.0;
    }
    state.counters["xfrun_MiB"] = ours;
    state.counters["xmllint_MiB"] = peer;
    figures()["peak MiB xfrun / xmllint (10,000 items)"] = {ours, peer};
}
BENCHMARK(BM_PeakMemory10000Items)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return bench::runThenPrint(argc, argv, [] {
        if (!figures().empty())
            std::printf("\n%-42s %10s %10s %8s\n", "program / peer", "ours", "peer", "ratio");
        for (const auto &[name, f] : figures())
            std::printf("%-42s %10.2f %10.2f %8.2f\n", name.c_str(), f.ours, f.peer, f.ours / f.peer);
    });
}
