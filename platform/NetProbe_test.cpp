/*
 * Checks the machine's own probe against the few answers that hold on any host, then the fake
 * probe that stands in for it elsewhere. The first three tests ask SystemNetProbe directly, so
 * they allow for what the user may do and set the proxy variables themselves. The last one drives
 * the fake through the NetProbe interface and then reads back which questions it was asked.
 */
#include "platform/NetProbe.h"

#include "tests/support/FakeNetProbe.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(NetProbeTest, PingsLoopbackOrIsNotAllowedTo) {
    platform::SystemNetProbe probe;
    // 5 where the system does not let this user open an ICMP socket.
    const int result = probe.ping("127.0.0.1", 2000);
    EXPECT_TRUE(result == platform::PING_REPLY || result == platform::PING_NO_HANDLE) << result;
    EXPECT_EQ(probe.ping("", 2000), platform::PING_UNRESOLVED);
}

TEST(NetProbeTest, AdaptersLeaveOutLoopback) {
    platform::SystemNetProbe probe;
    for (const std::string &address : probe.adapterAddresses()) {
        EXPECT_NE(address.rfind("127.", 0), 0u) << address;
        EXPECT_FALSE(address.empty());
    }
}

TEST(NetProbeTest, ProxyServerComesFromTheEnvironment) {
    testsupport::ScopedEnv http("http_proxy", "http://proxy.test:3128");
    testsupport::ScopedEnv https("https_proxy", nullptr);
    testsupport::ScopedEnv httpsUpper("HTTPS_PROXY", nullptr);
    platform::SystemNetProbe probe;
    EXPECT_EQ(probe.proxyServer(), "http=http://proxy.test:3128");
    testsupport::ScopedEnv none("http_proxy", nullptr);
    EXPECT_EQ(probe.proxyServer(), "");
}

TEST(NetProbeTest, FakeAnswersAsToldAndRecordsTheQuestions) {
    testsupport::FakeNetProbe fake;
    fake.adapters = {"0.0.0.0", "192.0.2.7"};
    fake.proxy = "http=http://proxy.test:3128 https=http://proxy.test:3129";
    fake.pingResults["192.0.2.7"] = platform::PING_REPLY;
    fake.networkAlive = true;
    // The probe under test is a copy, so its records are its own and the original keeps only the
    // prepared answers to compare with.
    std::unique_ptr<platform::NetProbe> probe = std::make_unique<testsupport::FakeNetProbe>(fake);
    EXPECT_FALSE(fake.touched());

    auto &asked = static_cast<testsupport::FakeNetProbe &>(*probe);
    EXPECT_EQ(probe->adapterAddresses(), fake.adapters);
    EXPECT_EQ(probe->proxyServer(), fake.proxy);
    EXPECT_EQ(probe->ping("192.0.2.7", 2000), platform::PING_REPLY);
    // No result was set for this host, so the fake answers no reply, yet the question is still
    // recorded.
    EXPECT_EQ(probe->ping("proxy.test", 2000), platform::PING_NO_REPLY);
    EXPECT_TRUE(probe->isNetworkAlive());
    EXPECT_EQ(asked.pinged, (std::vector<std::string>{"192.0.2.7", "proxy.test"}));
    EXPECT_EQ(asked.pingTimeouts, (std::vector<uint32_t>{2000, 2000}));
    EXPECT_EQ(asked.adapterQueries, 1);
    EXPECT_EQ(asked.proxyQueries, 1);
    EXPECT_EQ(asked.aliveQueries, 1);
    EXPECT_TRUE(asked.touched());
}

} // namespace
