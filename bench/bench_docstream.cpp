// Serving a 1 MB document through the document stream, against the programs a user would compare
// it with: from the store against `cat` of the same file, from a loopback mid-tier against `curl`.
// Each iteration runs both and the counters give the ratio of the two times. Also: deploying an
// application whose many forms share one page, which must cost about the same per form at 5,000
// forms as at 500.
#include "bench/BenchInstall.h"
#include "bench/BenchProcess.h"
#include "browser/frontdoor/XADDeployment.h"
#include "browser/pages/ConnectorPageServices.h"
#include "platform/Text.h"
#include "store/deploy/DocumentStream.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kDocumentSize = 1024 * 1024;

// An install folder with its store and a private registry, and a mid-tier on 127.0.0.1 serving the
// document, for the whole run.
class Fixture {
public:
    Fixture() {
        for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        document_.resize(kDocumentSize);
        for (size_t i = 0; i < document_.size(); ++i)
            document_[i] = static_cast<char>('a' + i % 23);
        server_.Get("/doc", [this](const httplib::Request &, httplib::Response &res) {
            res.set_header("Expires", "Thu, 01 Jan 2099 00:00:00 GMT");
            res.set_content(document_, "text/html");
        });
        server_.Get("/app/.*", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(pagesMutex_);
            const auto it = pages_.find(req.path);
            if (it == pages_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second.first, it->second.second);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        serving_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
        httpUrl_ = "http://127.0.0.1:" + std::to_string(port_) + "/doc";
        plfUrl_ = "plf://127.0.0.1:" + std::to_string(port_) + "/doc";
    }
    ~Fixture() {
        server_.stop();
        serving_.join();
    }

    // Serves body at path (below /app/) with the content type.
    void page(const std::string &path, std::string body, std::string type) {
        std::lock_guard<std::mutex> lock(pagesMutex_);
        pages_[path] = {std::move(body), std::move(type)};
    }
    std::string plfBase() const { return "plf://127.0.0.1:" + std::to_string(port_); }

    const std::string &httpUrl() const { return httpUrl_; }
    const std::string &plfUrl() const { return plfUrl_; }
    std::string path(const char *name) const { return install_.path(name); }

private:
    bench::BenchInstall install_;
    std::string document_;
    std::mutex pagesMutex_;
    std::map<std::string, std::pair<std::string, std::string>> pages_;
    httplib::Server server_;
    std::thread serving_;
    int port_ = 0;
    std::string httpUrl_, plfUrl_;
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

// Opens the document and copies it to /dev/null, as plfget does to its output.
size_t serve(const std::string &url, bool refresh, int sink) {
    store::DocumentStream document(platform::toUtf16(url));
    document.setForceRefresh(refresh);
    document.open();
    static std::vector<char> buffer(64 * 1024);
    size_t total = 0;
    for (;;) {
        uint32_t count = static_cast<uint32_t>(buffer.size());
        document.read(buffer.data(), count);
        if (count == 0)
            break;
        if (::write(sink, buffer.data(), count) != static_cast<ssize_t>(count))
            throw std::runtime_error("write failed");
        total += count;
    }
    return total;
}

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void report(benchmark::State &state, double ours, double theirs, const char *name) {
    state.counters["docstream_ms"] = ours * 1000 / state.iterations();
    state.counters[std::string(name) + "_ms"] = theirs * 1000 / state.iterations();
    state.counters["ratio"] = ours / theirs;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDocumentSize));
}

void BM_CachedDocumentVsCat(benchmark::State &state) {
    Fixture &f = fixture();
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    serve(f.plfUrl(), true, sink); // in the cache from here on
    const std::string file = platform::toUtf8(store::DocumentStream(platform::toUtf16(f.plfUrl())).getName());
    double ours = 0, cat = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (serve(f.plfUrl(), false, sink) != kDocumentSize)
            state.SkipWithError("short document");
        const double one = seconds(start);
        ours += one;
        state.SetIterationTime(one);
        start = Clock::now();
        bench::runProgram({"cat", file});
        cat += seconds(start);
    }
    ::close(sink);
    report(state, ours, cat, "cat");
}

void BM_FetchedDocumentVsCurl(benchmark::State &state) {
    Fixture &f = fixture();
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const std::string curlFile = f.path("curl.out");
    double ours = 0, curl = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (serve(f.plfUrl(), true, sink) != kDocumentSize)
            state.SkipWithError("short document");
        const double one = seconds(start);
        ours += one;
        state.SetIterationTime(one);
        start = Clock::now();
        // curl stores the document in a file, as the fetch stores it in the cache.
        bench::runProgram({"curl", "-s", "-f", "-o", curlFile, f.httpUrl()});
        curl += seconds(start);
    }
    ::close(sink);
    report(state, ours, curl, "curl");
}

// Deploys a new application of range(0) forms that all name one page (and an instance): one
// download, one deploy entry, range(0) form records.
void BM_DeployFormsSharingOnePage(benchmark::State &state) {
    Fixture &f = fixture();
    const int forms = static_cast<int>(state.range(0));
    f.page("/app/main.xhtml",
           "<html xmlns='http://www.w3.org/1999/xhtml'><body><img src='logo.png'/></body></html>",
           "application/vnd.tarvex.xhtml+xforms");
    f.page("/app/logo.png", "PNG", "image/png");
    f.page("/app/data.xml", "<data/>", "text/xml");
    browser::ConnectorPageServices services;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string name = "bench" + std::to_string(forms) + "_" + std::to_string(++run);
        std::string descriptor = "<xad><application name='" + name + "' version='1'/>";
        for (int i = 0; i < forms; ++i)
            descriptor += "<form id='f" + std::to_string(i) + "' href='main.xhtml'/>";
        descriptor += "<instance id='data' href='data.xml'/></xad>";
        f.page("/app/" + name + ".xad", descriptor, "application/vnd.tarvex.xad");
        state.ResumeTiming();
        const auto outcome =
            browser::deployDescriptor(platform::toUtf16(f.plfBase() + "/app/" + name + ".xad"), services);
        if (outcome.appName != platform::toUtf16(name))
            state.SkipWithError("not deployed");
    }
    state.SetItemsProcessed(state.iterations() * forms);
}

BENCHMARK(BM_DeployFormsSharingOnePage)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_CachedDocumentVsCat)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchedDocumentVsCurl)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
