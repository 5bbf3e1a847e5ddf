// A cached 1 MB page served as the browser gets it (the bind host finds the registered libvelto.so,
// creates its protocol handler, which serves the page through the document stream, and reads it to
// the end), against the document stream alone reading the same page in the same chunks. Each
// iteration runs both; the counters give the ratio of the two times.
#include "bench/BenchInstall.h"
#include "platform/Text.h"
#include "platform/com/Activation.h"
#include "platform/urlmon/BindHost.h"
#include "store/cache/NamedStream.h"
#include "store/deploy/DocumentStream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPageSize = 1024 * 1024;
const std::u16string kUrl = u"plf://midtier.example/app/page.html";

// An install folder with a private registry, the library registered in it and the page cached.
class Fixture {
public:
    Fixture() {
        if (platform::com::callRegistration(TVX_VELTO_PATH, false).outcome !=
            platform::com::RegistrationCall::Done)
            throw std::runtime_error("cannot register " TVX_VELTO_PATH);
        std::string page(kPageSize, ' ');
        for (size_t i = 0; i < page.size(); ++i)
            page[i] = static_cast<char>('a' + i % 23);
        bench::BenchInstall::cachePage(kUrl, page);
    }

private:
    bench::BenchInstall install_;
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

// The document stream alone: open the cached page and read it in chunks into memory, as the bind
// host collects the body.
size_t readDocument(uint32_t chunk) {
    store::DocumentStream document(kUrl);
    document.open();
    std::string body;
    // Sized from the start, as the bind host sizes its body from the data report.
    body.reserve(document.size());
    std::string buffer(chunk, '\0');
    for (;;) {
        uint32_t count = chunk;
        document.read(buffer.data(), count);
        if (count == 0)
            break;
        body.append(buffer.data(), count);
    }
    document.close();
    return body.size();
}

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void BM_CachedPageThroughBindHostVsDocumentStream(benchmark::State &state) {
    fixture();
    const auto chunk = static_cast<uint32_t>(state.range(0));
    platform::urlmon::BindHost host;
    platform::urlmon::BindOptions options;
    options.chunk = chunk;
    // The library is loaded and its classes found once, as in a browser that has shown a page.
    if (!host.navigate(kUrl, options).ok())
        state.SkipWithError("the first binding failed");
    double bound = 0, alone = 0;
    bool bindFirst = true;
    for (auto _ : state) {
        // The two alternate in going first, so that neither always meets the memory the other freed.
        double one = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((turn == 0) == bindFirst) {
                const platform::urlmon::Binding binding = host.navigate(kUrl, options);
                one = seconds(start);
                if (!binding.ok() || binding.body.size() != kPageSize)
                    state.SkipWithError("binding failed");
                bound += one;
            } else {
                if (readDocument(chunk) != kPageSize)
                    state.SkipWithError("short document");
                alone += seconds(start);
            }
        }
        state.SetIterationTime(one);
        bindFirst = !bindFirst;
    }
    state.counters["bindhost_ms"] = bound * 1000 / state.iterations();
    state.counters["docstream_ms"] = alone * 1000 / state.iterations();
    state.counters["ratio"] = bound / alone;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPageSize));
}

BENCHMARK(BM_CachedPageThroughBindHostVsDocumentStream)
    ->Arg(4096)
    ->Arg(65536)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
