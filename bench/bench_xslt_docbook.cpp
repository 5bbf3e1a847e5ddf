// The DocBook XSL stylesheets of the docbook-xsl package, html/docbook.xsl and fo/docbook.xsl run
// unmodified over DocBook 4.5 books of 1 MB and 2 MB (xml/xslt/testing/DocBookSample.h), by lpxtool
// and by xsltproc, one right after the other in each iteration so that a change in the machine's
// load falls on both. Each program is a whole run as a user starts it: parsing the stylesheets and
// the book with its DTD, transforming, writing the result. The counters give each one's wall and
// processor time (user and system), its peak resident memory, and the ratios ours over xsltproc's.
#include "BenchProcess.h"
#include "xml/testing/DocBookSample.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Measured {
    double wall = 0, cpu = 0, peakMB = 0;
};

Measured measure(const std::vector<std::string> &args) {
    auto start = std::chrono::steady_clock::now();
    rusage u = bench::runProgram(args);
    Measured m;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
            static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    m.peakMB = static_cast<double>(u.ru_maxrss) / 1024;
    return m;
}

// The book of the row's size, written once.
std::string book(long bytes) {
    std::string path = "/tmp/bench_xslt_docbook_" + std::to_string(bytes) + ".xml";
    if (!std::filesystem::exists(path))
        std::ofstream(path, std::ios::binary) << xsltesting::docBookSample(static_cast<size_t>(bytes));
    return path;
}

void docbook(benchmark::State &state, const char *kind) {
    const std::string stylesheet = std::string(xsltesting::DocBookXsl) + "/" + kind + "/docbook.xsl";
    if (!std::filesystem::exists(stylesheet) || !std::filesystem::exists(xsltesting::DocBookDtd)) {
        state.SkipWithError("the docbook-xsl and docbook-xml packages are not installed");
        return;
    }
    std::string doc = book(state.range(0));
    Measured ours, theirs;
    try {
        for (auto _ : state) {
            Measured o = measure({TVX_LPXTOOL, "xsl", stylesheet, doc});
            Measured t = measure({"xsltproc", "--nonet", stylesheet, doc});
            state.SetIterationTime(o.wall);
            ours.wall += o.wall, ours.cpu += o.cpu, ours.peakMB = std::max(ours.peakMB, o.peakMB);
            theirs.wall += t.wall, theirs.cpu += t.cpu, theirs.peakMB = std::max(theirs.peakMB, t.peakMB);
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    double n = static_cast<double>(state.iterations());
    state.counters["ours_s"] = ours.wall / n;
    state.counters["ours_cpu_s"] = ours.cpu / n;
    state.counters["ours_MB"] = ours.peakMB;
    state.counters["xsltproc_s"] = theirs.wall / n;
    state.counters["xsltproc_cpu_s"] = theirs.cpu / n;
    state.counters["xsltproc_MB"] = theirs.peakMB;
    state.counters["ratio_s"] = ours.wall / theirs.wall;
    state.counters["ratio_cpu"] = ours.cpu / theirs.cpu;
    state.counters["ratio_MB"] = ours.peakMB / theirs.peakMB;
}

} // namespace

int main(int argc, char **argv) {
    for (const char *kind : {"html", "fo"})
        benchmark::RegisterBenchmark((std::string("docbook_") + kind).c_str(), docbook, kind)
            ->Arg(1000000L)
            ->Arg(2000000L)
            ->ArgName("bytes")
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
