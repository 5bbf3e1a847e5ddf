// The gateway under load, as a browser with many tabs and a page's many images asks it: requests
// from many clients at once for a page of the cache and for a form page (rendered for each
// request), served offline, against the same bytes from a plain static server of the same HTTP
// library in the same run. Each benchmark reports the latency percentiles of single requests and
// the throughput of both servers; the table at the end gives the ratios, gateway to static server.
#include "bench/BenchGateway.h"
#include "bench/BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Deployed;
using bench::SignedIn;
using bench::StaticServer;

// Every request's time and the run's, from clients threads making requests each.
struct Load {
    std::vector<double> milliseconds;
    double seconds = 0;
    bool failed = false;

    double percentile(double p) const {
        std::vector<double> sorted = milliseconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t at =
            std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
        return sorted[at];
    }
    double throughput() const { return static_cast<double>(milliseconds.size()) / seconds; }
};

Load load(int clients, int requests, const std::function<bool()> &request) {
    Load result;
    result.milliseconds.assign(static_cast<size_t>(clients * requests), 0);
    std::atomic<bool> failed{false};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            for (int r = 0; r < requests; ++r) {
                const auto started = Clock::now();
                if (!request())
                    failed = true;
                result.milliseconds[static_cast<size_t>(c * requests + r)] =
                    std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            }
        });
    while (ready < clients)
        std::this_thread::yield();
    const auto started = Clock::now();
    go = true;
    for (std::thread &t : threads)
        t.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    result.failed = failed;
    return result;
}

struct Row {
    std::string what;
    int clients;
    double gatewayP50, staticP50, gatewayThroughput, staticThroughput;
};
std::vector<Row> table;

constexpr int REQUESTS_PER_CLIENT = 25;

// kind 0: the cached page; 1: the form page.
void BM_ConcurrentRequestsThroughGatewayVsStaticServer(benchmark::State &state) {
    const bool form = state.range(0) == 1;
    const int clients = static_cast<int>(state.range(1));
    Deployed deployed(50);
    gateway::Gateway gate;
    if (!gate.start()) {
        state.SkipWithError("the gateway did not start");
        return;
    }
    SignedIn browser(gate, deployed.plf);
    const auto fetch = [&] { return form ? browser.open() : browser.open(deployed.page); };
    auto first = fetch();
    if (!first || first->status != 200) {
        state.SkipWithError("the gateway did not serve the page");
        return;
    }
    StaticServer plain(first->body, first->get_header_value("Content-Type"));
    Load through, alone;
    for (auto _ : state) {
        through = load(clients, REQUESTS_PER_CLIENT, [&] {
            auto answer = fetch();
            return answer && answer->status == 200;
        });
        alone = load(clients, REQUESTS_PER_CLIENT, [&] {
            auto answer = plain.open();
            return answer && answer->status == 200 && answer->body.size() == first->body.size();
        });
        if (through.failed || alone.failed) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    state.counters["gateway_p50_ms"] = through.percentile(0.5);
    state.counters["gateway_p90_ms"] = through.percentile(0.9);
    state.counters["gateway_p99_ms"] = through.percentile(0.99);
    state.counters["gateway_per_s"] = through.throughput();
    state.counters["static_p50_ms"] = alone.percentile(0.5);
    state.counters["static_p90_ms"] = alone.percentile(0.9);
    state.counters["static_p99_ms"] = alone.percentile(0.99);
    state.counters["static_per_s"] = alone.throughput();
    state.counters["p50_ratio"] = through.percentile(0.5) / alone.percentile(0.5);
    state.counters["throughput_ratio"] = alone.throughput() / through.throughput();
    table.push_back({form ? "form page" : "cached page", clients, through.percentile(0.5),
                     alone.percentile(0.5), through.throughput(), alone.throughput()});
    gate.stop();
}
BENCHMARK(BM_ConcurrentRequestsThroughGatewayVsStaticServer)
    ->ArgsProduct({{0, 1}, {16, 64}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    return bench::runThenPrint(argc, argv, [] {
        for (const Row &row : table)
            std::printf("%s, %d clients at once: median %.2f ms vs %.2f ms (%.2fx), %.0f vs %.0f requests/s "
                        "(static server %.2fx the gateway's)\n",
                        row.what.c_str(), row.clients, row.gatewayP50, row.staticP50,
                        row.gatewayP50 / row.staticP50, row.gatewayThroughput, row.staticThroughput,
                        row.staticThroughput / row.gatewayThroughput);
    });
}
