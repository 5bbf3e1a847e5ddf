// The configuration lists: names and numbers both ways, version names, selected lists made from
// names (unknown names skipped, repeats kept, a second list replacing the first), and the built-in
// Diffie-Hellman group.
#include "jni/ssl/nzjsc.h"

#include "ssl/engine/sslciph.h"
#include "ssl/engine/sslengine.h"
#include "tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fernssl::nzjscmc2s;
using fernssl::nzjscms2c;
using fernssl::nzjscsc;
using fernssl::nzjscsrsap;
using fernssl::nzjsnsv2s;

// The length travels apart from the bytes and no terminator is counted, so a prefix or a name with
// one character more reaches the lookup exactly as written.
std::uint32_t number(const std::string &name) {
    return nzjscms2c(reinterpret_cast<const unsigned char *>(name.data()), name.size());
}

// Builds the same shape the socket natives make from a Java byte[][]: one byte vector for each
// name, without a terminating zero.
std::vector<std::vector<unsigned char>> names(std::initializer_list<std::string> list) {
    std::vector<std::vector<unsigned char>> out;
    for (const std::string &name : list)
        out.emplace_back(name.begin(), name.end());
    return out;
}

// Reads the list back through the count and index calls that getEnabledCipherSuites also uses, so
// these tests see the names, order and repeats that Java would see. A failed index call is
// recorded and the loop goes on.
std::vector<std::string> enabled(const SSLContext &context) {
    std::uint32_t count = 0;
    getEnabledCipherCount(&context, &count);
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t suite = 0;
        EXPECT_EQ(0, getEnabledCipher(&context, i, &suite));
        out.push_back(nzjscmc2s(suite));
    }
    return out;
}

TEST(CipherListsTest, NamesAndNumbers) {
    EXPECT_EQ(4u, number("SSL_RSA_WITH_RC4_128_MD5"));
    EXPECT_EQ(0xC02Fu, number("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"));
    EXPECT_EQ(0u, number("SSL_RSA_WITH_RC4_128")) << "a prefix is unknown";
    EXPECT_EQ(0u, number("SSL_RSA_WITH_RC4_128_MD5X")) << "extra characters are unknown";
    // A null pointer is accepted with length 0, which stands for an empty name and so is unknown.
    EXPECT_EQ(0u, nzjscms2c(nullptr, 0));
    EXPECT_STREQ("SSL_NULL_WITH_NULL_NULL", nzjscmc2s(6));
    EXPECT_STREQ("SSL_DH_anon_WITH_DES_CBC_SHA", nzjscmc2s(26));
    EXPECT_STREQ("TLS_AES_256_GCM_SHA384", nzjscmc2s(0x1302));
    // Small codes and wire-style numbers share one lookup: 2, 100 and 101 have names of their own
    // beside 0x300 and up, while 0 and 7 both fall to the undetermined name.
    struct {
        int version;
        const char *name;
    } versions[] = {{2, "SSL_Version_2_0"},          {100, "SSL_Version_3_0_With_2_0_Hello"},
                    {101, "SSL_Version_3_0_Only"},   {0x300, "SSL_Version_3_0"},
                    {0x303, "TLS_Version_1_2"},      {0x304, "TLS_Version_1_3"},
                    {0, "SSL_Version_Undetermined"}, {7, "SSL_Version_Undetermined"}};
    for (const auto &v : versions)
        EXPECT_STREQ(v.name, nzjsnsv2s(v.version)) << v.version;
}

TEST(CipherListsTest, SelectedListsFromNames) {
    SSLContext context{};
    std::size_t known = 0;
    SSLKnownSuites(&known);
    EXPECT_EQ(known, enabled(context).size()) << "with no list every known suite is enabled";

    // The middle name is dropped and the two around it keep their places, so three names give a
    // list of two equal suites.
    ASSERT_EQ(0,
              nzjscsc(&context, names({"SSL_RSA_WITH_RC4_128_MD5", "nonsense", "SSL_RSA_WITH_RC4_128_MD5"})));
    EXPECT_EQ((std::vector<std::string>{"SSL_RSA_WITH_RC4_128_MD5", "SSL_RSA_WITH_RC4_128_MD5"}),
              enabled(context));

    ASSERT_EQ(0, nzjscsc(&context, names({"TLS_AES_128_GCM_SHA256"})));
    EXPECT_EQ(std::vector<std::string>{"TLS_AES_128_GCM_SHA256"}, enabled(context)) << "a new list replaces";
    // Setting the RSA parameters succeeds and changes nothing, with a context or without.
    EXPECT_EQ(0, nzjscsrsap(&context));
    EXPECT_EQ(0, nzjscsrsap(nullptr));
    EXPECT_EQ(std::vector<std::string>{"TLS_AES_128_GCM_SHA256"}, enabled(context));

    // A context that was never given a list and one whose list came out empty must stay distinct:
    // the first enables every known suite, the second none. Falling back to the default here would
    // enable suites the caller did not ask for.
    ASSERT_EQ(0, nzjscsc(&context, names({"SSL_RSA_WITH_RC4_128"})));
    EXPECT_TRUE(enabled(context).empty()) << "unknown names alone leave nothing enabled";
    std::uint32_t suite = 0;
    // With nothing enabled even index 0 lies past the end, which is reported as an overflow and
    // not as suite 0.
    EXPECT_EQ(SSLOverflowErr, getEnabledCipher(&context, 0, &suite));
}

TEST(CipherListsTest, TheBuiltInGroupIsInstalledInTheContextAndItsCopies) {
    std::size_t length = 0;
    const unsigned char *prime = fernssl::nzjscDHPrime(&length);
    EXPECT_EQ(testsupport::TestPki::dhGroupPrime("ffdhe2048"),
              std::vector<unsigned char>(prime, prime + length))
        << "the table is the published 2048-bit group";

    SSLContext context{};
    SSLInitContext(&context);
    // The printing wrapper is used where success is expected; the null context below goes to
    // nzjscaddDHparams directly.
    ASSERT_EQ(0, fernssl::nzjscsdhp(&context));
    EXPECT_EQ(std::vector<unsigned char>(prime, prime + length), context.dhPrime);
    EXPECT_EQ(std::vector<unsigned char>{2}, context.dhBase);
    EXPECT_EQ(256u, context.dhExponentBits);
    SSLContext copy{};
    ASSERT_EQ(0, SSLDuplicateContext(&context, &copy, nullptr));
    // Compared before either context is deleted, since deletion empties the group.
    EXPECT_EQ(context.dhPrime, copy.dhPrime);
    SSLDeleteContext(&copy);
    SSLDeleteContext(&context);
    EXPECT_TRUE(context.dhPrime.empty()) << "deleting a context releases its group";
    EXPECT_EQ(SSLBadParameterErr, fernssl::nzjscaddDHparams(nullptr));
}

} // namespace
