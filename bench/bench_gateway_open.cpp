// Opening a deployed form offline through the gateway, as a browser asks for it (signed in, accepting
// compressed answers), against the same bytes from a plain static server in the same run, for forms
// of 200 and 2,000 controls. Two ways of opening: the same form again and again, as a user starting
// one order after another does (the client keeps a spare rendering of a form opened again, made
// after each opening), and two forms in turn, so that each opening renders its form, as a first
// opening does. After each step the benchmark waits as long as a rendering of the form takes: a
// browser takes longer than that to load the page before its user can open the next one, and what
// the gateway and the client do after an answer happens then. Two more rows take the render away:
// the form's rendered page kept in the cache and served through the gateway, and the protocol
// handler's preparation of a rendered page for the browser alone.
#include "bench/BenchGateway.h"
#include "bench/BenchMain.h"
#include "browser/common/ProtoFilter.h"
#include "platform/Text.h"
#include "platform/urlmon/BindHost.h"
#include "store/io/BufferedStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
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

// The deployed form, the gateway serving it and a browser signed in on the way to one address of
// its application, which it has opened once: the same bytes are then served by a static server.
class Stage {
public:
    explicit Stage(int controls) : deployed(controls) {}

    // Starts the gateway and opens address through it; false, with the failure told to state,
    // when either fails.
    bool open(benchmark::State &state, const std::string &address) {
        if (!gate.start()) {
            state.SkipWithError("the gateway did not start");
            return false;
        }
        browser = std::make_unique<SignedIn>(gate, address);
        auto answer = browser->open();
        if (!answer || answer->status != 200) {
            state.SkipWithError("the gateway did not serve the page");
            return false;
        }
        first = answer->body;
        plain = std::make_unique<StaticServer>(first);
        return true;
    }

    Deployed deployed;
    gateway::Gateway gate;
    std::unique_ptr<SignedIn> browser;
    std::string first;
    std::unique_ptr<StaticServer> plain;
};

// Opens the deployed form, or it and its twin in turn, one for each iteration.
void openThroughGatewayVsStaticServer(benchmark::State &state, const std::string &way, bool inTurn) {
    Stage stage(static_cast<int>(state.range(0)));
    const std::string forms[] = {stage.deployed.plf, inTurn ? stage.deployed.other : stage.deployed.plf};
    // The first two openings render: the longer one's time is the pause after every step.
    auto started = Clock::now();
    if (!stage.open(state, forms[0]))
        return;
    double rendering = seconds(started);
    pause(rendering);
    started = Clock::now();
    if (auto second = stage.browser->open(forms[1]); !second || second->status != 200) {
        state.SkipWithError("the gateway did not serve the form");
        return;
    }
    rendering = std::max(rendering, seconds(started));
    pause(rendering);
    double through = 0, alone = 0;
    size_t bytes = 0, turn = 0;
    const double cpuBefore = cpuSeconds();
    for (auto _ : state) {
        auto from = Clock::now();
        auto page = stage.browser->open(forms[turn++ % 2]);
        through += seconds(from);
        pause(rendering);
        from = Clock::now();
        auto same = stage.plain->open();
        alone += seconds(from);
        if (!page || !same || page->status != 200 || same->body.size() != stage.first.size()) {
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
    ratios[{way, static_cast<int>(state.range(0))}] = through / alone;
    stage.gate.stop();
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

struct PageRatios {
    double overStatic = 0;
    double overStaticMs = 0;
};
std::map<int, PageRatios> pageRatios;

// The gateway's answer without the render: the bytes of the form's rendered page, kept in the cache
// as a plain page of the application, opened through the gateway (signed in, offline) against the
// same bytes from the static server. What the gateway does with a form page besides rendering it
// (reading it from the client, its links, the bridge script, the bridge's copy) it does with this
// page too.
void BM_OpenCachedFormPageThroughGatewayVsStaticServer(benchmark::State &state) {
    const int controls = static_cast<int>(state.range(0));
    Stage stage(controls);
    // Signed in on the page's way, so that its address is worked out once, not for every open.
    if (!stage.open(state, stage.deployed.formPage))
        return;
    SignedIn &browser = *stage.browser;
    StaticServer &plain = *stage.plain;
    const std::string &first = stage.first;
    double through = 0, alone = 0;
    const double cpuBefore = cpuSeconds();
    for (auto _ : state) {
        auto started = Clock::now();
        auto page = browser.open();
        const double open = seconds(started);
        through += open;
        // As in the form's open: the browser loads the page before it asks for the next.
        std::this_thread::sleep_for(std::chrono::duration<double>(open));
        started = Clock::now();
        auto same = plain.open();
        alone += seconds(started);
        // The gateway's page differs from the first only in its page key, which grows.
        if (!page || !same || page->status != 200 || page->body.size() < first.size() ||
            page->body.size() > first.size() + 20 || same->body.size() != first.size()) {
            state.SkipWithError("an open failed");
            return;
        }
        benchmark::DoNotOptimize(same->body.data());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["gateway_ms"] = through / n * 1000;
    state.counters["static_ms"] = alone / n * 1000;
    state.counters["over_static_ms"] = (through - alone) / n * 1000;
    // The gateway's threads, the static server and both clients.
    state.counters["process_cpu_ms"] = (cpuSeconds() - cpuBefore) / n * 1000;
    state.counters["ratio"] = through / alone;
    state.counters["bytes"] = static_cast<double>(first.size());
    pageRatios[controls] = {through / alone, (through - alone) / n * 1000};
    stage.gate.stop();
}
BENCHMARK(BM_OpenCachedFormPageThroughGatewayVsStaticServer)
    ->Arg(200)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

// The protocol handler's last step for a form page, which the cached page is spared: the page the
// engine wrote (UTF-16, in memory) made the UTF-8 the browser reads, in a temporary store file.
class Prepared : public browser::ProtoFilter {
public:
    uint32_t size() { return preparedStream->size(); }
};

void BM_PrepareRenderedPageForTheBrowser(benchmark::State &state) {
    const int controls = static_cast<int>(state.range(0));
    Deployed deployed(controls);
    platform::urlmon::BindHost host;
    const platform::urlmon::Binding cached = host.navigate(platform::toUtf16(deployed.formPage));
    if (!cached.ok()) {
        state.SkipWithError("the page is not in the cache");
        return;
    }
    store::BufferedStream page;
    page.writeString(platform::toUtf16(cached.body));
    for (auto _ : state) {
        Prepared filter;
        filter.setData(page, true);
        if (filter.size() != cached.body.size()) {
            state.SkipWithError("the page changed");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(cached.body.size());
}
BENCHMARK(BM_PrepareRenderedPageForTheBrowser)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return bench::runThenPrint(argc, argv, [] {
        for (const auto &[key, ratio] : ratios)
            std::printf("open of a deployed form offline, %s, %d controls: gateway / static server %.2fx "
                        "(target 1.5x)\n",
                        key.first.c_str(), key.second, ratio);
        for (const auto &[controls, ratio] : pageRatios)
            std::printf("open of the page of a form of %d controls kept in the cache, offline: gateway / "
                        "static server %.2fx, %.2f ms more (target 1.5x)\n",
                        controls, ratio.overStatic, ratio.overStaticMs);
    });
}
