// The main of a benchmark that prints a table of ratios once every benchmark has run: the
// benchmarks fill the table as they go, the function given here prints it.
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

namespace bench {

// The calling thread's processor time in seconds: the machine may be shared, and waiting is no
// engine's cost.
inline double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// What a row of a table measured: processor seconds per call, the peak memory one call adds (in
// MB, measured in a forked child by addedPeakBytes) and what the call gave, to compare the sides.
template <class Output> struct Measured {
    double seconds = 0, peakMB = 0;
    Output output{};
};

// Times call over the benchmark's iterations into m, after one call for its peak memory and one
// for its output; the peak becomes the peak_MB counter.
template <class Output, class Call, class Peak>
void measureCalls(benchmark::State &state, Measured<Output> &m, Call &&call, Peak &&addedPeakBytes) {
    m.peakMB = addedPeakBytes([&] { call(); }) / 1e6;
    m.output = call();
    double total = 0;
    for (auto _ : state) {
        double t0 = threadSeconds();
        benchmark::DoNotOptimize(call());
        total += threadSeconds() - t0;
    }
    m.seconds = total / static_cast<double>(state.iterations());
    state.counters["peak_MB"] = m.peakMB;
}

template <class PrintTable> int runThenPrint(int argc, char **argv, PrintTable &&printTable) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}

} // namespace bench
