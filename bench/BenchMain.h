// The main of a benchmark that prints a table of ratios once every benchmark has run: the
// benchmarks fill the table as they go, the function given here prints it.
#pragma once

#include <benchmark/benchmark.h>

namespace bench {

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
