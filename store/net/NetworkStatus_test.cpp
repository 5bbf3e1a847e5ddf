// The network status's decisions with a fake probe and a fake admin window: forced offline, the
// recorded state, the admin program's word, a measurement, the address chosen, the proxy host.
#include "store/net/NetworkStatus.h"

#include "platform/Ipc.h"
#include "platform/WinReg.h"
#include "store/net/KovaController.h"
#include "store/registry/Registry.h"
#include "tests/support/FakeNetProbe.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <thread>

namespace {

using store::NetworkStatus;
using store::Registry;
using testsupport::FakeNetProbe;

// Shows which source decides the network status by watching the two that can be asked. probes_
// counts the messages the admin window receives, and probe_ notes whether a measurement touched
// the machine's side. A test records online or forceOffline in the temporary registry, starts the
// admin window where one is needed, and then calls isOnline for the whole decision or
// updateOnlineState for the measurement alone. The recorded value is read back to see what was
// written.
class NetworkStatusTest : public ::testing::Test {
protected:
    Registry network() { return Registry(platform::HKEY_LOCAL_MACHINE, NetworkStatus::KEY); }
    // Gives nullopt when the value cannot be read, so a state never recorded differs from a
    // recorded 0 and fails a comparison instead of throwing.
    std::optional<int32_t> recordedOnline() {
        try {
            return network().readLong(u"online");
        } catch (const store::RegistryException &) {
            return std::nullopt;
        }
    }
    // A live admin window that answers every probe, recorded as the admin program records it.
    void startAdmin() {
        // Joined at once, so start has returned before the handle is read and recorded.
        std::thread([this] { admin_.start(); }).join();
        store::KovaController::storeWindowHandle(admin_.handle());
    }

    testsupport::TempRegistry registry_;
    testsupport::TempDir runDir_;
    testsupport::ScopedEnv runDirEnv_{"TVX_RUN_DIR", runDir_.path().string()};
    // Declared before admin_, whose handler counts into it, so it outlives that window.
    std::atomic<int> probes_{0};
    // Counts a message whatever its code and answers 1, which a probe takes as a yes.
    platform::MessageWindow admin_{[this](uint32_t, int64_t, int64_t) -> int64_t {
        ++probes_;
        return 1;
    }};
    FakeNetProbe probe_;
    // Keeps a pointer to probe_, which therefore has to be declared first.
    NetworkStatus status_{probe_};
};

TEST_F(NetworkStatusTest, ForcedOfflineReadsAndMeasuresNothing) {
    startAdmin();
    status_.setForceOffline(true);
    network().setLongValue(u"online", 1);
    EXPECT_TRUE(status_.isForceOffline());
    // False although online is recorded as 1: the switch is looked at before the recorded state.
    EXPECT_FALSE(status_.isOnline());
    probe_.adapters = {"10.1.2.3"};
    // A measurement would now write 0, so the 1 still recorded below shows that none was made.
    probe_.defaultPing = platform::PING_NO_REPLY;
    status_.updateOnlineState();
    EXPECT_EQ(recordedOnline(), 1);
    EXPECT_FALSE(probe_.touched());
    EXPECT_EQ(probes_, 0);
    status_.setForceOffline(false);
    // Switching off writes 0; the value is not deleted.
    EXPECT_EQ(network().readLong(u"forceOffline"), 0);
}

TEST_F(NetworkStatusTest, RecordedOnlineIsTrustedWithoutAsking) {
    startAdmin();
    network().setLongValue(u"online", 1);
    // A recorded 1 ends the decision before the admin program is asked, so probes_ stays 0 though
    // its window is live.
    EXPECT_TRUE(status_.isOnline());
    // A key without the value counts as online too.
    network().deleteValue(u"online");
    EXPECT_TRUE(status_.isOnline());
    EXPECT_FALSE(probe_.touched());
    EXPECT_EQ(probes_, 0);
}

TEST_F(NetworkStatusTest, RunningAdminProgramsWordStands) {
    startAdmin();
    network().setLongValue(u"online", 0);
    // A measurement would say online, so the false below can only come from the admin program's
    // answer.
    probe_.defaultPing = platform::PING_REPLY;
    probe_.adapters = {"10.1.2.3"};
    EXPECT_FALSE(status_.isOnline());
    EXPECT_EQ(probes_, 1);
    EXPECT_FALSE(probe_.touched());
}

TEST_F(NetworkStatusTest, WithoutAdminProgramItMeasuresAndRecords) {
    struct Case {
        const char *what;
        bool staleAdmin;
        int ping;
        bool expected;
    };
    // The stale window comes last because its handle stays in the registry for the rows after it.
    const Case cases[] = {{"no window, reply", false, platform::PING_REPLY, true},
                          {"no window, no reply", false, platform::PING_NO_REPLY, false},
                          {"stale window, reply", true, platform::PING_REPLY, true}};
    for (const Case &c : cases) {
        if (c.staleAdmin) {
            startAdmin();
            admin_.stop();
        }
        // Only a recorded 0 leads on to the admin program and a measurement; a 1 left by the row
        // before would return at once.
        network().setLongValue(u"online", 0);
        FakeNetProbe probe;
        probe.adapters = {"10.1.2.3"};
        probe.defaultPing = c.ping;
        NetworkStatus status(probe);
        EXPECT_EQ(status.isOnline(), c.expected) << c.what;
        EXPECT_EQ(recordedOnline(), c.expected ? 1 : 0) << c.what;
        EXPECT_EQ(probe.pinged, std::vector<std::string>{"10.1.2.3"}) << c.what;
        // Written as a number, so a change of PING_TIMEOUT_MS shows up here.
        EXPECT_EQ(probe.pingTimeouts, std::vector<uint32_t>{2000}) << c.what;
    }
}

TEST_F(NetworkStatusTest, AMeasurementWritesOnlyAStateThatChanged) {
    probe_.adapters = {"10.1.2.3"};
    // Two equal marks mean that nothing in the registry changed between them.
    const auto marked = [] {
        std::array<std::int64_t, 3> mark{};
        EXPECT_EQ(platform::regChangeMark(mark), platform::ERROR_SUCCESS);
        return mark;
    };
    // Each round's first call has something to write: 1 where nothing was recorded, then 0 over
    // that 1. The mark is taken after it, so only the second call is judged.
    for (const int ping : {platform::PING_REPLY, platform::PING_NO_REPLY}) {
        probe_.defaultPing = ping;
        status_.updateOnlineState();
        const auto before = marked();
        status_.updateOnlineState();
        EXPECT_EQ(marked(), before) << "the same state again changed the registry";
        EXPECT_EQ(recordedOnline(), ping == platform::PING_REPLY ? 1 : 0);
    }
}

TEST_F(NetworkStatusTest, ChoosesTheAddressToTest) {
    struct Case {
        const char *what;
        std::vector<std::string> adapters;
        std::string proxy;
        int ping;
        bool alive;
        std::vector<std::string> pinged;
        bool online;
    };
    const Case cases[] = {
        {"unusable adapters passed over",
         {"", "0.0.0.0", "192.168.1.4", "10.0.0.1"},
         "",
         0,
         false,
         {"192.168.1.4"},
         true},
        {"no adapter: the proxy host",
         {},
         "http=http://proxy.corp:8080 https=http://other:1",
         0,
         false,
         {"proxy.corp"},
         true},
        {"no adapter, proxy without reply", {"0.0.0.0"}, "proxy.corp:3128", 7, true, {"proxy.corp"}, false},
        {"nothing to ping: interfaces up", {}, "", 0, true, {}, true},
        {"nothing to ping: interfaces down", {}, "", 0, false, {}, false},
        {"echo not allowed: interfaces decide", {"10.0.0.2"}, "", 5, true, {"10.0.0.2"}, true},
        {"echo not allowed, interfaces down", {"10.0.0.2"}, "", 5, false, {"10.0.0.2"}, false},
    };
    for (const Case &c : cases) {
        FakeNetProbe probe;
        probe.adapters = c.adapters;
        probe.proxy = c.proxy;
        probe.defaultPing = c.ping;
        probe.networkAlive = c.alive;
        // The rows share one registry, so a row may find its result already recorded and write
        // nothing; the value read back is right either way.
        NetworkStatus(probe).updateOnlineState();
        EXPECT_EQ(probe.pinged, c.pinged) << c.what;
        EXPECT_EQ(recordedOnline(), c.online ? 1 : 0) << c.what;
    }
}

TEST_F(NetworkStatusTest, ProxyHostFromTheProxyText) {
    const std::pair<std::string, std::string> cases[] = {
        {"http=http://proxy.corp:8080 https=https://x:1", "proxy.corp"},
        {"proxy.corp:3128", "proxy.corp"},
        {"proxy.corp", "proxy.corp"},
        {"http://proxy.corp/", "http"},
        {"", ""},
        {":::", ""},
        {std::string(600, 'h') + ":80", ""}, // longer than the address buffer: no host at all
    };
    for (const auto &[text, host] : cases) {
        FakeNetProbe probe;
        probe.proxy = text;
        EXPECT_EQ(NetworkStatus(probe).getProxyHost(), host) << text;
    }
}

} // namespace
