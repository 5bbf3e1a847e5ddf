// The admin program synchronising one instance whose server answers with a large document, in both
// of its builds (Xerces-C and quillxml): the time and the peak memory a synchronisation adds, for an
// answer of 1 MB and one at the bound the admin program reads (4 MB, parsed and applied), and for
// answers of 64 and 300 MB (refused as they pass the bound). The peak of the refused answers stays
// below that of the largest answer read, however large the answer.
#include "admin/quill/Backend.h"
#include "admin/sync/ServerFetch.h"
#include "admin/sync/SyncBackend.h"
#include "bench/BenchInstall.h"
#include "bench/BenchProcess.h"
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/InstanceInfo.h"
#include "store/apps/InstanceList.h"
#include "store/cache/NamedStream.h"
#include "store/xmlio/SecureXml.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

const std::string LOCAL = "<root><order id=\"7\" state=\"new\"/></root>";

// A mid-tier on 127.0.0.1 answering /sync?size=N with a synchronisation answer of N bytes: one
// replace of the local copy whose data holds as many order elements as it takes, made as it is sent,
// without a length.
class Fixture {
public:
    Fixture() {
        for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        store::initializeXml();
        server_.Get("/sync", [](const httplib::Request &req, httplib::Response &res) {
            const uint64_t size = std::stoull(req.get_param_value("size"));
            res.set_chunked_content_provider("text/xml", [size](size_t offset, httplib::DataSink &sink) {
                static const std::string head = "<syncresponse><sync><replace><Target><LocURI></LocURI>"
                                                "</Target><Data><root>";
                static const std::string tail =
                    "</root></Data></replace></sync><Next>43</Next></syncresponse>";
                static const std::string order =
                    "<order id=\"7\" state=\"shipped\">some text of the order</order>";
                std::string out;
                if (offset == 0)
                    out = head;
                while (out.size() < 65536 && offset + out.size() + order.size() + tail.size() < size)
                    out += order;
                if (offset + out.size() + order.size() + tail.size() >= size) {
                    out += tail;
                    sink.write(out.data(), out.size());
                    sink.done();
                    return true;
                }
                return sink.write(out.data(), out.size());
            });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        serving_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~Fixture() {
        server_.stop();
        serving_.join();
    }

    // An instance synchronised from /sync with an answer of size bytes, its local copy small.
    std::unique_ptr<store::InstanceInfo> instance(uint64_t size) {
        store::AppList apps;
        std::unique_ptr<store::RegObj> app(apps.add(u"Orders"));
        std::unique_ptr<store::InstanceList> list(static_cast<store::AppInfo &>(*app).getInstanceList());
        std::unique_ptr<store::RegObj> entry(list->add(u"current"));
        std::unique_ptr<store::InstanceInfo> info(static_cast<store::InstanceInfo *>(entry.release()));
        const std::u16string cacheName = u"plf://127.0.0.1/Orders/current.xml";
        info->setSource(cacheName);
        info->setSyncRef(platform::toUtf16("http://127.0.0.1:" + std::to_string(port_) +
                                           "/sync?size=" + std::to_string(size)));
        info->setLongValue(u"syncForce", 1);
        store::NamedStream copy(cacheName);
        copy.setTtl(0xffffffffu);
        copy.setDocType(1);
        copy.setRetrieved(true);
        std::ofstream(platform::toUtf8(copy.getName()), std::ios::binary) << LOCAL;
        return info;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread serving_;
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

const admin::SyncBackend &backendOf(int64_t index) {
    return index == 0 ? admin::xercesSyncBackend() : admin::quill::syncBackend();
}

// Arguments: the back end (0 Xerces-C, 1 quillxml), the answer's size in MB.
void BM_SynchroniseAnInstanceWithALargeAnswer(benchmark::State &state) {
    const admin::SyncBackend &backend = backendOf(state.range(0));
    const uint64_t size = static_cast<uint64_t>(state.range(1)) * 1024 * 1024;
    state.SetLabel(platform::toUtf8(std::u16string(backend.name)));
    for (auto _ : state) {
        state.PauseTiming();
        bench::BenchInstall install;
        auto record = fixture().instance(size);
        state.ResumeTiming();
        backend.synchronise(*record);
    }
    bench::BenchInstall install;
    auto record = fixture().instance(size);
    state.counters["peak_MB"] =
        bench::addedPeakBytes([&] { backend.synchronise(*record); }) / (1024.0 * 1024.0);
    state.counters["bound_MB"] = static_cast<double>(admin::MAX_SERVER_DOCUMENT_BYTES) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SynchroniseAnInstanceWithALargeAnswer)
    ->ArgsProduct({{0, 1}, {1, 4, 64, 300}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
