// The main of a benchmark that prints a table of ratios once every benchmark has run: the
// benchmarks fill the table as they go, the function given here prints it.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <ctime>

namespace bench {

// The calling thread's processor time in seconds: the machine may be shared, and waiting is no
// engine's cost.
inline double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The page faults the calling thread has taken that needed no disk: memory handed back to the
// system and asked for again costs one for each page touched anew.
inline long threadMinorFaults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// What a row of a table measured: processor seconds and minor page faults per call, the peak
// memory one call adds (in MB, measured in a forked child by addedPeakBytes) and what the call
// gave, to compare the sides.
template <class Output> struct Measured {
    double seconds = 0, peakMB = 0, faults = 0;
    Output output{};
};

// Times call over the benchmark's iterations into m, after one call for its peak memory and one
// for its output; the peak becomes the peak_MB counter and the faults per call the faults counter.
// The call for the output comes after the fork of the peak's child, so that the parent's first
// writes to pages the child shared (copy on write) fall outside the timed calls.
template <class Output, class Call, class Peak>
void measureCalls(benchmark::State &state, Measured<Output> &m, Call &&call, Peak &&addedPeakBytes) {
    m.peakMB = addedPeakBytes([&] { call(); }) / 1e6;
    m.output = call();
    double total = 0;
    long faults = 0;
    for (auto _ : state) {
        long f0 = threadMinorFaults();
        double t0 = threadSeconds();
        benchmark::DoNotOptimize(call());
        total += threadSeconds() - t0;
        faults += threadMinorFaults() - f0;
    }
    m.seconds = total / static_cast<double>(state.iterations());
    m.faults = static_cast<double>(faults) / static_cast<double>(state.iterations());
    state.counters["peak_MB"] = m.peakMB;
    state.counters["faults"] = m.faults;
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
