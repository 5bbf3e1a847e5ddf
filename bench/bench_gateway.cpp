// The gateway under load, as a browser with many tabs and a page's many images asks it: requests
// from many clients at once for a page of the cache and for a form page (rendered for each
// request), served offline, against the same bytes from a plain static server of the same HTTP
// library in the same run. A third row asks for the cached page while as many other clients ask
// for the form page at the same time, against the static server asked for both alike: a cached
// page should not wait for the renderings. Each benchmark reports the latency percentiles of
// single requests and the throughput of both servers; the table at the end gives the ratios,
// gateway to static server. A request that fails ends its row with its status and cause.
#include "bench/BenchGateway.h"
#include "bench/BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::Deployed;
using bench::SignedIn;
using bench::StaticServer;

// What went wrong with one request: empty when it was answered as expected.
using Request = std::function<std::string()>;

// Why an answer is not the page expected (expectedSize bytes; with 0, any page that holds mark):
// the library's error, or the status and the start of the body; empty when it is that page. A
// form page through the gateway differs from one answer to the next (its page key), the client's
// error page comes with status 200 too.
std::string failureOf(const httplib::Result &answer, size_t expectedSize, const char *mark = nullptr) {
    if (!answer)
        return "no answer: " + httplib::to_string(answer.error());
    const auto start = [&] {
        std::string body = answer->body.substr(0, 300);
        std::replace(body.begin(), body.end(), '\n', ' ');
        return body;
    };
    if (answer->status != 200)
        return "status " + std::to_string(answer->status) + ": " + start();
    if (expectedSize != 0 && answer->body.size() != expectedSize)
        return "status 200 with " + std::to_string(answer->body.size()) + " bytes instead of " +
               std::to_string(expectedSize) + ": " + start();
    if (mark && answer->body.find(mark) == std::string::npos)
        return "status 200 with a page that is not the form: " + start();
    return "";
}

// Every request's time and the run's, and the requests that failed.
struct Load {
    std::vector<double> milliseconds;
    double seconds = 0;
    size_t failures = 0;
    std::string firstFailure;

    double percentile(double p) const {
        if (milliseconds.empty())
            return 0;
        std::vector<double> sorted = milliseconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t at =
            std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
        return sorted[at];
    }
    double throughput() const { return static_cast<double>(milliseconds.size()) / seconds; }
};

// Client threads making requests each, one after the other; with requests 0 each goes on until
// until is set.
class Clients {
public:
    Clients(int clients, int requests, Request request, const std::atomic<bool> *until = nullptr)
        : requests_(requests), request_(std::move(request)), until_(until),
          times_(static_cast<size_t>(clients)) {
        for (int c = 0; c < clients; ++c)
            threads_.emplace_back([this, c] { run(static_cast<size_t>(c)); });
        while (ready_ < clients)
            std::this_thread::yield();
    }
    Clients(const Clients &) = delete;
    Clients &operator=(const Clients &) = delete;
    ~Clients() {
        for (std::thread &t : threads_)
            if (t.joinable())
                t.join();
    }

    void go() {
        started_ = Clock::now();
        go_ = true;
    }
    Load finish() {
        for (std::thread &t : threads_)
            t.join();
        Load load;
        load.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        for (const std::vector<double> &times : times_)
            load.milliseconds.insert(load.milliseconds.end(), times.begin(), times.end());
        load.failures = failures_;
        load.firstFailure = firstFailure_;
        return load;
    }

private:
    void run(size_t client) {
        ++ready_;
        while (!go_)
            std::this_thread::yield();
        for (int r = 0; requests_ == 0 ? !*until_ : r < requests_; ++r) {
            const auto started = Clock::now();
            const std::string failure = request_();
            times_[client].push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            if (!failure.empty()) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (failures_++ == 0)
                    firstFailure_ = failure;
            }
        }
    }

    const int requests_;
    const Request request_;
    const std::atomic<bool> *until_;
    std::vector<std::vector<double>> times_;
    std::vector<std::thread> threads_;
    std::atomic<int> ready_{0};
    std::atomic<bool> go_{false};
    Clock::time_point started_;
    std::mutex mutex_;
    size_t failures_ = 0;
    std::string firstFailure_;
};

// clients making requests each at once.
Load load(int clients, int requests, const Request &request) {
    Clients all(clients, requests, request);
    all.go();
    return all.finish();
}

// clients making requests each at once while as many others make besides until they are done; the
// first load, then the other's.
std::pair<Load, Load> loadBeside(int clients, int requests, const Request &request, const Request &besides) {
    std::atomic<bool> done{false};
    Clients others(clients, 0, besides, &done);
    Clients measured(clients, requests, request);
    others.go();
    measured.go();
    Load mine = measured.finish();
    done = true;
    return {std::move(mine), others.finish()};
}

struct Row {
    std::string what;
    int clients;
    double gatewayP50, staticP50, gatewayThroughput, staticThroughput;
    // The form pages' latencies beside the cached page's, in the third kind of row.
    double formP50 = 0, formP99 = 0, formMax = 0;
};
std::vector<Row> table;

constexpr int REQUESTS_PER_CLIENT = 25;
// What only a rendered form page holds: its event object.
constexpr const char *FORM_MARK = "VeltoEventProc";

enum Kind { CACHED_PAGE, FORM_PAGE, CACHED_PAGE_WHILE_FORMS_RENDER };

// Ends the row with the first failure, if any request failed.
bool failed(benchmark::State &state, const char *server, const Load &load) {
    if (load.failures == 0)
        return false;
    const std::string message = std::string(server) + ": " + std::to_string(load.failures) + " of " +
                                std::to_string(load.milliseconds.size()) +
                                " requests failed, the first with " + load.firstFailure;
    state.SkipWithError(message.c_str());
    return true;
}

void BM_ConcurrentRequestsThroughGatewayVsStaticServer(benchmark::State &state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const int clients = static_cast<int>(state.range(1));
    Deployed deployed(50);
    gateway::Gateway gate;
    if (!gate.start()) {
        state.SkipWithError("the gateway did not start");
        return;
    }
    SignedIn browser(gate, deployed.plf);
    const auto form = browser.open();
    const auto cached = browser.open(deployed.page);
    const std::string formFailure = failureOf(form, 0, FORM_MARK);
    const std::string cachedFailure = failureOf(cached, cached ? cached->body.size() : 0);
    if (!formFailure.empty() || !cachedFailure.empty()) {
        const std::string message = "the gateway did not serve the pages: " + formFailure + cachedFailure;
        state.SkipWithError(message.c_str());
        return;
    }
    const size_t formSize = form->body.size(), cachedSize = cached->body.size();
    StaticServer plainForm(form->body, form->get_header_value("Content-Type"));
    StaticServer plainCached(cached->body, cached->get_header_value("Content-Type"));
    const Request throughForm = [&] { return failureOf(browser.open(), 0, FORM_MARK); };
    const Request throughCached = [&] { return failureOf(browser.open(deployed.page), cachedSize); };
    const Request aloneForm = [&] { return failureOf(plainForm.open(), formSize); };
    const Request aloneCached = [&] { return failureOf(plainCached.open(), cachedSize); };
    Load through, alone, forms;
    for (auto _ : state) {
        switch (kind) {
        case CACHED_PAGE:
            through = load(clients, REQUESTS_PER_CLIENT, throughCached);
            alone = load(clients, REQUESTS_PER_CLIENT, aloneCached);
            break;
        case FORM_PAGE:
            through = load(clients, REQUESTS_PER_CLIENT, throughForm);
            alone = load(clients, REQUESTS_PER_CLIENT, aloneForm);
            break;
        case CACHED_PAGE_WHILE_FORMS_RENDER:
            std::tie(through, forms) = loadBeside(clients, REQUESTS_PER_CLIENT, throughCached, throughForm);
            alone = loadBeside(clients, REQUESTS_PER_CLIENT, aloneCached, aloneForm).first;
            break;
        }
        if (failed(state, "gateway", through) || failed(state, "gateway, form pages beside", forms) ||
            failed(state, "static server", alone))
            return;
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
    Row row{kind == FORM_PAGE ? "form page" : "cached page",
            clients,
            through.percentile(0.5),
            alone.percentile(0.5),
            through.throughput(),
            alone.throughput()};
    if (kind == CACHED_PAGE_WHILE_FORMS_RENDER) {
        row.what = "cached page while as many clients ask for the form page";
        row.formP50 = forms.percentile(0.5);
        row.formP99 = forms.percentile(0.99);
        row.formMax = forms.percentile(1);
        state.counters["form_p50_ms"] = row.formP50;
        state.counters["form_p99_ms"] = row.formP99;
        state.counters["form_max_ms"] = row.formMax;
    }
    if (kind == FORM_PAGE) {
        state.counters["gateway_max_ms"] = through.percentile(1);
        state.counters["p99_over_p50"] = through.percentile(0.99) / through.percentile(0.5);
    }
    table.push_back(row);
    gate.stop();
}
BENCHMARK(BM_ConcurrentRequestsThroughGatewayVsStaticServer)
    ->ArgsProduct({{CACHED_PAGE, FORM_PAGE, CACHED_PAGE_WHILE_FORMS_RENDER}, {16, 64}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    return bench::runThenPrint(argc, argv, [] {
        for (const Row &row : table) {
            std::printf("%s, %d clients at once: median %.2f ms vs %.2f ms (%.2fx), %.0f vs %.0f requests/s "
                        "(static server %.2fx the gateway's)\n",
                        row.what.c_str(), row.clients, row.gatewayP50, row.staticP50,
                        row.gatewayP50 / row.staticP50, row.gatewayThroughput, row.staticThroughput,
                        row.staticThroughput / row.gatewayThroughput);
            if (row.formP50 > 0)
                std::printf("    the form pages meanwhile: median %.2f ms, p99 %.2f ms, slowest %.2f ms\n",
                            row.formP50, row.formP99, row.formMax);
        }
    });
}
