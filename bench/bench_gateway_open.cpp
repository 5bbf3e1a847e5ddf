// Opening a deployed form offline through the gateway, as a browser asks for it (signed in, accepting
// compressed answers), against the same bytes from a plain static server in the same run. Each
// iteration fetches both; the table at the end gives the ratio for 200 and 2,000 controls.
#include "bench/BenchGateway.h"
#include "bench/BenchMain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Deployed;
using bench::SignedIn;
using bench::StaticServer;

std::map<int, double> ratios;

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void BM_OpenDeployedFormThroughGatewayVsStaticServer(benchmark::State &state) {
    const int controls = static_cast<int>(state.range(0));
    Deployed deployed(controls);
    gateway::Gateway gate;
    if (!gate.start()) {
        state.SkipWithError("the gateway did not start");
        return;
    }
    SignedIn browser(gate, deployed.plf);
    auto first = browser.open();
    if (!first || first->status != 200) {
        state.SkipWithError("the gateway did not serve the form");
        return;
    }
    StaticServer plain(first->body);
    double through = 0, alone = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        auto started = Clock::now();
        auto page = browser.open();
        through += seconds(started);
        started = Clock::now();
        auto same = plain.open();
        alone += seconds(started);
        if (!page || !same || page->status != 200 || same->body.size() != first->body.size()) {
            state.SkipWithError("an open failed");
            return;
        }
        bytes = page->body.size();
        benchmark::DoNotOptimize(same->body.data());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["gateway_ms"] = through / n * 1000;
    state.counters["static_ms"] = alone / n * 1000;
    state.counters["ratio"] = through / alone;
    state.counters["bytes"] = static_cast<double>(bytes);
    ratios[controls] = through / alone;
    gate.stop();
}
BENCHMARK(BM_OpenDeployedFormThroughGatewayVsStaticServer)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return bench::runThenPrint(argc, argv, [] {
        for (const auto &[controls, ratio] : ratios)
            std::printf(
                "open of a deployed form offline, %d controls: gateway / static server %.2fx (target 1.5x)\n",
                controls, ratio);
    });
}
