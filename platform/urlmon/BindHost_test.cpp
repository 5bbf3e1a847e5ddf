// The bind host against protocols of the test's own, registered in a private registry and served
// by this process: what it reads and records, and the faults it must catch in a protocol.
#include "platform/Text.h"
#include "platform/com/Activation.h"
#include "platform/com/Registrar.h"
#include "platform/urlmon/BindHost.h"
#include "platform/urlmon/CannedProtocol.h"
#include "platform/urlmon/HttpProtocol.h"
#include "tests/support/MidTier.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace platform;
using namespace platform::com;
using namespace platform::urlmon;

namespace {

// Drives BindHost::navigate against protocols made in this process and checks the Binding it
// returns: body, type, result, transcript and faults. The fixture writes the registry keys that
// lead from a scheme or MIME type to a class, while each test decides with serve whether a class
// object stands behind that class, so either half of the lookup can be missing. For http and https
// addresses a test hands the host a CannedProtocol through its factory, or leaves the default
// HttpProtocol to fetch from a MidTier. The cookies serve collects let TearDown revoke the class
// objects after each test.
const Guid TEST_CLSID = Guid::parse("{22222222-0000-0000-0000-000000000001}");
const Guid FILTER_CLSID = Guid::parse("{22222222-0000-0000-0000-000000000002}");

// How the test protocol misbehaves.
enum class Misbehaviour { None, LeaksSink, ReportsFromAnotherThread, EmptyReadsForever };

// Sinks a misbehaving protocol took a reference on and never gave back; the test gives them back.
std::vector<IInternetProtocolSink *> &leakedSinks() {
    // The pointers are raw because the protocol counts these references by hand; clearing the
    // vector releases nothing, so each entry needs its own Release first.
    static std::vector<IInternetProtocolSink *> sinks;
    return sinks;
}

// Serves a fixed body the way the client's handler does: progress, type, one data report, result.
class TestProtocol final : public Object<IInternetProtocol> {
public:
    TestProtocol(std::string body, Misbehaviour misbehaviour)
        : body_(std::move(body)), misbehaviour_(misbehaviour) {}

    // All reports are made before Start returns, so a host must be ready to record data and even
    // the final result while it is still inside this call.
    HRESULT Start(const char16_t *url, IInternetProtocolSink *sink, IInternetBindInfo *, uint32_t,
                  uintptr_t) override {
        sink_ = sink;
        // Terminate gives back only the reference in sink_, so this extra one outlives the
        // binding. The pointer is noted so that the test can balance the count later.
        if (misbehaviour_ == Misbehaviour::LeaksSink) {
            sink->AddRef();
            leakedSinks().push_back(sink);
        }
        sink->ReportProgress(BINDSTATUS_FINDINGRESOURCE, url);
        // The join ends the foreign call before Start goes on. The captured raw pointer therefore
        // stays valid, and the reports keep a fixed order although one comes from another thread.
        if (misbehaviour_ == Misbehaviour::ReportsFromAnotherThread)
            std::thread([sink] { sink->ReportProgress(BINDSTATUS_CONNECTING, u"elsewhere"); }).join();
        sink->ReportProgress(BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE, u"text/plain");
        const auto size = static_cast<uint32_t>(body_.size());
        // The whole body is ready at once, so the bytes available and the total are the same
        // number.
        sink->ReportData(BSCF_INTERMEDIATEDATANOTIFICATION | BSCF_LASTDATANOTIFICATION |
                             BSCF_DATAFULLYAVAILABLE,
                         size, size);
        sink->ReportResult(S_OK, 0, nullptr);
        return S_OK;
    }
    HRESULT Continue(const PROTOCOLDATA *) override { return S_OK; }
    HRESULT Abort(HRESULT, uint32_t) override { return S_OK; }
    HRESULT Terminate(uint32_t) override {
        sink_.reset();
        return S_OK;
    }
    HRESULT Suspend() override { return E_NOTIMPL; }
    HRESULT Resume() override { return E_NOTIMPL; }
    HRESULT Read(void *buffer, uint32_t size, uint32_t *read) override {
        *read = 0;
        // S_OK with no bytes means neither the end nor a wait for more, so a reader that loops
        // while it gets S_OK would never stop by itself.
        if (misbehaviour_ == Misbehaviour::EmptyReadsForever)
            return S_OK;
        // position_ never passes the body's size, so the subtraction cannot wrap. With 1000 bytes
        // and a chunk of 7, 142 reads come back full and the 143rd brings the last 6.
        const size_t count = std::min<size_t>(size, body_.size() - position_);
        std::memcpy(buffer, body_.data() + position_, count);
        position_ += count;
        *read = static_cast<uint32_t>(count);
        // Only a short read tells the end. A read that exactly empties the body still answers
        // S_OK, and the next one brings 0 bytes with S_FALSE; a read of size 0 answers S_OK and
        // moves nothing.
        return size != 0 && count == size ? S_OK : (size == 0 ? S_OK : S_FALSE);
    }
    HRESULT Seek(int64_t, uint32_t, uint64_t *) override { return E_NOTIMPL; }
    HRESULT LockRequest(uint32_t) override { return S_OK; }
    HRESULT UnlockRequest() override { return S_OK; }

private:
    std::string body_;
    Misbehaviour misbehaviour_;
    ComPtr<IInternetProtocolSink> sink_;
    size_t position_ = 0;
};

// A MIME filter that declines every document.
class DecliningFilter final : public Object<IInternetProtocol, IInternetProtocolSink> {
public:
    // The sink is not stored, so a declined start leaves the filter with no reference to give
    // back.
    HRESULT Start(const char16_t *, IInternetProtocolSink *, IInternetBindInfo *, uint32_t,
                  uintptr_t) override {
        return S_FALSE;
    }
    HRESULT Continue(const PROTOCOLDATA *) override { return S_OK; }
    HRESULT Abort(HRESULT, uint32_t) override { return S_OK; }
    HRESULT Terminate(uint32_t) override { return S_OK; }
    HRESULT Suspend() override { return E_NOTIMPL; }
    HRESULT Resume() override { return E_NOTIMPL; }
    // Gives an end without data, so a body that does arrive in the declining test cannot have come
    // from this filter.
    HRESULT Read(void *, uint32_t, uint32_t *read) override {
        *read = 0;
        return S_FALSE;
    }
    HRESULT Seek(int64_t, uint32_t, uint64_t *) override { return E_NOTIMPL; }
    HRESULT LockRequest(uint32_t) override { return S_OK; }
    HRESULT UnlockRequest() override { return S_OK; }
    HRESULT Switch(const PROTOCOLDATA *) override { return S_OK; }
    HRESULT ReportProgress(uint32_t, const char16_t *) override { return S_OK; }
    HRESULT ReportData(uint32_t, uint32_t, uint32_t) override { return S_OK; }
    HRESULT ReportResult(HRESULT, uint32_t, const char16_t *) override { return S_OK; }
};

class BindHostTest : public ::testing::Test {
protected:
    // Writes the class identifiers only, with no library path behind them; a class is found just
    // when a test has called serve for it. ASSERT_EQ ends the test here if the keys cannot be
    // written.
    void SetUp() override {
        ASSERT_EQ(
            registerKeys(
                HKEY_CLASSES_ROOT,
                {{u"PROTOCOLS",
                  RegKey::Removal::NoRemove,
                  std::nullopt,
                  {},
                  {{u"Handler",
                    RegKey::Removal::NoRemove,
                    std::nullopt,
                    {},
                    {{u"test", RegKey::Removal::ForceRemove, u"", {{u"CLSID", TEST_CLSID.toString()}}, {}}}},
                   {u"Filter",
                    RegKey::Removal::NoRemove,
                    std::nullopt,
                    {},
                    {{u"text/declined",
                      RegKey::Removal::ForceRemove,
                      u"",
                      {{u"CLSID", FILTER_CLSID.toString()}},
                      {}}}}}}}),
            ERROR_SUCCESS);
    }
    void TearDown() override {
        for (uint32_t cookie : cookies)
            revokeClassObject(cookie);
    }

    void serve(const Guid &clsid, Creator creator) {
        ComPtr<IClassFactory> factory = makeObject<ClassFactory>(std::move(creator));
        cookies.push_back(registerClassObject(clsid, factory.get()));
    }
    void serveTestProtocol(std::string body, Misbehaviour misbehaviour = Misbehaviour::None) {
        // The creator runs later, when the host asks for an object, so it holds its own copies of
        // the body and the misbehaviour. Each call makes a new protocol whose position starts at
        // 0, which lets one registration serve several bindings.
        serve(TEST_CLSID, [body, misbehaviour](IUnknown *, const Guid &iid, void **object) {
            return makeObject<TestProtocol>(body, misbehaviour)->QueryInterface(iid, object);
        });
    }

    testsupport::TempRegistry registry;
    std::vector<uint32_t> cookies;
};

// The chunks cover single bytes, a size that does not divide the body (7), one that does (500),
// the exact size and a larger one. At 500 and 1000 the end comes as an extra empty read, at 4096
// together with the data.
TEST_F(BindHostTest, ReadsTheWholeBodyInEveryChunkSize) {
    std::string body;
    // The letters repeat every 26 bytes and 500 is no multiple of 26, so halves read in the wrong
    // order would not compare equal.
    for (int i = 0; i < 1000; ++i)
        body += static_cast<char>('a' + i % 26);
    serveTestProtocol(body);
    BindHost host;
    for (uint32_t chunk : {1u, 7u, 500u, 1000u, 4096u}) {
        BindOptions options;
        options.chunk = chunk;
        const Binding binding = host.navigate(u"test://x/", options);
        EXPECT_TRUE(binding.ok()) << chunk << "\n" << binding.text();
        EXPECT_EQ(binding.body, body) << chunk;
        EXPECT_EQ(binding.mimeType, u"text/plain");
    }
}

// The address keeps its capitals in the transcript although the key is registered in lower case.
// The start line follows the reports because it carries the result of Start, known only on return.
// The flags print as 14, the sum of 2, 4 and 8, and the one read is short (5 of 4096), hence
// S_FALSE.
TEST_F(BindHostTest, TranscriptKeepsTheOrderOfCalls) {
    serveTestProtocol("hello");
    BindHost host;
    const Binding binding = host.navigate(u"TEST://x/");
    EXPECT_EQ(binding.text(), "protocol progress 1 FINDINGRESOURCE TEST://x/\n"
                              "protocol progress 22 VERIFIEDMIMETYPEAVAILABLE text/plain\n"
                              "protocol data 14 INTERMEDIATE|LAST|FULL 5/5\n"
                              "protocol result S_OK 0\n"
                              "protocol start S_OK TEST://x/\n"
                              "protocol read 4096 S_FALSE 5 bytes\n");
}

TEST_F(BindHostTest, FaultsOfTheProtocolAreCaught) {
    struct Case {
        Misbehaviour misbehaviour;
        const char *fault;
    };
    for (const Case &c :
         {Case{Misbehaviour::LeaksSink, "the protocol's sink keeps 1 references after the binding"},
          Case{Misbehaviour::ReportsFromAnotherThread, "protocol called ReportProgress from another thread"},
          Case{Misbehaviour::EmptyReadsForever,
               "protocol Read returned S_OK without data 3 times in a row"}}) {
        // The last case's class object goes before the next is registered under the same class, so
        // the host meets the protocol of this case. Clearing the cookies keeps TearDown from
        // revoking them a second time.
        for (uint32_t cookie : cookies)
            revokeClassObject(cookie);
        cookies.clear();
        serveTestProtocol("body", c.misbehaviour);
        BindHost host;
        const Binding binding = host.navigate(u"test://x/");
        EXPECT_FALSE(binding.ok());
        ASSERT_FALSE(binding.faults.empty()) << c.fault;
        // Only the first fault is compared; a misbehaving protocol may cause others after it.
        EXPECT_EQ(binding.faults.front(), c.fault);
    }
    // The leaked reference has kept the sink alive past its host, so the pointer can still be used
    // for this last Release.
    for (IInternetProtocolSink *sink : leakedSinks())
        sink->Release();
    leakedSinks().clear();
}

TEST_F(BindHostTest, UnregisteredSchemesAndClassesFail) {
    BindHost host;
    // No key exists for this scheme, so the lookup itself fails. The binding still counts as
    // complete, since that says it has ended and not that it succeeded.
    const Binding unknown = host.navigate(u"nothing://x/");
    EXPECT_TRUE(unknown.complete);
    EXPECT_EQ(unknown.result, INET_E_UNKNOWN_PROTOCOL);
    // Registered, but no class object and no InprocServer32 behind the class.
    const Binding unserved = host.navigate(u"test://x/");
    EXPECT_EQ(unserved.result, REGDB_E_CLASSNOTREG);
    // Key names are never taken from an address's other parts.
    EXPECT_FALSE(BindHost::handlerClass(u"test\\..\\x"));
    // The registered name holds a forward slash, which is an ordinary character in a key name; a
    // backslash would separate two keys.
    EXPECT_FALSE(BindHost::filterClass(u"text\\declined"));
}

// Each of the 4 parts adds 250 bytes, read as 64, 64, 64 and 58. The next read finds nothing and
// is answered E_PENDING, except after the last part, whose final bytes come with S_FALSE: 3
// pending reads for 4 notifications. A spin would be a second pending read with no notification
// between.
TEST_F(BindHostTest, NetworkDocumentsArriveInPartsWithoutSpinning) {
    auto counts = std::make_shared<CannedProtocol::Counts>();
    BindHost host;
    host.setNetworkProtocolFactory([&](const std::u16string &) {
        return ComPtr<IInternetProtocol>(
            makeObject<CannedProtocol>(u"text/plain", std::string(1000, 'x'), 4, counts));
    });
    BindOptions options;
    options.chunk = 64;
    const Binding binding = host.navigate(u"http://mid/doc", options);
    EXPECT_TRUE(binding.ok()) << binding.text();
    EXPECT_EQ(binding.body, std::string(1000, 'x'));
    EXPECT_EQ(binding.mimeType, u"text/plain");
    EXPECT_EQ(counts->notifications, 4u);
    EXPECT_EQ(counts->pendingReads, 3u);
    EXPECT_EQ(counts->spins, 0u);
    EXPECT_TRUE(counts->terminated);
}

TEST_F(BindHostTest, ADecliningFilterIsReleasedAndTheDocumentServedRaw) {
    serve(FILTER_CLSID, creatorOf<DecliningFilter>());
    BindHost host;
    host.setNetworkProtocolFactory([](const std::u16string &) {
        return ComPtr<IInternetProtocol>(makeObject<CannedProtocol>(u"text/declined", "raw bytes", 2));
    });
    // Taken once the host and the class object exist, so that the two counts differ only by what
    // the binding itself leaves behind.
    const long before = ModuleLock::current();
    const Binding binding = host.navigate(u"https://mid/doc");
    EXPECT_TRUE(binding.ok()) << binding.text();
    EXPECT_EQ(binding.body, "raw bytes");
    EXPECT_EQ(binding.mimeType, u"text/declined");
    // The filter must really have been asked and have declined; the raw body alone would also
    // result if it had never been found.
    EXPECT_NE(binding.text().find("filter start S_FALSE text/declined"), std::string::npos) << binding.text();
    EXPECT_EQ(ModuleLock::current(), before);
}

TEST_F(BindHostTest, HttpProtocolFetchesFromTheNetwork) {
    testsupport::NoProxyEnvironment noProxy;
    testsupport::MidTier mid;
    // The charset parameter is there to be dropped: the binding must report the bare type.
    mid.page("/doc", "from the mid-tier", "text/plain; charset=utf-8");
    BindHost host;
    BindOptions options;
    options.postData = "a=1&b=2";
    const Binding binding = host.navigate(toUtf16(mid.url("/doc")), options);
    EXPECT_TRUE(binding.ok()) << binding.text();
    EXPECT_EQ(binding.body, "from the mid-tier");
    EXPECT_EQ(binding.mimeType, u"text/plain");
    ASSERT_EQ(mid.seen().size(), 1u);
    EXPECT_EQ(mid.seen()[0].body, "a=1&b=2");
    EXPECT_EQ(mid.seen()[0].headers["content-type"], "application/x-www-form-urlencoded");

    // With the server stopped the same address refuses the connection, and the failure must come
    // back as a reported result that completes the binding.
    mid.stop();
    const Binding refused = host.navigate(toUtf16(mid.url("/doc")));
    EXPECT_TRUE(refused.complete);
    EXPECT_EQ(refused.result, INET_E_CANNOT_CONNECT) << refused.text();
}

} // namespace
