// Opening a deployed form offline through the gateway, as a browser asks for it (signed in, accepting
// compressed answers), against the same bytes from a plain static server in the same run, and the
// same form rendered by the engine alone (a binding of the client in this process, no HTTP): the
// work the static server is spared. Each iteration does all three; the table at the end gives, for
// 200 and 2,000 controls, the gateway over the static server and the gateway over a server that
// renders the page with the engine and then serves it as the static server does. A second row
// serves the form's rendered page kept in the cache through the gateway: its answer without the
// render, against the static server's.
#include "bench/BenchGateway.h"
#include "bench/BenchMain.h"
#include "browser/common/ProtoFilter.h"
#include "platform/Text.h"
#include "platform/urlmon/BindHost.h"
#include "store/BufferedStream.h"

#include <benchmark/benchmark.h>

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

struct Ratios {
    double overStatic = 0;
    double overRenderedStatic = 0;
};
std::map<int, Ratios> ratios;

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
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

// Processor time used so far, by the process or by the calling thread.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_OpenDeployedFormThroughGatewayVsStaticServer(benchmark::State &state) {
    const int controls = static_cast<int>(state.range(0));
    Stage stage(controls);
    if (!stage.open(state, stage.deployed.plf))
        return;
    SignedIn &browser = *stage.browser;
    StaticServer &plain = *stage.plain;
    platform::urlmon::BindHost engine;
    const std::u16string address = platform::toUtf16(stage.deployed.plf);
    platform::urlmon::BindOptions shared;
    // The gateway's pages hold objects of the client's library meanwhile.
    shared.librariesShared = true;
    double through = 0, alone = 0, rendering = 0, renderingCpu = 0;
    size_t bytes = 0;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    // A browser takes at least as long to load a page as the server took to send it (the static
    // server's page alone loads in tens of milliseconds) before the next page is asked for: what the
    // gateway and the engine do for a page after sending it (parsing the bridge's copy, destroying
    // the previous page's engine) happens then, not in the next open or render.
    const auto loadAsLongAs = [](double took) {
        std::this_thread::sleep_for(std::chrono::duration<double>(took));
    };
    for (auto _ : state) {
        auto started = Clock::now();
        auto page = browser.open();
        const double open = seconds(started);
        through += open;
        loadAsLongAs(open);
        started = Clock::now();
        auto same = plain.open();
        alone += seconds(started);
        started = Clock::now();
        const double threadCpu = cpuSeconds(RUSAGE_THREAD);
        const platform::urlmon::Binding rendered = engine.navigate(address, shared);
        const double render = seconds(started);
        rendering += render;
        renderingCpu += cpuSeconds(RUSAGE_THREAD) - threadCpu;
        if (!page || !same || page->status != 200 || same->body.size() != stage.first.size() ||
            !rendered.ok()) {
            state.SkipWithError("an open failed");
            return;
        }
        bytes = page->body.size();
        benchmark::DoNotOptimize(same->body.data());
        loadAsLongAs(render);
    }
    // What the process used besides the engine's own renders: the gateway's threads (whatever they
    // do after an answer too), the static server and the two clients, the last two slight.
    const double gatewayCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore - renderingCpu;
    const auto n = static_cast<double>(state.iterations());
    state.counters["gateway_ms"] = through / n * 1000;
    state.counters["gateway_cpu_ms"] = gatewayCpu / n * 1000;
    state.counters["engine_cpu_ms"] = renderingCpu / n * 1000;
    state.counters["static_ms"] = alone / n * 1000;
    state.counters["engine_ms"] = rendering / n * 1000;
    state.counters["ratio"] = through / alone;
    state.counters["ratio_rendered"] = through / (rendering + alone);
    state.counters["bytes"] = static_cast<double>(bytes);
    ratios[controls] = {through / alone, through / (rendering + alone)};
    stage.gate.stop();
}
BENCHMARK(BM_OpenDeployedFormThroughGatewayVsStaticServer)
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
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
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
    state.counters["process_cpu_ms"] = (cpuSeconds(RUSAGE_SELF) - cpuBefore) / n * 1000;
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
        for (const auto &[controls, ratio] : ratios)
            std::printf("open of a deployed form offline, %d controls: gateway / static server %.2fx, "
                        "gateway / (engine's render + static server) %.2fx (target 1.5x)\n",
                        controls, ratio.overStatic, ratio.overRenderedStatic);
        for (const auto &[controls, ratio] : pageRatios)
            std::printf("open of the page of a form of %d controls kept in the cache, offline: gateway / "
                        "static server %.2fx, %.2f ms more (target 1.5x)\n",
                        controls, ratio.overStatic, ratio.overStaticMs);
    });
}
