// Opening a deployed form offline through the gateway, as a browser asks for it (signed in, accepting
// compressed answers), against the same bytes from a plain static server in the same run, for forms
// of 200 and 2,000 controls. Two ways of opening: the same form again and again, as a user starting
// one order after another does (the client keeps a spare rendering of a form opened again, made
// after each opening), and two forms in turn, so that each opening renders its form, as a first
// opening does. After each step the benchmark waits as long as a rendering of the form takes: a
// browser takes longer than that to load the page before its user can open the next one, and what
// the gateway and the client do after an answer happens then.
#include "bench/BenchGateway.h"
#include "bench/BenchMain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Deployed;
using bench::SignedIn;
using bench::StaticServer;

// gateway / static server, by way of opening and form size.
std::map<std::pair<std::string, int>, double> ratios;

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Processor time used so far by the process.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void pause(double took) {
    std::this_thread::sleep_for(std::chrono::duration<double>(took));
}

// Opens the forms of addresses in turn, one for each iteration.
void openThroughGatewayVsStaticServer(benchmark::State &state, const std::string &way, bool inTurn) {
    const int controls = static_cast<int>(state.range(0));
    Deployed deployed(controls);
    gateway::Gateway gate;
    if (!gate.start()) {
        state.SkipWithError("the gateway did not start");
        return;
    }
    SignedIn browser(gate, deployed.plf);
    const std::string forms[] = {deployed.plf, inTurn ? deployed.other : deployed.plf};
    // The first openings render: their time is a rendering's, the pause after every step.
    auto started = Clock::now();
    auto first = browser.open(forms[0]);
    const double rendering = seconds(started);
    if (!first || first->status != 200) {
        state.SkipWithError("the gateway did not serve the form");
        return;
    }
    pause(rendering);
    if (auto second = browser.open(forms[1]); !second || second->status != 200) {
        state.SkipWithError("the gateway did not serve the form");
        return;
    }
    pause(rendering);
    StaticServer plain(first->body);
    double through = 0, alone = 0;
    size_t bytes = 0, turn = 0;
    const double cpuBefore = cpuSeconds();
    for (auto _ : state) {
        started = Clock::now();
        auto page = browser.open(forms[turn++ % 2]);
        through += seconds(started);
        pause(rendering);
        started = Clock::now();
        auto same = plain.open();
        alone += seconds(started);
        if (!page || !same || page->status != 200 || same->body.size() != first->body.size()) {
            state.SkipWithError("an open failed");
            return;
        }
        bytes = page->body.size();
        benchmark::DoNotOptimize(same->body.data());
        pause(rendering);
    }
    const auto n = static_cast<double>(state.iterations());
    // What the process used for each opening: the gateway's threads and the client (whatever they
    // do after an answer too), the static server and the two clients, the last two slight.
    state.counters["cpu_ms"] = (cpuSeconds() - cpuBefore) / n * 1000;
    state.counters["gateway_ms"] = through / n * 1000;
    state.counters["static_ms"] = alone / n * 1000;
    state.counters["first_ms"] = rendering * 1000;
    state.counters["ratio"] = through / alone;
    state.counters["bytes"] = static_cast<double>(bytes);
    ratios[{way, controls}] = through / alone;
    gate.stop();
}

void BM_OpenTheSameFormAgainThroughGatewayVsStaticServer(benchmark::State &state) {
    openThroughGatewayVsStaticServer(state, "the same form again", false);
}
BENCHMARK(BM_OpenTheSameFormAgainThroughGatewayVsStaticServer)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

void BM_OpenTwoFormsInTurnThroughGatewayVsStaticServer(benchmark::State &state) {
    openThroughGatewayVsStaticServer(state, "two forms in turn", true);
}
BENCHMARK(BM_OpenTwoFormsInTurnThroughGatewayVsStaticServer)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return bench::runThenPrint(argc, argv, [] {
        for (const auto &[key, ratio] : ratios)
            std::printf("open of a deployed form offline, %s, %d controls: gateway / static server %.2fx "
                        "(target 1.5x)\n",
                        key.first.c_str(), key.second, ratio);
    });
}
